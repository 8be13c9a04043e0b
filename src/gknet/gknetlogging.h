#pragma once

#include <QLoggingCategory>

// The logging category of the controller link's framing, "raridar.net". Its debug lines are on unless
// QT_LOGGING_RULES switches them off ("raridar.net.debug=false").
Q_DECLARE_LOGGING_CATEGORY(lcNet)

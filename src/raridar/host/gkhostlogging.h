#pragma once

#include <QLoggingCategory>

// The logging category of the plug-in host and the controller link, "raridar.host". Its debug lines are on unless
// QT_LOGGING_RULES switches them off ("raridar.host.debug=false").
Q_DECLARE_LOGGING_CATEGORY(lcHost)

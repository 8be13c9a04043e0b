#pragma once

#include <QLoggingCategory>

// The logging category of the update service, "raridar.update". Its debug lines are on unless
// QT_LOGGING_RULES switches them off ("raridar.update.debug=false").
Q_DECLARE_LOGGING_CATEGORY(lcUpdate)

#pragma once

#include <QLoggingCategory>

// The logging category of the executable's start-up and its log routing, "raridar.startup". Its debug lines are on unless
// QT_LOGGING_RULES switches them off ("raridar.startup.debug=false").
Q_DECLARE_LOGGING_CATEGORY(lcStartup)

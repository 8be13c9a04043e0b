#pragma once

#include <QLoggingCategory>

// The logging category of the UI framework, "raridar.gui". Its debug lines are on unless
// QT_LOGGING_RULES switches them off ("raridar.gui.debug=false").
Q_DECLARE_LOGGING_CATEGORY(lcGui)

#pragma once

#include <QLoggingCategory>

// The logging category of the shared building blocks, "raridar.wf". Its debug lines are on unless
// QT_LOGGING_RULES switches them off ("raridar.wf.debug=false").
Q_DECLARE_LOGGING_CATEGORY(lcWf)

#pragma once

#include <QLoggingCategory>

// The logging category of the user accounts, "raridar.accounts". Its debug lines are on unless
// QT_LOGGING_RULES switches them off ("raridar.accounts.debug=false").
Q_DECLARE_LOGGING_CATEGORY(lcAccounts)

/*
 * Gives the declared lcAccounts category its one definition, shared by every user.
 */
#include "gkaccountslogging.h"

Q_LOGGING_CATEGORY(lcAccounts, "raridar.accounts")

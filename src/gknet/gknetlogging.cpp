/*
 * Gives the declared lcNet category its one definition, shared by every user.
 */
#include "gknetlogging.h"

Q_LOGGING_CATEGORY(lcNet, "raridar.net")

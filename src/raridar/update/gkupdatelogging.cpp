/*
 * Defines the update logging category that the header declares.
 */
#include "gkupdatelogging.h"

Q_LOGGING_CATEGORY(lcUpdate, "raridar.update")

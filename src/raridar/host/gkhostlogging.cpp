/*
 * Defines the host's logging category object that the header declares.
 */
#include "gkhostlogging.h"

Q_LOGGING_CATEGORY(lcHost, "raridar.host")

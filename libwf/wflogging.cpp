/*
 * Defines the shared logging category that wflogging.h declares.
 */
#include "wflogging.h"

Q_LOGGING_CATEGORY(lcWf, "raridar.wf")

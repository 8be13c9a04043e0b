/*
 * Defines the UI framework's logging category that the header declares.
 */
#include "gkguilogging.h"

Q_LOGGING_CATEGORY(lcGui, "raridar.gui")

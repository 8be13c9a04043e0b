/*
 * Defines the lcStartup logging category the header declares, under the name "raridar.startup".
 */
#include "gkstartuplogging.h"

Q_LOGGING_CATEGORY(lcStartup, "raridar.startup")

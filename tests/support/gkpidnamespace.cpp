#include "gkpidnamespace.h"

#include <QtGlobal>

#include <unistd.h>

// True only when GK_PID_NAMESPACE is set and non-empty and this process has PID 1.
bool GkOwnPidNamespace()
{
    return !qEnvironmentVariableIsEmpty("GK_PID_NAMESPACE") && ::getpid() == 1;
}

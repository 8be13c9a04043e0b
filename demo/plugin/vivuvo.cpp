// The demo plug-in's two exports, the whole of its contract with the shell.
#include "vivuvofilter.h"

GK_PLUGIN_EXPORT IMainFilter* Main_Create(IMainCallback* callback)
{
    return callback ? new ViVuvoFilter(callback) : nullptr;
}

GK_PLUGIN_EXPORT void Main_Delete(IMainFilter* filter)
{
    delete filter;
}

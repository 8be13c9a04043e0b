// A plug-in with one fault, chosen when it is built:
//   GK_BROKEN_NO_CREATE     no "Main_Create" export
//   GK_BROKEN_CREATE_NULL   "Main_Create" returns null
//   GK_BROKEN_INIT_ZERO     Init returns 0
//   GK_BROKEN_NO_DELETE     no "Main_Delete" export
// It logs its object's life as "plugin: created" and "plugin: destroyed".

#include "imainfilter.h"

#include <QtGlobal>

namespace {

class BrokenFilter : public IMainFilter
{
public:
    BrokenFilter() { qDebug("plugin: created"); }
    ~BrokenFilter() override { qDebug("plugin: destroyed"); }

    int Init() override
    {
#ifdef GK_BROKEN_INIT_ZERO
        return 0;
#else
        return 1;
#endif
    }
};

} // namespace

#ifndef GK_BROKEN_NO_CREATE
GK_PLUGIN_EXPORT IMainFilter* Main_Create(IMainCallback* callback)
{
    Q_UNUSED(callback);
#ifdef GK_BROKEN_CREATE_NULL
    return nullptr;
#else
    return new BrokenFilter;
#endif
}
#endif

#ifndef GK_BROKEN_NO_DELETE
GK_PLUGIN_EXPORT void Main_Delete(IMainFilter* filter)
{
    delete filter;
}
#endif

// A plug-in with one fault, chosen when it is built:
//   GK_BROKEN_NO_CREATE     no "Main_Create" export
//   GK_BROKEN_CREATE_NULL   "Main_Create" returns null
//   GK_BROKEN_INIT_ZERO     Init returns 0
//   GK_BROKEN_NO_DELETE     no "Main_Delete" export
//   GK_BROKEN_CREATE_THROWS "Main_Create" throws a std::runtime_error
//   GK_BROKEN_INIT_THROWS   Init throws an int, which is no std::exception
// It logs its object's life as "plugin: created" and "plugin: destroyed with
// <n> folders", n being what IMainCallback::GetDllPaths answers while the
// object is freed: the callback object stays usable until "Main_Delete" has
// returned, also when the shell's application object is gone already.

#include "imainfilter.h"

#include <QtGlobal>

#include <stdexcept>

namespace {

class BrokenFilter : public IMainFilter
{
public:
    explicit BrokenFilter(IMainCallback* callback)
        : m_callback(callback)
    {
        qDebug("plugin: created");
    }

    ~BrokenFilter() override
    {
        const QStringList folders = m_callback ? m_callback->GetDllPaths() : QStringList();
        qDebug("plugin: destroyed with %d folders", int(folders.size()));
    }

    int Init() override
    {
#if defined(GK_BROKEN_INIT_ZERO)
        return 0;
#elif defined(GK_BROKEN_INIT_THROWS)
        throw 42;
#else
        return 1;
#endif
    }

private:
    IMainCallback* m_callback;
};

} // namespace

#ifndef GK_BROKEN_NO_CREATE
GK_PLUGIN_EXPORT IMainFilter* Main_Create(IMainCallback* callback)
{
#if defined(GK_BROKEN_CREATE_NULL)
    Q_UNUSED(callback);
    return nullptr;
#elif defined(GK_BROKEN_CREATE_THROWS)
    Q_UNUSED(callback);
    throw std::runtime_error("no licence for this machine");
#else
    return new BrokenFilter(callback);
#endif
}
#endif

#ifndef GK_BROKEN_NO_DELETE
GK_PLUGIN_EXPORT void Main_Delete(IMainFilter* filter)
{
    delete filter;
}
#endif

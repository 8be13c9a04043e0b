// A plug-in whose Init refuses to start, for the start-up tests.
#include "imainfilter.h"

namespace {

class InitFailFilter : public IMainFilter
{
public:
    int Init() override { return 0; }
};

} // namespace

GK_PLUGIN_EXPORT IMainFilter* Main_Create(IMainCallback* callback)
{
    Q_UNUSED(callback);
    return new InitFailFilter;
}

GK_PLUGIN_EXPORT void Main_Delete(IMainFilter* filter)
{
    delete filter;
}

// The plug-in of bench_qgkexefilter: every hook keeps the interface's default,
// which answers false at once.

#include "imainfilter.h"

namespace {

class QuietFilter : public IMainFilter
{
public:
    int Init() override { return 1; }
};

} // namespace

GK_PLUGIN_EXPORT IMainFilter* Main_Create(IMainCallback*)
{
    return new QuietFilter;
}

GK_PLUGIN_EXPORT void Main_Delete(IMainFilter* filter)
{
    delete filter;
}

#include "qgkexeapplication.h"

#include "qgkexefilter.h"

QGkExeApplication::QGkExeApplication(QGkExeFilter* filter, int& argc, char** argv)
    : QGkApplication(filter, argc, argv)
    , m_pExeFilter(filter)
{
    if (m_pExeFilter)
        m_pExeFilter->SetExeApplication(this);
}

QGkExeApplication::~QGkExeApplication()
{
    // The filter outlives this object: a plug-in released later, from the
    // filter's destructor, must find no application rather than a dead one.
    if (m_pExeFilter) {
        m_pExeFilter->SetExeApplication(nullptr);
        m_pExeFilter->SetApplication(nullptr);
    }
}

int QGkExeApplication::OnAppIn(int)
{
    if (!m_pExeFilter)
        return 0;
    return m_pExeFilter->InitFilter(GetDllPaths()) != 0 ? 1 : 0;
}

// The windows go after "Main_Delete", so that the plug-in sees its windows
// whole while it releases, and while the module is still loaded, so that
// widgets of the plug-in's own classes run their destructors (a camera that
// stops, a widget that saves).
int QGkExeApplication::OnAppOut(int exitCode)
{
    Q_UNUSED(exitCode);
    if (m_pExeFilter)
        m_pExeFilter->ReleaseFilter();
    DestroyWidgets();
    return 1;
}

QString QGkExeApplication::PluginStartFailure() const
{
    return m_pExeFilter ? m_pExeFilter->PluginStartFailure() : QString();
}

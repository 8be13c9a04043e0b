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

int QGkExeApplication::OnAppOut(int exitCode)
{
    Q_UNUSED(exitCode);
    if (m_pExeFilter)
        m_pExeFilter->ReleaseFilter();
    return 1;
}

QString QGkExeApplication::PluginStartFailure() const
{
    return m_pExeFilter ? m_pExeFilter->PluginStartFailure() : QString();
}

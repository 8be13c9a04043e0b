#pragma once

#include "qgkapplication.h"

class QGkExeFilter;

// The shell's application object: its start-up hook loads the plug-in
// through the host filter, its shut-down hook releases it again and then
// destroys the loaded windows. When the start-up hook fails, Exec returns
// without a window and without the shut-down hook, and the filter's
// destructor releases the plug-in.
class QGkExeApplication : public QGkApplication
{
    Q_OBJECT
    Q_DISABLE_COPY(QGkExeApplication)

public:
    // The filter becomes the global filter and gets its link back to this
    // application; it is not owned and must outlive the application.
    QGkExeApplication(QGkExeFilter* filter, int& argc, char** argv);
    ~QGkExeApplication() override;

    // 1 when the host loaded and initialised the plug-in, else 0.
    int OnAppIn(int) override;
    // Releases the plug-in, then destroys the loaded windows; returns 1.
    int OnAppOut(int exitCode) override;

    // How the plug-in failed to start (QGkExeFilter::PluginStartFailure).
    QString PluginStartFailure() const;

private:
    QGkExeFilter* m_pExeFilter = nullptr;
};

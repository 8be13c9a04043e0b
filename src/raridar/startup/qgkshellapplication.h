#pragma once

#include "qgkexeapplication.h"

#include <QString>

// The shell executable's application: the plug-in host's application that
// also remembers how far Exec came, so that a start that ends without ever
// running its main window can say what failed and why.
class QGkShellApplication : public QGkExeApplication
{
    Q_DISABLE_COPY(QGkShellApplication)

public:
    QGkShellApplication(QGkExeFilter* filter, int& argc, char** argv);

    int OnAppIn(int) override;
    int OnAppOut(int exitCode) override;

    // After Exec: empty when the main window ran its event loop (a refused
    // login at start included, which is the user's choice); otherwise what
    // kept it from running, naming the plug-in module or the main form and
    // the reason.
    QString StartFailure() const;

private:
    QString PluginFailure() const;
    QString MainFormFailure() const;

    bool m_bAppInCalled = false;
    bool m_bPluginStarted = false;
    bool m_bLoopRan = false;
};

// The shell executable: one running copy per executable file, logging, the
// plug-in host around the UI framework, the controller link and the
// published settings, in this order.

#include "csingletonbase.h"
#include "gkdisplay.h"
#include "gkprocesses.h"
#include "gkquitsignal.h"
#include "gkstartlock.h"
#include "gkstartup.h"
#include "gkstartuplogging.h"
#include "qgkappctrl.h"
#include "qgkdatatoupdate.h"
#include "qgkexefilter.h"
#include "qgkexetrace.h"
#include "qgkshellapplication.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>

#include <log4cplus/initializer.h>

#include <cstdio>

int main(int argc, char* argv[])
{
    // A crashed copy runs this executable again to show its crash box. That
    // run must come before the scan below, which would end the crashed
    // parent still waiting for it.
    if (RunCrashBoxIfRequested(argc, argv))
        return 0;

    // The file that runs, not argv[0]: whoever starts the program writes
    // argv[0] as they like (a bare name found through PATH, a link, any text
    // at all), and the copies to end, the log configuration, Qt's plug-ins
    // and the update record all follow from this path.
    const QString programPath = currentExecutablePath();
    if (programPath.isEmpty()) {
        std::fprintf(stderr, "raridar: start-up failed: cannot read the path of the running executable "
                             "(/proc/self/exe)\n");
        return GK_EXIT_START_FAILED;
    }
    // Run by another program that loads it (the dynamic loader run as a
    // command, on a file system that forbids running files), the process
    // bears that program's path: the scan below would end every process of
    // this user that runs through it, and the configuration would be read
    // from its folder.
    QString ownFile;
    if (!startedAsItself(&ownFile)) {
        std::fprintf(stderr,
                     "raridar: start-up failed: %s was started through %s, which would be taken for "
                     "it; start the program itself\n",
                     qUtf8Printable(ownFile), qUtf8Printable(programPath));
        return GK_EXIT_START_FAILED;
    }
    const QFileInfo programInfo(programPath);

    // Without a display Qt would abort in the application's constructor. A
    // start that cannot show a window fails before it ends a running copy.
    const QString noDisplay = displayFailure(argc, argv);
    if (!noDisplay.isNull()) {
        log4cplus::initialize();
        InitTrace(programInfo.absolutePath(), programInfo.baseName());
        reportStartFailure(noDisplay);
        UnInitTrace();
        return GK_EXIT_START_FAILED;
    }

    // Stale copies of this file go first; nothing is logged yet. The lock
    // is held until this start owns the single-instance channel, so that
    // simultaneous starts take their turns instead of ending each other.
    GkStartLock startLock(programPath);
    const bool endedAny = !endOtherCopies(programPath, &startLock).isEmpty();

    log4cplus::initialize();
    InitTrace(programInfo.absolutePath(), programInfo.baseName());
    if (!startLock.IsHeld()) {
        qCWarning(lcStartup, "Start-up without the start lock %s: %s", qUtf8Printable(startLock.FilePath()),
                  qUtf8Printable(startLock.ErrorString()));
    }

    // Qt would take the name from argv[0] too; the application file and the
    // controller's socket are named after the executable.
    QCoreApplication::setApplicationName(programInfo.fileName());
    QGkDataToUpdate update(programPath, nullptr);
    addPluginsPath(programPath);
    QGkExeFilter filter(&update, nullptr);
    QGkShellApplication app(&filter, argc, argv);
    // A later start asks this copy to quit with SIGTERM: it then shuts down
    // as a normal quit does, keeping what was typed.
    GkQuitSignal quitSignal;

    if (otherCopySurvives(programPath, endedAny)) {
        reportSurvivingCopy(programPath);
        UnInitTrace();
        return GK_EXIT_START_FAILED;
    }

    if (app.isRunning()) {
        app.sendMessage(QString::fromLatin1(GK_ACTIVATE_MESSAGE), GK_ACTIVATE_TIMEOUT_MS);
        UnInitTrace();
        return 0;
    }
    // The channel is ours: the next start may come in, and take our place.
    startLock.Release();

    QGkAppCtrl* link = CSingletonBase<QGkAppCtrl>::GetInstance();
    link->setTimes(QGkAppCtrl::TimesFromConfig(app.GetUiConfig()));
    link->init();
    initAppInsideSettings();
    QObject::connect(link, &QGkAppCtrl::sigAppQuit, &app, &QCoreApplication::quit);
    sizeGlobalThreadPool();

    int exitCode = app.Exec(true);
    // Exec answers 0 also when the plug-in or the main window could not be
    // set up; the process says so and fails.
    const QString failure = app.StartFailure();
    if (!failure.isEmpty()) {
        reportStartFailure(failure);
        exitCode = GK_EXIT_START_FAILED;
    }
    // The last save, at quit, could not keep what was typed: the log and the
    // status bar said so while the shell ran, and the exit status says so.
    const QString unsaved = app.EditSaveFailure();
    if (exitCode == 0 && !unsaved.isEmpty()) {
        qCWarning(lcStartup, "Quitting with status %d: the edits could not be saved (%s)",
                  GK_EXIT_EDITS_NOT_SAVED, qUtf8Printable(unsaved));
        exitCode = GK_EXIT_EDITS_NOT_SAVED;
    }
    // A task that never ends must not hold the quit for good. What was typed
    // was saved when the event loop ended; a code already set (a failed
    // start, edits not saved) is kept.
    if (!waitForGlobalThreadPool(GK_THREAD_POOL_QUIT_WAIT_MS)) {
        UnInitTrace();
        endWithoutWaiting(exitCode != 0 ? exitCode : GK_EXIT_TASKS_RUNNING);
    }
    UnInitTrace();
    // The link goes last of what the shell started: the plug-in's release
    // flushes its last messages through it (Exec leaves that release to us
    // when the start failed, after the log has had its last word), and the
    // pool's tasks may reach it until they are done. It must go while the
    // application, whose event dispatcher its socket and timers use, is
    // still alive.
    filter.ReleaseFilter();
    link->Release();
    return exitCode;
}

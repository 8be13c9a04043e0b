// The shell executable: one running copy per executable file, logging, the
// plug-in host around the UI framework, the controller link and the
// published settings, in this order.

#include "csingletonbase.h"
#include "gkprocesses.h"
#include "gkstartup.h"
#include "qgkappctrl.h"
#include "qgkdatatoupdate.h"
#include "qgkexeapplication.h"
#include "qgkexefilter.h"
#include "qgkexetrace.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QMessageBox>
#include <QThreadPool>

#include <log4cplus/initializer.h>

#include <string>

int main(int argc, char* argv[])
{
    // A crashed copy runs this executable again to show its crash box. That
    // run must come before the scan below, which would end the crashed
    // parent still waiting for it.
    if (RunCrashBoxIfRequested(argc, argv))
        return 0;

    const QString programPath = QString::fromUtf8(argv[0]);
    const QFileInfo programInfo(programPath);
    const QString absoluteFilePath = programInfo.absoluteFilePath();
    const QString fileName = programInfo.fileName();

    // Stale copies of this file go first; nothing is logged yet.
    const std::string fileNameBytes = fileName.toStdString();
    const std::string pathBytes = absoluteFilePath.toStdString();
    const bool killedAny = !killOtherInstances(fileNameBytes.c_str(), pathBytes.c_str(),
                                               QCoreApplication::applicationPid())
                                .isEmpty();

    log4cplus::initialize();
    InitTrace(programInfo.absolutePath(), programInfo.baseName());

    QGkDataToUpdate update(programPath, nullptr);
    addPluginsPath(argv[0]);
    QGkExeFilter filter(&update, nullptr);
    QGkExeApplication app(&filter, argc, argv);

    // A killed copy stays in the process table until it has ended; give the
    // copies ended above a moment before looking for survivors. A start that
    // ended none has nothing to wait for and scans once more only.
    if (killedAny)
        waitForOtherInstancesToEnd(fileNameBytes.c_str(), pathBytes.c_str(),
                                   QCoreApplication::applicationPid(), GK_PROCESS_END_WAIT_MS);
    const QList<qint64> ids = findProcessIds(fileNameBytes.c_str(), pathBytes.c_str());
    if (ids.size() >= 2) {
        QMessageBox::critical(nullptr, QString::fromUtf8(GK_STARTUP_ERROR_TITLE),
                              QString::fromUtf8(GK_STARTUP_SURVIVOR_TEXT), QMessageBox::Ok,
                              QMessageBox::NoButton);
        qCritical() << QString::fromUtf8(GK_STARTUP_SURVIVOR_LOG);
        UnInitTrace();
        return 0;
    }

    if (app.isRunning()) {
        app.sendMessage(QString::fromLatin1(GK_ACTIVATE_MESSAGE), GK_ACTIVATE_TIMEOUT_MS);
        UnInitTrace();
        return 0;
    }

    QGkAppCtrl* link = CSingletonBase<QGkAppCtrl>::GetInstance();
    link->init();
    initAppInsideSettings();
    QObject::connect(link, &QGkAppCtrl::sigAppQuit, &app, &QCoreApplication::quit);
    sizeGlobalThreadPool();

    const int exitCode = app.Exec(true);
    QThreadPool::globalInstance()->waitForDone(-1);
    UnInitTrace();
    return exitCode;
}

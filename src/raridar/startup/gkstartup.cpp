#include "gkstartup.h"

#include "gkpaths.h"
#include "gkprocesses.h"
#include "gkstartlock.h"
#include "gkstartuplogging.h"
#include "qgkexetrace.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>
#include <QThreadPool>

#include <cstdio>
#include <unistd.h>

namespace {

// The process table takes the name and the path as UTF-8.
struct ProgramKey
{
    explicit ProgramKey(const QString& programPath)
        : name(QFileInfo(programPath).fileName().toUtf8())
        , path(programPath.toUtf8())
    {
    }

    QByteArray name;
    QByteArray path;
};

// The process's threads other than the calling one, as "<name> (<id>)",
// from /proc.
QStringList otherThreads()
{
    const QString own = QString::number(qint64(::gettid()));
    QStringList threads;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& id : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (id == own)
            continue;
        QFile comm(tasks.filePath(id + QStringLiteral("/comm")));
        const QString name = comm.open(QIODevice::ReadOnly) ? QString::fromUtf8(comm.readAll()).trimmed()
                                                           : QString();
        threads << QStringLiteral("\"%1\" (%2)").arg(name, id);
    }
    return threads;
}

void setIfChanged(QSettings& settings, const char* key, const QString& value)
{
    const QString name = QLatin1String(key);
    if (settings.value(name) != value)
        settings.setValue(name, value);
}

} // namespace

void initAppInsideSettings()
{
    qCDebug(lcStartup) << QString::fromUtf8(GK_STARTUP_SETTINGS_LOG);
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromLatin1(GK_SETTINGS_ORGANIZATION),
                       QString::fromLatin1(GK_SETTINGS_APPLICATION));
    // Writing the file costs a rename and two syncs: done only for a change,
    // which sync() then writes.
    setIfChanged(settings, GK_SETTINGS_KEY_VERSION, QString::fromLatin1(GK_SETTINGS_VERSION));
    setIfChanged(settings, GK_SETTINGS_KEY_APP_DIR, QCoreApplication::applicationDirPath());
    settings.sync();
}

void addPluginsPath(const QString& programPath)
{
    QCoreApplication::addLibraryPath(getAppDirPath(programPath) + QLatin1String(GK_PLUGINS_FOLDER));
}

QList<qint64> endOtherCopies(const QString& programPath, GkStartLock* lock)
{
    const ProgramKey key(programPath);
    const qint64 ownPid = QCoreApplication::applicationPid();
    const GkStartLock::Result locked = lock->Acquire(GK_START_LOCK_WAIT_MS);
    QList<qint64> ended = killOtherInstances(key.name.constData(), key.path.constData(), ownPid, SIGTERM);
    if (!ended.isEmpty()
        && !waitForOtherInstancesToEnd(key.name.constData(), key.path.constData(), ownPid,
                                       GK_PROCESS_QUIT_WAIT_MS)) {
        // Hung, stopped, or busy past the bound: what is left is forced.
        for (qint64 pid : killOtherInstances(key.name.constData(), key.path.constData(), ownPid)) {
            if (!ended.contains(pid))
                ended.append(pid);
        }
    }
    if (locked == GkStartLock::Busy) {
        // The holder was among the copies just ended; the kernel frees its
        // lock once it is gone.
        waitForOtherInstancesToEnd(key.name.constData(), key.path.constData(), ownPid,
                                   GK_PROCESS_END_WAIT_MS);
        lock->Acquire(0);
    }
    return ended;
}

bool otherCopySurvives(const QString& programPath, bool endedAny)
{
    const ProgramKey key(programPath);
    const qint64 ownPid = QCoreApplication::applicationPid();
    // A killed copy stays in the process table until it has ended; a start
    // that ended none has nothing to wait for and scans once more only.
    if (endedAny) {
        return !waitForOtherInstancesToEnd(key.name.constData(), key.path.constData(), ownPid,
                                           GK_PROCESS_END_WAIT_MS);
    }
    QList<qint64> ids = findProcessIds(key.name.constData(), key.path.constData());
    ids.removeAll(ownPid);
    return !ids.isEmpty();
}

void reportSurvivingCopy(const QString& programPath)
{
    ShowCriticalBox(QString::fromUtf8(GK_STARTUP_ERROR_TITLE), QString::fromUtf8(GK_STARTUP_SURVIVOR_TEXT));
    qCCritical(lcStartup) << QString::fromUtf8(GK_STARTUP_SURVIVOR_LOG);
    reportStartFailure(QStringLiteral("a running copy of %1 cannot be ended").arg(programPath));
}

void reportStartFailure(const QString& reason)
{
    qCCritical(lcStartup, "Start-up failed: %s", qUtf8Printable(reason));
    std::fprintf(stderr, "raridar: start-up failed: %s\n", qUtf8Printable(reason));
    std::fflush(stderr);
}

int threadPoolSizeFor(int maxThreadCount)
{
    return maxThreadCount <= 2 ? 1 : maxThreadCount / 2;
}

void sizeGlobalThreadPool()
{
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setMaxThreadCount(threadPoolSizeFor(pool->maxThreadCount()));
}

bool waitForGlobalThreadPool(int timeoutMs)
{
    QThreadPool* pool = QThreadPool::globalInstance();
    if (pool->waitForDone(timeoutMs))
        return true;
    qCCritical(lcStartup, "Quit: %d thread(s) of the global thread pool still busy after %d ms; the "
                          "process ends without waiting for them. Its other threads: %s",
               pool->activeThreadCount(), timeoutMs, qUtf8Printable(otherThreads().join(QLatin1String(", "))));
    return false;
}

void endWithoutWaiting(int exitCode)
{
    std::fflush(nullptr);
    ::_exit(exitCode);
}

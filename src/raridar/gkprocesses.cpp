/*
 * Finds processes by scanning the numeric entries of /proc and reading each one's exe link, with
 * the replaced-file mark stripped. findProcessIds matches the exact file name and absolute path.
 * killOtherInstances signals those matches without waiting, and waitForOtherInstancesToEnd repeats
 * the same scan until only ownPid is left or time runs out. isProcessRunning matches by file name
 * alone.
 */
#include "gkprocesses.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <unistd.h>

namespace {

const int kEndPollMs = 5;

// Calls visit(pid, executablePath) for every process whose executable can be
// read, in ascending id order.
template<typename Visit>
void forEachProcess(Visit visit)
{
    DIR* proc = opendir("/proc");
    if (!proc)
        return;
    QList<qint64> ids;
    while (const dirent* entry = readdir(proc)) {
        char* end = nullptr;
        // errno is cleared first because strtoll only ever sets it; with the end checks, only
        // whole positive numbers pass, so "self", "." and ".." are skipped.
        errno = 0;
        const long long pid = std::strtoll(entry->d_name, &end, 10);
        if (errno == 0 && end != entry->d_name && *end == '\0' && pid > 0)
            ids.append(pid);
    }
    closedir(proc);
    // readdir gives no particular order; sorting provides the ascending order that findProcessIds
    // promises.
    std::sort(ids.begin(), ids.end());
    for (qint64 pid : ids) {
        const QString path = getProcessPath(pid);
        if (!path.isEmpty())
            visit(pid, path);
    }
}

} // namespace

QString getProcessPath(qint64 pid)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/%lld/exe", static_cast<long long>(pid));
    char target[PATH_MAX];
    // A result that fills the whole buffer may have been cut short, so it is treated as
    // unreadable.
    const ssize_t size = readlink(link, target, sizeof target);
    if (size <= 0 || size >= static_cast<ssize_t>(sizeof target))
        return QString();
    QString path = QFile::decodeName(QByteArray(target, int(size)));
    if (path.endsWith(QLatin1String(GK_PROCESS_DELETED_MARK)))
        path.chop(int(sizeof GK_PROCESS_DELETED_MARK) - 1);
    return path;
}

QList<qint64> findProcessIds(const char* exeName, const char* exePath)
{
    const QString name = QString::fromUtf8(exeName);
    const QString path = QString::fromUtf8(exePath);
    QList<qint64> ids;
    forEachProcess([&](qint64 pid, const QString& processPath) {
        const QFileInfo info(processPath);
        if (info.fileName() == name && info.absoluteFilePath() == path)
            ids.append(pid);
    });
    return ids;
}

QList<qint64> killOtherInstances(const char* exeName, const char* exePath, qint64 ownPid)
{
    QList<qint64> killed;
    for (qint64 pid : findProcessIds(exeName, exePath)) {
        // A process that ended after the scan makes kill fail and stays out of the returned list.
        if (pid != ownPid && ::kill(static_cast<pid_t>(pid), SIGKILL) == 0)
            killed.append(pid);
    }
    return killed;
}

bool waitForOtherInstancesToEnd(const char* exeName, const char* exePath, qint64 ownPid,
                                int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        QList<qint64> ids = findProcessIds(exeName, exePath);
        ids.removeAll(ownPid);
        if (ids.isEmpty())
            return true;
        // The deadline is checked only after a scan, so a timeout of 0 still scans once.
        if (deadline.hasExpired())
            return false;
        QThread::msleep(kEndPollMs);
    }
}

bool isProcessRunning(const char* exeName)
{
    const QString name = QString::fromUtf8(exeName);
    bool found = false;
    forEachProcess([&](qint64, const QString& processPath) {
        if (!found && QFileInfo(processPath).fileName() == name)
            found = true;
    });
    return found;
}

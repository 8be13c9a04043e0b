#include "gkprocesses.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <link.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const int kEndPollMs = 5;

QByteArray exeLink(qint64 pid)
{
    return "/proc/" + QByteArray::number(pid) + "/exe";
}

// Every process id of /proc, in ascending order.
QList<qint64> processIds()
{
    QList<qint64> ids;
    DIR* proc = opendir("/proc");
    if (!proc)
        return ids;
    while (const dirent* entry = readdir(proc)) {
        char* end = nullptr;
        errno = 0;
        const long long pid = std::strtoll(entry->d_name, &end, 10);
        if (errno == 0 && end != entry->d_name && *end == '\0' && pid > 0)
            ids.append(pid);
    }
    closedir(proc);
    std::sort(ids.begin(), ids.end());
    return ids;
}

// The real user id of the process, or -1 when it cannot be read.
qint64 realUserId(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("Uid:")) {
            bool ok = false;
            const qint64 uid = line.mid(4).simplified().split(' ').value(0).toLongLong(&ok);
            return ok ? uid : -1;
        }
    }
    return -1;
}

// An address inside the main program's first loaded segment; 0 when the
// program headers cannot be walked. The main program is the first object
// dl_iterate_phdr visits, however it was started.
int firstSegment(dl_phdr_info* info, size_t, void* data)
{
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        if (info->dlpi_phdr[i].p_type == PT_LOAD) {
            *static_cast<quintptr*>(data) = quintptr(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
            break;
        }
    }
    return 1;
}

} // namespace

bool isSameFileObject(quint64 device, quint64 inode, quint64 otherDevice, quint64 otherInode)
{
    return device == otherDevice && inode == otherInode;
}

QString getProcessPath(qint64 pid)
{
    const QByteArray link = exeLink(pid);
    char target[PATH_MAX];
    const ssize_t size = readlink(link.constData(), target, sizeof target);
    if (size <= 0 || size >= static_cast<ssize_t>(sizeof target))
        return QString();
    QString path = QFile::decodeName(QByteArray(target, int(size)));
    // The text alone may be part of the file's own name: the mark is the
    // kernel's only when the file the process runs has no name left.
    struct stat file {};
    if (path.endsWith(QLatin1String(GK_PROCESS_DELETED_MARK)) && ::stat(link.constData(), &file) == 0
        && file.st_nlink == 0) {
        path.chop(int(sizeof GK_PROCESS_DELETED_MARK) - 1);
    }
    return path;
}

QString currentExecutablePath()
{
    return getProcessPath(::getpid());
}

bool startedAsItself(QString* ownFile)
{
    quintptr address = 0;
    dl_iterate_phdr(firstSegment, &address);
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (address == 0 || !maps.open(QIODevice::ReadOnly))
        return true;
    // "start-end perms offset major:minor inode path", in ascending order of
    // address. This runs on every start and the main program usually comes
    // first: the lines are read one at a time, up to the one that holds the
    // address, and only that one is taken apart.
    for (QByteArray line = maps.readLine(); !line.isEmpty(); line = maps.readLine()) {
        char* rest = nullptr;
        const quintptr start = quintptr(std::strtoull(line.constData(), &rest, 16));
        if (rest == line.constData() || *rest != '-')
            continue;
        if (address < start)
            break;
        const char* endText = rest + 1;
        const quintptr end = quintptr(std::strtoull(endText, &rest, 16));
        if (rest == endText || address >= end)
            continue;
        line.chop(line.endsWith('\n') ? 1 : 0);
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 6)
            return true;
        const QList<QByteArray> device = fields.at(3).split(':');
        const dev_t mappedDevice = makedev(device.value(0).toUInt(nullptr, 16), device.value(1).toUInt(nullptr, 16));
        const ino_t mappedInode = fields.at(4).toULongLong();
        // The path is the rest of the line; it may hold spaces.
        int pathStart = line.indexOf('/');
        const QByteArray mappedPath = pathStart >= 0 ? line.mid(pathStart) : QByteArray();
        if (ownFile)
            *ownFile = QFile::decodeName(mappedPath);

        char target[PATH_MAX];
        const ssize_t size = readlink("/proc/self/exe", target, sizeof target);
        if (size > 0 && size < ssize_t(sizeof target) && QByteArray(target, int(size)) == mappedPath)
            return true;
        struct stat started {};
        return ::stat("/proc/self/exe", &started) == 0 && started.st_dev == mappedDevice
            && started.st_ino == mappedInode;
    }
    return true;
}

QList<qint64> findProcessIds(const char* exeName, const char* exePath)
{
    const QString path = QString::fromUtf8(exePath);
    QList<qint64> ids;
    if (QFileInfo(path).fileName() != QString::fromUtf8(exeName))
        return ids;
    struct stat file {};
    const bool fileExists = ::stat(QFile::encodeName(path).constData(), &file) == 0;
    const qint64 ownUser = ::getuid();

    for (qint64 pid : processIds()) {
        // stat follows the link to the file the process runs, even one that
        // has no name any more; it fails for a process of another user that
        // this one may not inspect.
        struct stat running {};
        if (::stat(exeLink(pid).constData(), &running) != 0)
            continue;
        bool same = fileExists
            && isSameFileObject(running.st_dev, running.st_ino, file.st_dev, file.st_ino);
        if (!same && running.st_nlink == 0)
            same = getProcessPath(pid) == path;
        if (same && realUserId(pid) == ownUser)
            ids.append(pid);
    }
    return ids;
}

QList<qint64> killOtherInstances(const char* exeName, const char* exePath, qint64 ownPid,
                                 int signalNumber)
{
    QList<qint64> killed;
    for (qint64 pid : findProcessIds(exeName, exePath)) {
        if (pid == ownPid || ::kill(static_cast<pid_t>(pid), signalNumber) != 0)
            continue;
        killed.append(pid);
        if (signalNumber != SIGKILL && signalNumber != SIGCONT)
            ::kill(static_cast<pid_t>(pid), SIGCONT);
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
        if (deadline.hasExpired())
            return false;
        QThread::msleep(kEndPollMs);
    }
}

bool isProcessRunning(const char* exeName)
{
    const QString name = QString::fromUtf8(exeName);
    for (qint64 pid : processIds()) {
        const QString path = getProcessPath(pid);
        if (!path.isEmpty() && QFileInfo(path).fileName() == name)
            return true;
    }
    return false;
}

#include "gkstartlock.h"

#include "wffileidentity.h"
#include "wfruntimedir.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const int kLockPollMs = 5;

} // namespace

GkStartLock::GkStartLock(const QString& programPath)
{
    const QString folder = WfUserRuntimeDir();
    if (folder.isEmpty()) {
        m_strError = QStringLiteral("no private runtime folder");
        return;
    }
    // The file, not its name: starts of one file through two names (a hard
    // link, a bind mount) end each other's copies, so they must take turns
    // too. The path stands in where the file cannot be examined.
    const QString identity = WfFileIdentity(programPath);
    const QByteArray program = (identity.isEmpty() ? programPath : identity).toUtf8();
    const QByteArray key = program + '\n' + QByteArray::number(::getuid());
    const QByteArray hash = QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(32);
    m_strPath = folder + QLatin1Char('/') + QLatin1String(GK_START_LOCK_PREFIX)
        + QString::fromLatin1(hash) + QLatin1String(GK_START_LOCK_SUFFIX);
}

GkStartLock::~GkStartLock()
{
    Release();
}

GkStartLock::Result GkStartLock::Acquire(int timeoutMs)
{
    if (IsHeld())
        return Held;
    if (m_strPath.isEmpty())
        return Unavailable;

    const QByteArray path = QFile::encodeName(m_strPath);
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            m_strError = qt_error_string(errno);
            return Unavailable;
        }
        while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            if ((error != EWOULDBLOCK && error != EINTR) || deadline.hasExpired()) {
                ::close(fd);
                if (error == EWOULDBLOCK) {
                    m_strError = QStringLiteral("held by another start");
                    return Busy;
                }
                m_strError = qt_error_string(error);
                return Unavailable;
            }
            QThread::msleep(kLockPollMs);
        }
        // The previous holder removes the name before it lets go: a lock on a
        // file without that name keeps nobody out.
        struct stat locked {};
        struct stat named {};
        if (::fstat(fd, &locked) == 0 && ::stat(path.constData(), &named) == 0
            && locked.st_dev == named.st_dev && locked.st_ino == named.st_ino) {
            m_nFd = fd;
            m_strError.clear();
            return Held;
        }
        ::close(fd);
    }
}

void GkStartLock::Release()
{
    if (!IsHeld())
        return;
    ::unlink(QFile::encodeName(m_strPath).constData());
    ::close(m_nFd);
    m_nFd = -1;
}

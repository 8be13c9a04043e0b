#include "wfruntimedir.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr char FallbackPrefix[] = "/wf-runtime-";
constexpr char FallbackBase[] = "/tmp";

// Room a usable folder leaves for the file name of a socket in it: enough for
// the names the shell uses, and for a hashed name of 96 bits or more.
constexpr int MinSocketNameBytes = 24;

bool LeavesRoomForSockets(const QString& folder)
{
    return QFile::encodeName(folder).size() + 1 + MinSocketNameBytes <= WfMaxLocalSocketPathBytes();
}

// A folder of this user that nobody else may enter. followLinks is false for
// names in shared folders, where a link may come from anyone.
bool IsPrivateFolder(const QByteArray& path, bool followLinks)
{
    struct stat info {};
    if ((followLinks ? ::stat(path.constData(), &info) : ::lstat(path.constData(), &info)) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

QString OwnFolderUnder(const QString& base)
{
    const QString path = base + QLatin1String(FallbackPrefix) + QString::number(::geteuid());
    if (!LeavesRoomForSockets(path))
        return QString();
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) == 0) {
        // The umask may have taken the owner's own rights away.
        ::chmod(native.constData(), 0700);
    } else if (errno != EEXIST) {
        return QString();
    }
    return IsPrivateFolder(native, false) ? path : QString();
}

} // namespace

int WfMaxLocalSocketPathBytes()
{
    return int(sizeof(sockaddr_un::sun_path)) - 1;
}

QString WfUserRuntimeDir()
{
    const QString xdg = QDir::cleanPath(qEnvironmentVariable("XDG_RUNTIME_DIR"));
    if (QDir::isAbsolutePath(xdg) && LeavesRoomForSockets(xdg)
        && IsPrivateFolder(QFile::encodeName(xdg), true)) {
        return xdg;
    }

    const QString temp = QDir::tempPath();
    QString folder = OwnFolderUnder(temp == QLatin1String("/") ? QString() : temp);
    if (folder.isEmpty() && temp != QLatin1String(FallbackBase))
        folder = OwnFolderUnder(QLatin1String(FallbackBase));
    return folder;
}

QString WfLocalSocketPath(const QString& name)
{
    const QString folder = WfUserRuntimeDir();
    if (folder.isEmpty())
        return QString();
    const QString path = folder + QLatin1Char('/') + name;
    const int room = WfMaxLocalSocketPathBytes() - QFile::encodeName(folder).size() - 1;
    if (QFile::encodeName(name).size() <= room)
        return path;
    const QByteArray hash = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256).toHex();
    return folder + QLatin1Char('/') + QString::fromLatin1(hash.left(room));
}

/*
 * Names a file by its device and inode, whatever path reaches it.
 */
#include "wffileidentity.h"

#include <QFile>

#include <sys/stat.h>

QString WfFileIdentity(const QString& path)
{
    struct stat file {};
    // Stat follows links, so a link names its target's file.
    if (::stat(QFile::encodeName(path).constData(), &file) != 0)
        return QString();
    return QStringLiteral("file %1:%2").arg(quint64(file.st_dev)).arg(quint64(file.st_ino));
}

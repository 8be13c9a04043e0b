/*
 * Whole-file writes and reads through QFile.
 */
#include "gktestfiles.h"

#include <QFile>

bool GkWriteFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    // WriteOnly truncates an existing file, and a short write counts as a failure.
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QByteArray GkReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

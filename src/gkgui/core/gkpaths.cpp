/*
 * Helpers that edit paths and names in place or return a file's containing folder.
 */
#include "gkpaths.h"

#include <QFileInfo>

QString getAppDirPath(const QString& filePath)
{
    // absolutePath resolves a relative path against the current folder.
    return QFileInfo(filePath).absolutePath() + QLatin1Char('/');
}

void AppendSlash(QString& path)
{
    if (!path.endsWith(QLatin1Char('/')) && !path.endsWith(QLatin1Char('\\')))
        path += QLatin1Char('/');
}

void DropDebugSuffix(QString& name)
{
    // An empty name has no final d and stays empty.
    if (name.endsWith(QLatin1Char('d')))
        name.chop(1);
}

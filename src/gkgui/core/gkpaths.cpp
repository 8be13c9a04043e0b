#include "gkpaths.h"

#include <QFileInfo>

QString getAppDirPath(const QString& filePath)
{
    return QFileInfo(filePath).absolutePath() + QLatin1Char('/');
}

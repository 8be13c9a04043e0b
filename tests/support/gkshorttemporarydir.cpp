#include "gkshorttemporarydir.h"

#include <QDir>
#include <QFile>

namespace {

// What the folder's own path may take: room for a folder and a socket name
// of 60 bytes below it, and shorter than the 40 bytes that the shortest
// padded folder takes.
constexpr int MaxFolderBytes = 38;

} // namespace

QString GkShortTemporaryTemplate(const QString& name)
{
    const QString pattern = QLatin1Char('/') + name + QStringLiteral("-XXXXXX");
    const QString temp = QDir::tempPath();
    if (QFile::encodeName(temp + pattern).size() <= MaxFolderBytes)
        return temp + pattern;
    return QStringLiteral("/tmp") + pattern;
}

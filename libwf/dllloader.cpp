#include "dllloader.h"

#include <QFileInfo>

bool ModuleFileExists(const QString& folder, const QString& name)
{
    QString path = folder + name;
    if (!path.endsWith(QLatin1String(WF_MODULE_SUFFIX), Qt::CaseInsensitive))
        path += QLatin1String(WF_MODULE_SUFFIX);
    const QFileInfo info(path);
    return info.isFile() && info.isReadable();
}

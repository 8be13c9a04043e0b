#include "dllloader.h"

#include <QFile>

bool ModuleFileExists(const QString& folder, const QString& name)
{
    QString path = folder + name;
    if (!path.endsWith(QLatin1String(WF_MODULE_SUFFIX), Qt::CaseInsensitive))
        path += QLatin1String(WF_MODULE_SUFFIX);
    return QFile::exists(path);
}

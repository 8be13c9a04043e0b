/*
 * Builds a module's file path from folder and name, and finds the first listed folder whose module
 * file is a readable regular file; an empty string means none has it.
 */
#include "dllloader.h"

#include <QFileInfo>

QString ModuleFilePath(const QString& folder, const QString& name)
{
    QString path = folder + name;
    // On Linux, folder "/opt/p/" and name "viVuvod" give "/opt/p/viVuvod.so", while "x.SO" is left
    // as it is.
    if (!path.endsWith(QLatin1String(WF_MODULE_SUFFIX), Qt::CaseInsensitive))
        path += QLatin1String(WF_MODULE_SUFFIX);
    return path;
}

bool ModuleFileExists(const QString& folder, const QString& name)
{
    const QFileInfo info(ModuleFilePath(folder, name));
    return info.isFile() && info.isReadable();
}

QString ModuleFolder(const QStringList& folders, const QString& name)
{
    for (const QString& folder : folders) {
        if (ModuleFileExists(folder, name))
            return folder;
    }
    return QString();
}

/*
 * Works out, after a shell application's run, a one-line reason why its start failed before the
 * event loop ran. OnAppIn and OnAppOut set three flags as the start goes on, and StartFailure
 * reads them afterwards. StartFailure then picks between a check of the plug-in module and a check
 * of the main form file. The plug-in check repeats the module lookup, load and symbol resolution
 * to name the first step that fails. The form check finds the form file, opens it and parses it to
 * the end. A run whose loop ran gives an empty reason.
 */
#include "qgkshellapplication.h"

#include "dllloader.h"
#include "imainfilter.h"
#include "qgkapplication.h"
#include "qgkexefilter.h"
#include "qgkuicontainer.h"
#include "qgkuiloader.h"

#include <QFile>
#include <QJsonObject>
#include <QLibrary>
#include <QStringList>
#include <QXmlStreamReader>

QGkShellApplication::QGkShellApplication(QGkExeFilter* filter, int& argc, char** argv)
    : QGkExeApplication(filter, argc, argv)
{
}

int QGkShellApplication::OnAppIn(int code)
{
    m_bAppInCalled = true;
    const int result = QGkExeApplication::OnAppIn(code);
    // Any nonzero result from the base call counts as a started plug-in, so StartFailure then
    // blames the main form instead.
    m_bPluginStarted = result != 0;
    return result;
}

int QGkShellApplication::OnAppOut(int exitCode)
{
    // Exec calls this only once its event loop has run.
    m_bLoopRan = true;
    return QGkExeApplication::OnAppOut(exitCode);
}

QString QGkShellApplication::StartFailure() const
{
    if (m_bLoopRan)
        return QString();
    // Without a call to OnAppIn, the run never reached the plug-in, so neither check applies.
    if (!m_bAppInCalled)
        return QStringLiteral("the application has no windows to open");
    return m_bPluginStarted ? MainFormFailure() : PluginFailure();
}

QString QGkShellApplication::PluginFailure() const
{
    const QJsonValue configured = GetUiConfig()
                                      .value(QLatin1String(GK_UI_KEY_USER))
                                      .toObject()
                                      .value(QLatin1String(GK_EXE_KEY_MAIN_DLL));
    // A missing or non-string entry falls back to the default module name.
    const QString module = configured.isString() ? configured.toString()
                                                 : QString::fromLatin1(GK_EXE_DEFAULT_MAIN_DLL);
    // Found as the module loader finds it: the first folder that holds it.
    const QString fileName = module + QLatin1Char('d');
    const QStringList folders = GetDllPaths();
    const QString folder = ModuleFolder(folders, fileName);
    // An empty folder means that no searched folder holds the file; the message lists them all,
    // comma-separated.
    if (folder.isEmpty()) {
        return QStringLiteral("the plug-in module \"%1\" is missing: no %2 in %3")
            .arg(module, ModuleFilePath(QString(), fileName), folders.join(QLatin1String(", ")));
    }
    const QString file = ModuleFilePath(folder, fileName);
    QLibrary library(file);
    if (!library.load())
        return QStringLiteral("the plug-in module %1 cannot be loaded: %2").arg(file, library.errorString());
    // Both exports must resolve, and a missing one of either gives the same message.
    if (!library.resolve(GK_PLUGIN_CREATE) || !library.resolve(GK_PLUGIN_DELETE)) {
        return QStringLiteral("the plug-in module %1 does not export %2 and %3")
            .arg(file, QLatin1String(GK_PLUGIN_CREATE), QLatin1String(GK_PLUGIN_DELETE));
    }
    // A reason from PluginStartFailure is used when there is one; otherwise the message blames the
    // create call or Init.
    const QString how = PluginStartFailure();
    if (!how.isEmpty())
        return QStringLiteral("the plug-in module %1 did not start: %2").arg(file, how);
    return QStringLiteral("the plug-in module %1 did not start: its %2 or Init failed")
        .arg(file, QLatin1String(GK_PLUGIN_CREATE));
}

QString QGkShellApplication::MainFormFailure() const
{
    // Named as the window container names it: the key's entry in "widgets",
    // else the key itself, in the "ui" folder.
    const QString key = MainWidgetKey();
    const QJsonValue entry = GetUiConfig().value(QLatin1String(GK_UI_KEY_WIDGETS)).toObject().value(key);
    QString path = GetAppDir() + QLatin1String(GK_APP_UI_FOLDER) + (entry.isUndefined() ? key : entry.toString());
    // The check ignores case, so an entry that already ends with the suffix in any case does not
    // get it twice.
    if (!path.endsWith(QLatin1String(GK_UI_FILE_SUFFIX), Qt::CaseInsensitive))
        path += QLatin1String(GK_UI_FILE_SUFFIX);

    QFile file(path);
    if (!file.exists())
        return QStringLiteral("the main form %1 is missing").arg(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("the main form %1 cannot be read: %2").arg(path, file.errorString());
    QXmlStreamReader reader(&file);
    // The whole document is read, so an error anywhere in it is caught; only the XML syntax is
    // checked, not the form's content.
    while (!reader.atEnd())
        reader.readNext();
    if (reader.hasError()) {
        return QStringLiteral("the main form %1 does not parse: %2 (line %3, column %4)")
            .arg(path, reader.errorString())
            .arg(reader.lineNumber())
            .arg(reader.columnNumber());
    }
    // The file exists and parses, so the failure is put down to the form itself.
    return QStringLiteral("the main form %1 gives no window").arg(path);
}

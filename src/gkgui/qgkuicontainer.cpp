#include "qgkuicontainer.h"

#include "gkfindchildren.h"
#include "gkguilogging.h"
#include "gkpaths.h"
#include "gkproperties.h"
#include "qgkfilter.h"
#include "qgkjson.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegExp>
#include <QResource>
#include <QVariant>
#include <QWidget>

QGkUiContainer::QGkUiContainer(const QString& uiPath, QObject* pFilter)
{
    // The filter records itself in g_pFilter, which InstallFilter reads.
    Q_UNUSED(pFilter);

    m_strUiPath = uiPath;
    AppendSlash(m_strUiPath);

    m_loader.SetUiPath(m_strUiPath);
    m_loader.setWorkingDirectory(QDir(m_strUiPath));

    // monitord and monitor both read monitor.json: debug builds carry a
    // final lower-case "d" in their name.
    QString appName = QCoreApplication::applicationName();
    DropDebugSuffix(appName);
    const QString ownFile = m_strUiPath + appName + QLatin1String(GK_UI_APP_JSON_SUFFIX);
    QString configFile = ownFile;
    if (!QFile::exists(configFile))
        configFile = m_strUiPath + QLatin1String(GK_UI_APP_JSON_FALLBACK);
    m_strConfigFile = configFile;
    int error = -1; // stays so when the file cannot be opened
    m_uiConfig = LoadJsonFile(configFile, &error);
    // Every window, plug-in and setting comes from this file: say why none
    // came.
    if (!QFile::exists(configFile)) {
        qCWarning(lcGui, "QGkUiContainer: no application file (%s, %s); the configuration is empty",
                  qUtf8Printable(ownFile), qUtf8Printable(configFile));
    } else if (error < 0) {
        qCWarning(lcGui, "QGkUiContainer: cannot read the application file %s; the configuration is empty",
                  qUtf8Printable(configFile));
    } else if (error != QJsonParseError::NoError) {
        QJsonParseError parsed {};
        parsed.error = QJsonParseError::ParseError(error);
        qCWarning(lcGui, "QGkUiContainer: the application file %s is not valid JSON (%s); the configuration "
                  "is empty",
                  qUtf8Printable(configFile), qUtf8Printable(parsed.errorString()));
    }

    m_loader.SetExtendWidgets(m_uiConfig.value(QLatin1String(GK_UI_KEY_EXTEND_WIDGETS)).toObject());
    m_loader.SetExtendGraphicsViews(
        m_uiConfig.value(QLatin1String(GK_UI_KEY_EXTEND_GRAPHICSVIEWS)).toObject());

    const QJsonArray resources = m_uiConfig.value(QLatin1String(GK_UI_KEY_RESOURCES)).toArray();
    for (const QJsonValue& resource : resources) {
        if (resource.isString())
            QResource::registerResource(m_strUiPath + resource.toString());
    }
}

QGkUiContainer::~QGkUiContainer() = default;

QWidget* QGkUiContainer::GetWidget(const QString& key)
{
    if (QWidget* cached = m_widgets.value(key))
        return cached;

    // A hook that runs while the window is being built may ask for it again.
    if (m_loadingKeys.contains(key)) {
        qCWarning(lcGui, "QGkUiContainer: window %s is requested while it is being loaded; refused",
                  qUtf8Printable(key));
        return nullptr;
    }

    const QJsonValue entry =
        m_uiConfig.value(QLatin1String(GK_UI_KEY_WIDGETS)).toObject().value(key);
    const QString formFile = entry.isUndefined() ? key : entry.toString();

    m_loadingKeys.append(key);
    // A window that a hook opens while another is being built finishes
    // first, yet the main window is the one asked for at the outermost
    // level: the window that Exec (or the plug-in's Init) opened.
    const bool outermost = m_loadingKeys.size() == 1;
    QWidget* window = nullptr;
    QString loadError;
    if (outermost) {
        window = m_loader.LoadUi(formFile, nullptr);
        loadError = m_loader.LoadError();
    } else {
        // QUiLoader keeps the state of the form it is building (its actions
        // and button groups among it), which another load on it would wipe:
        // a window asked for by a hook in the middle of a build gets a
        // loader of its own.
        QGkUiLoader loader;
        loader.CopySettings(m_loader);
        loader.setWorkingDirectory(m_loader.workingDirectory());
        window = loader.LoadUi(formFile, nullptr);
        loadError = loader.LoadError();
    }
    m_loadingKeys.removeLast();
    if (!window) {
        // A key missing from the configuration is the usual cause: a typo
        // in a form's property, or a window that was never listed.
        QString where;
        if (entry.isUndefined()) {
            where = QStringLiteral("; the key has no entry under \"%1\" in %2")
                        .arg(QLatin1String(GK_UI_KEY_WIDGETS), m_strConfigFile);
        } else if (!entry.isString()) {
            where = QStringLiteral("; its entry under \"%1\" in %2 is not a form name")
                        .arg(QLatin1String(GK_UI_KEY_WIDGETS), m_strConfigFile);
        }
        qCWarning(lcGui, "QGkUiContainer: window %s cannot be loaded: %s%s", qUtf8Printable(key),
                  qUtf8Printable(loadError), qUtf8Printable(where));
        return nullptr;
    }

    InstallFilter(window);
    m_widgets.insert(key, window);
    window->setProperty(GK_PROP_STRING_WIDGET_KEY, key);
    if (!m_bMainWidgetSet && outermost) {
        m_pMainWidget = window;
        m_bMainWidgetSet = true;
    }
    window->setWindowFlags(window->windowFlags() | Qt::WindowMinMaxButtonsHint);
    connect(window, &QObject::destroyed, this, &QGkUiContainer::OnWidgetDestroyed);

    emit sgnRestoreEdit(window);
    return window;
}

bool QGkUiContainer::RemoveWidget(QObject* window)
{
    if (!window)
        return false;
    const QString key = GetStringProperty(GK_PROP_STRING_WIDGET_KEY, window);
    QWidget* cached = m_widgets.value(key);
    if (cached && cached == window)
        emit sgnCloseWidget(cached);
    window->deleteLater();
    // Only the window's own entry: once its key has been closed and loaded
    // again, the entry belongs to the new window and stays.
    return m_widgets.remove(key, window) > 0;
}

bool QGkUiContainer::CloseWidget(const QString& key)
{
    QWidget* window = m_widgets.value(key);
    if (!window)
        return false;
    emit sgnCloseWidget(window);
    m_widgets.remove(key, window);
    window->deleteLater();
    return true;
}

void QGkUiContainer::DestroyWidgets()
{
    // Closed windows wait for an event loop that will not come again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A window may hold another (the plug-in may have reparented one), and
    // a destructor may delete more: each window leaves the cache as it goes.
    QList<QPointer<QWidget>> windows;
    for (QWidget* window : m_widgets.Map())
        windows.append(window);
    for (const QPointer<QWidget>& window : windows)
        delete window.data();
}

void QGkUiContainer::OnWidgetDestroyed(QObject* window)
{
    // Compared by address only: the object is half destroyed by now. A key
    // that was closed and loaded again holds the new window and stays.
    m_widgets.removeValue(static_cast<QWidget*>(window));
}

QList<QWidget*> QGkUiContainer::FindWidgets(const QString& name) const
{
    QList<QWidget*> found;
    for (QWidget* window : m_widgets.Map())
        found += FindChildrenByName<QWidget>(window, name, GkRootPlace::First);
    return found;
}

QList<QWidget*> QGkUiContainer::FindWidgets(const QRegExp& expression) const
{
    QList<QWidget*> found;
    for (QWidget* window : m_widgets.Map())
        found += FindChildrenByName<QWidget>(window, expression, GkRootPlace::First);
    return found;
}

QList<QObject*> QGkUiContainer::FindObjects(const QString& name) const
{
    QList<QObject*> found;
    for (QWidget* window : m_widgets.Map())
        found += FindChildrenByName<QObject>(window, name, GkRootPlace::First);
    return found;
}

QList<QWidget*> QGkUiContainer::GetAllWidgets() const
{
    return m_widgets.Map().values();
}

void QGkUiContainer::InstallFilter(QObject* root)
{
    QObject* filter = g_pFilter;
    if (!filter || !root)
        return;
    for (QObject* child : root->children())
        InstallFilter(child);
    root->installEventFilter(filter);
}

QJsonObject QGkUiContainer::GetUiConfig() const
{
    return m_uiConfig;
}

QWidget* QGkUiContainer::GetMainWidget() const
{
    return m_pMainWidget.data();
}

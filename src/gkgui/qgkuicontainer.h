#pragma once

#include "clockedmap.h"
#include "qgkuiloader.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QRegExp;
class QWidget;

// The application JSON file: <ui folder><application name, one final "d"
// dropped>.json, else app.json, and the keys it holds.
constexpr char GK_UI_APP_JSON_SUFFIX[] = ".json";
constexpr char GK_UI_APP_JSON_FALLBACK[] = "app.json";
constexpr char GK_UI_KEY_WIDGETS[] = "widgets";
constexpr char GK_UI_KEY_EXTEND_WIDGETS[] = "extend_widgets";
constexpr char GK_UI_KEY_EXTEND_GRAPHICSVIEWS[] = "extend_graphicsviews";
constexpr char GK_UI_KEY_RESOURCES[] = "resources";
constexpr char GK_UI_KEY_DLL_PATHS[] = "dll_paths";
constexpr char GK_UI_KEY_USER[] = "user";

// The registry of top-level windows. It reads the application JSON file of
// the "ui" folder once, configures its form loader from it, registers the
// listed resource files (the filter argument is unused: it records itself). Windows
// are opened by key: the first request loads the key's form file (the key's
// entry in "widgets", else the key itself), installs the global filter on
// every object of the new tree, caches and tags the window and announces it
// with sgnRestoreEdit; later requests return the cached window. Closing a
// window through the container announces it with sgnCloseWidget. A window
// asked for while another is being built (by a hook the build reaches) is
// loaded by a loader of its own; the window being built is refused.
//
// The container deletes a window when asked to close it, and every cached
// window when asked to destroy them all (at quit); windows still cached when
// it is destroyed stay alive. A cached window destroyed by other means
// leaves the cache by itself.
class QGkUiContainer : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(QGkUiContainer)

public:
    QGkUiContainer(const QString& uiPath, QObject* pFilter);
    ~QGkUiContainer() override;

    QWidget* GetWidget(const QString& key);
    bool RemoveWidget(QObject* window);
    bool CloseWidget(const QString& key);
    // Deletes the windows closed but not deleted yet, then every cached
    // window, now: for the end of the application, once the event loop has
    // ended, so that every widget's destructor runs. Announces nothing.
    void DestroyWidgets();

    // By exact object name, an empty name matching none; the expression is
    // found anywhere in the name, an empty one in every name.
    QList<QWidget*> FindWidgets(const QString& name) const;
    QList<QWidget*> FindWidgets(const QRegExp& expression) const;
    QList<QObject*> FindObjects(const QString& name) const;
    QList<QWidget*> GetAllWidgets() const;

    void InstallFilter(QObject* root);

    QJsonObject GetUiConfig() const;
    // The first window this container loaded, not counting windows that
    // hooks opened while another was being built; null before that and once
    // that window is gone. No later window takes its place.
    QWidget* GetMainWidget() const;

signals:
    void sgnRestoreEdit(QWidget* widget);
    // A cached window is about to leave the cache and be deleted; it is
    // still cached and whole while the signal is delivered.
    void sgnCloseWidget(QWidget* widget);

private slots:
    void OnWidgetDestroyed(QObject* window);

private:
    QGkUiLoader m_loader;
    CLockedMap m_widgets;
    QString m_strUiPath;
    QString m_strConfigFile;
    QJsonObject m_uiConfig;
    QPointer<QWidget> m_pMainWidget;
    bool m_bMainWidgetSet = false;
    // The keys whose windows are being built, outermost first.
    QStringList m_loadingKeys;
};

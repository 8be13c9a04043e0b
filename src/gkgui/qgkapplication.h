#pragma once

#include "qwfsingleapplication.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

class QLabel;
class QObject;
class QRegExp;
class QVariant;
class QGkFilter;
class QGkUiContainer;
class QGkUiCtrl;
class QGkLevelGate;

// Beside the executable: the "ui" folder, and in it the application style
// sheet. "main" is the key of the window that Exec opens.
constexpr char GK_APP_UI_FOLDER[] = "ui/";
constexpr char GK_APP_STYLE_SHEET[] = "app.css";
constexpr char GK_APP_MAIN_WIDGET_KEY[] = "main";

// The one application object of the process.
//
// Constructing it sets up the UI framework around the global filter: the
// window container on the "ui" folder beside the executable, the
// edit-content controller, the level gate, the list of plug-in folders and
// the application style sheet. Exec runs the start-up hook, opens the window
// "main", runs the event loop and then the shut-down hook. The widget
// helpers below are how the filter's default behaviours, the users control,
// the plug-in host and the plug-in find windows, widgets and objects by
// object name and put values into them.
//
// The shell's executable derives its own application from this class and
// overrides OnAppIn and OnAppOut.
class QGkApplication : public QWfSingleApplication
{
    Q_OBJECT
    Q_DISABLE_COPY(QGkApplication)

public:
    QGkApplication(QGkFilter* filter, int& argc, char** argv);
    ~QGkApplication() override;

    virtual int OnAppIn(int);
    virtual int OnAppOut(int exitCode);
    virtual int Exec(bool show);
    // The filter's word that the main window has closed: the event loop of
    // Exec ends, whatever other windows are still open.
    void MainWidgetClosed();

    QStringList GetDllPaths() const;
    QString GetAppDir() const;
    // Why the last save of the edit contents failed; empty when it worked.
    // While it fails, every status bar of the loaded windows says so.
    QString EditSaveFailure() const;

    // Window access through the container; null, false or an empty object
    // without one.
    QWidget* GetWidget(const QString& key);
    // Both schedule a window's deletion. By key: the key's cached window,
    // false when there is none. By window: the window given, cached or not,
    // true only when it was cached and its entry was removed.
    bool CloseWidget(const QString& key);
    bool CloseWidget(QObject* window);
    // Deletes every loaded window now, also those closed and not deleted yet;
    // for the end of the application, after its event loop.
    void DestroyWidgets();
    QWidget* GetMainWidget() const;
    QJsonObject GetUiConfig() const;
    bool InstallFilter(QObject* root);

    // Exact, case-sensitive object names, an empty name matching none (the
    // expression: found anywhere in the name, an empty one in every name).
    // Under a parent, its descendants in Qt's depth-first order and the
    // parent itself last when it matches; without a parent, every cached
    // window in key order, each followed by its matches.
    QList<QWidget*> FindWidgets(const QString& name, QObject* parent = nullptr) const;
    QList<QWidget*> FindWidgets(const QRegExp& expression, QObject* parent = nullptr) const;
    QList<QObject*> FindObjects(const QString& name, QObject* parent = nullptr) const;

    void SetEditText(const QString& name, const QString& text, QObject* parent = nullptr);
    void SetWidgetValue(const QString& name, const QVariant& value, QObject* parent = nullptr);
    // Adds one item per entry, in key order, the value as its text and the
    // key as its data, to every combo box of the name in all cached windows,
    // then selects the entry the edit controller remembers for the combo box
    // when the items hold it, else the first item. The last argument is not
    // used.
    void SetComboBoxItems(const QString& name, const QMap<QString, QString>& items,
                          QObject* unused = nullptr);

    // The sender's outermost window between full screen and normal; the
    // sender and every full-screen button and action of that window then
    // show the caption of the new state (FollowFullScreen). The name
    // overload below toggles a widget found by name instead, between full
    // screen and maximised; the filter makes the captions of a loaded
    // window follow that change too.
    void ToggleFullScreen(QObject* sender);
    void SyncEditToSlider(QObject* source);
    void SyncSliderToEdit(QObject* slider, int value);

    QString MainWidgetKey() const;
    QString GetEditText(const QString& name, QObject* parent = nullptr) const;
    void ToggleFullScreen(const QString& name, QObject* parent = nullptr);
    void FillTableWidgets(const QJsonObject& values);

signals:
    // Repaints the widget; a widget deleted before a queued call arrives is
    // left alone.
    void sgUpdateWidget(QPointer<QWidget> pWgt);

public slots:
    void OnUpdateWidgetsStateByLevel(int nLevel);
    void OnUpdateWidget(QPointer<QWidget> pWgt);

private:
    // Moves the sliders of every edit of a window that was just loaded to
    // the edit's value.
    void SyncLoadedEdits(QWidget* window);
    void ShowSaveFailure(const QString& reason);
    void AddSaveNotices(QWidget* window);

    QString m_strAppDir;
    QStringList m_dllPaths;
    QGkUiContainer* m_pUiContainer = nullptr;
    QGkUiCtrl* m_pUiCtrl = nullptr;
    QGkLevelGate* m_pLevelGate = nullptr;
    QGkFilter* m_pFilter = nullptr;
    bool m_bInExec = false;
    QList<QPointer<QLabel>> m_saveNotices;
};

// The outermost widget among the object and its ancestors; null when none
// of them is a widget.
QWidget* getTopLevelWidget(QObject* object);

// Reads the JSON file named by the widget's "gk_prop_string_widget_json_file"
// (a name beginning with a slash or backslash taken from the application
// folder) and drops what it read; false when the widget names no file.
bool LoadWidgetJsonFile(QObject* widget, QGkApplication* application);

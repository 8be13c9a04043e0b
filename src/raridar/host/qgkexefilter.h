#pragma once

#include "dllloader.h"
#include "gkguithreadcalls.h"
#include "gkrepeatedlog.h"
#include "imaincallback.h"
#include "imainfilter.h"
#include "qgkfilter.h"
#include "qgkthumbnailitems.h"

#include <QByteArray>
#include <QIcon>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QTranslator>

class QGkDataToUpdate;
class QGkExeApplication;
class QGkUsersControl;

// Keys of the application JSON file's "user" object that the host reads:
// the translator file under GK_EXE_I18N_FOLDER and the plug-in module's base
// name (the loader appends "d").
constexpr char GK_EXE_KEY_I18N[] = "i18n";
constexpr char GK_EXE_KEY_MAIN_DLL[] = "main_dll";
constexpr char GK_EXE_DEFAULT_MAIN_DLL[] = "viVuvo";
constexpr char GK_EXE_I18N_FOLDER[] = "/i18n/";

// The status bars that show the plug-in's status text.
constexpr char GK_EXE_STATUS_BAR[] = "statusbar";

// The start-up steps, as the log shows them.
constexpr char GK_EXE_LOG_TRANSLATOR[] = "Install Translator Success";
constexpr char GK_EXE_LOG_LOAD[] = "Load Main.dll";
constexpr char GK_EXE_LOG_CREATE[] = "Get filter from main.dll";
constexpr char GK_EXE_LOG_INIT[] = "Init MainFilter";
// An exception out of the plug-in: the operation, then what the exception
// says, or GK_EXE_LOG_UNKNOWN_EXCEPTION when it is not a std::exception.
// Past the first few of one operation, counted since the last line.
constexpr char GK_EXE_LOG_THREW[] = "%s threw an exception: %s";
constexpr char GK_EXE_LOG_UNKNOWN_EXCEPTION[] = "unknown exception";
constexpr char GK_EXE_LOG_THREW_COUNT[] = "%s threw an exception %lld more times";
// Why the plug-in did not start: the operation ("Main_Create" or "Init"),
// and what it threw.
constexpr char GK_EXE_START_RETURNED_NULL[] = "its %1 returned null";
constexpr char GK_EXE_START_RETURNED_ZERO[] = "its %1 returned 0";
constexpr char GK_EXE_START_THREW[] = "its %1 threw an exception: %2";
// A controller message whose body's JSON text is longer than the frame limit
// before it is even encoded: at least that many bytes, then the limit.
constexpr char GK_EXE_LOG_BODY_TOO_LONG[] =
    "IMainCallback::SendIPCMessage: a message body of at least %lld bytes is over the frame limit of %u bytes; "
    "not sent";
// CreateWidget answered with the parent it was given or one of its
// ancestors, for the element named.
constexpr char GK_EXE_LOG_OWN_ANCESTOR[] =
    "IMainFilter::CreateWidget returned an ancestor of the widget it was asked for (%s); refused";
// Status text too long for the status bars: its length, then all of it.
constexpr char GK_EXE_LOG_LONG_STATUS[] = "Status text of %1 characters, shortened in the status bar: ";

using MainFilterLoader = CDllLoader<IMainCallback*, IMainFilter*, IMainFilter*, void>;

// The plug-in host: the process's one global filter and the shell's side of
// the plug-in contract.
//
// InitFilter, run by the application before its main window opens, creates
// the users control, installs the configured translator, loads the plug-in
// module and creates and initialises the plug-in, which then receives the
// controller's messages; ReleaseFilter undoes all of it and may run again.
//
// Each hook combines the base class's default behaviour, the shell's own
// handling (users control, caption swap, the image-file dialog of
// gkimagefiles.h, the login steps of gkloginsteps.h, the zoom image of
// gkzoomimage.h) and the plug-in's IMainFilter, in an order fixed per hook;
// SpareIntHook2 and SliderMoved keep the base behaviour and never reach the
// plug-in. Every wheel event of the loaded windows goes to the plug-in alone.
//
// The plug-in is code the shell did not build. An exception out of any of
// its operations is logged as a critical message (counted past the first
// few of one operation, GkRepeatedLog) and taken as a false (or null)
// answer; an object it deletes in a hook is not touched again, and an
// event whose receiver it deleted counts as handled and is accepted.
//
// The IMainCallback side serves the plug-in through the application's widget
// helpers. Which callbacks may come from other threads is the interface's
// (imaincallback.h); how those reach the GUI thread, with back-pressure, and
// how the others are refused there is GkGuiThreadCalls'. ReleaseFilter
// releases the waiting threads before "Main_Delete", so that a plug-in may
// join its threads there. A plug-in that blocks the GUI thread on such a
// thread anywhere else can deadlock.
class QGkExeFilter : public QGkFilter, public IMainCallback
{
    Q_OBJECT
    Q_DISABLE_COPY(QGkExeFilter)

public:
    // Status text longer than this shows shortened, ending with an ellipsis.
    static constexpr int MaxStatusTextLength = 1024;

    // The update record is accepted and not used.
    explicit QGkExeFilter(QGkDataToUpdate* update, QObject* parent = nullptr);
    ~QGkExeFilter() override;

    void SetExeApplication(QGkExeApplication* app);

    // 1 when the plug-in is loaded and initialised, 0 otherwise. A failure
    // leaves what was made so far for ReleaseFilter.
    int InitFilter(const QStringList& dllPaths);
    // After a failed InitFilter: which of "Main_Create" and Init failed and
    // how ("its Init returned 0"); empty when the plug-in started or was
    // never reached (no module, no "Main_Create").
    QString PluginStartFailure() const;
    // Releases the translator, the plug-in, its loader and the users control,
    // in that order; harmless when run again. The plug-in's module stays
    // loaded until the process ends.
    void ReleaseFilter();

    bool eventFilter(QObject* watched, QEvent* event) override;

    // Hooks of QGkFilter, in its order.
    QWidget* CreateWidget(const QString& className, QWidget* parent, const QString& name) override;
    bool ActionTriggered(QObject* action, bool checked) override;
    bool PaintEvent(QWidget* widget, QEvent* event) override;
    bool ButtonClicked(QObject* button, bool checked) override;
    bool ButtonToggled(QObject* button, bool checked) override;
    bool PolishEvent(QWidget* widget, QEvent* event) override;
    bool ComboBoxIndexChanged(QObject* comboBox, int index) override;
    bool MainWidgetPolish(QObject* mainWidget) override;
    bool SpareIntIntHook(QObject* sender, int first, int second) override;
    bool SpareIntHook(QObject* sender, int value) override;
    bool ValueChanged(QObject* sender, const QString& text) override;
    bool ValueChanged(QObject* sender, double value) override;
    bool ValueChanged(QObject* sender, int value) override;
    bool CheckStateChanged(QObject* checkBox, int state) override;
    bool CurrentIndexChanged(QObject* sender, int index) override;
    bool MouseDoubleClickEvent(QObject* watched, QEvent* event) override;
    bool MousePressEvent(QObject* watched, QEvent* event) override;
    bool MouseReleaseEvent(QObject* watched, QEvent* event) override;
    bool MouseMoveEvent(QObject* watched, QEvent* event) override;
    bool NonClientMouseMoveEvent(QObject* watched, QEvent* event) override;
    bool NonClientMousePressEvent(QObject* watched, QEvent* event) override;
    bool KeyPressEvent(QObject* watched, QEvent* event) override;
    bool KeyReleaseEvent(QObject* watched, QEvent* event) override;
    bool ResizeEvent(QWidget* widget, QEvent* event) override;
    bool CloseEvent(QWidget* widget, QEvent* event) override;
    bool DeferredDeleteEvent(QObject* watched, QEvent* event) override;
    bool SpareEventHook(QObject* watched, QEvent* event) override;
    bool CursorPositionChanged(QObject* lineEdit, int oldPos, int newPos) override;
    bool EditingFinished(QObject* lineEdit) override;
    bool SelectionChanged(QObject* lineEdit) override;
    bool TextChanged(QObject* lineEdit, const QString& text) override;
    bool TextEdited(QObject* lineEdit, const QString& text) override;
    bool ShowEvent(QWidget* widget, QEvent* event) override;
    bool HideEvent(QWidget* widget, QEvent* event) override;
    bool ItemSelectionChanged(QObject* tableWidget) override;

    // IMainCallback, in its order.
    void UpdateWidget(const QString& name, QObject* parent) override;
    void UpdateWidget(QWidget* widget) override;
    QStringList GetDllPaths() override;
    void FillComboBox(const QString& name, const QMap<QString, QString>& items,
                      QObject* reserved) override;
    void SetLineEditText(const QString& name, const QString& text, QObject* parent) override;
    void SetWidgetValue(const QString& name, const QVariant& value, QObject* parent) override;
    QList<QObject*> FindObjects(const QStringList& names, QObject* parent) override;
    QList<QObject*> FindObjects(const QString& name, QObject* parent) override;
    QList<QWidget*> FindWidgets(const QRegExp& pattern, QObject* parent) override;
    QList<QWidget*> FindWidgets(const QString& name, QObject* parent) override;
    bool SpareCallback(quintptr first, quintptr second) override;
    bool SpareCallback2(quintptr first, quintptr second, quintptr third) override;
    QWidget* OpenWidget(const QString& key) override;
    bool CloseWidget(QObject* window) override;
    bool CloseWidget(const QString& key) override;
    void ThumbnailItemAppend(const char* name, const QIcon& icon, const QString& text) override;
    void ThumbnailItemRemove(const char* name) override;
    void FillComboBoxItems(const QString& name, const QMap<QString, QString>& items,
                           QObject* reserved) override;
    QJsonObject GetUserConfig() override;
    void LogString(const QString& text) override;
    bool GetCurrentUser(QString& name, QString& level) override;
    bool InstallEventFilters(QObject* root) override;
    void SendIPCMessage(GK_PROTOCOL_MESSAGE& message) override;
    void ForwardToFilter(qint64 first, qint64 second) override;

    // Asks the GUI thread to repaint the widget; from any thread.
    void EmitUpdateWidget(QWidget* widget);

    // Paints the zoom image on the widget (DrawZoomImage, gkzoomimage.h);
    // the event is not used.
    void PaintZoomImage(QWidget* widget, QEvent* event);

signals:
    void sgThumbnailItemAppend(const QByteArray name, const QIcon icon, const QString text);
    void sgThumbnailItemRemove(const QByteArray name);
    void sgLogString(const QString str);

public slots:
    void OnThumbnailItemAppend(const QByteArray name, const QIcon icon, const QString text);
    void OnThumbnailItemRemove(const QByteArray name);
    void OnLogString(const QString str);
    void slotIPCResponse(QSharedPointer<GK_PROTOCOL_MESSAGE> pmsg);

private:
    // Runs a call into the plug-in; false, with the exception logged and its
    // text in what, when it threw.
    template <typename Call>
    bool CallPlugin(const char* operation, Call call, QString* what = nullptr);
    // The plug-in's answer to a hook: false without a plug-in and when the
    // hook threw.
    template <typename Hook>
    bool Ask(const char* hook, Hook call);
    void LogThrow(const char* operation, const char* text, QString* what);
    bool OnGuiThread(const char* callback) const { return m_calls.OnGuiThread(callback); }
    QGkApplication* Application() const;
    // The application folder, the image-file dialog's default; empty
    // without an application.
    QString AppDir() const;

    MainFilterLoader* m_pLoader = nullptr;
    IMainFilter* m_pMainFilter = nullptr;
    // A child of the application object, which deletes it when it goes
    // first; the guard keeps the host from removing or deleting it again.
    QPointer<QTranslator> m_pTranslator;
    QGkUsersControl* m_pUsersControl = nullptr;
    QGkExeApplication* m_pExeApplication = nullptr;
    QGkThumbnailItems m_thumbnails;
    GkGuiThreadCalls m_calls{this};
    GkRepeatedLog m_throws{GK_EXE_LOG_THREW_COUNT, true};
    QString m_strStartFailure;
};

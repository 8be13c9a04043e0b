#include "qgkexefilter.h"

#include "gkbehaviours.h"
#include "gkimagefiles.h"
#include "gkloginsteps.h"
#include "gkproperties.h"
#include "gkzoomimage.h"
#include "qgkappctrl.h"
#include "qgkexeapplication.h"
#include "qgkuicontainer.h"
#include "qgkuserscontrol.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QJsonValue>
#include <QListWidget>
#include <QRegExp>
#include <QStatusBar>
#include <QThread>
#include <QVariant>
#include <QWidget>

#include <exception>
#include <utility>

namespace {

// The plug-in is code the shell did not build: an exception it lets out of
// its start must end the start-up as a failure does, not the process.
template <typename Call>
bool CallPluginStart(const char* operation, Call call)
{
    try {
        call();
        return true;
    } catch (const std::exception& exception) {
        qWarning(GK_EXE_LOG_THREW, operation, exception.what());
    } catch (...) {
        qWarning(GK_EXE_LOG_THREW, operation, "not a std::exception");
    }
    return false;
}

} // namespace

QGkExeFilter::QGkExeFilter(QGkDataToUpdate* update, QObject* parent)
    : QGkFilter(parent)
{
    Q_UNUSED(update);
    connect(this, SIGNAL(sgThumbnailItemAppend(const QByteArray, const QIcon, const QString)), this,
            SLOT(OnThumbnailItemAppend(const QByteArray, const QIcon, const QString)));
    connect(this, SIGNAL(sgThumbnailItemRemove(const QByteArray)), this,
            SLOT(OnThumbnailItemRemove(const QByteArray)));
    // Queued also within the GUI thread: status text shows from the event
    // loop, whichever thread sent it.
    connect(this, &QGkExeFilter::sgLogString, this, &QGkExeFilter::OnLogString, Qt::QueuedConnection);
}

QGkExeFilter::~QGkExeFilter()
{
    ReleaseFilter();
}

void QGkExeFilter::SetExeApplication(QGkExeApplication* app)
{
    m_pExeApplication = app;
}

QGkApplication* QGkExeFilter::Application() const
{
    return m_pExeApplication;
}

QString QGkExeFilter::AppDir() const
{
    return m_pExeApplication ? m_pExeApplication->GetAppDir() : QString();
}

int QGkExeFilter::InitFilter(const QStringList& dllPaths)
{
    const QJsonObject config = GetUserConfig();

    // The list ends with the application folder, so it is never empty.
    m_pUsersControl = new QGkUsersControl(dllPaths.value(0), config);
    if (m_pExeApplication)
        connect(m_pUsersControl, &QGkUsersControl::sgUpdateWidgetsStateByLevel, m_pExeApplication,
                &QGkApplication::OnUpdateWidgetsStateByLevel);

    const QString translation = config.value(QLatin1String(GK_EXE_KEY_I18N)).toString();
    if (!translation.isEmpty()) {
        const QString folder = QCoreApplication::applicationDirPath() + QLatin1String(GK_EXE_I18N_FOLDER);
        m_pTranslator = new QTranslator(QCoreApplication::instance());
        if (m_pTranslator->load(folder + translation)) {
            if (QCoreApplication::installTranslator(m_pTranslator))
                qWarning("%s", GK_EXE_LOG_TRANSLATOR);
        } else {
            // Start-up goes on untranslated; say why the texts read so.
            qWarning("Cannot load translator %s", qUtf8Printable(folder + translation));
            delete m_pTranslator;
            m_pTranslator = nullptr;
        }
    }

    qWarning("%s", GK_EXE_LOG_LOAD);
    const QJsonValue module = config.value(QLatin1String(GK_EXE_KEY_MAIN_DLL));
    const QString moduleName = module.isString() ? module.toString() : QString::fromLatin1(GK_EXE_DEFAULT_MAIN_DLL);
    // UTF-8, which is how the loader reads the name back.
    m_pLoader = new MainFilterLoader(moduleName.toUtf8().constData(), GK_PLUGIN_CREATE, GK_PLUGIN_DELETE,
                                     dllPaths);
    // Widgets of the plug-in's own classes and its queued calls (a pending
    // single-shot timer, say) may outlive "Main_Delete" and run until the
    // application object and the windows are gone: the module's code stays
    // mapped until the process ends.
    m_pLoader->KeepLoaded();

    qWarning("%s", GK_EXE_LOG_CREATE);
    if (!CallPluginStart(GK_PLUGIN_CREATE,
                         [this] { m_pMainFilter = m_pLoader->ModuleInit(static_cast<IMainCallback*>(this)); }))
        return 0;
    if (!m_pMainFilter)
        return 0;

    qWarning("%s", GK_EXE_LOG_INIT);
    int initialised = 0;
    if (!CallPluginStart("Init", [this, &initialised] { initialised = m_pMainFilter->Init(); }))
        return 0;
    if (initialised == 0)
        return 0;

    connect(CSingletonBase<QGkAppCtrl>::GetInstance(), &QGkAppCtrl::sigIPCResponse, this,
            &QGkExeFilter::slotIPCResponse, Qt::UniqueConnection);
    return 1;
}

void QGkExeFilter::ReleaseFilter()
{
    if (m_pTranslator) {
        QCoreApplication::removeTranslator(m_pTranslator);
        delete m_pTranslator;
    }
    m_pTranslator = nullptr;

    if (m_pLoader) {
        // Cleared before the plug-in goes: whatever its release sets off
        // (a window it deletes, say) must not reach it half destroyed.
        if (IMainFilter* plugin = std::exchange(m_pMainFilter, nullptr))
            m_pLoader->ModuleRelease(plugin);
        delete std::exchange(m_pLoader, nullptr);
    }

    delete std::exchange(m_pUsersControl, nullptr);
}

bool QGkExeFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (m_pMainFilter && event->type() == QEvent::Wheel)
        m_pMainFilter->WheelEvent(watched->isWidgetType() ? static_cast<QWidget*>(watched) : nullptr, event);
    return QGkFilter::eventFilter(watched, event);
}

QWidget* QGkExeFilter::CreateWidget(const QString& className, QWidget* parent, const QString& name)
{
    return m_pMainFilter ? m_pMainFilter->CreateWidget(className, parent, name) : nullptr;
}

bool QGkExeFilter::ActionTriggered(QObject* action, bool checked)
{
    if (QGkFilter::ActionTriggered(action, checked))
        return true;
    // Both steps below may run a modal dialog, during which the action can
    // go away.
    const QPointer<QObject> guard(action);
    const QString name = action->objectName();
    if (name == QLatin1String(GK_GLOBAL_ACTION_OPEN_IMAGES))
        OpenImageFiles(action, AppDir());
    else if (name == QLatin1String(GK_GLOBAL_ACTION_LOGIN))
        LoginOrLogout(m_pUsersControl, Application());
    if (!guard)
        return false;
    return m_pMainFilter && m_pMainFilter->ActionTriggered(action, checked);
}

bool QGkExeFilter::PaintEvent(QWidget* widget, QEvent* event)
{
    if (m_pMainFilter)
        m_pMainFilter->PaintEvent(widget, event);
    if (widget->objectName() == QLatin1String(GK_GLOBAL_WIDGET_ZOOM_IMAGE))
        PaintZoomImage(widget, event);
    return false;
}

bool QGkExeFilter::ButtonClicked(QObject* button, bool checked)
{
    const QString name = button->objectName();
    if (m_pUsersControl)
        m_pUsersControl->OnButtonClicked(name, Application());

    // The login button's caption follows the user level instead, and the
    // full-screen button's the window's state.
    if (auto* abstractButton = qobject_cast<QAbstractButton*>(button)) {
        if (name != QLatin1String(GK_GLOBAL_BUTTON_LOGIN)
            && name != QLatin1String(GK_GLOBAL_BUTTON_FULL_SCREEN)) {
            QString text = abstractButton->text();
            if (SwapShiftText(text, button))
                abstractButton->setText(text);
        }
    }

    // The plug-in may delete the button it is told about, and the default
    // behaviour may close the window that holds it.
    const QPointer<QObject> guard(button);
    if (m_pMainFilter && m_pMainFilter->ButtonClicked(button, checked)) {
        // Only its presence counts: a button that opens a window always does.
        if (!guard || !button->dynamicPropertyNames().contains(GK_PROP_STRING_CLICKED_TO_OPEN_UI_FILE))
            return true;
    }
    if (!guard)
        return false;

    QGkFilter::ButtonClicked(button, checked);
    if (!guard)
        return false;

    if (name == QLatin1String(GK_GLOBAL_BUTTON_OPEN_IMAGES))
        OpenImageFiles(button, AppDir());
    else if (name == QLatin1String(GK_GLOBAL_BUTTON_LOGIN))
        LoginOrLogout(m_pUsersControl, Application());
    return false;
}

bool QGkExeFilter::ButtonToggled(QObject* button, bool checked)
{
    return m_pMainFilter && m_pMainFilter->ButtonToggled(button, checked);
}

bool QGkExeFilter::PolishEvent(QWidget* widget, QEvent* event)
{
    QGkFilter::PolishEvent(widget, event);
    const bool result = m_pMainFilter && m_pMainFilter->PolishEvent(widget, event);
    if (m_pUsersControl)
        m_pUsersControl->InitWidget(widget, Application());
    return result;
}

bool QGkExeFilter::ComboBoxIndexChanged(QObject* comboBox, int index)
{
    if (m_pMainFilter)
        m_pMainFilter->ComboBoxIndexChanged(comboBox, index);
    if (m_pUsersControl)
        m_pUsersControl->OnComboBoxChanged(comboBox, index, Application());
    return false;
}

bool QGkExeFilter::MainWidgetPolish(QObject* mainWidget)
{
    QGkFilter::MainWidgetPolish(mainWidget);
    if (!RunLoginPopup(mainWidget, m_pUsersControl, Application()))
        return false;
    return m_pMainFilter ? m_pMainFilter->MainWidgetPolish(mainWidget) : true;
}

bool QGkExeFilter::SpareIntIntHook(QObject* sender, int first, int second)
{
    return m_pMainFilter && m_pMainFilter->SpareIntIntHook(sender, first, second);
}

bool QGkExeFilter::SpareIntHook(QObject* sender, int value)
{
    return m_pMainFilter && m_pMainFilter->SpareIntHook(sender, value);
}

bool QGkExeFilter::ValueChanged(QObject* sender, const QString& text)
{
    return m_pMainFilter && m_pMainFilter->ValueChanged(sender, text);
}

bool QGkExeFilter::ValueChanged(QObject* sender, double value)
{
    return m_pMainFilter && m_pMainFilter->ValueChanged(sender, value);
}

// Without a plug-in (after shut-down) the edits no longer drive sliders.
bool QGkExeFilter::ValueChanged(QObject* sender, int value)
{
    if (!m_pMainFilter)
        return false;
    m_pMainFilter->ValueChanged(sender, value);
    return QGkFilter::ValueChanged(sender, value);
}

bool QGkExeFilter::CheckStateChanged(QObject* checkBox, int state)
{
    return m_pMainFilter && m_pMainFilter->CheckStateChanged(checkBox, state);
}

bool QGkExeFilter::CurrentIndexChanged(QObject* sender, int index)
{
    return m_pMainFilter && m_pMainFilter->CurrentIndexChanged(sender, index);
}

bool QGkExeFilter::MouseDoubleClickEvent(QObject* watched, QEvent* event)
{
    if (QGkFilter::MouseDoubleClickEvent(watched, event))
        return true;
    return m_pMainFilter && m_pMainFilter->MouseDoubleClickEvent(watched, event);
}

bool QGkExeFilter::MousePressEvent(QObject* watched, QEvent* event)
{
    return m_pMainFilter && m_pMainFilter->MousePressEvent(watched, event);
}

bool QGkExeFilter::MouseReleaseEvent(QObject* watched, QEvent* event)
{
    return m_pMainFilter && m_pMainFilter->MouseReleaseEvent(watched, event);
}

bool QGkExeFilter::MouseMoveEvent(QObject* watched, QEvent* event)
{
    return m_pMainFilter && m_pMainFilter->MouseMoveEvent(watched, event);
}

bool QGkExeFilter::NonClientMouseMoveEvent(QObject* watched, QEvent* event)
{
    return m_pMainFilter && m_pMainFilter->NonClientMouseMoveEvent(watched, event);
}

bool QGkExeFilter::NonClientMousePressEvent(QObject* watched, QEvent* event)
{
    return m_pMainFilter && m_pMainFilter->NonClientMousePressEvent(watched, event);
}

bool QGkExeFilter::KeyPressEvent(QObject* watched, QEvent* event)
{
    return m_pMainFilter && m_pMainFilter->KeyPressEvent(watched, event);
}

bool QGkExeFilter::KeyReleaseEvent(QObject* watched, QEvent* event)
{
    return m_pMainFilter && m_pMainFilter->KeyReleaseEvent(watched, event);
}

bool QGkExeFilter::ResizeEvent(QWidget* widget, QEvent* event)
{
    return m_pMainFilter && m_pMainFilter->ResizeEvent(widget, event);
}

// The logout dialog decides before the window is handed over: a main window
// that closes to delete would otherwise be deleted even when the logout is
// refused, and the shell would run on without it.
bool QGkExeFilter::CloseEvent(QWidget* widget, QEvent* event)
{
    if (m_pMainFilter && m_pMainFilter->CloseEvent(widget, event))
        return true;

    QGkApplication* app = Application();
    if (m_pUsersControl && app && widget == app->GetMainWidget()
        && m_pUsersControl->CurrentLevel() != GK_USERS_LEVEL_NOBODY) {
        // The dialog runs its own event loop, in which the window may go.
        const QPointer<QWidget> guard(widget);
        if (m_pUsersControl->ShowLogoutDialog(app) == GK_USERS_LOGOUT_REFUSED)
            return true;
        if (!guard)
            return false;
    }

    QGkFilter::CloseEvent(widget, event);
    return false;
}

bool QGkExeFilter::DeferredDeleteEvent(QObject* watched, QEvent* event)
{
    return m_pMainFilter && m_pMainFilter->DeferredDeleteEvent(watched, event);
}

bool QGkExeFilter::SpareEventHook(QObject* watched, QEvent* event)
{
    return m_pMainFilter && m_pMainFilter->SpareEventHook(watched, event);
}

bool QGkExeFilter::CursorPositionChanged(QObject* lineEdit, int oldPos, int newPos)
{
    return m_pMainFilter && m_pMainFilter->CursorPositionChanged(lineEdit, oldPos, newPos);
}

bool QGkExeFilter::EditingFinished(QObject* lineEdit)
{
    QGkFilter::EditingFinished(lineEdit);
    return m_pMainFilter && m_pMainFilter->EditingFinished(lineEdit);
}

bool QGkExeFilter::SelectionChanged(QObject* lineEdit)
{
    return m_pMainFilter && m_pMainFilter->SelectionChanged(lineEdit);
}

bool QGkExeFilter::TextChanged(QObject* lineEdit, const QString& text)
{
    QGkFilter::TextChanged(lineEdit, text);
    return m_pMainFilter && m_pMainFilter->TextChanged(lineEdit, text);
}

bool QGkExeFilter::TextEdited(QObject* lineEdit, const QString& text)
{
    return m_pMainFilter && m_pMainFilter->TextEdited(lineEdit, text);
}

bool QGkExeFilter::ShowEvent(QWidget* widget, QEvent* event)
{
    const bool result = m_pMainFilter && m_pMainFilter->ShowEvent(widget, event);
    if (widget->objectName() == QLatin1String(GK_GLOBAL_WIDGET_ZOOM_IMAGE))
        LoadZoomImage(widget);
    return result;
}

bool QGkExeFilter::HideEvent(QWidget* widget, QEvent* event)
{
    if (m_pMainFilter)
        m_pMainFilter->HideEvent(widget, event);
    return false;
}

bool QGkExeFilter::ItemSelectionChanged(QObject* tableWidget)
{
    if (m_pMainFilter)
        m_pMainFilter->ItemSelectionChanged(tableWidget);
    return false;
}

bool QGkExeFilter::OnGuiThread(const char* callback) const
{
    if (QThread::currentThread() == thread())
        return true;
    qWarning(GK_EXE_LOG_WRONG_THREAD, callback);
    return false;
}

void QGkExeFilter::UpdateWidget(const QString& name, QObject* parent)
{
    if (!OnGuiThread("UpdateWidget") || !m_pExeApplication)
        return;
    const QList<QWidget*> widgets = m_pExeApplication->FindWidgets(name, parent);
    for (QWidget* widget : widgets)
        EmitUpdateWidget(widget);
}

void QGkExeFilter::UpdateWidget(QWidget* widget)
{
    EmitUpdateWidget(widget);
}

void QGkExeFilter::EmitUpdateWidget(QWidget* widget)
{
    emit sgUpdateWidget(QPointer<QWidget>(widget));
}

QStringList QGkExeFilter::GetDllPaths()
{
    if (!OnGuiThread("GetDllPaths"))
        return QStringList();
    return m_pExeApplication ? m_pExeApplication->GetDllPaths() : QStringList();
}

void QGkExeFilter::FillComboBox(const QString& name, const QMap<QString, QString>& items, QObject* reserved)
{
    if (OnGuiThread("FillComboBox") && m_pExeApplication)
        m_pExeApplication->SetComboBoxItems(name, items, reserved);
}

void QGkExeFilter::SetLineEditText(const QString& name, const QString& text, QObject* parent)
{
    if (OnGuiThread("SetLineEditText") && m_pExeApplication)
        m_pExeApplication->SetEditText(name, text, parent);
}

void QGkExeFilter::SetWidgetValue(const QString& name, const QVariant& value, QObject* parent)
{
    if (OnGuiThread("SetWidgetValue") && m_pExeApplication)
        m_pExeApplication->SetWidgetValue(name, value, parent);
}

QList<QObject*> QGkExeFilter::FindObjects(const QStringList& names, QObject* parent)
{
    QList<QObject*> found;
    if (!OnGuiThread("FindObjects") || !m_pExeApplication)
        return found;
    for (const QString& name : names)
        found.append(m_pExeApplication->FindObjects(name, parent));
    return found;
}

QList<QObject*> QGkExeFilter::FindObjects(const QString& name, QObject* parent)
{
    if (!OnGuiThread("FindObjects"))
        return QList<QObject*>();
    return m_pExeApplication ? m_pExeApplication->FindObjects(name, parent) : QList<QObject*>();
}

QList<QWidget*> QGkExeFilter::FindWidgets(const QRegExp& pattern, QObject* parent)
{
    if (!OnGuiThread("FindWidgets"))
        return QList<QWidget*>();
    return m_pExeApplication ? m_pExeApplication->FindWidgets(pattern, parent) : QList<QWidget*>();
}

QList<QWidget*> QGkExeFilter::FindWidgets(const QString& name, QObject* parent)
{
    if (!OnGuiThread("FindWidgets"))
        return QList<QWidget*>();
    return m_pExeApplication ? m_pExeApplication->FindWidgets(name, parent) : QList<QWidget*>();
}

bool QGkExeFilter::SpareCallback(quintptr, quintptr)
{
    return false;
}

bool QGkExeFilter::SpareCallback2(quintptr, quintptr, quintptr)
{
    return false;
}

QWidget* QGkExeFilter::OpenWidget(const QString& key)
{
    if (!OnGuiThread("OpenWidget"))
        return nullptr;
    return m_pExeApplication ? m_pExeApplication->GetWidget(key) : nullptr;
}

bool QGkExeFilter::CloseWidget(QObject* window)
{
    if (!OnGuiThread("CloseWidget"))
        return false;
    return m_pExeApplication && m_pExeApplication->CloseWidget(window);
}

bool QGkExeFilter::CloseWidget(const QString& key)
{
    if (!OnGuiThread("CloseWidget"))
        return false;
    return m_pExeApplication && m_pExeApplication->CloseWidget(key);
}

void QGkExeFilter::ThumbnailItemAppend(const char* name, const QIcon& icon, const QString& text)
{
    emit sgThumbnailItemAppend(QByteArray(name), icon, text);
}

void QGkExeFilter::ThumbnailItemRemove(const char* name)
{
    emit sgThumbnailItemRemove(QByteArray(name));
}

void QGkExeFilter::FillComboBoxItems(const QString& name, const QMap<QString, QString>& items,
                                     QObject* reserved)
{
    if (OnGuiThread("FillComboBoxItems") && m_pExeApplication)
        m_pExeApplication->SetComboBoxItems(name, items, reserved);
}

QJsonObject QGkExeFilter::GetUserConfig()
{
    if (!OnGuiThread("GetUserConfig") || !m_pExeApplication)
        return QJsonObject();
    return m_pExeApplication->GetUiConfig().value(QLatin1String(GK_UI_KEY_USER)).toObject();
}

void QGkExeFilter::LogString(const QString& text)
{
    emit sgLogString(text);
}

bool QGkExeFilter::GetCurrentUser(QString& name, QString& level)
{
    if (!OnGuiThread("GetCurrentUser") || !m_pUsersControl)
        return false;
    name = m_pUsersControl->CurrentUser();
    level = QString::number(m_pUsersControl->CurrentLevel());
    return true;
}

bool QGkExeFilter::InstallEventFilters(QObject* root)
{
    if (!OnGuiThread("InstallEventFilters"))
        return false;
    return m_pExeApplication && m_pExeApplication->InstallFilter(root);
}

void QGkExeFilter::SendIPCMessage(GK_PROTOCOL_MESSAGE& message)
{
    // The link's socket lives in the GUI thread; the message is not sent.
    if (!OnGuiThread("SendIPCMessage")) {
        message.length = 0;
        return;
    }
    CSingletonBase<QGkAppCtrl>::GetInstance()->sendMessage(message);
}

void QGkExeFilter::ForwardToFilter(qint64 first, qint64 second)
{
    if (m_pMainFilter)
        m_pMainFilter->ForwardedCall(first, second);
}

void QGkExeFilter::OnThumbnailItemAppend(const QByteArray name, const QIcon icon, const QString text)
{
    if (!m_pExeApplication)
        return;
    const QList<QWidget*> widgets = m_pExeApplication->FindWidgets(QString::fromUtf8(name), nullptr);
    for (QWidget* widget : widgets) {
        if (auto* list = qobject_cast<QListWidget*>(widget)) {
            m_thumbnails.Append(name, list, icon, text);
            continue;
        }
        const QList<QWidget*> lists =
            m_pExeApplication->FindWidgets(QString::fromLatin1(GK_GLOBAL_LISTWIDGET_THUMBNAIL), widget);
        for (QWidget* candidate : lists) {
            if (auto* list = qobject_cast<QListWidget*>(candidate))
                m_thumbnails.Append(name, list, icon, text);
        }
    }
}

void QGkExeFilter::OnThumbnailItemRemove(const QByteArray name)
{
    m_thumbnails.Remove(name);
}

void QGkExeFilter::OnLogString(const QString str)
{
    if (!m_pExeApplication)
        return;
    const QList<QWidget*> widgets = m_pExeApplication->FindWidgets(QString::fromLatin1(GK_EXE_STATUS_BAR), nullptr);
    for (QWidget* widget : widgets) {
        if (auto* statusBar = qobject_cast<QStatusBar*>(widget)) {
            statusBar->clearMessage();
            statusBar->showMessage(str, 0);
        }
    }
}

void QGkExeFilter::slotIPCResponse(QSharedPointer<GK_PROTOCOL_MESSAGE> pmsg)
{
    if (m_pMainFilter)
        m_pMainFilter->IPCResponse(pmsg);
}

void QGkExeFilter::PaintZoomImage(QWidget* widget, QEvent* event)
{
    Q_UNUSED(event);
    DrawZoomImage(widget);
}

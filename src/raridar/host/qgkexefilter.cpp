#include "qgkexefilter.h"

#include "gkbehaviours.h"
#include "gkhostlogging.h"
#include "gkimagefiles.h"
#include "gkloginsteps.h"
#include "gkprotocol.h"
#include "gkproperties.h"
#include "gkzoomimage.h"
#include "qgkappctrl.h"
#include "qgkexeapplication.h"
#include "qgklevelgate.h"
#include "qgkuicontainer.h"
#include "qgkuserscontrol.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QJsonArray>
#include <QJsonValue>
#include <QLibraryInfo>
#include <QListWidget>
#include <QRegExp>
#include <QStatusBar>
#include <QVariant>
#include <QWidget>

#include <exception>
#include <utility>

namespace {

// How long the controller link may take at shut-down to pass on what the
// plug-in sent last.
constexpr int kLinkFlushMs = 2000;

// A lower bound of the length of the value's JSON text, in bytes, in any of
// Qt's forms: each string as many bytes at least as it has UTF-16 units, each
// number one, the quotes, colons, commas and brackets. The walk stops once
// the bound passes the limit.
qint64 MinJsonTextLength(const QJsonValue& value, qint64 limit)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString().size() + 2;
    case QJsonValue::Bool:
        return value.toBool() ? 4 : 5;
    case QJsonValue::Array: {
        const QJsonArray array = value.toArray();
        qint64 length = 2 + qMax(0, array.size() - 1);
        for (auto it = array.begin(); it != array.end() && length <= limit; ++it)
            length += MinJsonTextLength(*it, limit - length);
        return length;
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        qint64 length = 2 + qMax(0, object.size() - 1);
        for (auto it = object.begin(); it != object.end() && length <= limit; ++it)
            length += it.key().size() + 3 + MinJsonTextLength(it.value(), limit - length);
        return length;
    }
    case QJsonValue::Null:
        return 4;
    default:
        return 1;
    }
}

// Whether the widget is the given one or one of its ancestors.
bool IsSelfOrAncestor(const QWidget* candidate, const QWidget* widget)
{
    for (const QWidget* ancestor = widget; ancestor; ancestor = ancestor->parentWidget()) {
        if (ancestor == candidate)
            return true;
    }
    return false;
}

// Qt's own translation for what the operator sees of Qt itself: the
// standard buttons, the stock dialogs and the edits' context menus. Qt's
// other texts (a library's load error, a socket's, a parser's) reach only the
// log, which stays in one language for whoever reads it.
class QtWidgetsTranslator : public QTranslator
{
public:
    using QTranslator::QTranslator;

    QString translate(const char* context, const char* sourceText, const char* disambiguation,
                      int n) const override
    {
        static const char* const widgetContexts[] = {
            "CloseButton", "QAbstractSpinBox", "QColorDialog", "QComboBox", "QDialog",
            "QDialogButtonBox", "QDirModel", "QDockWidget", "QErrorMessage", "QFileDialog",
            "QFileSystemModel", "QFontDatabase", "QFontDialog", "QInputDialog", "QKeySequenceEdit",
            "QLineEdit", "QMdiArea", "QMdiSubWindow", "QMessageBox", "QPlatformTheme",
            "QProgressDialog", "QScrollBar", "QShortcut", "QTabBar", "QUnicodeControlCharacterMenu",
            "QWhatsThisAction", "QWidget", "QWidgetTextControl", "QWizard"};
        for (const char* widgetContext : widgetContexts) {
            if (qstrcmp(context, widgetContext) == 0)
                return QTranslator::translate(context, sourceText, disambiguation, n);
        }
        return QString();
    }
};

// Qt's translation in the language of the application's, from the Qt
// translations of the system. It is a child of the application's
// translator, whose release removes and deletes it too; it goes in first,
// so that the application's own translation has the last word.
void InstallQtTranslator(QTranslator* appTranslator)
{
    const QString language = appTranslator->language();
    if (language.isEmpty())
        return;
    auto* qtTranslator = new QtWidgetsTranslator(appTranslator);
    if (!qtTranslator->load(QStringLiteral("qt_") + language,
                            QLibraryInfo::location(QLibraryInfo::TranslationsPath))
        || !QCoreApplication::installTranslator(qtTranslator)) {
        qCWarning(lcHost, "Cannot load Qt's translation for %s", qUtf8Printable(language));
        delete qtTranslator;
    }
}

} // namespace

// The plug-in is code the shell did not build: an exception it lets out
// must not end the process. The call counts as failed (a start-up fails, a
// hook answers false) and the log names the operation and what the
// exception said. The one place where the shell catches.
template <typename Call>
bool QGkExeFilter::CallPlugin(const char* operation, Call call, QString* what)
{
    try {
        call();
        return true;
    } catch (const std::exception& exception) {
        LogThrow(operation, exception.what(), what);
    } catch (...) {
        LogThrow(operation, GK_EXE_LOG_UNKNOWN_EXCEPTION, what);
    }
    return false;
}

template <typename Hook>
bool QGkExeFilter::Ask(const char* hook, Hook call)
{
    bool answer = false;
    if (IMainFilter* plugin = m_pMainFilter)
        CallPlugin(hook, [&] { answer = call(plugin); });
    return answer;
}

// A hook that throws at every paint would otherwise write a line for each.
void QGkExeFilter::LogThrow(const char* operation, const char* text, QString* what)
{
    if (what)
        *what = QString::fromUtf8(text);
    if (m_throws.Note(operation))
        qCCritical(lcHost, GK_EXE_LOG_THREW, operation, text);
}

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
            InstallQtTranslator(m_pTranslator);
            if (QCoreApplication::installTranslator(m_pTranslator))
                qCWarning(lcHost, "%s", GK_EXE_LOG_TRANSLATOR);
        } else {
            // Start-up goes on untranslated; say why the texts read so.
            qCWarning(lcHost, "Cannot load translator %s", qUtf8Printable(folder + translation));
            delete m_pTranslator;
            m_pTranslator = nullptr;
        }
    }

    qCWarning(lcHost, "%s", GK_EXE_LOG_LOAD);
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

    qCWarning(lcHost, "%s", GK_EXE_LOG_CREATE);
    const QString create = QString::fromLatin1(GK_PLUGIN_CREATE);
    QString thrown;
    if (!CallPlugin(GK_PLUGIN_CREATE,
                    [this] { m_pMainFilter = m_pLoader->ModuleInit(static_cast<IMainCallback*>(this)); },
                    &thrown)) {
        m_strStartFailure = QString::fromLatin1(GK_EXE_START_THREW).arg(create, thrown);
        return 0;
    }
    if (!m_pMainFilter) {
        if (m_pLoader->HasInit())
            m_strStartFailure = QString::fromLatin1(GK_EXE_START_RETURNED_NULL).arg(create);
        return 0;
    }

    qCWarning(lcHost, "%s", GK_EXE_LOG_INIT);
    const QString init = QStringLiteral("Init");
    int initialised = 0;
    if (!CallPlugin("Init", [this, &initialised] { initialised = m_pMainFilter->Init(); }, &thrown)) {
        m_strStartFailure = QString::fromLatin1(GK_EXE_START_THREW).arg(init, thrown);
        return 0;
    }
    if (initialised == 0) {
        m_strStartFailure = QString::fromLatin1(GK_EXE_START_RETURNED_ZERO).arg(init);
        return 0;
    }

    connect(CSingletonBase<QGkAppCtrl>::GetInstance(), &QGkAppCtrl::sigIPCResponse, this,
            &QGkExeFilter::slotIPCResponse, Qt::UniqueConnection);
    return 1;
}

QString QGkExeFilter::PluginStartFailure() const
{
    return m_strStartFailure;
}

void QGkExeFilter::ReleaseFilter()
{
    // Threads of the plug-in that wait for the GUI thread must not hold up
    // "Main_Delete", which may join them.
    const bool releasesPlugin = m_pMainFilter != nullptr;
    m_calls.Release();

    if (m_pTranslator) {
        QCoreApplication::removeTranslator(m_pTranslator);
        delete m_pTranslator;
    }
    m_pTranslator = nullptr;

    if (m_pLoader) {
        // Cleared before the plug-in goes: whatever its release sets off
        // (a window it deletes, say) must not reach it half destroyed.
        if (IMainFilter* plugin = std::exchange(m_pMainFilter, nullptr))
            CallPlugin(GK_PLUGIN_DELETE, [this, plugin] { m_pLoader->ModuleRelease(plugin); });
        delete std::exchange(m_pLoader, nullptr);
    }

    delete std::exchange(m_pUsersControl, nullptr);

    // What the plug-in sent last, "Main_Delete" included, waits in the link's
    // buffer for an event loop that no longer runs.
    if (releasesPlugin)
        CSingletonBase<QGkAppCtrl>::GetInstance()->flushMessages(kLinkFlushMs);
    m_calls.LogUnloggedCounts();
    m_throws.Flush();
}

// A receiver that a hook deleted must not get the event from Qt: the event
// counts as handled, and it is accepted, since Qt passes a mouse or wheel
// event that was handled but not accepted on to the receiver's parent, which
// it would look up in the freed receiver.
// Most events reach no hook; they go without the guard, whose reference
// count would cost them more than the rest of the filter.
bool QGkExeFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Wheel) {
        const QPointer<QObject> guard(watched);
        QWidget* widget = watched->isWidgetType() ? static_cast<QWidget*>(watched) : nullptr;
        Ask("WheelEvent", [&](IMainFilter* p) { return p->WheelEvent(widget, event); });
        if (!guard) {
            event->accept();
            return true;
        }
        return QGkFilter::eventFilter(watched, event);
    }
    if (!ReachesHook(event))
        return QGkFilter::eventFilter(watched, event);
    const QPointer<QObject> guard(watched);
    const bool handled = QGkFilter::eventFilter(watched, event);
    if (!guard) {
        event->accept();
        return true;
    }
    return handled;
}

// A widget that is the parent it is built for, or one of the parent's
// ancestors, would become its own ancestor: Qt's parent walk would never
// end.
QWidget* QGkExeFilter::CreateWidget(const QString& className, QWidget* parent, const QString& name)
{
    QWidget* widget = nullptr;
    if (m_pMainFilter)
        CallPlugin("CreateWidget", [&] { widget = m_pMainFilter->CreateWidget(className, parent, name); });
    if (widget && IsSelfOrAncestor(widget, parent)) {
        qCWarning(lcHost, GK_EXE_LOG_OWN_ANCESTOR, qUtf8Printable(name));
        return nullptr;
    }
    return widget;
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
    return Ask("ActionTriggered", [&](IMainFilter* p) { return p->ActionTriggered(action, checked); });
}

bool QGkExeFilter::PaintEvent(QWidget* widget, QEvent* event)
{
    const QPointer<QWidget> guard(widget);
    Ask("PaintEvent", [&](IMainFilter* p) { return p->PaintEvent(widget, event); });
    if (guard && widget->objectName() == QLatin1String(GK_GLOBAL_WIDGET_ZOOM_IMAGE))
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
    if (Ask("ButtonClicked", [&](IMainFilter* p) { return p->ButtonClicked(button, checked); })) {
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
    return Ask("ButtonToggled", [&](IMainFilter* p) { return p->ButtonToggled(button, checked); });
}

bool QGkExeFilter::PolishEvent(QWidget* widget, QEvent* event)
{
    QGkFilter::PolishEvent(widget, event);
    const QPointer<QWidget> guard(widget);
    const bool result =
        Ask("PolishEvent", [&](IMainFilter* p) { return p->PolishEvent(widget, event); });
    if (guard && m_pUsersControl)
        m_pUsersControl->InitWidget(widget, Application());
    return result;
}

bool QGkExeFilter::ComboBoxIndexChanged(QObject* comboBox, int index)
{
    const QPointer<QObject> guard(comboBox);
    Ask("ComboBoxIndexChanged",
        [&](IMainFilter* p) { return p->ComboBoxIndexChanged(comboBox, index); });
    if (guard && m_pUsersControl)
        m_pUsersControl->OnComboBoxChanged(comboBox, index, Application());
    return false;
}

bool QGkExeFilter::MainWidgetPolish(QObject* mainWidget)
{
    QGkFilter::MainWidgetPolish(mainWidget);
    if (!RunLoginPopup(mainWidget, m_pUsersControl, Application()))
        return false;
    if (!m_pMainFilter)
        return true;
    return Ask("MainWidgetPolish", [&](IMainFilter* p) { return p->MainWidgetPolish(mainWidget); });
}

bool QGkExeFilter::SpareIntIntHook(QObject* sender, int first, int second)
{
    return Ask("SpareIntIntHook",
               [&](IMainFilter* p) { return p->SpareIntIntHook(sender, first, second); });
}

bool QGkExeFilter::SpareIntHook(QObject* sender, int value)
{
    return Ask("SpareIntHook", [&](IMainFilter* p) { return p->SpareIntHook(sender, value); });
}

bool QGkExeFilter::ValueChanged(QObject* sender, const QString& text)
{
    return Ask("ValueChanged(text)", [&](IMainFilter* p) { return p->ValueChanged(sender, text); });
}

bool QGkExeFilter::ValueChanged(QObject* sender, double value)
{
    return Ask("ValueChanged(double)", [&](IMainFilter* p) { return p->ValueChanged(sender, value); });
}

// Without a plug-in (after shut-down) the edits no longer drive sliders.
bool QGkExeFilter::ValueChanged(QObject* sender, int value)
{
    if (!m_pMainFilter)
        return false;
    const QPointer<QObject> guard(sender);
    Ask("ValueChanged(int)", [&](IMainFilter* p) { return p->ValueChanged(sender, value); });
    return guard && QGkFilter::ValueChanged(sender, value);
}

bool QGkExeFilter::CheckStateChanged(QObject* checkBox, int state)
{
    return Ask("CheckStateChanged",
               [&](IMainFilter* p) { return p->CheckStateChanged(checkBox, state); });
}

bool QGkExeFilter::CurrentIndexChanged(QObject* sender, int index)
{
    return Ask("CurrentIndexChanged",
               [&](IMainFilter* p) { return p->CurrentIndexChanged(sender, index); });
}

bool QGkExeFilter::MouseDoubleClickEvent(QObject* watched, QEvent* event)
{
    if (QGkFilter::MouseDoubleClickEvent(watched, event))
        return true;
    return Ask("MouseDoubleClickEvent",
               [&](IMainFilter* p) { return p->MouseDoubleClickEvent(watched, event); });
}

bool QGkExeFilter::MousePressEvent(QObject* watched, QEvent* event)
{
    return Ask("MousePressEvent", [&](IMainFilter* p) { return p->MousePressEvent(watched, event); });
}

bool QGkExeFilter::MouseReleaseEvent(QObject* watched, QEvent* event)
{
    return Ask("MouseReleaseEvent",
               [&](IMainFilter* p) { return p->MouseReleaseEvent(watched, event); });
}

bool QGkExeFilter::MouseMoveEvent(QObject* watched, QEvent* event)
{
    return Ask("MouseMoveEvent", [&](IMainFilter* p) { return p->MouseMoveEvent(watched, event); });
}

bool QGkExeFilter::NonClientMouseMoveEvent(QObject* watched, QEvent* event)
{
    return Ask("NonClientMouseMoveEvent",
               [&](IMainFilter* p) { return p->NonClientMouseMoveEvent(watched, event); });
}

bool QGkExeFilter::NonClientMousePressEvent(QObject* watched, QEvent* event)
{
    return Ask("NonClientMousePressEvent",
               [&](IMainFilter* p) { return p->NonClientMousePressEvent(watched, event); });
}

bool QGkExeFilter::KeyPressEvent(QObject* watched, QEvent* event)
{
    return Ask("KeyPressEvent", [&](IMainFilter* p) { return p->KeyPressEvent(watched, event); });
}

bool QGkExeFilter::KeyReleaseEvent(QObject* watched, QEvent* event)
{
    return Ask("KeyReleaseEvent", [&](IMainFilter* p) { return p->KeyReleaseEvent(watched, event); });
}

bool QGkExeFilter::ResizeEvent(QWidget* widget, QEvent* event)
{
    return Ask("ResizeEvent", [&](IMainFilter* p) { return p->ResizeEvent(widget, event); });
}

// The logout dialog decides before the window is handed over: a main window
// that closes to delete would otherwise be deleted even when the logout is
// refused, and the shell would run on without it.
bool QGkExeFilter::CloseEvent(QWidget* widget, QEvent* event)
{
    const QPointer<QWidget> guard(widget);
    if (Ask("CloseEvent", [&](IMainFilter* p) { return p->CloseEvent(widget, event); }))
        return true;
    if (!guard)
        return false;

    QGkApplication* app = Application();
    if (m_pUsersControl && app && widget == app->GetMainWidget()
        && m_pUsersControl->CurrentLevel() != GK_LEVEL_NOBODY) {
        // The dialog runs its own event loop, in which the window may go.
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
    return Ask("DeferredDeleteEvent",
               [&](IMainFilter* p) { return p->DeferredDeleteEvent(watched, event); });
}

bool QGkExeFilter::SpareEventHook(QObject* watched, QEvent* event)
{
    return Ask("SpareEventHook", [&](IMainFilter* p) { return p->SpareEventHook(watched, event); });
}

bool QGkExeFilter::CursorPositionChanged(QObject* lineEdit, int oldPos, int newPos)
{
    return Ask("CursorPositionChanged",
               [&](IMainFilter* p) { return p->CursorPositionChanged(lineEdit, oldPos, newPos); });
}

bool QGkExeFilter::EditingFinished(QObject* lineEdit)
{
    QGkFilter::EditingFinished(lineEdit);
    return Ask("EditingFinished", [&](IMainFilter* p) { return p->EditingFinished(lineEdit); });
}

bool QGkExeFilter::SelectionChanged(QObject* lineEdit)
{
    return Ask("SelectionChanged", [&](IMainFilter* p) { return p->SelectionChanged(lineEdit); });
}

bool QGkExeFilter::TextChanged(QObject* lineEdit, const QString& text)
{
    QGkFilter::TextChanged(lineEdit, text);
    return Ask("TextChanged", [&](IMainFilter* p) { return p->TextChanged(lineEdit, text); });
}

bool QGkExeFilter::TextEdited(QObject* lineEdit, const QString& text)
{
    return Ask("TextEdited", [&](IMainFilter* p) { return p->TextEdited(lineEdit, text); });
}

bool QGkExeFilter::ShowEvent(QWidget* widget, QEvent* event)
{
    const QPointer<QWidget> guard(widget);
    const bool result = Ask("ShowEvent", [&](IMainFilter* p) { return p->ShowEvent(widget, event); });
    if (guard && widget->objectName() == QLatin1String(GK_GLOBAL_WIDGET_ZOOM_IMAGE))
        LoadZoomImage(widget);
    return result;
}

bool QGkExeFilter::HideEvent(QWidget* widget, QEvent* event)
{
    Ask("HideEvent", [&](IMainFilter* p) { return p->HideEvent(widget, event); });
    return false;
}

bool QGkExeFilter::ItemSelectionChanged(QObject* tableWidget)
{
    Ask("ItemSelectionChanged", [&](IMainFilter* p) { return p->ItemSelectionChanged(tableWidget); });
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
    m_calls.Repaint(widget, [this](QWidget* live) { EmitUpdateWidget(live); });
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
    const QByteArray bytes(name);
    m_calls.Run([this, bytes, icon, text] { emit sgThumbnailItemAppend(bytes, icon, text); });
}

void QGkExeFilter::ThumbnailItemRemove(const char* name)
{
    const QByteArray bytes(name);
    m_calls.Run([this, bytes] { emit sgThumbnailItemRemove(bytes); });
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

// A status bar lays out and elides its whole text at every repaint: a text of
// megabytes would stall the windows for seconds each time. The whole text
// goes to the log as a warning, the lowest level that a deployed log surely
// keeps, and through the stream, which takes the text in one copy: a
// printf-style message would first convert it to UTF-8 and then back.
void QGkExeFilter::LogString(const QString& text)
{
    QString shown = text;
    if (text.size() > MaxStatusTextLength) {
        qCWarning(lcHost).noquote().nospace() << QString::fromLatin1(GK_EXE_LOG_LONG_STATUS).arg(text.size())
                                             << text;
        int length = MaxStatusTextLength;
        if (text.at(length - 1).isHighSurrogate())
            --length;
        shown = text.left(length) + QChar(0x2026);
    }
    m_calls.Run([this, shown] { emit sgLogString(shown); });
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
    // Encoding a body far over the frame limit would hold the GUI thread for
    // seconds, only for the link to refuse the frame; one that the bound
    // misses is still refused by the link once encoded.
    const qint64 least = MinJsonTextLength(message.body, GkProtocol::MaxBodyLength);
    if (least > qint64(GkProtocol::MaxBodyLength)) {
        qCWarning(lcHost, GK_EXE_LOG_BODY_TOO_LONG, least, uint(GkProtocol::MaxBodyLength));
        message.length = 0;
        return;
    }
    CSingletonBase<QGkAppCtrl>::GetInstance()->sendMessage(message);
}

void QGkExeFilter::ForwardToFilter(qint64 first, qint64 second)
{
    if (IMainFilter* plugin = m_pMainFilter)
        CallPlugin("ForwardedCall", [&] { plugin->ForwardedCall(first, second); });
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
    if (IMainFilter* plugin = m_pMainFilter)
        CallPlugin("IPCResponse", [&] { plugin->IPCResponse(pmsg); });
}

void QGkExeFilter::PaintZoomImage(QWidget* widget, QEvent* event)
{
    Q_UNUSED(event);
    DrawZoomImage(widget);
}

#include "qgkfilter.h"

#include "gkbehaviours.h"
#include "gkproperties.h"
#include "qgkapplication.h"

#include <QComboBox>
#include <QDialog>
#include <QDockWidget>
#include <QEvent>
#include <QMainWindow>
#include <QProcess>
#include <QVariant>
#include <QWidget>

QGkFilter* g_pFilter = nullptr;

QGkFilter::QGkFilter(QObject* parent)
    : QObject(parent)
{
    qRegisterMetaType<QPointer<QWidget>>();
    connect(this, &QGkFilter::sgUpdateWidget, this, &QGkFilter::OnUpdateWidget);
    // The first filter alive is the global one: a short-lived second one
    // (a helper, a test's spare) must not take the hooks from it, nor leave
    // the pointer null when it goes.
    if (!g_pFilter)
        g_pFilter = this;
}

QGkFilter::~QGkFilter()
{
    if (g_pFilter == this)
        g_pFilter = nullptr;
}

void QGkFilter::SetApplication(QGkApplication* app)
{
    m_pApplication = app;
}

void QGkFilter::OnUpdateWidget(QPointer<QWidget> pWgt)
{
    if (pWgt)
        pWgt->update();
}

bool QGkFilter::IsMainWidget(QObject* watched) const
{
    return m_pApplication && watched == m_pApplication->GetMainWidget();
}

// Runs for every event of every object of every loaded window, paint and
// mouse moves included: one switch, one hook call, no allocation.
bool QGkFilter::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Paint:
        return watched->isWidgetType() && PaintEvent(static_cast<QWidget*>(watched), event);
    case QEvent::PolishRequest:
        if (IsMainWidget(watched)) {
            // A derived hook may delete the window; one that is gone gets no
            // second hook, and its event counts as handled.
            const QPointer<QObject> guard(watched);
            MainWidgetPolish(watched);
            if (!guard)
                return true;
        }
        return watched->isWidgetType() && PolishEvent(static_cast<QWidget*>(watched), event);
    case QEvent::MouseButtonDblClick:
        return MouseDoubleClickEvent(watched, event);
    case QEvent::MouseButtonPress:
        return MousePressEvent(watched, event);
    case QEvent::MouseButtonRelease:
        return MouseReleaseEvent(watched, event);
    case QEvent::MouseMove:
        return MouseMoveEvent(watched, event);
    case QEvent::NonClientAreaMouseMove:
        return NonClientMouseMoveEvent(watched, event);
    case QEvent::NonClientAreaMouseButtonPress:
        return NonClientMousePressEvent(watched, event);
    case QEvent::KeyPress:
        return KeyPressEvent(watched, event);
    case QEvent::KeyRelease:
        return KeyReleaseEvent(watched, event);
    case QEvent::Resize:
        return watched->isWidgetType() && ResizeEvent(static_cast<QWidget*>(watched), event);
    case QEvent::Close:
        if (!watched->isWidgetType())
            return false;
        // The close event is consumed here, so the widget's own closeEvent
        // never runs; the event's accepted flag alone decides whether the
        // window closes, and only a true hook result clears it.
        if (CloseEvent(static_cast<QWidget*>(watched), event)) {
            event->ignore();
            return true;
        }
        // Windows that stay open (details, a dialog) would keep the shell
        // running without its main window.
        if (IsMainWidget(watched))
            m_pApplication->MainWidgetClosed();
        return true;
    case QEvent::DeferredDelete:
        return DeferredDeleteEvent(watched, event);
    case QEvent::Show:
        if (watched->isWidgetType())
            ShowEvent(static_cast<QWidget*>(watched), event);
        return false;
    case QEvent::Hide:
        if (watched->isWidgetType())
            HideEvent(static_cast<QWidget*>(watched), event);
        return false;
    case QEvent::WindowStateChange:
        // Whoever changed the state (the shell's toggle, the window manager,
        // a key the plug-in binds), the full-screen captions name it.
        if (watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow())
            FollowFullScreen(static_cast<QWidget*>(watched));
        return false;
    default:
        return false;
    }
}

// The types of eventFilter's switch that reach a hook (a window's change of
// state reaches none), Wheel aside, which goes to no base hook.
bool QGkFilter::ReachesHook(const QEvent* event)
{
    switch (event->type()) {
    case QEvent::Paint:
    case QEvent::PolishRequest:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Resize:
    case QEvent::Close:
    case QEvent::DeferredDelete:
    case QEvent::Show:
    case QEvent::Hide:
        return true;
    default:
        return false;
    }
}

QWidget* QGkFilter::CreateWidget(const QString& className, QWidget* parent, const QString& name)
{
    Q_UNUSED(className);
    Q_UNUSED(parent);
    Q_UNUSED(name);
    return nullptr;
}

bool QGkFilter::ActionTriggered(QObject* action, bool checked)
{
    Q_UNUSED(checked);
    if (!m_pApplication)
        return false;
    if (action->objectName() == QLatin1String(GK_GLOBAL_ACTION_FULL_SCREEN)) {
        m_pApplication->ToggleFullScreen(action);
        return true;
    }
    if (ShowDockWidgetOnClick(action, m_pApplication))
        return true;
    return OpenUiFileOnClick(action, m_pApplication, false);
}

bool QGkFilter::PaintEvent(QWidget*, QEvent*) { return false; }

bool QGkFilter::ButtonClicked(QObject* button, bool checked)
{
    Q_UNUSED(checked);
    if (!m_pApplication)
        return false;
    const QString name = button->objectName();
    if (name == QLatin1String(GK_GLOBAL_BUTTON_FULL_SCREEN)) {
        m_pApplication->ToggleFullScreen(button);
        return true;
    }
    if (name == QLatin1String(GK_GLOBAL_DIALOG_PUSHBUTTON_OK)) {
        if (auto* dialog = qobject_cast<QDialog*>(getTopLevelWidget(button)))
            dialog->accept();
        return true;
    }
    if (name == QLatin1String(GK_GLOBAL_DIALOG_PUSHBUTTON_CANCEL)) {
        if (auto* dialog = qobject_cast<QDialog*>(getTopLevelWidget(button)))
            dialog->reject();
        return true;
    }
    if (name == QLatin1String(GK_GLOBAL_DIALOG_PUSHBUTTON_KEYBOARD)) {
        // Blocks every window until the keyboard exits; a keyboard that
        // cannot start changes nothing.
        QProcess::execute(QString::fromLatin1(GK_KEYBOARD_PROGRAM), QStringList());
        return true;
    }
    return OpenUiFileOnClick(button, m_pApplication, false);
}

bool QGkFilter::ButtonToggled(QObject*, bool) { return false; }

// One chain of tests on the most derived class name: a dock widget that
// lost its title bar, every combo box and a maximised window are never
// hidden. Subclasses of QDockWidget or QComboBox match neither name.
bool QGkFilter::PolishEvent(QWidget* widget, QEvent* event)
{
    Q_UNUSED(event);
    const char* className = widget->metaObject()->className();
    if (qstrcmp(className, "QDockWidget") == 0
        && GetBoolProperty(GK_PROP_BOOL_HIDE_TITLE_WIDGET, widget)) {
        auto* dock = static_cast<QDockWidget*>(widget);
        dock->setTitleBarWidget(new QWidget(dock));
    } else if (qstrcmp(className, "QComboBox") == 0 || qstrcmp(className, "QGkComboBox") == 0) {
        auto* combo = static_cast<QComboBox*>(widget);
        const QStringList values = GetStringListProperty(GK_PROP_STRINGLIST_COMBOBOX_VALUES, combo);
        const int count = qMin(values.size(), combo->count());
        for (int i = 0; i < count; ++i)
            combo->setItemData(i, values.at(i), Qt::UserRole);
    } else if (!widget->parent() && GetBoolProperty(GK_PROP_BOOL_FULL_SCREEN, widget)) {
        widget->showMaximized();
    } else if (GetBoolProperty(GK_PROP_BOOL_START_TO_HIDE_WIDGET, widget)) {
        widget->hide();
    }
    return false;
}

bool QGkFilter::ComboBoxIndexChanged(QObject*, int) { return false; }

bool QGkFilter::MainWidgetPolish(QObject* mainWidget)
{
    auto* window = qobject_cast<QMainWindow*>(mainWidget);
    if (!window)
        return false;
    if (GetBoolProperty(GK_PROP_BOOL_NO_DOCK_FEATURE, window)) {
        const QList<QDockWidget*> docks = window->findChildren<QDockWidget*>();
        for (QDockWidget* dock : docks)
            dock->setFeatures(QDockWidget::NoDockWidgetFeatures);
    }
    if (GetBoolProperty(GK_PROP_BOOL_FULL_SCREEN, window))
        window->showMaximized();
    return false;
}

bool QGkFilter::SpareIntIntHook(QObject*, int, int) { return false; }
bool QGkFilter::SpareIntHook(QObject*, int) { return false; }
bool QGkFilter::ValueChanged(QObject*, const QString&) { return false; }
bool QGkFilter::ValueChanged(QObject*, double) { return false; }

// An edit pushes its value to its sliders on every change; a slider's own
// value change lands here too and is left alone by SyncEditToSlider.
bool QGkFilter::ValueChanged(QObject* sender, int value)
{
    Q_UNUSED(value);
    if (m_pApplication)
        m_pApplication->SyncEditToSlider(sender);
    return false;
}

bool QGkFilter::CheckStateChanged(QObject*, int) { return false; }
bool QGkFilter::CurrentIndexChanged(QObject*, int) { return false; }

bool QGkFilter::MouseDoubleClickEvent(QObject* watched, QEvent* event)
{
    Q_UNUSED(event);
    return m_pApplication && OpenUiFileOnClick(watched, m_pApplication, true);
}

bool QGkFilter::MousePressEvent(QObject*, QEvent*) { return false; }
bool QGkFilter::MouseReleaseEvent(QObject*, QEvent*) { return false; }
bool QGkFilter::MouseMoveEvent(QObject*, QEvent*) { return false; }
bool QGkFilter::NonClientMouseMoveEvent(QObject*, QEvent*) { return false; }
bool QGkFilter::NonClientMousePressEvent(QObject*, QEvent*) { return false; }
bool QGkFilter::KeyPressEvent(QObject*, QEvent*) { return false; }
bool QGkFilter::KeyReleaseEvent(QObject*, QEvent*) { return false; }
bool QGkFilter::ResizeEvent(QWidget*, QEvent*) { return false; }

// Never refuses the close. A window without the property is only hidden
// and stays cached with its state.
bool QGkFilter::CloseEvent(QWidget* widget, QEvent* event)
{
    Q_UNUSED(event);
    if (m_pApplication && !widget->parent() && GetBoolProperty(GK_PROP_BOOL_CLOSE_TO_DELETE, widget))
        m_pApplication->CloseWidget(static_cast<QObject*>(widget));
    return false;
}

bool QGkFilter::DeferredDeleteEvent(QObject*, QEvent*) { return false; }
bool QGkFilter::SpareEventHook(QObject*, QEvent*) { return false; }
bool QGkFilter::CursorPositionChanged(QObject*, int, int) { return false; }
bool QGkFilter::EditingFinished(QObject*) { return false; }
bool QGkFilter::SelectionChanged(QObject*) { return false; }

bool QGkFilter::TextChanged(QObject* lineEdit, const QString& text)
{
    Q_UNUSED(text);
    if (m_pApplication)
        m_pApplication->SyncEditToSlider(lineEdit);
    return false;
}

bool QGkFilter::TextEdited(QObject*, const QString&) { return false; }
bool QGkFilter::ShowEvent(QWidget*, QEvent*) { return false; }
bool QGkFilter::HideEvent(QWidget*, QEvent*) { return false; }
bool QGkFilter::SpareIntHook2(QObject*, int) { return false; }

// Only a drag moves the edits: a value set on the slider from an edit emits
// no sliderMoved, so the pair cannot loop.
bool QGkFilter::SliderMoved(QObject* slider, int value)
{
    if (m_pApplication)
        m_pApplication->SyncSliderToEdit(slider, value);
    return false;
}

bool QGkFilter::ItemSelectionChanged(QObject*) { return false; }

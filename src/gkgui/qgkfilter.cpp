#include "qgkfilter.h"

#include <QEvent>
#include <QVariant>
#include <QWidget>

QGkFilter* g_pFilter = nullptr;

QGkFilter::QGkFilter(QObject* parent)
    : QObject(parent)
{
    connect(this, &QGkFilter::sgUpdateWidget, this, &QGkFilter::OnUpdateWidget);
}

QGkFilter::~QGkFilter() = default;

void QGkFilter::SetApplication(QGkApplication* app)
{
    m_pApplication = app;
}

void QGkFilter::OnUpdateWidget(QWidget* pWgt)
{
    if (pWgt)
        pWgt->update();
}

bool QGkFilter::IsMainWidget(QObject* watched) const
{
    Q_UNUSED(watched);
    return false;
}

// Runs for every event of every object of every loaded window, paint and
// mouse moves included: one switch, one hook call, no allocation.
bool QGkFilter::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Paint:
        return watched->isWidgetType() && PaintEvent(static_cast<QWidget*>(watched), event);
    case QEvent::PolishRequest:
        if (IsMainWidget(watched))
            MainWidgetPolish(watched);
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
        if (CloseEvent(static_cast<QWidget*>(watched), event))
            event->ignore();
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
    Q_UNUSED(action);
    Q_UNUSED(checked);
    return false;
}

bool QGkFilter::PaintEvent(QWidget*, QEvent*) { return false; }

bool QGkFilter::ButtonClicked(QObject* button, bool checked)
{
    Q_UNUSED(button);
    Q_UNUSED(checked);
    return false;
}

bool QGkFilter::ButtonToggled(QObject*, bool) { return false; }

bool QGkFilter::PolishEvent(QWidget* widget, QEvent* event)
{
    Q_UNUSED(widget);
    Q_UNUSED(event);
    return false;
}

bool QGkFilter::ComboBoxIndexChanged(QObject*, int) { return false; }

bool QGkFilter::MainWidgetPolish(QObject* mainWidget)
{
    Q_UNUSED(mainWidget);
    return false;
}

bool QGkFilter::SpareIntIntHook(QObject*, int, int) { return false; }
bool QGkFilter::SpareIntHook(QObject*, int) { return false; }
bool QGkFilter::ValueChanged(QObject*, const QString&) { return false; }
bool QGkFilter::ValueChanged(QObject*, double) { return false; }

bool QGkFilter::ValueChanged(QObject* sender, int value)
{
    Q_UNUSED(sender);
    Q_UNUSED(value);
    return false;
}

bool QGkFilter::CheckStateChanged(QObject*, int) { return false; }
bool QGkFilter::CurrentIndexChanged(QObject*, int) { return false; }

bool QGkFilter::MouseDoubleClickEvent(QObject* watched, QEvent* event)
{
    Q_UNUSED(watched);
    Q_UNUSED(event);
    return false;
}

bool QGkFilter::MousePressEvent(QObject*, QEvent*) { return false; }
bool QGkFilter::MouseReleaseEvent(QObject*, QEvent*) { return false; }
bool QGkFilter::MouseMoveEvent(QObject*, QEvent*) { return false; }
bool QGkFilter::NonClientMouseMoveEvent(QObject*, QEvent*) { return false; }
bool QGkFilter::NonClientMousePressEvent(QObject*, QEvent*) { return false; }
bool QGkFilter::KeyPressEvent(QObject*, QEvent*) { return false; }
bool QGkFilter::KeyReleaseEvent(QObject*, QEvent*) { return false; }
bool QGkFilter::ResizeEvent(QWidget*, QEvent*) { return false; }

bool QGkFilter::CloseEvent(QWidget* widget, QEvent* event)
{
    Q_UNUSED(widget);
    Q_UNUSED(event);
    return false;
}

bool QGkFilter::DeferredDeleteEvent(QObject*, QEvent*) { return false; }
bool QGkFilter::SpareEventHook(QObject*, QEvent*) { return false; }
bool QGkFilter::CursorPositionChanged(QObject*, int, int) { return false; }
bool QGkFilter::EditingFinished(QObject*) { return false; }
bool QGkFilter::SelectionChanged(QObject*) { return false; }

bool QGkFilter::TextChanged(QObject* lineEdit, const QString& text)
{
    Q_UNUSED(lineEdit);
    Q_UNUSED(text);
    return false;
}

bool QGkFilter::TextEdited(QObject*, const QString&) { return false; }
bool QGkFilter::ShowEvent(QWidget*, QEvent*) { return false; }
bool QGkFilter::HideEvent(QWidget*, QEvent*) { return false; }
bool QGkFilter::SpareIntHook2(QObject*, int) { return false; }

bool QGkFilter::SliderMoved(QObject* slider, int value)
{
    Q_UNUSED(slider);
    Q_UNUSED(value);
    return false;
}

bool QGkFilter::ItemSelectionChanged(QObject*) { return false; }

bool GetBoolProperty(const char* name, QObject* obj)
{
    const QVariant value = obj->property(name);
    return value.isValid() && value.toBool();
}

QString GetStringProperty(const char* name, QObject* obj)
{
    const QVariant value = obj->property(name);
    return value.isValid() ? value.toString() : QString();
}

int GetIntProperty(const char* name, QObject* obj)
{
    const QVariant value = obj->property(name);
    return value.isValid() ? value.toInt() : 0;
}

QStringList GetStringListProperty(const char* name, QObject* obj)
{
    const QVariant value = obj->property(name);
    return value.isValid() ? value.toStringList() : QStringList();
}

bool SwapShiftText(QString& text, QObject* obj)
{
    const QString other = GetStringProperty(GK_PROP_STRING_SHILFT, obj);
    if (other.isEmpty())
        return false;
    obj->setProperty(GK_PROP_STRING_SHILFT, text);
    text = other;
    return true;
}

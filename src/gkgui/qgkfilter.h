#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

class QEvent;
class QGkApplication;

// The on-screen keyboard that "gk_global_dialog_pushbutton_keyboard" runs.
#ifdef Q_OS_WIN
constexpr char GK_KEYBOARD_PROGRAM[] = "osk.exe";
#else
constexpr char GK_KEYBOARD_PROGRAM[] = "onboard";
#endif

// The one place where the UI framework reports what happens in the loaded
// windows. The wrapper widgets forward their signals to the hooks below, the
// form loader asks CreateWidget first for every widget it builds, and the
// window container installs the filter on every object of a loaded window so
// that eventFilter turns the interesting events into hook calls.
//
// A hook returns true when it handled the call. The base class carries the
// shell's property-driven default behaviours; the plug-in host derives from
// it and combines those with the plug-in's own handling. The order of the
// hooks is part of the plug-in interface, which repeats it: keep it.
class QGkFilter : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(QGkFilter)

public:
    explicit QGkFilter(QObject* parent = nullptr);
    ~QGkFilter() override;

    void SetApplication(QGkApplication* app);

    bool eventFilter(QObject* watched, QEvent* event) override;

    virtual QWidget* CreateWidget(const QString& className, QWidget* parent, const QString& name);
    virtual bool ActionTriggered(QObject* action, bool checked);
    virtual bool PaintEvent(QWidget* widget, QEvent* event);
    virtual bool ButtonClicked(QObject* button, bool checked);
    virtual bool ButtonToggled(QObject* button, bool checked);
    virtual bool PolishEvent(QWidget* widget, QEvent* event);
    virtual bool ComboBoxIndexChanged(QObject* comboBox, int index);
    virtual bool MainWidgetPolish(QObject* mainWidget);
    // Spare, as are SpareEventHook and SpareIntHook2: nothing calls them.
    // They hold their places in the hook order, which the plug-in interface
    // repeats.
    virtual bool SpareIntIntHook(QObject* sender, int first, int second);
    virtual bool SpareIntHook(QObject* sender, int value);
    // The text and double overloads only report; the int one (spin boxes
    // and sliders) also moves the sliders that follow an edit.
    virtual bool ValueChanged(QObject* sender, const QString& text);
    virtual bool ValueChanged(QObject* sender, double value);
    virtual bool ValueChanged(QObject* sender, int value);
    virtual bool CheckStateChanged(QObject* checkBox, int state);
    virtual bool CurrentIndexChanged(QObject* sender, int index);
    virtual bool MouseDoubleClickEvent(QObject* watched, QEvent* event);
    virtual bool MousePressEvent(QObject* watched, QEvent* event);
    virtual bool MouseReleaseEvent(QObject* watched, QEvent* event);
    virtual bool MouseMoveEvent(QObject* watched, QEvent* event);
    virtual bool NonClientMouseMoveEvent(QObject* watched, QEvent* event);
    virtual bool NonClientMousePressEvent(QObject* watched, QEvent* event);
    virtual bool KeyPressEvent(QObject* watched, QEvent* event);
    virtual bool KeyReleaseEvent(QObject* watched, QEvent* event);
    virtual bool ResizeEvent(QWidget* widget, QEvent* event);
    // True refuses the close. A close of the main window that no hook
    // refuses ends the application's event loop.
    virtual bool CloseEvent(QWidget* widget, QEvent* event);
    virtual bool DeferredDeleteEvent(QObject* watched, QEvent* event);
    // Spare: nothing calls it; it holds its place in the hook order.
    virtual bool SpareEventHook(QObject* watched, QEvent* event);
    virtual bool CursorPositionChanged(QObject* lineEdit, int oldPos, int newPos);
    virtual bool EditingFinished(QObject* lineEdit);
    virtual bool SelectionChanged(QObject* lineEdit);
    virtual bool TextChanged(QObject* lineEdit, const QString& text);
    virtual bool TextEdited(QObject* lineEdit, const QString& text);
    virtual bool ShowEvent(QWidget* widget, QEvent* event);
    virtual bool HideEvent(QWidget* widget, QEvent* event);
    // Spare: nothing calls it; it holds its place in the hook order, though
    // the plug-in interface has no counterpart.
    virtual bool SpareIntHook2(QObject* sender, int value);
    virtual bool SliderMoved(QObject* slider, int value);
    virtual bool ItemSelectionChanged(QObject* tableWidget);

signals:
    // Repaints the widget from the GUI thread; may be emitted from any
    // thread. The guarded pointer lets a widget deleted before the queued
    // call arrives go untouched.
    void sgUpdateWidget(QPointer<QWidget> pWgt);

protected:
    // Whether eventFilter hands the event to a hook: the others reach no
    // code that could delete their receiver.
    static bool ReachesHook(const QEvent* event);

    QGkApplication* m_pApplication = nullptr;

private slots:
    void OnUpdateWidget(QPointer<QWidget> pWgt);

private:
    bool IsMainWidget(QObject* watched) const;
};

// The process's one filter object: the first filter constructed sets it and
// clears it when destroyed; null while no filter lives. Readers fetch it at
// each use and do nothing while it is null.
extern QGkFilter* g_pFilter;

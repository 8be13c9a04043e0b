#pragma once

#include "gkprotocolmessage.h"
#include "imaincallback.h"

#include <QEvent>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QWidget>

// The application plug-in: a shared library built apart from the shell that
// holds the domain logic. It exports two C functions, found by these names:
//
//   IMainFilter* Main_Create(IMainCallback* callback);  // null: failure
//   void Main_Delete(IMainFilter* filter);
//
// and is installed as "<main_dll>d" plus the platform's module suffix (the
// default "viVuvo" gives viVuvod.so) in one of the shell's plug-in folders.
// The shell calls Main_Create once, then Init once; a result of 0 from Init
// ends the start-up without a window. Main_Delete runs once, after the event
// loop. The module stays loaded until the process ends, so widgets of the
// plug-in's own classes (from CreateWidget) and calls it queued (a pending
// single-shot timer) may outlive the plug-in object: at a normal quit the
// shell destroys every loaded window right after Main_Delete, and with them
// their widgets, whose destructors then run.
//
// The shell calls every operation on the GUI thread, except ForwardedCall,
// which runs on the thread that called IMainCallback::ForwardToFilter; which
// callbacks the plug-in may use from other threads is said in
// imaincallback.h. Main_Create and Init report failure by their result.
//
// The hooks follow the shell's event filter: a hook gets the object that
// sent the signal or received the event, and returns true when it handled
// it. What the shell does with a true result differs by hook (a handled
// mouse or key event stops there; a handled close is refused; a handled
// button click skips the shell's default behaviour for it); hooks whose
// result the shell ignores say so. All of them do nothing and return false
// unless overridden.
//
// Hook order. The shell has its own handling for some calls (the default
// behaviours of the windows' properties, the users control, the caption swap,
// the image-file dialog, the zoom image). The step column says whether it
// runs before the plug-in, after it, both, or not at all; "before; handled
// there: plug-in skipped" means the plug-in does not see a call that the
// shell's step handled. The result column says whose result the shell's hook
// gives back: the plug-in's, or the shell's own (false). The event filter
// then acts on it as the paragraph above says; it drops the results of the
// main window's polish and of show and hide events, and the widgets drop
// those of the signal hooks. ButtonClicked's result the shell acts on
// itself: the users control and the caption swap run before the plug-in,
// the default behaviour after it, skipped when the plug-in answered true
// unless the button carries "gk_prop_string_clicked_to_open_ui_file". The
// delete column says how the hook may delete the object it is given (see
// below). A test checks this table against the shell.
//
//   hook                     | step                                   | result    | delete
//   CreateWidget             | after                                  | plug-in's | -
//   ActionTriggered          | before; handled there: plug-in skipped | plug-in's | at once
//   PaintEvent               | after                                  | shell's   | deleteLater()
//   ButtonClicked            | before and after                       | plug-in's | at once
//   ButtonToggled            | none                                   | plug-in's | deleteLater()
//   PolishEvent              | before and after                       | plug-in's | at once
//   ComboBoxIndexChanged     | after                                  | shell's   | deleteLater()
//   MainWidgetPolish         | before                                 | plug-in's | at once
//   SpareIntIntHook          | never called                           | plug-in's | -
//   SpareIntHook             | never called                           | plug-in's | -
//   ValueChanged(text)       | none                                   | plug-in's | deleteLater()
//   ValueChanged(double)     | none                                   | plug-in's | deleteLater()
//   ValueChanged(int)        | after                                  | shell's   | deleteLater()
//   CheckStateChanged        | none                                   | plug-in's | deleteLater()
//   CurrentIndexChanged      | none                                   | plug-in's | deleteLater()
//   MouseDoubleClickEvent    | before; handled there: plug-in skipped | plug-in's | at once
//   MousePressEvent          | none                                   | plug-in's | at once
//   MouseReleaseEvent        | none                                   | plug-in's | at once
//   MouseMoveEvent           | none                                   | plug-in's | at once
//   NonClientMouseMoveEvent  | none                                   | plug-in's | at once
//   NonClientMousePressEvent | none                                   | plug-in's | at once
//   KeyPressEvent            | none                                   | plug-in's | at once
//   KeyReleaseEvent          | none                                   | plug-in's | at once
//   ResizeEvent              | none                                   | plug-in's | deleteLater()
//   CloseEvent               | after                                  | plug-in's | at once
//   DeferredDeleteEvent      | none                                   | plug-in's | at once
//   SpareEventHook           | never called                           | plug-in's | -
//   CursorPositionChanged    | none                                   | plug-in's | deleteLater()
//   EditingFinished          | none                                   | plug-in's | deleteLater()
//   SelectionChanged         | none                                   | plug-in's | deleteLater()
//   TextChanged              | before                                 | plug-in's | deleteLater()
//   TextEdited               | none                                   | plug-in's | deleteLater()
//   ShowEvent                | after                                  | plug-in's | deleteLater()
//   HideEvent                | none                                   | shell's   | deleteLater()
//   WheelEvent               | none                                   | shell's   | at once
//   ItemSelectionChanged     | none                                   | shell's   | deleteLater()
//
// Which widgets report which signals. The form loader builds the classes
// below as the shell's own, which report the signal hooks listed; widgets of
// every class, these and the others (a label, a main window, a plot), reach
// the event hooks. A hook marked * comes also while the form is still being
// built, before FindWidgets and OpenWidget see its window, when the form
// sets the value it reports (a text, a checked state, a first item);
// CreateWidget comes then too, for each widget, and the event hooks come
// only once the window is loaded. A test checks this table against the
// shell.
//
//   class          | signal hooks
//   QAction        | ActionTriggered
//   QCheckBox      | CheckStateChanged*
//   QComboBox      | ComboBoxIndexChanged*
//   QDoubleSpinBox | ValueChanged(text)*, ValueChanged(double)*
//   QLineEdit      | CursorPositionChanged*, EditingFinished, SelectionChanged, TextChanged*, TextEdited
//   QListWidget    | CurrentIndexChanged*
//   QPushButton    | ButtonClicked
//   QRadioButton   | ButtonClicked, ButtonToggled*
//   QSlider        | ValueChanged(int)*
//   QSpinBox       | ValueChanged(text)*, ValueChanged(int)*
//   QTabWidget     | CurrentIndexChanged*
//   QTableWidget   | ItemSelectionChanged
//   QToolButton    | ButtonClicked
//
// So a check box never gives ButtonClicked, and a checkable push or tool
// button never ButtonToggled; a slider that is dragged gives
// ValueChanged(int) (its SliderMoved stays with the shell). A key or mouse
// event reaches its hook once for each widget it passes up through: a widget
// that ignores it (a label, a plain frame) hands it on to its parent, where
// the hook comes again with the parent, until a hook answers true or a
// widget takes the event. The two non-client mouse hooks come only where Qt
// itself reports the mouse on a window's frame (Windows): never on X11,
// where the window manager draws the frame.
//
// A hook may delete the object it is given (a window it closes for good, a
// widget it replaces): "at once" in the delete column means with delete,
// "deleteLater()" means only that way: those hooks come from the middle of
// Qt's own work on the object, which goes on using it once the hook has
// returned (a line edit after it reported a changed text, a widget's show,
// hide, paint and resize code after the event): a delete there crashes
// whatever the shell does. An object deleted at once the shell leaves
// alone: its own steps after the plug-in skip it, and an event whose
// receiver is gone counts as handled and accepted, whatever the hook
// answered, so that Qt neither delivers it nor passes it on. CreateWidget
// must return a new widget: one that is the parent it was given, or an
// ancestor of it, is refused with a warning and the shell builds its own
// widget.
//
// No operation may let an exception out. The shell catches one at its
// boundary, logs a critical message naming the operation and the
// exception's text ("unknown exception" when it is not a std::exception), and
// goes on as if the operation had returned false (CreateWidget: null;
// Main_Delete: the release goes on; Main_Create and Init: the start-up fails
// and says which of them threw). Past the first five exceptions of one
// operation the shell logs only their count, at most once a second.
//
// The order of the operations is the binary contract: add nothing in
// between, change no signature.
class IMainFilter
{
public:
    virtual ~IMainFilter() = default;

    virtual int Init() = 0;
    // Reserved; the shell never calls it.
    virtual int SpareCall() { return 0; }

    // Asked before the form loader builds a widget; a widget returned here is
    // used in its place.
    virtual QWidget* CreateWidget(const QString& className, QWidget* parent, const QString& name)
    {
        Q_UNUSED(className); Q_UNUSED(parent); Q_UNUSED(name);
        return nullptr;
    }
    virtual bool ActionTriggered(QObject* action, bool checked)
    {
        Q_UNUSED(action); Q_UNUSED(checked);
        return false;
    }
    // Result ignored: the widget always paints.
    virtual bool PaintEvent(QWidget* widget, QEvent* event)
    {
        Q_UNUSED(widget); Q_UNUSED(event);
        return false;
    }
    virtual bool ButtonClicked(QObject* button, bool checked)
    {
        Q_UNUSED(button); Q_UNUSED(checked);
        return false;
    }
    virtual bool ButtonToggled(QObject* button, bool checked)
    {
        Q_UNUSED(button); Q_UNUSED(checked);
        return false;
    }
    virtual bool PolishEvent(QWidget* widget, QEvent* event)
    {
        Q_UNUSED(widget); Q_UNUSED(event);
        return false;
    }
    // Result ignored.
    virtual bool ComboBoxIndexChanged(QObject* comboBox, int index)
    {
        Q_UNUSED(comboBox); Q_UNUSED(index);
        return false;
    }
    virtual bool MainWidgetPolish(QObject* mainWidget)
    {
        Q_UNUSED(mainWidget);
        return false;
    }
    // Reserved; the shell never calls these two.
    virtual bool SpareIntIntHook(QObject* sender, int first, int second)
    {
        Q_UNUSED(sender); Q_UNUSED(first); Q_UNUSED(second);
        return false;
    }
    virtual bool SpareIntHook(QObject* sender, int value)
    {
        Q_UNUSED(sender); Q_UNUSED(value);
        return false;
    }
    virtual bool ValueChanged(QObject* sender, const QString& text)
    {
        Q_UNUSED(sender); Q_UNUSED(text);
        return false;
    }
    virtual bool ValueChanged(QObject* sender, double value)
    {
        Q_UNUSED(sender); Q_UNUSED(value);
        return false;
    }
    // Result ignored.
    virtual bool ValueChanged(QObject* sender, int value)
    {
        Q_UNUSED(sender); Q_UNUSED(value);
        return false;
    }
    virtual bool CheckStateChanged(QObject* checkBox, int state)
    {
        Q_UNUSED(checkBox); Q_UNUSED(state);
        return false;
    }
    virtual bool CurrentIndexChanged(QObject* sender, int index)
    {
        Q_UNUSED(sender); Q_UNUSED(index);
        return false;
    }
    virtual bool MouseDoubleClickEvent(QObject* watched, QEvent* event)
    {
        Q_UNUSED(watched); Q_UNUSED(event);
        return false;
    }
    virtual bool MousePressEvent(QObject* watched, QEvent* event)
    {
        Q_UNUSED(watched); Q_UNUSED(event);
        return false;
    }
    virtual bool MouseReleaseEvent(QObject* watched, QEvent* event)
    {
        Q_UNUSED(watched); Q_UNUSED(event);
        return false;
    }
    virtual bool MouseMoveEvent(QObject* watched, QEvent* event)
    {
        Q_UNUSED(watched); Q_UNUSED(event);
        return false;
    }
    virtual bool NonClientMouseMoveEvent(QObject* watched, QEvent* event)
    {
        Q_UNUSED(watched); Q_UNUSED(event);
        return false;
    }
    virtual bool NonClientMousePressEvent(QObject* watched, QEvent* event)
    {
        Q_UNUSED(watched); Q_UNUSED(event);
        return false;
    }
    virtual bool KeyPressEvent(QObject* watched, QEvent* event)
    {
        Q_UNUSED(watched); Q_UNUSED(event);
        return false;
    }
    virtual bool KeyReleaseEvent(QObject* watched, QEvent* event)
    {
        Q_UNUSED(watched); Q_UNUSED(event);
        return false;
    }
    virtual bool ResizeEvent(QWidget* widget, QEvent* event)
    {
        Q_UNUSED(widget); Q_UNUSED(event);
        return false;
    }
    // True refuses the close.
    virtual bool CloseEvent(QWidget* widget, QEvent* event)
    {
        Q_UNUSED(widget); Q_UNUSED(event);
        return false;
    }
    // True keeps the object from being deleted by this event.
    virtual bool DeferredDeleteEvent(QObject* watched, QEvent* event)
    {
        Q_UNUSED(watched); Q_UNUSED(event);
        return false;
    }
    // Reserved; the shell never calls it.
    virtual bool SpareEventHook(QObject* watched, QEvent* event)
    {
        Q_UNUSED(watched); Q_UNUSED(event);
        return false;
    }
    virtual bool CursorPositionChanged(QObject* lineEdit, int oldPos, int newPos)
    {
        Q_UNUSED(lineEdit); Q_UNUSED(oldPos); Q_UNUSED(newPos);
        return false;
    }
    virtual bool EditingFinished(QObject* lineEdit)
    {
        Q_UNUSED(lineEdit);
        return false;
    }
    virtual bool SelectionChanged(QObject* lineEdit)
    {
        Q_UNUSED(lineEdit);
        return false;
    }
    virtual bool TextChanged(QObject* lineEdit, const QString& text)
    {
        Q_UNUSED(lineEdit); Q_UNUSED(text);
        return false;
    }
    virtual bool TextEdited(QObject* lineEdit, const QString& text)
    {
        Q_UNUSED(lineEdit); Q_UNUSED(text);
        return false;
    }
    virtual bool ShowEvent(QWidget* widget, QEvent* event)
    {
        Q_UNUSED(widget); Q_UNUSED(event);
        return false;
    }
    // Result ignored.
    virtual bool HideEvent(QWidget* widget, QEvent* event)
    {
        Q_UNUSED(widget); Q_UNUSED(event);
        return false;
    }

    // Every wheel event of a loaded window, before the shell's own handling;
    // the widget is null when the receiver is not a widget. Result ignored:
    // the event goes on to its receiver, unless the hook deleted it.
    virtual bool WheelEvent(QWidget* widget, QEvent* event)
    {
        Q_UNUSED(widget); Q_UNUSED(event);
        return false;
    }
    // Result ignored.
    virtual bool ItemSelectionChanged(QObject* tableWidget)
    {
        Q_UNUSED(tableWidget);
        return false;
    }
    // A controller message whose "cmd" is 2 or 5.
    virtual void IPCResponse(QSharedPointer<GK_PROTOCOL_MESSAGE> message) { Q_UNUSED(message); }
    virtual void ForwardedCall(qint64 first, qint64 second)
    {
        Q_UNUSED(first); Q_UNUSED(second);
    }
};

// The module's exports. Declare them with GK_PLUGIN_EXPORT so that they keep
// these undecorated names.
#define GK_PLUGIN_EXPORT extern "C" Q_DECL_EXPORT

constexpr char GK_PLUGIN_CREATE[] = "Main_Create";
constexpr char GK_PLUGIN_DELETE[] = "Main_Delete";

extern "C" {
typedef IMainFilter* (*GkPluginCreateFunction)(IMainCallback* callback);
typedef void (*GkPluginDeleteFunction)(IMainFilter* filter);
}

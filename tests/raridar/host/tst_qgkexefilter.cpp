// The plug-in host with the recording plug-in, loaded through
// QGkExeApplication::Exec from a "ui" folder beside the test executable: the
// tests run inside the application's event loop, with the main window open.

#include "gkproperties.h"
#include "gkzoomimage.h"
#include "modalanswer.h"
#include "qgkaction.h"
#include "qgkappctrl.h"
#include "qgkcheckbox.h"
#include "qgkcombobox.h"
#include "qgkdoublespinbox.h"
#include "qgkexeapplication.h"
#include "qgkexefilter.h"
#include "qgklineedit.h"
#include "qgklistwidget.h"
#include "qgkpushbutton.h"
#include "qgkradiobutton.h"
#include "qgkslider.h"
#include "qgkspinbox.h"
#include "qgktablewidget.h"
#include "qgktabwidget.h"
#include "qgkuserscontrol.h"
#include "qgkusersmanager.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFrame>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMessageBox>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWheelEvent>
#include <QtTest>
#include <QtTest/qtestspontaneevent.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

namespace {

const char kDbPassword[] = "host-test-db";
// The deletion column of the header's hook table.
const char kDeleteAtOnce[] = "at once";
const char kDeleteLater[] = "deleteLater()";
const char kPluginPrefix[] = "plugin: ";

QtMessageHandler g_previousHandler = nullptr;
// What the plug-in logged since the last reset, without the prefix.
QStringList g_calls;
// Runs inside the plug-in's call for each line it logs.
std::function<void(const QString&)> g_onCall;
// The host's own warnings and critical messages since the last reset.
QStringList g_warnings;
QStringList g_criticals;
// When set, the shell's own messages go here instead of to the output.
QStringList* g_shellMessages = nullptr;
QMutex g_shellMessagesLock;

void recordMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    {
        // Refusals are logged from the plug-in's own threads.
        QMutexLocker locker(&g_shellMessagesLock);
        if (type == QtWarningMsg)
            g_warnings.append(text);
        else if (type == QtCriticalMsg)
            g_criticals.append(text);
    }
    if (text.startsWith(QLatin1String(kPluginPrefix))) {
        const QString call = text.mid(int(qstrlen(kPluginPrefix)));
        g_calls.append(call);
        if (g_onCall)
            g_onCall(call);
        return;
    }
    {
        QMutexLocker locker(&g_shellMessagesLock);
        if (g_shellMessages) {
            g_shellMessages->append(text);
            return;
        }
    }
    if (g_previousHandler)
        g_previousHandler(type, context, text);
}

// The calls that begin with the operation's name.
QStringList calls(const QString& operation)
{
    QStringList found;
    for (const QString& call : g_calls) {
        if (call == operation || call.startsWith(operation + QLatin1Char(' ')))
            found.append(call);
    }
    return found;
}

// The hook numbers of IMainFilter, which the recording plug-in takes to
// choose its answer.
enum Hook {
    HookCreateWidget = 4,
    HookActionTriggered = 5,
    HookButtonClicked = 7,
    HookMousePressEvent = 20,
    HookCloseEvent = 28,
    HookWheelEvent = 38,
};

// How the host treats the plug-in's answer of a hook.
enum class Outcome { Returned, False, NotReached };

struct HookCase
{
    const char* name;
    int hook;
    Outcome outcome;
    // Calls the hook on the host with a plain widget, a plain object and an
    // event; the plug-in's line is expected to be "<name> <logged>".
    std::function<bool(QGkExeFilter*, QWidget*, QObject*, QEvent*)> call;
    const char* logged;
};

const HookCase kHooks[] = {
    {"ActionTriggered", 5, Outcome::Returned,
     [](QGkExeFilter* f, QWidget*, QObject* o, QEvent*) { return f->ActionTriggered(o, true); }, "object 1"},
    {"PaintEvent", 6, Outcome::False,
     [](QGkExeFilter* f, QWidget* w, QObject*, QEvent* e) { return f->PaintEvent(w, e); }, "widget 1000"},
    {"ButtonClicked", 7, Outcome::Returned,
     [](QGkExeFilter* f, QWidget*, QObject* o, QEvent*) { return f->ButtonClicked(o, false); }, "object 0"},
    {"ButtonToggled", 8, Outcome::Returned,
     [](QGkExeFilter* f, QWidget*, QObject* o, QEvent*) { return f->ButtonToggled(o, true); }, "object 1"},
    {"PolishEvent", 9, Outcome::Returned,
     [](QGkExeFilter* f, QWidget* w, QObject*, QEvent* e) { return f->PolishEvent(w, e); }, "widget 1000"},
    {"ComboBoxIndexChanged", 10, Outcome::False,
     [](QGkExeFilter* f, QWidget*, QObject* o, QEvent*) { return f->ComboBoxIndexChanged(o, 3); }, "object 3"},
    {"MainWidgetPolish", 11, Outcome::Returned,
     [](QGkExeFilter* f, QWidget* w, QObject*, QEvent*) { return f->MainWidgetPolish(w); }, "widget"},
    {"SpareIntIntHook", 12, Outcome::Returned,
     [](QGkExeFilter* f, QWidget*, QObject* o, QEvent*) { return f->SpareIntIntHook(o, 1, 2); }, "object 1 2"},
    {"SpareIntHook", 13, Outcome::Returned,
     [](QGkExeFilter* f, QWidget*, QObject* o, QEvent*) { return f->SpareIntHook(o, 4); }, "object 4"},
    {"ValueChanged(text)", 14, Outcome::Returned,
     [](QGkExeFilter* f, QWidget*, QObject* o, QEvent*) { return f->ValueChanged(o, QStringLiteral("t")); },
     "object t"},
    {"ValueChanged(double)", 15, Outcome::Returned,
     [](QGkExeFilter* f, QWidget*, QObject* o, QEvent*) { return f->ValueChanged(o, 2.5); }, "object 2.5"},
    {"ValueChanged(int)", 16, Outcome::False,
     [](QGkExeFilter* f, QWidget*, QObject* o, QEvent*) { return f->ValueChanged(o, 7); }, "object 7"},
    {"CheckStateChanged", 17, Outcome::Returned,
     [](QGkExeFilter* f, QWidget*, QObject* o, QEvent*) { return f->CheckStateChanged(o, 2); }, "object 2"},
    {"CurrentIndexChanged", 18, Outcome::Returned,
     [](QGkExeFilter* f, QWidget*, QObject* o, QEvent*) { return f->CurrentIndexChanged(o, 1); }, "object 1"},
    {"MouseDoubleClickEvent", 19, Outcome::Returned,
     [](QGkExeFilter* f, QWidget*, QObject* o, QEvent* e) { return f->MouseDoubleClickEvent(o, e); },
     "object 1000"},
    {"MousePressEvent", 20, Outcome::Returned,
     [](QGkExeFilter* f, QWidget*, QObject* o, QEvent* e) { return f->MousePressEvent(o, e); }, "object 1000"},
    {"MouseReleaseEvent", 21, Outcome::Returned,
     [](QGkExeFilter* f, QWidget*, QObject* o, QEvent* e) { return f->MouseReleaseEvent(o, e); }, "object 1000"},
    {"MouseMoveEvent", 22, Outcome::Returned,
     [](QGkExeFilter* f, QWidget*, QObject* o, QEvent* e) { return f->MouseMoveEvent(o, e); }, "object 1000"},
    {"NonClientMouseMoveEvent", 23, Outcome::Returned,
     [](QGkExeFilter* f, QWidget*, QObject* o, QEvent* e) { return f->NonClientMouseMoveEvent(o, e); },
     "object 1000"},
    {"NonClientMousePressEvent", 24, Outcome::Returned,
     [](QGkExeFilter* f, QWidget*, QObject* o, QEvent* e) { return f->NonClientMousePressEvent(o, e); },
     "object 1000"},
    {"KeyPressEvent", 25, Outcome::Returned,
     [](QGkExeFilter* f, QWidget*, QObject* o, QEvent* e) { return f->KeyPressEvent(o, e); }, "object 1000"},
    {"KeyReleaseEvent", 26, Outcome::Returned,
     [](QGkExeFilter* f, QWidget*, QObject* o, QEvent* e) { return f->KeyReleaseEvent(o, e); }, "object 1000"},
    {"ResizeEvent", 27, Outcome::Returned,
     [](QGkExeFilter* f, QWidget* w, QObject*, QEvent* e) { return f->ResizeEvent(w, e); }, "widget 1000"},
    {"CloseEvent", 28, Outcome::Returned,
     [](QGkExeFilter* f, QWidget* w, QObject*, QEvent* e) { return f->CloseEvent(w, e); }, "widget 1000"},
    {"DeferredDeleteEvent", 29, Outcome::Returned,
     [](QGkExeFilter* f, QWidget*, QObject* o, QEvent* e) { return f->DeferredDeleteEvent(o, e); },
     "object 1000"},
    {"SpareEventHook", 30, Outcome::Returned,
     [](QGkExeFilter* f, QWidget*, QObject* o, QEvent* e) { return f->SpareEventHook(o, e); }, "object 1000"},
    {"CursorPositionChanged", 31, Outcome::Returned,
     [](QGkExeFilter* f, QWidget*, QObject* o, QEvent*) { return f->CursorPositionChanged(o, 1, 5); },
     "object 1 5"},
    {"EditingFinished", 32, Outcome::Returned,
     [](QGkExeFilter* f, QWidget*, QObject* o, QEvent*) { return f->EditingFinished(o); }, "object"},
    {"SelectionChanged", 33, Outcome::Returned,
     [](QGkExeFilter* f, QWidget*, QObject* o, QEvent*) { return f->SelectionChanged(o); }, "object"},
    {"TextChanged", 34, Outcome::Returned,
     [](QGkExeFilter* f, QWidget*, QObject* o, QEvent*) { return f->TextChanged(o, QStringLiteral("x")); },
     "object x"},
    {"TextEdited", 35, Outcome::Returned,
     [](QGkExeFilter* f, QWidget*, QObject* o, QEvent*) { return f->TextEdited(o, QStringLiteral("y")); },
     "object y"},
    {"ShowEvent", 36, Outcome::Returned,
     [](QGkExeFilter* f, QWidget* w, QObject*, QEvent* e) { return f->ShowEvent(w, e); }, "widget 1000"},
    {"HideEvent", 37, Outcome::False,
     [](QGkExeFilter* f, QWidget* w, QObject*, QEvent* e) { return f->HideEvent(w, e); }, "widget 1000"},
    {"WheelEvent", 38, Outcome::False,
     [](QGkExeFilter* f, QWidget* w, QObject*, QEvent*) {
         QWheelEvent wheel(QPointF(1, 1), QPointF(1, 1), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                           Qt::NoScrollPhase, false);
         return f->eventFilter(w, &wheel);
     },
     "widget 31"},
    {"WheelEvent", 38, Outcome::False,
     [](QGkExeFilter* f, QWidget*, QObject* o, QEvent*) {
         QWheelEvent wheel(QPointF(1, 1), QPointF(1, 1), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                           Qt::NoScrollPhase, false);
         return f->eventFilter(o, &wheel);
     },
     "null 31"},
    {"ItemSelectionChanged", 39, Outcome::False,
     [](QGkExeFilter* f, QWidget*, QObject* o, QEvent*) { return f->ItemSelectionChanged(o); }, "object"},
    {"SpareIntHook2", 12, Outcome::NotReached,
     [](QGkExeFilter* f, QWidget*, QObject* o, QEvent*) { return f->SpareIntHook2(o, 1); }, ""},
    {"SliderMoved", 13, Outcome::NotReached,
     [](QGkExeFilter* f, QWidget*, QObject* o, QEvent*) { return f->SliderMoved(o, 1); }, ""},
};

// A table of the plug-in interface's header, as it gives it to the plug-in's
// author: the rows under the heading whose first cell is given, first cell
// -> the others.
QHash<QString, QStringList> headerTable(const QString& heading)
{
    QHash<QString, QStringList> table;
    QFile header(QStringLiteral(GK_PLUGIN_API_HEADER));
    if (!header.open(QIODevice::ReadOnly | QIODevice::Text))
        return table;
    int columns = 0;
    while (!header.atEnd()) {
        const QString line = QString::fromUtf8(header.readLine()).trimmed();
        if (!line.startsWith(QLatin1String("//")))
            continue;
        QStringList cells = line.mid(2).split(QLatin1Char('|'));
        for (QString& cell : cells)
            cell = cell.trimmed();
        if (columns == 0) {
            if (cells.size() > 1 && cells.first() == heading)
                columns = cells.size();
            continue;
        }
        if (cells.size() != columns)
            break;
        table.insert(cells.takeFirst(), cells);
    }
    return table;
}

// The hook table: hook name -> {step, answer, deletion}.
QHash<QString, QStringList> headerHookTable()
{
    return headerTable(QStringLiteral("hook"));
}

// The hooks that report a widget's signal, as the plug-in logs them.
const QStringList kSignalHooks{"ActionTriggered", "ButtonClicked", "ButtonToggled", "ComboBoxIndexChanged",
                               "ValueChanged(text)", "ValueChanged(double)", "ValueChanged(int)",
                               "CheckStateChanged", "CurrentIndexChanged", "CursorPositionChanged",
                               "EditingFinished", "SelectionChanged", "TextChanged", "TextEdited",
                               "ItemSelectionChanged"};

QStringList sorted(const QSet<QString>& set)
{
    QStringList list(set.cbegin(), set.cend());
    list.sort();
    return list;
}



// An object whose memory is kept after its deletion, filled with a pattern
// that no pointer can hold: whatever touches it afterwards faults at once,
// not by the chance of what reused the memory.
template <class Base>
class Poisoned : public Base
{
public:
    using Base::Base;
    static void operator delete(void* memory, std::size_t size) { std::memset(memory, 0xa5, size); }
};
using PoisonedWidget = Poisoned<QWidget>;

// A plug-in hook that deletes the object it is given, reached as the shell
// reaches it.
struct DeletionCase
{
    const char* name;
    int hook;
    // Calls the host with the widget, which the plug-in deletes.
    std::function<bool(QGkExeFilter*, QWidget*)> call;
    bool result;
};

// An event, as the event filter gets it.
std::function<bool(QGkExeFilter*, QWidget*)> deliver(QEvent::Type type)
{
    return [type](QGkExeFilter* f, QWidget* w) {
        QEvent event(type);
        return f->eventFilter(w, &event);
    };
}

const DeletionCase kDeletions[] = {
    {"PaintEvent", 6, deliver(QEvent::Paint), true},
    {"PolishEvent", 9, deliver(QEvent::PolishRequest), true},
    {"ComboBoxIndexChanged", 10, [](QGkExeFilter* f, QWidget* w) { return f->ComboBoxIndexChanged(w, 1); }, false},
    {"ValueChanged(int)", 16, [](QGkExeFilter* f, QWidget* w) { return f->ValueChanged(w, 4); }, false},
    {"MouseDoubleClickEvent", 19, deliver(QEvent::MouseButtonDblClick), true},
    {"MousePressEvent", 20, deliver(QEvent::MouseButtonPress), true},
    {"MouseReleaseEvent", 21, deliver(QEvent::MouseButtonRelease), true},
    {"MouseMoveEvent", 22, deliver(QEvent::MouseMove), true},
    {"NonClientMouseMoveEvent", 23, deliver(QEvent::NonClientAreaMouseMove), true},
    {"NonClientMousePressEvent", 24, deliver(QEvent::NonClientAreaMouseButtonPress), true},
    {"KeyPressEvent", 25, deliver(QEvent::KeyPress), true},
    {"KeyReleaseEvent", 26, deliver(QEvent::KeyRelease), true},
    {"ResizeEvent", 27, deliver(QEvent::Resize), true},
    {"CloseEvent", 28, deliver(QEvent::Close), true},
    {"DeferredDeleteEvent", 29, deliver(QEvent::DeferredDelete), true},
    {"ShowEvent", 36, deliver(QEvent::Show), true},
    {"HideEvent", 37, deliver(QEvent::Hide), true},
    {"WheelEvent", 38, deliver(QEvent::Wheel), true},
    // Through Qt's own dispatch, which must not go on to the receiver.
    {"MousePressEvent, a real press", 20,
     [](QGkExeFilter*, QWidget* w) {
         QTest::mousePress(w, Qt::LeftButton);
         return true;
     },
     true},
    {"CloseEvent, a real close", 28, [](QGkExeFilter*, QWidget* w) { return w->close(); }, true},
};

// A hook reached as Qt reaches it, by what a user or a plug-in does to an
// object of a loaded window: the object is made under a shown window, with
// the shell's filter on it, and then acted on.
struct QtDeletionCase
{
    const char* name;
    const char* hook;
    int number;
    std::function<QObject*(QWidget* window)> make;
    std::function<void(QObject*)> act;
};

template <class Wrapper>
std::function<QObject*(QWidget*)> make(std::function<void(Wrapper*)> setUp = nullptr)
{
    return [setUp](QWidget* window) -> QObject* {
        auto* object = new Poisoned<Wrapper>(window);
        object->setObjectName(QStringLiteral("target"));
        if (setUp)
            setUp(object);
        return object;
    };
}

template <class Wrapper>
std::function<void(QObject*)> act(std::function<void(Wrapper*)> action)
{
    return [action](QObject* object) { action(static_cast<Wrapper*>(object)); };
}

// A wheel event as the platform delivers it, or as a program sends it.
void wheel(QWidget* widget, bool spontaneous)
{
    QWheelEvent event(QPointF(2, 2), QPointF(widget->mapToGlobal(QPoint(2, 2))), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    if (spontaneous) {
        QSpontaneKeyEvent::setSpontaneous(&event);
        QCoreApplication::instance()->notify(widget, &event);
    } else {
        QCoreApplication::sendEvent(widget, &event);
    }
}

void sendMouse(QWidget* widget, QEvent::Type type)
{
    QMouseEvent event(type, QPointF(2, 2), QPointF(widget->mapToGlobal(QPoint(2, 2))), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

const QtDeletionCase kQtDeletions[] = {
    {"ActionTriggered, trigger()", "ActionTriggered", 5, make<QGkAction>(),
     act<QAction>([](QAction* a) { a->trigger(); })},
    {"ActionTriggered, a tool button's click", "ActionTriggered", 5, make<QGkAction>(),
     act<QAction>([](QAction* a) {
         auto* button = new QToolButton(static_cast<QWidget*>(a->parent()));
         button->setDefaultAction(a);
         button->show();
         QTest::mouseClick(button, Qt::LeftButton);
     })},
    {"PaintEvent, repaint()", "PaintEvent", 6, make<QWidget>([](QWidget* w) { w->resize(20, 20); }),
     act<QWidget>([](QWidget* w) { w->repaint(); })},
    {"ButtonClicked, a click", "ButtonClicked", 7, make<QGkPushButton>(),
     act<QPushButton>([](QPushButton* b) { QTest::mouseClick(b, Qt::LeftButton); })},
    {"ButtonClicked, click()", "ButtonClicked", 7, make<QGkPushButton>(),
     act<QPushButton>([](QPushButton* b) { b->click(); })},
    {"ButtonToggled, a click", "ButtonToggled", 8, make<QGkRadioButton>(),
     act<QRadioButton>([](QRadioButton* b) { QTest::mouseClick(b, Qt::LeftButton); })},
    {"PolishEvent, a posted request", "PolishEvent", 9, make<QWidget>(), act<QWidget>([](QWidget* w) {
         QCoreApplication::postEvent(w, new QEvent(QEvent::PolishRequest));
         QCoreApplication::sendPostedEvents(w, QEvent::PolishRequest);
     })},
    {"ComboBoxIndexChanged, a key", "ComboBoxIndexChanged", 10,
     make<QGkComboBox>([](QComboBox* c) { c->addItems({"a", "b"}); }),
     act<QComboBox>([](QComboBox* c) { QTest::keyClick(c, Qt::Key_Down); })},
    {"ComboBoxIndexChanged, setCurrentIndex()", "ComboBoxIndexChanged", 10,
     make<QGkComboBox>([](QComboBox* c) { c->addItems({"a", "b"}); }),
     act<QComboBox>([](QComboBox* c) { c->setCurrentIndex(1); })},
    {"ValueChanged(text), a key", "ValueChanged(text)", 14, make<QGkSpinBox>(),
     act<QSpinBox>([](QSpinBox* b) { QTest::keyClick(b, Qt::Key_Up); })},
    {"ValueChanged(double), setValue()", "ValueChanged(double)", 15, make<QGkDoubleSpinBox>(),
     act<QDoubleSpinBox>([](QDoubleSpinBox* b) { b->setValue(2.5); })},
    {"ValueChanged(int), a spin box's key", "ValueChanged(int)", 16, make<QGkSpinBox>(),
     act<QSpinBox>([](QSpinBox* b) { QTest::keyClick(b, Qt::Key_Up); })},
    {"ValueChanged(int), a slider's setValue()", "ValueChanged(int)", 16, make<QGkSlider>(),
     act<QSlider>([](QSlider* s) { s->setValue(40); })},
    {"CheckStateChanged, a click", "CheckStateChanged", 17, make<QGkCheckBox>(),
     act<QCheckBox>([](QCheckBox* c) { QTest::mouseClick(c, Qt::LeftButton); })},
    {"CheckStateChanged, setChecked()", "CheckStateChanged", 17, make<QGkCheckBox>(),
     act<QCheckBox>([](QCheckBox* c) { c->setChecked(true); })},
    {"CurrentIndexChanged, a list's setCurrentRow()", "CurrentIndexChanged", 18,
     make<QGkListWidget>([](QListWidget* l) { l->addItems({"a", "b"}); }),
     act<QListWidget>([](QListWidget* l) { l->setCurrentRow(1); })},
    {"CurrentIndexChanged, a tab's setCurrentIndex()", "CurrentIndexChanged", 18,
     make<QGkTabWidget>([](QTabWidget* t) {
         t->addTab(new QWidget, QStringLiteral("a"));
         t->addTab(new QWidget, QStringLiteral("b"));
     }),
     act<QTabWidget>([](QTabWidget* t) { t->setCurrentIndex(1); })},
    {"MouseDoubleClickEvent, a double-click", "MouseDoubleClickEvent", 19, make<QWidget>(),
     act<QWidget>([](QWidget* w) { QTest::mouseDClick(w, Qt::LeftButton); })},
    {"MousePressEvent, a press", "MousePressEvent", 20, make<QWidget>(),
     act<QWidget>([](QWidget* w) { QTest::mousePress(w, Qt::LeftButton); })},
    {"MousePressEvent, a press a child ignored", "MousePressEvent", 20, make<QWidget>(),
     act<QWidget>([](QWidget* w) {
         QMouseEvent event(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(w->mapToGlobal(QPoint(2, 2))),
                           Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
         event.ignore();
         QCoreApplication::sendEvent(w, &event);
     })},
    {"MouseReleaseEvent, a release", "MouseReleaseEvent", 21, make<QWidget>(),
     act<QWidget>([](QWidget* w) { QTest::mouseRelease(w, Qt::LeftButton); })},
    {"MouseMoveEvent, a move", "MouseMoveEvent", 22,
     make<QWidget>([](QWidget* w) { w->setMouseTracking(true); }),
     act<QWidget>([](QWidget* w) { sendMouse(w, QEvent::MouseMove); })},
    {"NonClientMouseMoveEvent, a move", "NonClientMouseMoveEvent", 23, make<QWidget>(),
     act<QWidget>([](QWidget* w) { sendMouse(w, QEvent::NonClientAreaMouseMove); })},
    {"NonClientMousePressEvent, a press", "NonClientMousePressEvent", 24, make<QWidget>(),
     act<QWidget>([](QWidget* w) { sendMouse(w, QEvent::NonClientAreaMouseButtonPress); })},
    {"KeyPressEvent, a key", "KeyPressEvent", 25, make<QWidget>(),
     act<QWidget>([](QWidget* w) { QTest::keyPress(w, Qt::Key_A); })},
    {"KeyReleaseEvent, a key", "KeyReleaseEvent", 26, make<QWidget>(),
     act<QWidget>([](QWidget* w) { QTest::keyRelease(w, Qt::Key_A); })},
    {"ResizeEvent, resize()", "ResizeEvent", 27, make<QWidget>(),
     act<QWidget>([](QWidget* w) { w->resize(33, 33); })},
    {"CloseEvent, close()", "CloseEvent", 28, make<QWidget>(), act<QWidget>([](QWidget* w) { w->close(); })},
    {"DeferredDeleteEvent, deleteLater()", "DeferredDeleteEvent", 29, make<QWidget>(),
     act<QWidget>([](QWidget* w) {
         w->deleteLater();
         QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
     })},
    {"CursorPositionChanged, a key", "CursorPositionChanged", 31,
     make<QGkLineEdit>([](QLineEdit* e) { e->setText(QStringLiteral("abc")); }),
     act<QLineEdit>([](QLineEdit* e) { QTest::keyClick(e, Qt::Key_Left); })},
    {"EditingFinished, return", "EditingFinished", 32, make<QGkLineEdit>(),
     act<QLineEdit>([](QLineEdit* e) { QTest::keyClick(e, Qt::Key_Return); })},
    {"EditingFinished, the focus leaving", "EditingFinished", 32, make<QGkLineEdit>(),
     act<QLineEdit>([](QLineEdit* e) {
         QTest::keyClick(e, Qt::Key_X);
         e->clearFocus();
     })},
    {"SelectionChanged, selectAll()", "SelectionChanged", 33,
     make<QGkLineEdit>([](QLineEdit* e) { e->setText(QStringLiteral("abc")); }),
     act<QLineEdit>([](QLineEdit* e) { e->selectAll(); })},
    {"TextChanged, setText()", "TextChanged", 34, make<QGkLineEdit>(),
     act<QLineEdit>([](QLineEdit* e) { e->setText(QStringLiteral("x")); })},
    {"TextChanged, a key", "TextChanged", 34, make<QGkLineEdit>(),
     act<QLineEdit>([](QLineEdit* e) { QTest::keyClick(e, Qt::Key_X); })},
    {"TextEdited, a key", "TextEdited", 35, make<QGkLineEdit>(),
     act<QLineEdit>([](QLineEdit* e) { QTest::keyClick(e, Qt::Key_X); })},
    {"ShowEvent, show()", "ShowEvent", 36, make<QWidget>([](QWidget* w) { w->hide(); }),
     act<QWidget>([](QWidget* w) { w->show(); })},
    {"HideEvent, hide()", "HideEvent", 37, make<QWidget>(), act<QWidget>([](QWidget* w) { w->hide(); })},
    {"WheelEvent, from the platform", "WheelEvent", 38, make<QWidget>(),
     act<QWidget>([](QWidget* w) { wheel(w, true); })},
    {"WheelEvent, sent", "WheelEvent", 38, make<QWidget>(), act<QWidget>([](QWidget* w) { wheel(w, false); })},
    {"ItemSelectionChanged, selectRow()", "ItemSelectionChanged", 39,
     make<QGkTableWidget>([](QTableWidget* t) {
         t->setRowCount(2);
         t->setColumnCount(1);
     }),
     act<QTableWidget>([](QTableWidget* t) { t->selectRow(1); })},
};

// Counts the mouse presses that reach it.
class PressCounter : public QWidget
{
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

// The controller program, started as a child process: one output line per
// event, which the test waits for.
class ControllerProcess
{
public:
    ~ControllerProcess()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    bool start(const QStringList& arguments)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(GK_CONTROLLER_PATH), arguments);
        return m_process.waitForStarted(5000) && waitFor(QStringLiteral("listening"));
    }

    // Waits for an output line that begins with the text.
    bool waitFor(const QString& start)
    {
        QDeadlineTimer deadline(5000);
        while (!deadline.hasExpired()) {
            m_output += m_process.readAllStandardOutput();
            const QStringList lines = QString::fromUtf8(m_output).split(QLatin1Char('\n'));
            for (const QString& line : lines) {
                if (line.startsWith(start))
                    return true;
            }
            QTest::qWait(10);
        }
        return false;
    }

    // A command on the controller's input ("quit", "send {...}").
    void command(const QString& line)
    {
        m_process.write(line.toUtf8() + '\n');
        m_process.waitForBytesWritten(5000);
    }

private:
    QProcess m_process;
    QByteArray m_output;
};

// A call of a callback on another thread: true when the callback gave
// nothing.
using CallbackCall = std::function<bool(QGkExeFilter*)>;
// The n-th call of a thread that floods a callback.
using FloodCall = std::function<void(QGkExeFilter*, int)>;

// Collects the shell's own messages while it lives.
class ShellMessages
{
public:
    ShellMessages()
    {
        QMutexLocker locker(&g_shellMessagesLock);
        g_shellMessages = &m_messages;
    }
    ~ShellMessages()
    {
        QMutexLocker locker(&g_shellMessagesLock);
        g_shellMessages = nullptr;
    }
    QStringList take()
    {
        QMutexLocker locker(&g_shellMessagesLock);
        return std::exchange(m_messages, QStringList());
    }

private:
    QStringList m_messages;
};

// Waits without running the event loop, as a busy GUI thread does.
bool waitBusy(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired())
        QThread::msleep(5);
    return done();
}

// Counts the queued calls that reach an object.
class QueuedCallCounter : public QObject
{
public:
    int calls = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MetaCall)
            ++calls;
        return false;
    }
};

// A thread that makes a number of calls of one callback as fast as it can.
// It is joined when it goes, with the event loop running for it meanwhile.
class FloodThread
{
public:
    FloodThread(QGkExeFilter* filter, FloodCall call, int total)
        : m_total(total)
        , m_thread([this, filter, call] {
            for (int n = 0; n < m_total; ++n) {
                call(filter, n);
                ++m_done;
            }
        })
    {
    }
    ~FloodThread()
    {
        while (m_done < m_total)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        m_thread.join();
    }
    int done() const { return m_done; }

private:
    const int m_total;
    std::atomic<int> m_done{0};
    std::thread m_thread;
};

// The lines of a message that repeats: the first few whole, then the count
// of the rest, "<prefix> N more times<suffix>".
struct RepeatedLines
{
    RepeatedLines(const QString& whole, const QString& prefix, const QString& suffix = QString())
        : whole(whole)
        , countLine(QStringLiteral("^%1 (\\d+) more times%2$")
                        .arg(QRegularExpression::escape(prefix), QRegularExpression::escape(suffix)))
    {
    }

    // False, with the line, at a line that is neither.
    bool read(const QStringList& lines, QString* stray)
    {
        for (const QString& line : lines) {
            const QRegularExpressionMatch match = countLine.match(line);
            if (line == whole) {
                ++wholeLines;
            } else if (match.hasMatch()) {
                ++countLines;
                counted += match.captured(1).toLongLong();
            } else {
                *stray = line;
                return false;
            }
        }
        return true;
    }

    const QString whole;
    const QRegularExpression countLine;
    int wholeLines = 0;
    int countLines = 0;
    qint64 counted = 0;
};

} // namespace

Q_DECLARE_METATYPE(CallbackCall)
Q_DECLARE_METATYPE(FloodCall)

// The tests run inside the application's event loop and close the main
// window again and again: the requests to end the loop are counted here
// and kept from it.
class QuitRequests : public QObject
{
public:
    int count = 0;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != QCoreApplication::instance() || event->type() != QEvent::Quit)
            return false;
        ++count;
        return true;
    }
};

QuitRequests* g_quitRequests = nullptr;

class tst_QGkExeFilter : public QObject
{
    Q_OBJECT

public:
    tst_QGkExeFilter(QGkExeApplication* app, QGkExeFilter* filter, const QString& dataFolder)
        : m_app(app)
        , m_filter(filter)
        , m_dataFolder(dataFolder)
    {
    }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void hooks_data();
    void hooks();
    void order_data();
    void order();
    void handledEventStops_data();
    void handledEventStops();
    void hookTable();
    void classHooks();
    void eventPassesUp_data();
    void eventPassesUp();
    void editAndSliderAgreeWhenLoaded();
    void deletedByPlugin_data();
    void deletedByPlugin();
    void throwingHooks_data();
    void throwingHooks();
    void throwingCalls_data();
    void throwingCalls();
    void repeatedExceptionsCounted();
    void createWidget();
    void createWidgetAncestor_data();
    void createWidgetAncestor();
    void clicks_data();
    void clicks();
    void buttonDeletedByPlugin_data();
    void buttonDeletedByPlugin();
    void captionSwap();
    void fullScreenButtonCaption();
    void loginButtonOrder();
    void openImages_data();
    void openImages();
    void baseHandlesFirst();
    void closeMainWindow_data();
    void closeMainWindow();
    void closeOtherWindow();
    void refusedLogoutKeepsClosingToDeleteWindow();

    void callbacksWithoutApplication();
    void callbacks();
    void guiCallbacksFromAnotherThread_data();
    void guiCallbacksFromAnotherThread();
    void findObjectsTwice();
    void currentUser();
    void thumbnails();
    void thumbnailMovedIntoPlace();
    void thumbnailsFromAnotherThread();
    void statusText();
    void longStatusText_data();
    void longStatusText();
    void updateWidgetFromAnotherThread();
    void updateWidgetGone();
    void floodingThreadWaits_data();
    void floodingThreadWaits();
    void repaintRequestsMerge();
    void releaseWakesWaitingThread();
    void refusalsCounted();
    void floodingPluginQuits();
    void zoomImage_data();
    void zoomImage();
    void zoomImageLoading();
    void controllerMessages();

private:
    void deletedThroughQt(const QtDeletionCase& row);
    QMainWindow* mainWindow() const { return qobject_cast<QMainWindow*>(m_app->GetMainWidget()); }
    QWidget* otherWindow() const { return m_app->GetWidget(QStringLiteral("other")); }
    void answer(int hook, bool value) { m_filter->ForwardToFilter(hook, value ? 1 : 0); }
    bool logIn();
    void logOut();

    QGkExeApplication* m_app;
    QGkExeFilter* m_filter;
    QString m_dataFolder;
    std::unique_ptr<QTemporaryDir> m_temp;
};

void tst_QGkExeFilter::initTestCase()
{
    g_previousHandler = qInstallMessageHandler(recordMessage);
    QVERIFY(mainWindow());
    QCOMPARE(mainWindow()->objectName(), QStringLiteral("host_main"));
    QVERIFY(mainWindow()->isVisible());
}

void tst_QGkExeFilter::cleanupTestCase()
{
    g_onCall = nullptr;
    qInstallMessageHandler(g_previousHandler);
}

void tst_QGkExeFilter::init()
{
    m_temp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_temp->isValid());
    m_filter->ForwardToFilter(0, 0);
    g_onCall = nullptr;
    g_calls.clear();
    g_warnings.clear();
    g_criticals.clear();
}

void tst_QGkExeFilter::cleanup()
{
    g_onCall = nullptr;
    m_filter->ForwardToFilter(0, 0);
    QString user;
    QString level;
    if (m_filter->GetCurrentUser(user, level) && level != QLatin1String("1"))
        logOut();
    // Hidden when loaded, and not loaded for it.
    for (QWidget* other : m_filter->FindWidgets(QStringLiteral("host_other"), nullptr))
        other->hide();
    m_temp.reset();
}

// Logs "boss" in through the login button of the main window.
bool tst_QGkExeFilter::logIn()
{
    ModalAnswer answer([](QWidget* modal) {
        typeLogin(modal, QStringLiteral("boss"), QStringLiteral("secret"));
        reject(modal);
    });
    QTest::mouseClick(child<QPushButton>(mainWindow(), GK_GLOBAL_BUTTON_LOGIN), Qt::LeftButton);
    QString user;
    QString level;
    return answer.answered() == 1 && m_filter->GetCurrentUser(user, level) && user == QLatin1String("boss");
}

// The login button, used while someone is logged in, asks to confirm the
// logout.
void tst_QGkExeFilter::logOut()
{
    ModalAnswer answer([](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    QTest::mouseClick(child<QPushButton>(mainWindow(), GK_GLOBAL_BUTTON_LOGIN), Qt::LeftButton);
}

void tst_QGkExeFilter::hooks_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("answer");
    for (int i = 0; i < int(std::size(kHooks)); ++i) {
        const QByteArray name = QByteArray(kHooks[i].name) + ' ' + kHooks[i].logged;
        QTest::newRow(QByteArray(name + " false").constData()) << i << false;
        QTest::newRow(QByteArray(name + " true").constData()) << i << true;
    }
}

// Each hook reaches the plug-in with its arguments, or never does, and the
// host answers the plug-in's result or its own.
void tst_QGkExeFilter::hooks()
{
    QFETCH(int, index);
    QFETCH(bool, answer);
    const HookCase& hook = kHooks[index];

    QWidget widget;
    widget.setObjectName(QStringLiteral("widget"));
    QObject object;
    object.setObjectName(QStringLiteral("object"));
    QEvent event(QEvent::User);
    this->answer(hook.hook, answer);
    g_calls.clear();

    const bool result = hook.call(m_filter, &widget, &object, &event);

    const QStringList seen = calls(QLatin1String(hook.name));
    if (hook.outcome == Outcome::NotReached) {
        // The plug-in has no operation of that name: nothing at all may
        // reach it, under any name.
        QCOMPARE(g_calls, QStringList());
        QCOMPARE(result, false);
        return;
    }
    QCOMPARE(seen, QStringList{QLatin1String(hook.name) + QLatin1Char(' ') + QLatin1String(hook.logged)});
    QCOMPARE(result, hook.outcome == Outcome::Returned ? answer : false);
}

// Which runs first, the shell's own handling or the plug-in: each row notes
// a state that only the shell changes, as the plug-in sees it when called and
// as it is after the hook.
void tst_QGkExeFilter::order_data()
{
    QTest::addColumn<QString>("hook");
    QTest::addColumn<bool>("shellFirst");

    QTest::newRow("PolishEvent: base first") << "PolishEvent" << true;
    QTest::newRow("PolishEvent: users control last") << "PolishEvent/users" << false;
    QTest::newRow("TextChanged: base first") << "TextChanged" << true;
    QTest::newRow("ValueChanged(int): plug-in first") << "ValueChanged(int)" << false;
    QTest::newRow("PaintEvent: plug-in before the zoom image") << "PaintEvent" << false;
    QTest::newRow("ShowEvent: plug-in before the zoom loading") << "ShowEvent" << false;
}

void tst_QGkExeFilter::order()
{
    QFETCH(QString, hook);
    QFETCH(bool, shellFirst);

    QWidget parent;
    auto* edit = new QLineEdit(&parent);
    edit->setObjectName(QStringLiteral("edit"));
    edit->setProperty(GK_PROP_STRING_EDIT_VALUE_SLIDE, QStringLiteral("slider"));
    auto* spin = new QSpinBox(&parent);
    spin->setObjectName(QStringLiteral("spin"));
    spin->setProperty(GK_PROP_STRING_EDIT_VALUE_SLIDE, QStringLiteral("slider"));
    auto* slider = new QSlider(&parent);
    slider->setObjectName(QStringLiteral("slider"));
    auto* users = new QListWidget(&parent);
    users->setObjectName(QStringLiteral("gk_listwidget_users"));
    auto* zoom = new QFrame(&parent);
    zoom->setObjectName(QLatin1String(GK_GLOBAL_WIDGET_ZOOM_IMAGE));
    QImage image(10, 10, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QString file = m_temp->path() + QStringLiteral("/zoom.png");
    QVERIFY(image.save(file));
    QEvent event(QEvent::User);

    // The state that the shell's own step changes.
    std::function<bool()> changed;
    std::function<void()> run;
    if (hook == QLatin1String("PolishEvent")) {
        parent.setProperty(GK_PROP_BOOL_START_TO_HIDE_WIDGET, true);
        parent.show();
        changed = [&] { return parent.isHidden(); };
        run = [&] { m_filter->PolishEvent(&parent, &event); };
    } else if (hook == QLatin1String("PolishEvent/users")) {
        // The users control fills the list of users at its polish.
        changed = [&] { return users->count() > 0; };
        run = [&] { m_filter->PolishEvent(users, &event); };
    } else if (hook == QLatin1String("TextChanged")) {
        edit->setText(QStringLiteral("12"));
        changed = [&] { return slider->value() == 12; };
        run = [&] { m_filter->TextChanged(edit, QStringLiteral("12")); };
    } else if (hook == QLatin1String("ValueChanged(int)")) {
        spin->blockSignals(true);
        spin->setValue(9);
        spin->blockSignals(false);
        changed = [&] { return slider->value() == 9; };
        run = [&] { m_filter->ValueChanged(spin, 9); };
    } else if (hook == QLatin1String("PaintEvent")) {
        zoom->setProperty(GK_PROP_QIMAGE_FOR_ZOOM, image);
        changed = [&] { return zoom->minimumSize() == QSize(10, 10); };
        run = [&] { zoom->grab(); };
    } else {
        zoom->setProperty(GK_PROP_STRING_FOR_ZOOM, file);
        changed = [&] { return zoom->property(GK_PROP_QIMAGE_FOR_ZOOM).isValid(); };
        run = [&] { m_filter->ShowEvent(zoom, &event); };
    }
    QVERIFY(m_filter->InstallEventFilters(&parent));

    const QString operation = hook.section(QLatin1Char('/'), 0, 0);
    // The header says so to the plug-in's author.
    const QString step = headerHookTable().value(operation).value(0);
    QVERIFY2(step.contains(QLatin1String(shellFirst ? "before" : "after")), qPrintable(step));
    bool seenChanged = !shellFirst;
    int seen = 0;
    g_onCall = [&](const QString& call) {
        if (call.startsWith(operation + QLatin1Char(' '))) {
            seenChanged = changed();
            ++seen;
        }
    };
    QVERIFY(!changed());
    run();
    g_onCall = nullptr;
    QVERIFY(seen >= 1);
    QCOMPARE(seenChanged, shellFirst);
    QVERIFY(changed());
}

// A mouse press the plug-in handled never reaches its widget; one whose hook
// threw was not handled.
void tst_QGkExeFilter::handledEventStops_data()
{
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("throws");
    QTest::addColumn<int>("presses");
    QTest::newRow("handled") << true << false << 0;
    QTest::newRow("not handled") << false << false << 1;
    QTest::newRow("handled, throws") << true << true << 1;
}

void tst_QGkExeFilter::handledEventStops()
{
    QFETCH(bool, answer);
    QFETCH(bool, throws);
    QFETCH(int, presses);
    PressCounter widget;
    widget.setObjectName(QStringLiteral("counter"));
    widget.installEventFilter(m_filter);
    this->answer(HookMousePressEvent, answer);
    if (throws)
        m_filter->ForwardToFilter(200 + HookMousePressEvent, 2);
    QTest::mousePress(&widget, Qt::LeftButton);
    QCOMPARE(widget.presses, presses);
    QCOMPARE(calls(QStringLiteral("MousePressEvent")).size(), 1);
}

// The header's hook table names each hook the host passes on, once, with the
// result that the hooks test finds and a step the order test can check.
void tst_QGkExeFilter::hookTable()
{
    const QHash<QString, QStringList> table = headerHookTable();
    const QStringList steps{"none", "before", "after", "before and after", "before; handled there: plug-in skipped",
                            "never called"};
    QSet<QString> listed{QStringLiteral("CreateWidget")};
    for (const HookCase& hook : kHooks) {
        if (hook.outcome == Outcome::NotReached) {
            QVERIFY2(!table.contains(QLatin1String(hook.name)), hook.name);
            continue;
        }
        listed.insert(QLatin1String(hook.name));
        const QStringList row = table.value(QLatin1String(hook.name));
        QVERIFY2(row.size() == 3, hook.name);
        QVERIFY2(steps.contains(row.at(0)), hook.name);
        QCOMPARE(row.at(1), QLatin1String(hook.outcome == Outcome::Returned ? "plug-in's" : "shell's"));
        // What deletedByPlugin holds for each hook the shell calls.
        if (row.at(0) == QLatin1String("never called")) {
            QCOMPARE(row.at(2), QStringLiteral("-"));
            continue;
        }
        QVERIFY2(row.at(2) == QLatin1String(kDeleteAtOnce) || row.at(2) == QLatin1String(kDeleteLater), hook.name);
        const bool reached = std::any_of(std::begin(kQtDeletions), std::end(kQtDeletions), [&](const QtDeletionCase& c) {
            return QLatin1String(c.hook) == QLatin1String(hook.name);
        });
        // The main window's polish is held by tst_qgkexestart, which deletes
        // the main window at its polish in a shell of its own.
        QVERIFY2(reached || QLatin1String(hook.name) == QLatin1String("MainWidgetPolish"), hook.name);
    }
    QCOMPARE(QSet<QString>(table.keyBegin(), table.keyEnd()), listed);
    QCOMPARE(table.value(QStringLiteral("CreateWidget")), (QStringList{"after", "plug-in's", "-"}));
}

// The header's table of the widget classes: every class the form loader
// builds as the shell's own reaches exactly the signal hooks it lists, and
// those marked * come while the form is still being built, before
// FindWidgets sees its window.
void tst_QGkExeFilter::classHooks()
{
    const QHash<QString, QStringList> table = headerTable(QStringLiteral("class"));
    QVERIFY(!table.isEmpty());
    for (QWidget* old : m_filter->FindWidgets(QStringLiteral("host_classes"), nullptr)) {
        QPointer<QWidget> guard(old);
        QVERIFY(m_filter->CloseWidget(QStringLiteral("classes")));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!guard);
    }

    QHash<QString, QSet<QString>> loading;
    QHash<QString, QSet<QString>> reached;
    g_onCall = [&](const QString& call) {
        const QStringList words = call.split(QLatin1Char(' '));
        if (words.size() < 2 || !kSignalHooks.contains(words.at(0)))
            return;
        const bool loaded = !m_filter->FindWidgets(QStringLiteral("host_classes"), nullptr).isEmpty();
        (loaded ? reached : loading)[words.at(1)].insert(words.at(0));
    };
    QWidget* window = m_filter->OpenWidget(QStringLiteral("classes"));
    QVERIFY(window);
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window));

    // What a user does to each of them.
    QTest::mouseClick(child<QPushButton>(window, "QPushButton"), Qt::LeftButton);
    QTest::mouseClick(child<QToolButton>(window, "QToolButton"), Qt::LeftButton);
    // On the indicator: the rest of the row is no part of the button.
    for (const char* name : {"QRadioButton", "QCheckBox"}) {
        QWidget* button = child<QWidget>(window, name);
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(5, button->height() / 2));
    }
    for (const char* name : {"QComboBox", "QListWidget"}) {
        QWidget* widget = child<QWidget>(window, name);
        widget->setFocus();
        QTest::keyClick(widget, Qt::Key_Down);
        QTest::keyClick(widget, Qt::Key_Up);
    }
    QTest::keyClick(child<QSpinBox>(window, "QSpinBox"), Qt::Key_Up);
    QTest::keyClick(child<QDoubleSpinBox>(window, "QDoubleSpinBox"), Qt::Key_Up);
    QTest::keyClick(child<QSlider>(window, "QSlider"), Qt::Key_Right);
    auto* edit = child<QLineEdit>(window, "QLineEdit");
    edit->setFocus();
    QTest::keyClicks(edit, QStringLiteral("ab"));
    QTest::keyClick(edit, Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(edit, Qt::Key_Return);
    auto* tabs = child<QTabWidget>(window, "QTabWidget")->findChild<QTabBar*>();
    QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(1).center());
    auto* cells = child<QTableWidget>(window, "QTableWidget");
    QTest::mouseClick(cells->viewport(), Qt::LeftButton, Qt::NoModifier,
                      cells->visualRect(cells->model()->index(1, 0)).center());
    child<QAction>(window, "QAction")->trigger();
    g_onCall = nullptr;

    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        const QString& name = it.key();
        QCOMPARE(it->size(), 1);
        QVERIFY2(window->findChild<QObject*>(name), qPrintable(name));
        QSet<QString> hooks;
        QSet<QString> whileLoading;
        for (QString hook : it->first().split(QLatin1Char(','))) {
            hook = hook.trimmed();
            if (hook.endsWith(QLatin1Char('*'))) {
                hook.chop(1);
                whileLoading.insert(hook);
            }
            QVERIFY2(kSignalHooks.contains(hook), qPrintable(hook));
            hooks.insert(hook);
        }
        QCOMPARE(sorted(loading.value(name) + reached.value(name)), sorted(hooks));
        QCOMPARE(sorted(loading.value(name)), sorted(whileLoading));
    }
    // No class of the form that reports a signal is missing from the table.
    for (const QString& name : loading.keys() + reached.keys())
        QVERIFY2(table.contains(name) || name.startsWith(QLatin1String("pair_")), qPrintable(name));
}

// One key or mouse event reaches its hook once for each widget it passes up
// through, until a hook handles it.
void tst_QGkExeFilter::eventPassesUp_data()
{
    QTest::addColumn<bool>("mouse");
    QTest::addColumn<bool>("handled");
    QTest::addColumn<QStringList>("seen");
    QTest::newRow("mouse press") << true << false
                                 << QStringList{"MousePressEvent inner 2", "MousePressEvent outer 2"};
    QTest::newRow("mouse press, handled") << true << true << QStringList{"MousePressEvent inner 2"};
    QTest::newRow("key press") << false << false << QStringList{"KeyPressEvent inner 6", "KeyPressEvent outer 6"};
    QTest::newRow("key press, handled") << false << true << QStringList{"KeyPressEvent inner 6"};
}

void tst_QGkExeFilter::eventPassesUp()
{
    QFETCH(bool, mouse);
    QFETCH(bool, handled);
    QFETCH(QStringList, seen);

    QWidget outer;
    outer.setObjectName(QStringLiteral("outer"));
    auto* inner = new QLabel(QStringLiteral("label"), &outer);
    inner->setObjectName(QStringLiteral("inner"));
    QVERIFY(m_filter->InstallEventFilters(&outer));
    outer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&outer));
    const int hook = mouse ? HookMousePressEvent : 25;
    answer(hook, handled);
    g_calls.clear();
    if (mouse)
        QTest::mousePress(inner, Qt::LeftButton);
    else
        QTest::keyPress(inner, Qt::Key_A);
    QCOMPARE(calls(QLatin1String(mouse ? "MousePressEvent" : "KeyPressEvent")), seen);
}

// An edit and the slider it keeps in step agree from the first paint, with
// the value the form gave the edit.
void tst_QGkExeFilter::editAndSliderAgreeWhenLoaded()
{
    for (QWidget* old : m_filter->FindWidgets(QStringLiteral("host_classes"), nullptr)) {
        QPointer<QWidget> guard(old);
        QVERIFY(m_filter->CloseWidget(QStringLiteral("classes")));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!guard);
    }
    QWidget* window = m_filter->OpenWidget(QStringLiteral("classes"));
    QVERIFY(window);
    QCOMPARE(child<QLineEdit>(window, "pair_edit")->text(), QStringLiteral("10"));
    QCOMPARE(child<QSlider>(window, "pair_slider")->value(), 10);
}

// A plug-in may delete the object a hook gives it, at once where the
// header's hook table says so, else with deleteLater(): the host leaves it
// alone afterwards, an event whose receiver is gone counts as handled, so
// that Qt does not deliver it, and Qt's own code that reached the hook
// touches nothing of it. The rows "through the filter" call the host as Qt
// calls it and check the host's own steps after the plug-in; the others act
// on the object as a user or a program does.
void tst_QGkExeFilter::deletedByPlugin_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("qtIndex");
    const QHash<QString, QStringList> table = headerHookTable();
    for (int i = 0; i < int(std::size(kDeletions)); ++i)
        QTest::newRow(QByteArray(kDeletions[i].name + QByteArrayLiteral(", through the filter")).constData()) << i << -1;
    for (int i = 0; i < int(std::size(kQtDeletions)); ++i) {
        const QString deletion = table.value(QLatin1String(kQtDeletions[i].hook)).value(2);
        QTest::newRow(QByteArray(kQtDeletions[i].name + QByteArrayLiteral(", ") + deletion.toLatin1()).constData())
            << -1 << i;
    }
}

void tst_QGkExeFilter::deletedByPlugin()
{
    QFETCH(int, index);
    QFETCH(int, qtIndex);
    if (qtIndex >= 0) {
        deletedThroughQt(kQtDeletions[qtIndex]);
        return;
    }
    const DeletionCase& row = kDeletions[index];

    // What the host's own steps after the plug-in look at: the users
    // control's widgets, an edit that drives a slider, the zoom image, a
    // window that closes to delete.
    QWidget window;
    window.setObjectName(QStringLiteral("window"));
    auto* slider = new QSlider(&window);
    slider->setObjectName(QStringLiteral("slider"));
    auto* widget = new PoisonedWidget(&window);
    widget->setObjectName(QLatin1String(row.hook == 10 ? "gk_combobox_user" : GK_GLOBAL_WIDGET_ZOOM_IMAGE));
    widget->setProperty(GK_PROP_STRING_EDIT_VALUE_SLIDE, QStringLiteral("slider"));
    widget->setProperty(GK_PROP_STRING_FOR_ZOOM, QStringLiteral("none.png"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QString seen = QString::fromLatin1(row.name).section(QLatin1Char(','), 0, 0) + QLatin1Char(' ')
        + widget->objectName();
    QPointer<QWidget> guard(widget);
    widget->installEventFilter(m_filter);
    m_filter->ForwardToFilter(100 + row.hook, 0);
    g_calls.clear();

    QCOMPARE(row.call(m_filter, widget), row.result);
    QVERIFY(!guard);
    QCOMPARE(calls(seen).size(), 1);
}

void tst_QGkExeFilter::deletedThroughQt(const QtDeletionCase& row)
{
    const QString deletion = headerHookTable().value(QLatin1String(row.hook)).value(2);
    QVERIFY2(deletion == QLatin1String(kDeleteAtOnce) || deletion == QLatin1String(kDeleteLater), row.hook);
    const bool atOnce = deletion == QLatin1String(kDeleteAtOnce);

    QWidget window;
    window.setObjectName(QStringLiteral("window"));
    window.resize(200, 100);
    QObject* object = row.make(&window);
    QVERIFY(m_filter->InstallEventFilters(object));
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    if (auto* widget = qobject_cast<QWidget*>(object)) {
        widget->setFocus();
        QCoreApplication::processEvents();
    }
    const QPointer<QObject> guard(object);
    m_filter->ForwardToFilter((atOnce ? 100 : 300) + row.number, 0);
    g_calls.clear();

    row.act(object);
    if (atOnce)
        QVERIFY(!guard);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!guard);
    const QStringList seen = calls(QLatin1String(row.hook));
    QVERIFY2(!seen.isEmpty(), qPrintable(g_calls.join(QLatin1Char('\n'))));
    QVERIFY2(seen.first().startsWith(QLatin1String(row.hook) + QStringLiteral(" target")), qPrintable(seen.first()));
    if (atOnce)
        QCOMPARE(seen.size(), 1);
}

// An exception out of a hook is logged once, naming the hook and what the
// exception says, and the host goes on as if the hook answered false.
void tst_QGkExeFilter::throwingHooks_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    for (int i = 0; i < int(std::size(kHooks)); ++i) {
        if (kHooks[i].outcome == Outcome::NotReached)
            continue;
        const QByteArray name = QByteArray(kHooks[i].name) + ' ' + kHooks[i].logged;
        QTest::newRow(QByteArray(name + ", std::exception").constData())
            << i << 1 << QStringLiteral("hook %1 failed").arg(kHooks[i].hook);
        QTest::newRow(QByteArray(name + ", an int").constData()) << i << 2 << QStringLiteral("unknown exception");
    }
}

void tst_QGkExeFilter::throwingHooks()
{
    QFETCH(int, index);
    QFETCH(int, kind);
    QFETCH(QString, text);
    const HookCase& hook = kHooks[index];

    QWidget widget;
    widget.setObjectName(QStringLiteral("widget"));
    QObject object;
    object.setObjectName(QStringLiteral("object"));
    QEvent event(QEvent::User);
    answer(hook.hook, true);
    m_filter->ForwardToFilter(200 + hook.hook, kind);
    g_criticals.clear();

    QCOMPARE(hook.call(m_filter, &widget, &object, &event), false);
    QCOMPARE(g_criticals, QStringList{QLatin1String(hook.name) + QStringLiteral(" threw an exception: ") + text});
}

// A hook that throws at every paint writes its first few exceptions in
// full, then a count at most once a second, which in the end accounts for
// every exception.
void tst_QGkExeFilter::repeatedExceptionsCounted()
{
    QWidget widget;
    widget.setObjectName(QStringLiteral("widget"));
    QEvent event(QEvent::User);
    m_filter->ForwardToFilter(200 + 6, 1);
    RepeatedLines lines(QStringLiteral("PaintEvent threw an exception: hook 6 failed"),
                        QStringLiteral("PaintEvent threw an exception"));
    QString stray;

    QElapsedTimer burst;
    burst.start();
    for (int i = 0; i < 2000; ++i)
        QCOMPARE(m_filter->PaintEvent(&widget, &event), false);
    const qint64 burstMs = burst.elapsed();
    QVERIFY2(lines.read(std::exchange(g_criticals, QStringList()), &stray), qPrintable(stray));
    QVERIFY2(lines.wholeLines <= 5, qPrintable(QString::number(lines.wholeLines)));
    QVERIFY(lines.countLines <= 1 + burstMs / 1000);

    QTest::qWait(1100);
    m_filter->PaintEvent(&widget, &event);
    QVERIFY2(lines.read(std::exchange(g_criticals, QStringList()), &stray), qPrintable(stray));
    QVERIFY(lines.wholeLines <= 5);
    // The windows' own paints in the meantime threw as well.
    QCOMPARE(lines.wholeLines + lines.counted, qint64(calls(QStringLiteral("PaintEvent")).size()));
    QVERIFY(lines.wholeLines + lines.counted >= 2001);
}

// The calls that are not hooks of the event filter: a widget the form
// loader asked for, a controller message, a forwarded call.
void tst_QGkExeFilter::throwingCalls_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("hook");
    QTest::newRow("CreateWidget") << "CreateWidget" << int(HookCreateWidget);
    QTest::newRow("IPCResponse") << "IPCResponse" << 40;
    QTest::newRow("ForwardedCall") << "ForwardedCall" << 41;
}

void tst_QGkExeFilter::throwingCalls()
{
    QFETCH(QString, operation);
    QFETCH(int, hook);

    answer(HookCreateWidget, true);
    m_filter->ForwardToFilter(200 + hook, 1);
    g_criticals.clear();
    g_calls.clear();
    QWidget parent;
    if (operation == QLatin1String("CreateWidget")) {
        QCOMPARE(m_filter->CreateWidget(QStringLiteral("QLabel"), &parent, QStringLiteral("label")), nullptr);
    } else if (operation == QLatin1String("IPCResponse")) {
        auto message = QSharedPointer<GK_PROTOCOL_MESSAGE>::create();
        message->body = QJsonObject{{"cmd", 2}};
        m_filter->slotIPCResponse(message);
    } else {
        m_filter->ForwardToFilter(7, 1);
    }
    QCOMPARE(calls(operation).size(), 1);
    QCOMPARE(g_criticals, QStringList{operation + QStringLiteral(" threw an exception: hook %1 failed").arg(hook)});
}

// The form loader asks the plug-in first and uses the widget it returns.
void tst_QGkExeFilter::createWidget()
{
    answer(HookCreateWidget, true);
    QPointer<QWidget> other = otherWindow();
    QVERIFY(other);
    QVERIFY(qobject_cast<QLabel*>(other->findChild<QWidget*>(QStringLiteral("thumbs_list"))));
    QVERIFY(calls(QStringLiteral("CreateWidget")).contains(QStringLiteral("CreateWidget QListWidget centralwidget thumbs_list")));
    QVERIFY(m_app->CloseWidget(QStringLiteral("other")));
    QTRY_VERIFY(!other);

    answer(HookCreateWidget, false);
    QVERIFY(qobject_cast<QListWidget*>(otherWindow()->findChild<QWidget*>(QStringLiteral("thumbs_list"))));
}

// A widget that is its own ancestor would hang the GUI thread in Qt's parent
// walk: the host refuses it with a warning and the loader builds its own.
void tst_QGkExeFilter::createWidgetAncestor_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("the parent") << 1;
    QTest::newRow("the parent's window") << 2;
}

void tst_QGkExeFilter::createWidgetAncestor()
{
    QFETCH(int, mode);
    for (QWidget* other : m_filter->FindWidgets(QStringLiteral("host_other"), nullptr)) {
        QPointer<QWidget> guard(other);
        QVERIFY(m_app->CloseWidget(QStringLiteral("other")));
        QTRY_VERIFY(!guard);
    }
    m_filter->ForwardToFilter(500, mode);
    g_warnings.clear();

    QWidget* other = otherWindow();
    QVERIFY(other);
    QVERIFY(qobject_cast<QListWidget*>(other->findChild<QWidget*>(QStringLiteral("thumbs_list"))));
    QVERIFY(g_warnings.contains(QStringLiteral(
        "IMainFilter::CreateWidget returned an ancestor of the widget it was asked for (thumbs_list); refused")));
    m_filter->ForwardToFilter(0, 0);
}

// A click the plug-in handled skips the default behaviour unless the button
// opens a window, whatever the key it names. A plug-in that throws handled
// nothing.
void tst_QGkExeFilter::clicks_data()
{
    QTest::addColumn<QVariant>("opens");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("result");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<bool>("throws");

    QTest::newRow("no property, handled") << QVariant() << true << true << false << false;
    QTest::newRow("no property, not handled") << QVariant() << false << false << true << false;
    QTest::newRow("empty property, handled") << QVariant(QString()) << true << false << true << false;
    QTest::newRow("property, handled") << QVariant(QStringLiteral("none")) << true << false << true << false;
    QTest::newRow("no property, handled, throws") << QVariant() << true << false << true << true;
}

void tst_QGkExeFilter::clicks()
{
    QFETCH(QVariant, opens);
    QFETCH(bool, answer);
    QFETCH(bool, result);
    QFETCH(bool, accepted);
    QFETCH(bool, throws);

    QDialog dialog;
    auto* ok = new QPushButton(&dialog);
    ok->setObjectName(QLatin1String(GK_GLOBAL_DIALOG_PUSHBUTTON_OK));
    if (opens.isValid())
        ok->setProperty(GK_PROP_STRING_CLICKED_TO_OPEN_UI_FILE, opens);
    dialog.show();
    this->answer(HookButtonClicked, answer);
    if (throws)
        m_filter->ForwardToFilter(200 + HookButtonClicked, 1);

    QCOMPARE(m_filter->ButtonClicked(ok, false), result);
    QCOMPARE(calls(QStringLiteral("ButtonClicked")), QStringList{"ButtonClicked gk_global_dialog_pushbutton_ok 0"});
    QCOMPARE(dialog.result() == QDialog::Accepted, accepted);
}

// A plug-in may delete the button it is told about: the host then leaves it
// alone, whatever the plug-in answered.
void tst_QGkExeFilter::buttonDeletedByPlugin_data()
{
    QTest::addColumn<bool>("opens");
    QTest::addColumn<bool>("answer");

    QTest::newRow("handled") << false << true;
    QTest::newRow("not handled") << false << false;
    QTest::newRow("handled, opens a window") << true << true;
}

void tst_QGkExeFilter::buttonDeletedByPlugin()
{
    QFETCH(bool, opens);
    QFETCH(bool, answer);

    QDialog dialog;
    QPointer<QPushButton> ok = new QPushButton(&dialog);
    ok->setObjectName(QLatin1String(GK_GLOBAL_DIALOG_PUSHBUTTON_OK));
    if (opens)
        ok->setProperty(GK_PROP_STRING_CLICKED_TO_OPEN_UI_FILE, QStringLiteral("other"));
    dialog.show();
    m_filter->ForwardToFilter(100 + HookButtonClicked, answer ? 1 : 0);

    QCOMPARE(m_filter->ButtonClicked(ok, false), answer);
    QVERIFY(!ok);
    QCOMPARE(calls(QStringLiteral("ButtonClicked")), QStringList{"ButtonClicked gk_global_dialog_pushbutton_ok 0"});
    QVERIFY(dialog.isVisible());
}

// Clicked buttons swap their caption before the plug-in sees the click, the
// login button excepted.
void tst_QGkExeFilter::captionSwap()
{
    auto* swap = child<QPushButton>(mainWindow(), "swap_button");
    QString textSeen;
    g_onCall = [&](const QString& call) {
        if (call.startsWith(QLatin1String("ButtonClicked")))
            textSeen = swap->text();
    };
    answer(HookButtonClicked, true);
    QTest::mouseClick(swap, Qt::LeftButton);
    QCOMPARE(textSeen, QStringLiteral("Stop"));
    QTest::mouseClick(swap, Qt::LeftButton);
    QCOMPARE(swap->text(), QStringLiteral("Start"));

    auto* login = child<QPushButton>(mainWindow(), GK_GLOBAL_BUTTON_LOGIN);
    textSeen.clear();
    g_onCall = [&](const QString& call) {
        if (call.startsWith(QLatin1String("ButtonClicked")))
            textSeen = login->text();
    };
    QTest::mouseClick(login, Qt::LeftButton);
    QCOMPARE(textSeen, QStringLiteral("Login"));
    QCOMPARE(login->text(), QStringLiteral("Login"));
    QCOMPARE(login->property(GK_PROP_STRING_SHILFT).toString(), QStringLiteral("Logout"));
}

// The full-screen button's caption names the window's state: each click
// swaps it once.
void tst_QGkExeFilter::fullScreenButtonCaption()
{
    QWidget window;
    auto* button = new QPushButton(QStringLiteral("Full screen"), &window);
    button->setObjectName(GK_GLOBAL_BUTTON_FULL_SCREEN);
    button->setProperty(GK_PROP_STRING_SHILFT, QStringLiteral("Leave full screen"));
    window.show();

    QVERIFY(!m_filter->ButtonClicked(button, false));
    QVERIFY(window.isFullScreen());
    QCOMPARE(button->text(), QStringLiteral("Leave full screen"));
    QVERIFY(!m_filter->ButtonClicked(button, false));
    QVERIFY(!window.isFullScreen());
    QCOMPARE(button->text(), QStringLiteral("Full screen"));
}

// The login button: the plug-in, then the default behaviour (here opening a
// window), then the login dialog.
void tst_QGkExeFilter::loginButtonOrder()
{
    auto* login = child<QPushButton>(mainWindow(), GK_GLOBAL_BUTTON_LOGIN);
    login->setProperty(GK_PROP_STRING_CLICKED_TO_OPEN_UI_FILE, QStringLiteral("other"));
    QStringList seenAtDialog;
    bool otherShown = false;
    ModalAnswer answer([&](QWidget* modal) {
        seenAtDialog = g_calls;
        otherShown = otherWindow()->isVisible();
        reject(modal);
    });
    QTest::mouseClick(login, Qt::LeftButton);
    login->setProperty(GK_PROP_STRING_CLICKED_TO_OPEN_UI_FILE, QVariant());

    QCOMPARE(answer.answered(), 1);
    QVERIFY(otherShown);
    const int clicked = seenAtDialog.indexOf(QStringLiteral("ButtonClicked gk_global_button_login 0"));
    const int opened = seenAtDialog.indexOf(QRegExp(QStringLiteral("ShowEvent host_other .*")));
    QVERIFY(clicked >= 0);
    QVERIFY(opened > clicked);
    QCOMPARE(login->text(), QStringLiteral("Login"));
}

// The action's plug-in hook runs after the dialog and finds the choice;
// the button's runs before the dialog opens.
void tst_QGkExeFilter::openImages_data()
{
    QTest::addColumn<bool>("action");
    QTest::addColumn<bool>("accept");
    QTest::newRow("action accepted") << true << true;
    QTest::newRow("action cancelled") << true << false;
    QTest::newRow("button accepted") << false << true;
    QTest::newRow("button cancelled") << false << false;
}

void tst_QGkExeFilter::openImages()
{
    QFETCH(bool, action);
    QFETCH(bool, accept);

    const QString image = m_temp->path() + QStringLiteral("/red.png");
    QImage red(4, 4, QImage::Format_RGB32);
    red.fill(Qt::red);
    QVERIFY(red.save(image));

    QObject* sender = action ? static_cast<QObject*>(child<QAction>(mainWindow(), GK_GLOBAL_ACTION_OPEN_IMAGES))
                             : child<QPushButton>(mainWindow(), GK_GLOBAL_BUTTON_OPEN_IMAGES);
    sender->setProperty(GK_PROP_STRING_DIR_PATH, m_temp->path());
    sender->setProperty(GK_PROP_STRINGLIST_SLECTED_FILES, QVariant());

    QVariant filesSeen;
    g_onCall = [&](const QString& call) {
        if (call.startsWith(QLatin1String(action ? "ActionTriggered" : "ButtonClicked")))
            filesSeen = sender->property(GK_PROP_STRINGLIST_SLECTED_FILES);
    };
    QString caption;
    QString folder;
    QWidget* parent = nullptr;
    ModalAnswer answer([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog)
            return;
        caption = dialog->windowTitle();
        folder = dialog->directory().absolutePath();
        parent = dialog->parentWidget();
        if (accept) {
            dialog->selectFile(image);
            QMetaObject::invokeMethod(dialog, "accept");
        } else {
            dialog->reject();
        }
    });
    if (action)
        qobject_cast<QAction*>(sender)->trigger();
    else
        QTest::mouseClick(qobject_cast<QWidget*>(sender), Qt::LeftButton);
    sender->setProperty(GK_PROP_STRING_DIR_PATH, QVariant());

    QCOMPARE(answer.answered(), 1);
    QCOMPARE(caption, QStringLiteral("Select one or more files to open"));
    QCOMPARE(folder, QDir(m_temp->path()).absolutePath());
    QCOMPARE(parent, mainWindow());
    const QStringList chosen = accept ? QStringList{image} : QStringList();
    QCOMPARE(sender->property(GK_PROP_STRINGLIST_SLECTED_FILES).toStringList(), chosen);
    if (action)
        QCOMPARE(filesSeen.toStringList(), chosen);
    else
        QVERIFY(!filesSeen.isValid());
}

// Where the default behaviour handles an action or a double-click, the
// plug-in never sees it.
void tst_QGkExeFilter::baseHandlesFirst()
{
    auto* fullScreen = child<QAction>(mainWindow(), GK_GLOBAL_ACTION_FULL_SCREEN);
    QVERIFY(m_filter->ActionTriggered(fullScreen, false));
    QVERIFY(mainWindow()->isFullScreen());
    QVERIFY(m_filter->ActionTriggered(fullScreen, false));
    QVERIFY(!mainWindow()->isFullScreen());

    QWidget opener;
    opener.setProperty(GK_PROP_STRING_DOUBLE_CLICKED_TO_OPEN_UI_FILE, QStringLiteral("other"));
    QMouseEvent doubleClick(QEvent::MouseButtonDblClick, QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                            Qt::NoModifier);
    QVERIFY(m_filter->MouseDoubleClickEvent(&opener, &doubleClick));
    QVERIFY(otherWindow()->isVisible());

    QCOMPARE(calls(QStringLiteral("ActionTriggered")), QStringList());
    QCOMPARE(calls(QStringLiteral("MouseDoubleClickEvent")), QStringList());
}

// Closing the main window asks to log out only while someone is logged in;
// a refused logout keeps the window open. A close the plug-in refuses asks
// nothing. A main window that closes ends the event loop.
void tst_QGkExeFilter::closeMainWindow_data()
{
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<bool>("pluginRefuses");
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<int>("dialogs");
    QTest::addColumn<bool>("closed");

    QTest::newRow("nobody") << false << false << false << 0 << true;
    QTest::newRow("somebody, confirmed") << true << false << true << 1 << true;
    QTest::newRow("somebody, refused") << true << false << false << 1 << false;
    QTest::newRow("somebody, plug-in refuses") << true << true << true << 0 << false;
}

void tst_QGkExeFilter::closeMainWindow()
{
    QFETCH(bool, loggedIn);
    QFETCH(bool, pluginRefuses);
    QFETCH(bool, confirm);
    QFETCH(int, dialogs);
    QFETCH(bool, closed);

    if (loggedIn)
        QVERIFY(logIn());
    answer(HookCloseEvent, pluginRefuses);
    QMainWindow* window = mainWindow();
    QString dialogSeen;
    ModalAnswer answer([&](QWidget* modal) {
        dialogSeen = modal->objectName();
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->done(confirm ? GK_USERS_LOGOUT_CONFIRMED : GK_USERS_LOGOUT_REFUSED);
    });
    const int quitsBefore = g_quitRequests->count;
    QCOMPARE(window->close(), closed);
    QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::Quit);
    const int quits = g_quitRequests->count - quitsBefore;
    QCOMPARE(answer.answered(), dialogs);
    if (dialogs)
        QCOMPARE(dialogSeen, QStringLiteral("gk_logout"));
    QCOMPARE(window->isVisible(), !closed);
    window->show();
    QCOMPARE(quits, closed ? 1 : 0);
}

void tst_QGkExeFilter::closeOtherWindow()
{
    QVERIFY(logIn());
    QWidget* other = otherWindow();
    other->show();
    ModalAnswer answer(reject);
    const int quitsBefore = g_quitRequests->count;
    QVERIFY(other->close());
    QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::Quit);
    QCOMPARE(g_quitRequests->count, quitsBefore);
    QCOMPARE(answer.answered(), 0);
    QVERIFY(!other->isVisible());
}

// A main window that closes to delete is handed over for deletion only once
// the logout dialog accepted.
void tst_QGkExeFilter::refusedLogoutKeepsClosingToDeleteWindow()
{
    QVERIFY(logIn());
    QPointer<QMainWindow> window = mainWindow();
    window->setProperty(GK_PROP_BOOL_CLOSE_TO_DELETE, true);
    ModalAnswer answer(reject);
    QVERIFY(!window->close());
    QCOMPARE(answer.answered(), 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTest::qWait(50);
    QVERIFY(window);
    window->setProperty(GK_PROP_BOOL_CLOSE_TO_DELETE, QVariant());
    QVERIFY(window->isVisible());
    QCOMPARE(m_app->GetWidget(QStringLiteral("main")), window.data());
}

void tst_QGkExeFilter::callbacksWithoutApplication()
{
    QGkExeFilter lone(nullptr);
    QWidget widget;
    widget.setObjectName(QStringLiteral("statusbar"));

    QCOMPARE(lone.GetDllPaths(), QStringList());
    QCOMPARE(lone.FindObjects(QStringList{"host_main"}, nullptr), QList<QObject*>());
    QCOMPARE(lone.FindObjects(QStringLiteral("host_main"), nullptr), QList<QObject*>());
    QCOMPARE(lone.FindWidgets(QStringLiteral("host_main"), nullptr), QList<QWidget*>());
    QCOMPARE(lone.FindWidgets(QRegExp(QStringLiteral("host")), nullptr), QList<QWidget*>());
    QVERIFY(!lone.OpenWidget(QStringLiteral("other")));
    QVERIFY(!lone.CloseWidget(QStringLiteral("other")));
    QVERIFY(!lone.CloseWidget(&widget));
    QCOMPARE(lone.GetUserConfig(), QJsonObject());
    QVERIFY(!lone.InstallEventFilters(&widget));
    QVERIFY(!lone.SpareCallback(1, 2));
    QVERIFY(!lone.SpareCallback2(1, 2, 3));
    QString user = QStringLiteral("kept");
    QString level = QStringLiteral("kept");
    QVERIFY(!lone.GetCurrentUser(user, level));
    QCOMPARE(user + level, QStringLiteral("keptkept"));
    lone.SetLineEditText(QStringLiteral("x"), QStringLiteral("y"), nullptr);
    lone.SetWidgetValue(QStringLiteral("x"), 1, nullptr);
    lone.FillComboBox(QStringLiteral("x"), {{"k", "v"}}, nullptr);
    lone.UpdateWidget(QStringLiteral("x"), nullptr);
    lone.ThumbnailItemAppend("thumbs_list", QIcon(), QStringLiteral("lost"));
    lone.LogString(QStringLiteral("lost"));
    lone.ForwardToFilter(1, 2);
    QCoreApplication::processEvents();
    QCOMPARE(child<QListWidget>(mainWindow(), "thumbs_list")->count(), 0);
    QCOMPARE(calls(QStringLiteral("ForwardedCall")), QStringList());
}

void tst_QGkExeFilter::callbacks()
{
    QCOMPARE(m_filter->GetDllPaths(), m_app->GetDllPaths());
    QCOMPARE(m_filter->GetDllPaths().first(), m_dataFolder);
    QCOMPARE(m_filter->GetUserConfig().value(GK_USERS_KEY_DB_PASSWORD).toString(), QLatin1String(kDbPassword));

    QWidget* other = m_filter->OpenWidget(QStringLiteral("other"));
    QVERIFY(other);
    QVERIFY(!other->isVisible());
    QVERIFY(!m_filter->OpenWidget(QStringLiteral("missing_form")));

    m_filter->SetWidgetValue(QStringLiteral("spin"), 42, nullptr);
    QCOMPARE(child<QSpinBox>(mainWindow(), "spin")->value(), 42);
    QCOMPARE(child<QSlider>(mainWindow(), "slider")->value(), 42);

    QComboBox combo;
    combo.setObjectName(QStringLiteral("combo"));
    auto* central = mainWindow()->centralWidget();
    auto* mounted = new QComboBox(central);
    mounted->setObjectName(QStringLiteral("combo"));
    m_filter->FillComboBox(QStringLiteral("combo"), {{"b", "Bee"}, {"a", "Ay"}}, nullptr);
    QCOMPARE(mounted->count(), 2);
    QCOMPARE(mounted->itemText(0), QStringLiteral("Ay"));
    QCOMPARE(mounted->itemData(0).toString(), QStringLiteral("a"));
    m_filter->FillComboBoxItems(QStringLiteral("combo"), {{"c", "Cee"}}, nullptr);
    QCOMPARE(mounted->count(), 3);
    QCOMPARE(combo.count(), 0);

    auto* edit = new QLineEdit(mounted->parentWidget());
    edit->setObjectName(QStringLiteral("edit"));
    m_filter->SetLineEditText(QStringLiteral("edit"), QStringLiteral("text"), central);
    QCOMPARE(edit->text(), QStringLiteral("text"));
    QCOMPARE(m_filter->FindWidgets(QRegExp(QStringLiteral("^comb")), central), QList<QWidget*>{mounted});

    // A tree the plug-in built reaches the hooks once installed.
    QWidget built;
    built.setObjectName(QStringLiteral("built"));
    QVERIFY(m_filter->InstallEventFilters(&built));
    QTest::mousePress(&built, Qt::LeftButton);
    QCOMPARE(calls(QStringLiteral("MousePressEvent")).size(), 1);

    QVERIFY(!m_filter->SpareCallback(1, 2));
    QVERIFY(!m_filter->SpareCallback2(1, 2, 3));
    m_filter->ForwardToFilter(-5, 6);
    QCOMPARE(calls(QStringLiteral("ForwardedCall")), QStringList{"ForwardedCall -5 6"});

    QVERIFY(m_filter->CloseWidget(QStringLiteral("other")));
    QVERIFY(!m_filter->CloseWidget(QStringLiteral("other")));
    delete edit;
    delete mounted;
}

// A callback that belongs on the GUI thread, called from another one, is
// refused with a warning that names it, and changes nothing.
void tst_QGkExeFilter::guiCallbacksFromAnotherThread_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<CallbackCall>("call");

    const auto row = [](const char* tag, const char* name, CallbackCall call) {
        QTest::newRow(tag) << QString::fromLatin1(name) << call;
    };
    row("UpdateWidget by name", "UpdateWidget", [](QGkExeFilter* f) {
        f->UpdateWidget(QStringLiteral("tr_label"), nullptr);
        return true;
    });
    row("GetDllPaths", "GetDllPaths", [](QGkExeFilter* f) { return f->GetDllPaths().isEmpty(); });
    row("FillComboBox", "FillComboBox", [](QGkExeFilter* f) {
        f->FillComboBox(QStringLiteral("combo"), {{"k", "v"}}, nullptr);
        return true;
    });
    row("SetLineEditText", "SetLineEditText", [](QGkExeFilter* f) {
        f->SetLineEditText(QStringLiteral("edit"), QStringLiteral("t"), nullptr);
        return true;
    });
    row("SetWidgetValue", "SetWidgetValue", [](QGkExeFilter* f) {
        f->SetWidgetValue(QStringLiteral("spin"), 77, nullptr);
        return true;
    });
    row("FindObjects by names", "FindObjects",
        [](QGkExeFilter* f) { return f->FindObjects(QStringList{"tr_label"}, nullptr).isEmpty(); });
    row("FindObjects by name", "FindObjects",
        [](QGkExeFilter* f) { return f->FindObjects(QStringLiteral("tr_label"), nullptr).isEmpty(); });
    row("FindWidgets by pattern", "FindWidgets",
        [](QGkExeFilter* f) { return f->FindWidgets(QRegExp(QStringLiteral("tr_")), nullptr).isEmpty(); });
    row("FindWidgets by name", "FindWidgets",
        [](QGkExeFilter* f) { return f->FindWidgets(QStringLiteral("tr_label"), nullptr).isEmpty(); });
    row("OpenWidget", "OpenWidget", [](QGkExeFilter* f) { return !f->OpenWidget(QStringLiteral("missing_form")); });
    row("CloseWidget by window", "CloseWidget", [](QGkExeFilter* f) { return !f->CloseWidget(nullptr); });
    row("CloseWidget by key", "CloseWidget", [](QGkExeFilter* f) { return !f->CloseWidget(QStringLiteral("none")); });
    row("FillComboBoxItems", "FillComboBoxItems", [](QGkExeFilter* f) {
        f->FillComboBoxItems(QStringLiteral("combo"), {{"k", "v"}}, nullptr);
        return true;
    });
    row("GetUserConfig", "GetUserConfig", [](QGkExeFilter* f) { return f->GetUserConfig().isEmpty(); });
    row("GetCurrentUser", "GetCurrentUser", [](QGkExeFilter* f) {
        QString user;
        QString level;
        return !f->GetCurrentUser(user, level) && user.isEmpty() && level.isEmpty();
    });
    row("InstallEventFilters", "InstallEventFilters", [](QGkExeFilter* f) {
        QObject root;
        return !f->InstallEventFilters(&root);
    });
    row("SendIPCMessage", "SendIPCMessage", [](QGkExeFilter* f) {
        GK_PROTOCOL_MESSAGE message;
        message.length = 9;
        message.body = QJsonObject{{"cmd", 7}};
        f->SendIPCMessage(message);
        return message.length == 0;
    });
}

void tst_QGkExeFilter::guiCallbacksFromAnotherThread()
{
    QFETCH(QString, name);
    QFETCH(CallbackCall, call);

    auto* spin = child<QSpinBox>(mainWindow(), "spin");
    spin->setValue(5);
    QTest::ignoreMessage(QtWarningMsg,
                         qPrintable(QStringLiteral("IMainCallback::%1 called outside the GUI thread; refused").arg(name)));
    bool nothing = false;
    std::thread([&] { nothing = call(m_filter); }).join();
    QVERIFY(nothing);
    QCoreApplication::processEvents();
    QCOMPARE(spin->value(), 5);
}

void tst_QGkExeFilter::findObjectsTwice()
{
    const QList<QObject*> once = m_filter->FindObjects(QStringLiteral("gk_global_listwidget_thumbnail"), nullptr);
    // Two lists and a label in the main window, more when others are loaded.
    QVERIFY(once.size() >= 3);
    const QList<QObject*> twice = m_filter->FindObjects(
        QStringList{"gk_global_listwidget_thumbnail", "tr_label", "gk_global_listwidget_thumbnail"}, nullptr);
    QCOMPARE(twice, once + m_filter->FindObjects(QStringLiteral("tr_label"), nullptr) + once);
}

void tst_QGkExeFilter::currentUser()
{
    QString user;
    QString level;
    QVERIFY(m_filter->GetCurrentUser(user, level));
    QCOMPARE(user, QStringLiteral("nouser"));
    QCOMPARE(level, QStringLiteral("1"));
    QVERIFY(logIn());
    QVERIFY(m_filter->GetCurrentUser(user, level));
    QCOMPARE(user, QStringLiteral("boss"));
    QCOMPARE(level, QStringLiteral("5"));
}

// Items go to the lists of that name in every window, or to the thumbnail
// lists under the widget of that name; a removal takes out exactly the items
// added under its name.
void tst_QGkExeFilter::thumbnails()
{
    QWidget* other = otherWindow();
    auto* mainList = child<QListWidget>(mainWindow(), "thumbs_list");
    auto* otherList = child<QListWidget>(other, "thumbs_list");
    const QList<QListWidget*> boxLists = child<QWidget>(mainWindow(), "thumbs_box")
                                             ->findChildren<QListWidget*>(QLatin1String(GK_GLOBAL_LISTWIDGET_THUMBNAIL));
    QCOMPARE(boxLists.size(), 2);
    auto* outsideList = child<QListWidget>(other, GK_GLOBAL_LISTWIDGET_THUMBNAIL);
    mainList->addItem(QStringLiteral("own item"));

    QImage pixels(8, 8, QImage::Format_RGB32);
    pixels.fill(Qt::blue);
    const QIcon icon(QPixmap::fromImage(pixels));
    m_filter->ThumbnailItemAppend("thumbs_list", icon, QStringLiteral("one"));
    m_filter->ThumbnailItemAppend("thumbs_box", icon, QStringLiteral("two"));
    m_filter->ThumbnailItemAppend("names_nothing", icon, QStringLiteral("three"));

    QCOMPARE(mainList->count(), 2);
    QCOMPARE(mainList->item(1)->text(), QStringLiteral("one"));
    QVERIFY(!mainList->item(1)->icon().isNull());
    QCOMPARE(mainList->item(1)->data(Qt::UserRole), QVariant());
    QCOMPARE(otherList->count(), 1);
    for (QListWidget* list : boxLists) {
        QCOMPARE(list->count(), 1);
        QCOMPARE(list->item(0)->text(), QStringLiteral("two"));
    }
    QCOMPARE(outsideList->count(), 0);

    m_filter->ThumbnailItemRemove("thumbs_list");
    QCOMPARE(mainList->count(), 1);
    QCOMPARE(mainList->item(0)->text(), QStringLiteral("own item"));
    QCOMPARE(otherList->count(), 0);
    QCOMPARE(boxLists.first()->count(), 1);

    // Items that went by other means are not touched again.
    boxLists.first()->clear();
    delete boxLists.last()->takeItem(0);
    boxLists.last()->addItem(QStringLiteral("new own item"));
    m_filter->ThumbnailItemRemove("thumbs_box");
    QCOMPARE(boxLists.last()->count(), 1);
    m_filter->ThumbnailItemRemove("names_nothing");
    mainList->clear();
    boxLists.last()->clear();

    // One item deleted by the plug-in, one taken out and kept: the removal
    // takes out the rest and leaves the kept one to its new owner.
    for (const char* text : {"five", "six", "seven"})
        m_filter->ThumbnailItemAppend("thumbs_list", icon, QLatin1String(text));
    QCOMPARE(mainList->count(), 3);
    delete mainList->item(0);
    std::unique_ptr<QListWidgetItem> kept(mainList->takeItem(0));
    m_filter->ThumbnailItemRemove("thumbs_list");
    QCOMPARE(mainList->count(), 0);
    QCOMPARE(kept->text(), QStringLiteral("six"));
    boxLists.last()->addItem(kept.release());
    m_filter->ThumbnailItemRemove("thumbs_list");
    QCOMPARE(boxLists.last()->count(), 1);
    boxLists.last()->clear();

    // A window deleted with items in its list: the removal takes out the
    // items that are left and touches nothing of the deleted list.
    m_filter->ThumbnailItemAppend("thumbs_list", icon, QStringLiteral("four"));
    QCOMPARE(mainList->count(), 1);
    QPointer<QWidget> closed = other;
    QVERIFY(m_app->CloseWidget(QStringLiteral("other")));
    QTRY_VERIFY(!closed);
    m_filter->ThumbnailItemRemove("thumbs_list");
    QCOMPARE(mainList->count(), 0);
}

// An item that leaves from the middle of a name's items hands its place to
// the last one, which must leave from that place in its turn.
void tst_QGkExeFilter::thumbnailMovedIntoPlace()
{
    auto* mainList = child<QListWidget>(mainWindow(), "thumbs_list");
    mainList->clear();
    for (const char* text : {"a", "b", "c", "d"})
        m_filter->ThumbnailItemAppend("thumbs_list", QIcon(), QLatin1String(text));
    // "d" takes the place of "b".
    delete mainList->item(1);
    for (const char* text : {"e", "f"})
        m_filter->ThumbnailItemAppend("thumbs_list", QIcon(), QLatin1String(text));
    // Taken out from the place it was given, "d" hands it on to "f".
    std::unique_ptr<QListWidgetItem> kept(mainList->takeItem(2));
    QCOMPARE(kept->text(), QStringLiteral("d"));

    QCOMPARE(m_filter->FindWidgets(QStringLiteral("thumbs_list"), nullptr).size(), 1);
    m_filter->ThumbnailItemRemove("thumbs_list");
    QCOMPARE(mainList->count(), 0);
    QCOMPARE(kept->text(), QStringLiteral("d"));
}

void tst_QGkExeFilter::thumbnailsFromAnotherThread()
{
    auto* mainList = child<QListWidget>(mainWindow(), "thumbs_list");
    std::thread([this] { m_filter->ThumbnailItemAppend("thumbs_list", QIcon(), QStringLiteral("late")); }).join();
    QCOMPARE(mainList->count(), 0);
    QTRY_COMPARE(mainList->count(), 1);
    std::thread([this] { m_filter->ThumbnailItemRemove("thumbs_list"); }).join();
    QTRY_COMPARE(mainList->count(), 0);
}

// Status text shows from the event loop, in every status bar of that name.
void tst_QGkExeFilter::statusText()
{
    QWidget* other = otherWindow();
    auto* mainBar = child<QStatusBar>(mainWindow(), "statusbar");
    auto* otherBar = child<QStatusBar>(other, "statusbar");
    mainBar->showMessage(QStringLiteral("before"));
    QStringList shown;
    connect(mainBar, &QStatusBar::messageChanged, this, [&](const QString& text) { shown.append(text); });

    m_filter->LogString(QStringLiteral("first"));
    m_filter->LogString(QStringLiteral("second"));
    QCOMPARE(mainBar->currentMessage(), QStringLiteral("before"));
    QTRY_COMPARE(mainBar->currentMessage(), QStringLiteral("second"));
    QCOMPARE(otherBar->currentMessage(), QStringLiteral("second"));
    QCOMPARE(shown, (QStringList{QString(), "first", QString(), "second"}));

    std::thread([this] { m_filter->LogString(QStringLiteral("third")); }).join();
    QTRY_COMPARE(otherBar->currentMessage(), QStringLiteral("third"));
    mainBar->disconnect(this);
}

// A long status text shows shortened, ending with an ellipsis; the whole text
// goes to the log.
void tst_QGkExeFilter::longStatusText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");

    const QString ellipsis(QChar(0x2026));
    const QString full(1024, QLatin1Char('a'));
    QTest::newRow("1024 characters") << full << full;
    QTest::newRow("1025 characters") << full + QLatin1Char('b') << full + ellipsis;
    const QString smile = QString::fromUcs4(U"\U0001F600");
    QTest::newRow("a character of two units across the cut")
        << QString(1023, QLatin1Char('a')) + smile << QString(1023, QLatin1Char('a')) + ellipsis;
    QTest::newRow("a mebibyte") << QString(1 << 20, QLatin1Char('x')) << QString(1024, QLatin1Char('x')) + ellipsis;
}

void tst_QGkExeFilter::longStatusText()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);

    auto* bar = child<QStatusBar>(mainWindow(), "statusbar");
    bar->showMessage(QStringLiteral("before"));
    ShellMessages messages;
    std::thread([&] { m_filter->LogString(text); }).join();
    QTRY_VERIFY(bar->currentMessage() != QLatin1String("before"));
    QCOMPARE(bar->currentMessage().size(), shown.size());
    QVERIFY(bar->currentMessage() == shown);
    const QStringList logged = messages.take();
    if (text == shown) {
        QCOMPARE(logged, QStringList());
    } else {
        // As a warning: the log handler drops informational messages.
        QCOMPARE(logged.size(), 1);
        const QString line = QStringLiteral("Status text of %1 characters, shortened in the status bar: ").arg(text.size()) + text;
        QVERIFY(logged.first() == line);
        QCOMPARE(g_warnings.size(), 1);
        QVERIFY(g_warnings.first() == line);
    }
}

// A repaint asked for from another thread reaches a live widget and leaves a
// widget deleted in the meantime alone.
void tst_QGkExeFilter::updateWidgetFromAnotherThread()
{
    QWidget* label = child<QWidget>(mainWindow(), "tr_label");
    QTest::qWait(50);
    g_calls.clear();
    std::thread([this, label] { m_filter->UpdateWidget(label); }).join();
    QTRY_VERIFY(calls(QStringLiteral("PaintEvent")).contains(QStringLiteral("PaintEvent tr_label 12")));

    auto* doomed = new QWidget(mainWindow()->centralWidget());
    doomed->setObjectName(QStringLiteral("doomed"));
    doomed->show();
    QTest::qWait(20);
    std::thread([this, doomed] { m_filter->UpdateWidget(doomed); }).join();
    delete doomed;
    m_filter->UpdateWidget(QStringLiteral("tr_label"), nullptr);
    m_filter->UpdateWidget(nullptr);
    QTest::qWait(50);
    QVERIFY(!calls(QStringLiteral("PaintEvent")).contains(QStringLiteral("PaintEvent doomed 12")));
}

// A worker cannot know that the operator closed a window: a repaint asked
// for a widget that is gone is dropped, from a worker thread or the GUI
// thread, with a warning counted as refused calls are, and nothing touches
// the widget's memory.
void tst_QGkExeFilter::updateWidgetGone()
{
    QGkExeFilter lone(nullptr);
    ShellMessages messages;
    const QString warning = QStringLiteral("IMainCallback::UpdateWidget asked to repaint a widget that is gone; dropped");
    QWidget* gone = new PoisonedWidget(mainWindow()->centralWidget());
    delete gone;

    std::thread([&lone, gone] { lone.UpdateWidget(gone); }).join();
    QStringList logged;
    QTRY_VERIFY(!(logged += messages.take()).isEmpty());
    QCOMPARE(logged, QStringList{warning});

    for (int i = 0; i < 6; ++i)
        lone.UpdateWidget(gone);
    QCOMPARE(messages.take(), (QStringList{warning, warning, warning, warning}));
    lone.ReleaseFilter();
    QCOMPARE(messages.take(),
             QStringList{"IMainCallback::UpdateWidget asked to repaint a widget that is gone 2 more times; dropped"});

    // A live widget and none at all are no stale pointers.
    QWidget live(mainWindow()->centralWidget());
    lone.UpdateWidget(&live);
    lone.UpdateWidget(nullptr);
    QCOMPARE(messages.take(), QStringList());
}

void tst_QGkExeFilter::zoomImage_data()
{
    QTest::addColumn<QSize>("imageSize");
    QTest::addColumn<int>("format");
    QTest::addColumn<QVariant>("scale");
    QTest::addColumn<QSize>("shown");

    const int rgb32 = QImage::Format_RGB32;
    QTest::newRow("101 px at 0.5") << QSize(101, 20) << rgb32 << QVariant(0.5) << QSize(50, 10);
    QTest::newRow("no scale") << QSize(101, 20) << rgb32 << QVariant() << QSize(101, 20);
    QTest::newRow("scale not a number") << QSize(40, 20) << rgb32 << QVariant(QStringLiteral("big")) << QSize(40, 20);
    QTest::newRow("scale 2") << QSize(40, 20) << rgb32 << QVariant(2.0) << QSize(80, 40);
    QTest::newRow("scale 0") << QSize(40, 20) << rgb32 << QVariant(0.0) << QSize();
    QTest::newRow("scale negative") << QSize(40, 20) << rgb32 << QVariant(-1.0) << QSize();
    // Scales that do not convert to a usable width count as no scale.
    QTest::newRow("scale NaN") << QSize(40, 20) << rgb32 << QVariant(qQNaN()) << QSize(40, 20);
    QTest::newRow("scale infinite") << QSize(40, 20) << rgb32 << QVariant(qInf()) << QSize(40, 20);
    QTest::newRow("scale 1e30") << QSize(40, 20) << rgb32 << QVariant(1e30) << QSize(40, 20);
    // 34 million pixels wide is more than an image of 64 bits per pixel can
    // be: the scaled image is null.
    QTest::newRow("scaled image cannot be made")
        << QSize(1000, 1) << int(QImage::Format_RGBX64) << QVariant(34000.0) << QSize();
}

// The zoom widget shows its image at its scale and takes the image's size;
// a scale that leaves no width, or an image that cannot be scaled, paints
// nothing and leaves the size alone.
void tst_QGkExeFilter::zoomImage()
{
    QFETCH(QSize, imageSize);
    QFETCH(int, format);
    QFETCH(QVariant, scale);
    QFETCH(QSize, shown);

    QFrame frame;
    QWidget* zoom = &frame;
    zoom->setObjectName(QLatin1String(GK_GLOBAL_WIDGET_ZOOM_IMAGE));
    zoom->resize(200, 100);
    QVERIFY(m_filter->InstallEventFilters(zoom));
    const QSize before = zoom->size();
    QImage image(imageSize, QImage::Format(format));
    image.fill(Qt::red);
    zoom->setProperty(GK_PROP_QIMAGE_FOR_ZOOM, image);
    zoom->setProperty(GK_PROP_FLOAT_SCALE_FOR_ZOOM, scale);

    const QImage painted = zoom->grab().toImage();
    if (shown.isValid()) {
        QCOMPARE(zoom->minimumSize(), shown);
        QCOMPARE(zoom->maximumSize(), zoom->minimumSize());
        QCOMPARE(painted.pixelColor(0, 0), QColor(Qt::red));
    } else {
        QCOMPARE(zoom->size(), before);
        QCOMPARE(zoom->minimumSize(), QSize(0, 0));
        QVERIFY(painted.pixelColor(0, 0) != QColor(Qt::red));
    }
}

// Shown, the zoom widget loads the file it names, unless it holds an image.
void tst_QGkExeFilter::zoomImageLoading()
{
    auto* zoom = child<QWidget>(mainWindow(), GK_GLOBAL_WIDGET_ZOOM_IMAGE);
    const QString file = m_temp->path() + QStringLiteral("/zoom.png");
    QImage green(30, 10, QImage::Format_RGB32);
    green.fill(Qt::green);
    QVERIFY(green.save(file));

    zoom->hide();
    zoom->setProperty(GK_PROP_STRING_FOR_ZOOM, QString(m_temp->path() + QStringLiteral("/missing.png")));
    zoom->show();
    QVERIFY(!zoom->property(GK_PROP_QIMAGE_FOR_ZOOM).isValid());

    zoom->hide();
    zoom->setProperty(GK_PROP_STRING_FOR_ZOOM, file);
    zoom->show();
    QCOMPARE(GetImageProperty(GK_PROP_QIMAGE_FOR_ZOOM, zoom).size(), QSize(30, 10));

    QImage held(5, 5, QImage::Format_RGB32);
    held.fill(Qt::black);
    zoom->setProperty(GK_PROP_QIMAGE_FOR_ZOOM, held);
    zoom->hide();
    zoom->show();
    QCOMPARE(GetImageProperty(GK_PROP_QIMAGE_FOR_ZOOM, zoom).size(), QSize(5, 5));

    zoom->setProperty(GK_PROP_QIMAGE_FOR_ZOOM, QVariant());
    zoom->setProperty(GK_PROP_STRING_FOR_ZOOM, QVariant());
    zoom->setMinimumSize(0, 0);
    zoom->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

// A "cmd" 2 message of the controller reaches the plug-in; the plug-in's
// message reaches the controller.
// A thread that calls faster than the GUI thread follows gets 256 calls
// ahead and then waits; once the GUI thread follows, every call arrives.
void tst_QGkExeFilter::floodingThreadWaits_data()
{
    QTest::addColumn<FloodCall>("call");
    QTest::addColumn<QString>("lastStatus");
    QTest::addColumn<int>("items");

    QTest::newRow("LogString") << FloodCall([](QGkExeFilter* f, int n) { f->LogString(QString::number(n)); })
                               << "2999" << 0;
    QTest::newRow("ThumbnailItemAppend")
        << FloodCall([](QGkExeFilter* f, int n) { f->ThumbnailItemAppend("thumbs_list", QIcon(), QString::number(n)); })
        << "before" << 3000;
    QTest::newRow("ThumbnailItemRemove") << FloodCall([](QGkExeFilter* f, int) { f->ThumbnailItemRemove("thumbs_list"); })
                                         << "before" << 0;
    QTest::newRow("all three in turn") << FloodCall([](QGkExeFilter* f, int n) {
        if (n % 3 == 0)
            f->LogString(QString::number(n));
        else if (n % 3 == 1)
            f->ThumbnailItemAppend("thumbs_list", QIcon(), QString::number(n));
        else
            f->ThumbnailItemRemove("thumbs_list");
    }) << "2997" << 0;
}

void tst_QGkExeFilter::floodingThreadWaits()
{
    QFETCH(FloodCall, call);
    QFETCH(QString, lastStatus);
    QFETCH(int, items);

    auto* bar = child<QStatusBar>(mainWindow(), "statusbar");
    bar->showMessage(QStringLiteral("before"));
    auto* mainList = child<QListWidget>(mainWindow(), "thumbs_list");
    mainList->clear();
    // Nothing of earlier tests still waits for the GUI thread.
    QCoreApplication::processEvents();
    {
        FloodThread flood(m_filter, call, 3000);
        // The GUI thread is busy.
        QVERIFY(waitBusy([&] { return flood.done() >= 256; }, 30000));
        QThread::msleep(100);
        QCOMPARE(flood.done(), 256);
        QTRY_COMPARE_WITH_TIMEOUT(flood.done(), 3000, 20000);
    }
    QTRY_COMPARE(mainList->count(), items);
    QTRY_COMPARE(bar->currentMessage(), lastStatus);
    m_filter->ThumbnailItemRemove("thumbs_list");
}

// Repaint requests for a widget whose repaint still waits merge with it: the
// thread never waits for them, and the GUI thread repaints once.
void tst_QGkExeFilter::repaintRequestsMerge()
{
    QWidget* label = child<QWidget>(mainWindow(), "tr_label");
    QTest::qWait(50);
    QueuedCallCounter counter;
    m_filter->installEventFilter(&counter);
    {
        FloodThread flood(m_filter, [label](QGkExeFilter* f, int) { f->UpdateWidget(label); }, 100000);
        QVERIFY(waitBusy([&] { return flood.done() == 100000; }, 20000));
    }
    g_calls.clear();
    QTRY_VERIFY(calls(QStringLiteral("PaintEvent")).contains(QStringLiteral("PaintEvent tr_label 12")));
    m_filter->removeEventFilter(&counter);
    QCOMPARE(counter.calls, 1);
}

// The host releasing wakes a thread that waits for the GUI thread, and drops
// its calls from then on: a plug-in may join its threads in "Main_Delete".
void tst_QGkExeFilter::releaseWakesWaitingThread()
{
    QGkExeFilter lone(nullptr);
    FloodThread flood(&lone, [](QGkExeFilter* f, int n) { f->LogString(QString::number(n)); }, 10000);
    QVERIFY(waitBusy([&] { return flood.done() >= 256; }, 30000));
    QThread::msleep(50);
    QCOMPARE(flood.done(), 256);
    lone.ReleaseFilter();
    // Nothing else wakes it: the GUI thread handles no event while the test
    // waits, and the thread's wait has no time-out.
    QVERIFY(waitBusy([&] { return flood.done() == 10000; }, 30000));
}

// Refused calls warn five times per callback, then count the rest in a line
// at most once a second; the release logs the count still open.
void tst_QGkExeFilter::refusalsCounted()
{
    QGkExeFilter lone(nullptr);
    ShellMessages messages;
    RepeatedLines lines(QStringLiteral("IMainCallback::GetDllPaths called outside the GUI thread; refused"),
                        QStringLiteral("IMainCallback::GetDllPaths called outside the GUI thread"),
                        QStringLiteral("; refused"));
    QString stray;
    const auto refuse = [&lone](int times) {
        std::thread([&lone, times] {
            for (int i = 0; i < times; ++i)
                lone.GetDllPaths();
        }).join();
    };

    QElapsedTimer burst;
    burst.start();
    refuse(100000);
    const qint64 burstMs = burst.elapsed();
    QVERIFY2(lines.read(messages.take(), &stray), qPrintable(stray));
    QCOMPARE(lines.wholeLines, 5);
    QVERIFY(lines.countLines <= 1 + burstMs / 1000);

    QTest::qWait(1100);
    refuse(1);
    QVERIFY2(lines.read(messages.take(), &stray), qPrintable(stray));
    QCOMPARE(lines.wholeLines, 5);
    QCOMPARE(lines.counted, 100000 - 5 + 1);

    refuse(10);
    QCOMPARE(messages.take(), QStringList());
    lone.ReleaseFilter();
    QCOMPARE(messages.take(),
             QStringList{"IMainCallback::GetDllPaths called outside the GUI thread 10 more times; refused"});
}

// A plug-in that floods from a thread and joins it in "Main_Delete", where it
// also sends a message: the shell quits promptly, and the message reaches the
// controller. A copy of this program runs the shell in a folder of its own.
void tst_QGkExeFilter::floodingPluginQuits()
{
    const QString program = m_temp->path() + QStringLiteral("/tst_qgkexefilter");
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), program));
    const QString name = QStringLiteral("tst_qgkexefilter_flood_%1").arg(QCoreApplication::applicationPid());
    ControllerProcess controller;
    QVERIFY(controller.start({name}));

    QProcess shell;
    shell.setProcessChannelMode(QProcess::MergedChannels);
    shell.start(program, {QStringLiteral("--flood-quit"), name});
    QVERIFY(shell.waitForStarted(5000));
    QVERIFY(controller.waitFor(QStringLiteral("connected")));
    QTest::qWait(500);
    QElapsedTimer quitting;
    quitting.start();
    controller.command(QStringLiteral("quit"));
    QVERIFY(shell.waitForFinished(60000));
    const qint64 quitMs = quitting.elapsed();
    const QString output = QString::fromUtf8(shell.readAll());
    QCOMPARE(shell.exitStatus(), QProcess::NormalExit);

    const QRegularExpressionMatch flood =
        QRegularExpression(QStringLiteral("plugin: flood stopped after (\\d+) calls")).match(output);
    QVERIFY2(flood.hasMatch(), qPrintable(output.right(2000)));
    QVERIFY2(flood.captured(1).toLongLong() >= 100, qPrintable(flood.captured(0)));
    // A worker that waited for good for the GUI thread would keep the quit
    // waiting in Main_Delete's join; the calls that still wait when the quit
    // comes are at most the 256 a thread may leave pending, no seconds of
    // work: promptly is well within 15 s however busy the machine is.
    QVERIFY2(quitMs < 15000, qPrintable(QString::number(quitMs)));
    QVERIFY2(!output.contains(QLatin1String("sent on delete 0")), qPrintable(output.right(2000)));
    QVERIFY(controller.waitFor(QStringLiteral(R"(message {"cmd":7,"from":"Main_Delete"})")));
}

void tst_QGkExeFilter::controllerMessages()
{
    ControllerProcess controller;
    QVERIFY(controller.start({QCoreApplication::applicationName(), "--send", R"({"cmd":2,"job":"scan"})"}));
    CSingletonBase<QGkAppCtrl>::GetInstance()->init();
    QTRY_COMPARE(calls(QStringLiteral("IPCResponse")), QStringList{R"(IPCResponse {"cmd":2,"job":"scan"})"});

    GK_PROTOCOL_MESSAGE message;
    message.body = QJsonObject{{"cmd", 7}, {"from", "plugin"}};
    m_filter->SendIPCMessage(message);
    QVERIFY(controller.waitFor(QStringLiteral(R"(message {"cmd":7,"from":"plugin"})")));
    QVERIFY(message.length > 0);

    // A body whose JSON text is plainly over the link's frame limit is
    // refused before it is encoded, which would hold the GUI thread for
    // seconds; the link stays up for the next message.
    const QString mebibyte(1 << 20, QLatin1Char('x'));
    QJsonArray blob;
    for (int i = 0; i < 101; ++i)
        blob.append(mebibyte);
    GK_PROTOCOL_MESSAGE oversized;
    oversized.length = 9;
    oversized.body = QJsonObject{{"cmd", 7}, {"blob", blob}};
    ShellMessages messages;
    m_filter->SendIPCMessage(oversized);
    QCOMPARE(oversized.length, quint32(0));
    const QStringList logged = messages.take();
    QCOMPARE(logged.size(), 1);
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^IMainCallback::SendIPCMessage: a message body of at least (\\d+) bytes "
                                          "is over the frame limit of 104857600 bytes; not sent$"))
            .match(logged.first());
    QVERIFY2(match.hasMatch(), qPrintable(logged.first()));
    QVERIFY(match.captured(1).toLongLong() > 104857600);
    message.body = QJsonObject{{"cmd", 7}, {"after", "oversized"}};
    m_filter->SendIPCMessage(message);
    QVERIFY(controller.waitFor(QStringLiteral(R"(message {"after":"oversized","cmd":7})")));
}

int main(int argc, char** argv)
{
    // With "--flood-quit NAME" this program runs the shell alone, its link
    // to the controller NAME started and its plug-in flooding, until the
    // controller asks it to quit.
    QString floodName;
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], "--flood-quit") == 0)
            floodName = QString::fromLocal8Bit(argv[i + 1]);
    }

    // The controller link's server is named after the application.
    QCoreApplication::setApplicationName(floodName.isEmpty()
                                             ? QStringLiteral("tst_qgkexefilter_%1").arg(QCoreApplication::applicationPid())
                                             : floodName);

    // The application reads its configuration when it is constructed, from
    // the "ui" folder beside the executable.
    const QString exeDir = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath() + QLatin1Char('/');
    const QString uiDir = exeDir + QStringLiteral("ui/");
    QDir(uiDir).removeRecursively();
    QDir().mkpath(uiDir);
    for (const char* form : {"host_main.ui", "host_other.ui", "host_classes.ui", "users_manager.ui", "logout.ui"}) {
        if (!QFile::copy(QStringLiteral(GK_FORM_FIXTURES_DIR "/") + QLatin1String(form), uiDir + QLatin1String(form)))
            return 2;
    }
    QTemporaryDir data;
    const QString dataFolder = data.path() + QLatin1Char('/');
    if (!QFile::copy(QStringLiteral(GK_RECORD_PLUGIN), dataFolder + QStringLiteral("viVuvod.so")))
        return 2;
    QJsonObject user{{GK_USERS_KEY_DB_PASSWORD, kDbPassword}};
    if (!floodName.isEmpty()) {
        user.insert(QStringLiteral("record_flood"), true);
        user.insert(QStringLiteral("record_send_on_delete"), QJsonObject{{"cmd", 7}, {"from", "Main_Delete"}});
    }
    const QJsonObject config{
        {"widgets", QJsonObject{{"main", "host_main"}, {"other", "host_other"}, {"classes", "host_classes"}}},
        {"dll_paths", QJsonArray{QJsonValue(dataFolder)}},
        {"user", user},
    };
    QFile json(uiDir + QStringLiteral("app.json"));
    if (!json.open(QIODevice::WriteOnly) || json.write(QJsonDocument(config).toJson()) < 0)
        return 2;
    json.close();

    if (floodName.isEmpty())
        g_previousHandler = qInstallMessageHandler(recordMessage);
    int result = 1;
    {
        QGkExeFilter filter(nullptr);
        QGkExeApplication app(&filter, argc, argv);
        app.setAttribute(Qt::AA_Use96Dpi, true);
        // The tests close the main window and open it again.
        app.setQuitOnLastWindowClosed(false);
        {
            QGkUsersManager store(dataFolder);
            store.ApplyUserSettings(user);
            if (!store.Open() || !store.SaveUser(QStringLiteral("boss"), QStringLiteral("secret"), 5))
                return 2;
        }
        if (!floodName.isEmpty()) {
            QGkAppCtrl* link = CSingletonBase<QGkAppCtrl>::GetInstance();
            QObject::connect(link, &QGkAppCtrl::sigAppQuit, &app, &QCoreApplication::quit);
            link->init();
            app.Exec(true);
            QDir(uiDir).removeRecursively();
            return 0;
        }
        tst_QGkExeFilter test(&app, &filter, dataFolder);
        bool ran = false;
        QuitRequests quitRequests;
        g_quitRequests = &quitRequests;
        QTimer::singleShot(0, &app, [&] {
            ran = true;
            app.installEventFilter(&quitRequests);
            const int failed = QTest::qExec(&test, argc, argv);
            app.removeEventFilter(&quitRequests);
            QCoreApplication::exit(failed);
        });
        result = app.Exec(true);
        // Exec returns 0 at once when the plug-in did not start.
        if (!ran)
            result = 3;
    }
    QDir(uiDir).removeRecursively();
    return result;
}

#include "tst_qgkexefilter.moc"

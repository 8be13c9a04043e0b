/*
 * Tests for QGkFilter and for the property helpers such as GetBoolProperty and SwapShiftText.
 * QGkFilter is an event filter that routes an event by its type to a virtual hook, then decides
 * from the hook's answer whether the event stops there. RecordingFilter overrides the hooks to log
 * each call and its arguments and return a chosen result. This lets a test call eventFilter
 * directly or install the filter on a real widget. ProbeWidget counts which of its own handlers Qt
 * reached, showing whether an event was stopped or passed on. makeEvent builds an event of a
 * fitting class for each type.
 */
#include <QtTest>

#include <QCloseEvent>
#include <QHideEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QResizeEvent>
#include <QShowEvent>
#include <QWidget>

#include "gkbehaviours.h"
#include "gkproperties.h"
#include "qgkfilter.h"

namespace {

// Records which event hooks ran and answers each with a chosen result.
class RecordingFilter : public QGkFilter
{
public:
    // Hook names in call order, one entry per call.
    QStringList calls;
    // Returned by each overridden hook, making the filter see the event as handled or not.
    bool result = false;

    bool PaintEvent(QWidget* w, QEvent* e) override { return record("PaintEvent", w, e); }
    bool PolishEvent(QWidget* w, QEvent* e) override { return record("PolishEvent", w, e); }
    bool MainWidgetPolish(QObject* o) override { return record("MainWidgetPolish", o, nullptr); }
    bool MouseDoubleClickEvent(QObject* o, QEvent* e) override { return record("MouseDoubleClickEvent", o, e); }
    bool MousePressEvent(QObject* o, QEvent* e) override { return record("MousePressEvent", o, e); }
    bool MouseReleaseEvent(QObject* o, QEvent* e) override { return record("MouseReleaseEvent", o, e); }
    bool MouseMoveEvent(QObject* o, QEvent* e) override { return record("MouseMoveEvent", o, e); }
    bool NonClientMouseMoveEvent(QObject* o, QEvent* e) override { return record("NonClientMouseMoveEvent", o, e); }
    bool NonClientMousePressEvent(QObject* o, QEvent* e) override { return record("NonClientMousePressEvent", o, e); }
    bool KeyPressEvent(QObject* o, QEvent* e) override { return record("KeyPressEvent", o, e); }
    bool KeyReleaseEvent(QObject* o, QEvent* e) override { return record("KeyReleaseEvent", o, e); }
    bool ResizeEvent(QWidget* w, QEvent* e) override { return record("ResizeEvent", w, e); }
    bool CloseEvent(QWidget* w, QEvent* e) override { return record("CloseEvent", w, e); }
    bool DeferredDeleteEvent(QObject* o, QEvent* e) override { return record("DeferredDeleteEvent", o, e); }
    bool SpareEventHook(QObject* o, QEvent* e) override { return record("SpareEventHook", o, e); }
    bool ShowEvent(QWidget* w, QEvent* e) override { return record("ShowEvent", w, e); }
    bool HideEvent(QWidget* w, QEvent* e) override { return record("HideEvent", w, e); }

    // What the last event hook was given.
    QObject* lastWatched = nullptr;
    QEvent* lastEvent = nullptr;

private:
    // Shared body of the overrides: log the name, keep the arguments, answer with result.
    // MainWidgetPolish passes a null event.
    bool record(const char* hook, QObject* watched, QEvent* event)
    {
        calls << QString::fromLatin1(hook);
        lastWatched = watched;
        lastEvent = event;
        return result;
    }
};

// Notes which of its own handlers Qt reached, to tell a consumed event from
// one that went on to the widget.
class ProbeWidget : public QWidget
{
public:
    // Set only when the widget's own closeEvent ran.
    bool closeEventRan = false;
    int showEvents = 0;
    int hideEvents = 0;
    int mousePresses = 0;
    int paints = 0;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        closeEventRan = true;
        QWidget::closeEvent(event);
    }
    void showEvent(QShowEvent*) override { ++showEvents; }
    void hideEvent(QHideEvent*) override { ++hideEvents; }
    void mousePressEvent(QMouseEvent*) override { ++mousePresses; }
    void paintEvent(QPaintEvent*) override { ++paints; }
};

// Mouse, key, paint, resize, close, show and hide types get their own event classes, so a hook
// that reads the event sees a matching class. Any other type is a plain QEvent. The caller owns
// the result.
QEvent* makeEvent(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
        return new QMouseEvent(type, QPointF(1, 1), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return new QKeyEvent(type, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    case QEvent::Paint:
        return new QPaintEvent(QRect(0, 0, 1, 1));
    case QEvent::Resize:
        return new QResizeEvent(QSize(2, 2), QSize(1, 1));
    case QEvent::Close:
        return new QCloseEvent;
    case QEvent::Show:
        return new QShowEvent;
    case QEvent::Hide:
        return new QHideEvent;
    default:
        return new QEvent(type);
    }
}

} // namespace

class tst_QGkFilter : public QObject
{
    Q_OBJECT

private slots:
    void dispatch_data();
    void dispatch();
    void closeRefusedOrLetThrough_data();
    void closeRefusedOrLetThrough();
    void closeOfNonWidgetPassesThrough();
    void showAndHideAlwaysReachTheWidget();
    void handledMousePressStopsTheEvent();
    void polishWithoutApplicationIsNoMainWindow();
    void updateRequestRepaints();

    void boolProperty_data();
    void boolProperty();
    void intProperty_data();
    void intProperty();
    void stringAndListProperties();
    void swapShiftText();
    void swapShiftTextWithoutSecondCaption_data();
    void swapShiftTextWithoutSecondCaption();
};

// Built as a table: each routed type is crossed with a widget or plain-object target and a handled
// or unhandled hook. That gives 12 × 2 × 2 = 48 rows, and close, show, hide and unrouted types are
// then added by hand.
void tst_QGkFilter::dispatch_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("widget");
    QTest::addColumn<bool>("hookResult");
    QTest::addColumn<QString>("expectedHook");
    QTest::addColumn<bool>("expectedResult");

    // One routed type: its row name, the hook it must reach, and whether only a QWidget target
    // gets there.
    struct Row {
        const char* name;
        QEvent::Type type;
        const char* hook;
        bool widgetOnly;
    };
    // Types whose hook result is the filter's result.
    const Row rows[] = {
        { "paint", QEvent::Paint, "PaintEvent", true },
        { "polish", QEvent::PolishRequest, "PolishEvent", true },
        { "double-click", QEvent::MouseButtonDblClick, "MouseDoubleClickEvent", false },
        { "press", QEvent::MouseButtonPress, "MousePressEvent", false },
        { "release", QEvent::MouseButtonRelease, "MouseReleaseEvent", false },
        { "move", QEvent::MouseMove, "MouseMoveEvent", false },
        { "non-client move", QEvent::NonClientAreaMouseMove, "NonClientMouseMoveEvent", false },
        { "non-client press", QEvent::NonClientAreaMouseButtonPress, "NonClientMousePressEvent", false },
        { "key press", QEvent::KeyPress, "KeyPressEvent", false },
        { "key release", QEvent::KeyRelease, "KeyReleaseEvent", false },
        { "resize", QEvent::Resize, "ResizeEvent", true },
        { "deferred delete", QEvent::DeferredDelete, "DeferredDeleteEvent", false },
    };
    for (const Row& row : rows) {
        for (const bool widget : { true, false }) {
            for (const bool hookResult : { true, false }) {
                const QByteArray name = QByteArray(row.name) + (widget ? " widget" : " object")
                        + (hookResult ? " handled" : " unhandled");
                // A widget-only type sent to a plain QObject calls no hook and passes; otherwise
                // the hook's answer becomes the filter's. For example, "resize object handled"
                // expects no hook and false, while "press object handled" expects MousePressEvent
                // and true.
                const bool reaches = widget || !row.widgetOnly;
                QTest::newRow(name.constData())
                        << int(row.type) << widget << hookResult
                        << (reaches ? QString::fromLatin1(row.hook) : QString())
                        << (reaches && hookResult);
            }
        }
    }

    // A close is consumed for every widget, whatever the hook said.
    QTest::newRow("close widget handled") << int(QEvent::Close) << true << true << "CloseEvent" << true;
    QTest::newRow("close widget unhandled") << int(QEvent::Close) << true << false << "CloseEvent" << true;
    // A close sent to a plain QObject reports nothing and passes, even with the hook set to handle
    // it.
    QTest::newRow("close object") << int(QEvent::Close) << false << true << QString() << false;

    // Show and hide are reported but never stopped.
    QTest::newRow("show widget handled") << int(QEvent::Show) << true << true << "ShowEvent" << false;
    QTest::newRow("hide widget handled") << int(QEvent::Hide) << true << true << "HideEvent" << false;
    QTest::newRow("show object") << int(QEvent::Show) << false << true << QString() << false;
    QTest::newRow("hide object") << int(QEvent::Hide) << false << true << QString() << false;

    // Outside the table: nothing is reported, everything passes.
    QTest::newRow("wheel") << int(QEvent::Wheel) << true << true << QString() << false;
    QTest::newRow("focus in") << int(QEvent::FocusIn) << true << true << QString() << false;
    QTest::newRow("enter") << int(QEvent::Enter) << true << true << QString() << false;
    QTest::newRow("timer object") << int(QEvent::Timer) << false << true << QString() << false;
    QTest::newRow("user type") << int(QEvent::User) << true << true << QString() << false;
}

void tst_QGkFilter::dispatch()
{
    QFETCH(int, type);
    QFETCH(bool, widget);
    QFETCH(bool, hookResult);
    QFETCH(QString, expectedHook);
    QFETCH(bool, expectedResult);

    RecordingFilter filter;
    filter.result = hookResult;
    QWidget w;
    QObject o;
    // The cast gives both operands of ?: the same type.
    QObject* target = widget ? static_cast<QObject*>(&w) : &o;

    // QScopedPointer takes ownership of the event that makeEvent allocated.
    QScopedPointer<QEvent> event(makeEvent(QEvent::Type(type)));
    QCOMPARE(filter.eventFilter(target, event.data()), expectedResult);
    // At most one hook runs per event, so the log must hold exactly the expected hook, or nothing.
    QCOMPARE(filter.calls, expectedHook.isEmpty() ? QStringList() : QStringList(expectedHook));
    if (!expectedHook.isEmpty()) {
        // The hook gets the watched object and the event itself.
        QCOMPARE(filter.lastWatched, target);
        QCOMPARE(filter.lastEvent, event.data());
    }
}

void tst_QGkFilter::closeRefusedOrLetThrough_data()
{
    QTest::addColumn<bool>("refuse");
    QTest::newRow("hook refuses") << true;
    QTest::newRow("hook lets it close") << false;
}

void tst_QGkFilter::closeRefusedOrLetThrough()
{
    QFETCH(bool, refuse);

    RecordingFilter filter;
    filter.result = refuse;
    ProbeWidget w;
    // Installed on a real, shown widget, so close() goes through Qt's own close path.
    w.installEventFilter(&filter);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    // ProbeWidget's closeEvent runs in neither case. Whether close() succeeds therefore rests only
    // on what the filter left on the event; refusing keeps the window visible.
    QCOMPARE(w.close(), !refuse);
    QCOMPARE(w.isVisible(), refuse);
    QVERIFY(!w.closeEventRan);
    // Exactly one hook call per close.
    QCOMPARE(filter.calls.count(QStringLiteral("CloseEvent")), 1);
}

void tst_QGkFilter::closeOfNonWidgetPassesThrough()
{
    RecordingFilter filter;
    filter.result = true;
    QObject o;
    o.installEventFilter(&filter);

    QCloseEvent event;
    // sendEvent passes through the installed filter. A QCloseEvent starts accepted, and it must
    // come back still accepted with no hook called.
    QCoreApplication::sendEvent(&o, &event);
    QVERIFY(event.isAccepted());
    QVERIFY(filter.calls.isEmpty());
}

void tst_QGkFilter::showAndHideAlwaysReachTheWidget()
{
    RecordingFilter filter;
    filter.result = true;
    ProbeWidget w;
    w.installEventFilter(&filter);

    // Even with every hook answering true, show and hide reach the widget's handlers once each,
    // and both hooks are still reported.
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.showEvents, 1);
    w.hide();
    QCOMPARE(w.hideEvents, 1);
    QVERIFY(filter.calls.contains(QStringLiteral("ShowEvent")));
    QVERIFY(filter.calls.contains(QStringLiteral("HideEvent")));
}

void tst_QGkFilter::handledMousePressStopsTheEvent()
{
    RecordingFilter filter;
    ProbeWidget w;
    w.resize(50, 50);
    w.installEventFilter(&filter);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    // result is still false here, so this press reaches the widget.
    QTest::mousePress(&w, Qt::LeftButton);
    QCOMPARE(w.mousePresses, 1);

    // Now handled: the second press is stopped before the widget, though the hook still sees it,
    // giving two logged calls.
    filter.result = true;
    QTest::mousePress(&w, Qt::LeftButton);
    QCOMPARE(w.mousePresses, 1);
    QCOMPARE(filter.calls.count(QStringLiteral("MousePressEvent")), 2);
}

void tst_QGkFilter::polishWithoutApplicationIsNoMainWindow()
{
    RecordingFilter filter;
    QWidget w;
    QEvent polish(QEvent::PolishRequest);
    // Only the PolishEvent hook is expected; MainWidgetPolish is not called for this widget.
    filter.eventFilter(&w, &polish);
    QCOMPARE(filter.calls, QStringList { QStringLiteral("PolishEvent") });
}

void tst_QGkFilter::updateRequestRepaints()
{
    // A plain QGkFilter, never installed; only its signal is exercised.
    QGkFilter filter;
    ProbeWidget w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Waits for the first paint, so the count taken next is a stable baseline.
    QTRY_VERIFY(w.paints > 0);

    // A null widget must be ignored without harm.
    emit filter.sgUpdateWidget(nullptr);
    const int before = w.paints;
    emit filter.sgUpdateWidget(&w);
    // The repaint may arrive later through the event loop, so QTRY_VERIFY polls for it.
    QTRY_VERIFY(w.paints > before);
}

void tst_QGkFilter::boolProperty_data()
{
    // A string counts as false only when it is empty, "0" or "False". Any other string, and a
    // nonzero int, is true, and an absent property is false.
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("expected");
    QTest::newRow("absent") << QVariant() << false;
    QTest::newRow("true") << QVariant(true) << true;
    QTest::newRow("false") << QVariant(false) << false;
    QTest::newRow("string False") << QVariant(QStringLiteral("False")) << false;
    QTest::newRow("string 0") << QVariant(QStringLiteral("0")) << false;
    QTest::newRow("empty string") << QVariant(QString()) << false;
    QTest::newRow("string yes") << QVariant(QStringLiteral("yes")) << true;
    QTest::newRow("int 2") << QVariant(2) << true;
}

void tst_QGkFilter::boolProperty()
{
    QFETCH(QVariant, value);
    QFETCH(bool, expected);
    QObject o;
    o.setProperty("p", value);
    QCOMPARE(GetBoolProperty("p", &o), expected);
}

void tst_QGkFilter::intProperty_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("expected");
    // Absent and non-numeric text give 0; numeric text and a whole double convert to their value.
    QTest::newRow("absent") << QVariant() << 0;
    QTest::newRow("int") << QVariant(5) << 5;
    QTest::newRow("string 12") << QVariant(QStringLiteral("12")) << 12;
    QTest::newRow("not a number") << QVariant(QStringLiteral("five")) << 0;
    QTest::newRow("double") << QVariant(3.0) << 3;
}

void tst_QGkFilter::intProperty()
{
    QFETCH(QVariant, value);
    QFETCH(int, expected);
    QObject o;
    o.setProperty("p", value);
    QCOMPARE(GetIntProperty("p", &o), expected);
}

void tst_QGkFilter::stringAndListProperties()
{
    QObject o;
    // An absent property gives a null, not merely empty, string and an empty list.
    QVERIFY(GetStringProperty("p", &o).isNull());
    QVERIFY(GetStringListProperty("p", &o).isEmpty());

    o.setProperty("p", 7);
    QCOMPARE(GetStringProperty("p", &o), QStringLiteral("7"));

    const QStringList values { QStringLiteral("a"), QStringLiteral("b") };
    o.setProperty("p", values);
    QCOMPARE(GetStringListProperty("p", &o), values);
    // A single string becomes a one-element list.
    o.setProperty("p", QStringLiteral("one"));
    QCOMPARE(GetStringListProperty("p", &o), QStringList { QStringLiteral("one") });
}

void tst_QGkFilter::swapShiftText()
{
    QObject o;
    // SwapShiftText exchanges text with the GK_PROP_STRING_SHILFT property and returns true, so
    // two calls restore both: text B with property A becomes A/B, then B/A again.
    o.setProperty(GK_PROP_STRING_SHILFT, QStringLiteral("A"));
    QString text = QStringLiteral("B");

    QVERIFY(SwapShiftText(text, &o));
    QCOMPARE(text, QStringLiteral("A"));
    QCOMPARE(o.property(GK_PROP_STRING_SHILFT).toString(), QStringLiteral("B"));

    QVERIFY(SwapShiftText(text, &o));
    QCOMPARE(text, QStringLiteral("B"));
    QCOMPARE(o.property(GK_PROP_STRING_SHILFT).toString(), QStringLiteral("A"));

    // Equal captions still swap.
    text = QStringLiteral("A");
    QVERIFY(SwapShiftText(text, &o));
    QCOMPARE(text, QStringLiteral("A"));
}

void tst_QGkFilter::swapShiftTextWithoutSecondCaption_data()
{
    QTest::addColumn<QVariant>("value");
    // With the property absent or empty there is nothing to swap: the call returns false and
    // leaves text unchanged.
    QTest::newRow("absent") << QVariant();
    QTest::newRow("empty") << QVariant(QString(""));
}

void tst_QGkFilter::swapShiftTextWithoutSecondCaption()
{
    QFETCH(QVariant, value);
    QObject o;
    o.setProperty(GK_PROP_STRING_SHILFT, value);
    QString text = QStringLiteral("B");
    QVERIFY(!SwapShiftText(text, &o));
    QCOMPARE(text, QStringLiteral("B"));
}

QTEST_MAIN(tst_QGkFilter)
#include "tst_qgkfilter.moc"

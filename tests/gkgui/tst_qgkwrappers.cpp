/*
 * Checks the Qt wrapper classes: each must report its own class name with its Qt class as direct
 * superclass, and forward its signals to the matching hook of the global filter with Qt's own
 * arguments and order. RecordingFilter logs every hook call as one line, so a test compares the
 * whole sequence at once. Data rows pair a Factory, which builds widgets in a shown host, with an
 * Action that drives them through API calls or simulated input. signalsReachHooks installs the
 * recorder only after building. silentWithoutFilter reuses the same rows with the pointer cleared
 * before driving.
 */
#include "qgkaction.h"
#include "qgkcheckbox.h"
#include "qgkcombobox.h"
#include "qgkcustomplot.h"
#include "qgkdoublespinbox.h"
#include "qgkfilter.h"
#include "qgklineedit.h"
#include "qgklistwidget.h"
#include "qgkpushbutton.h"
#include "qgkradiobutton.h"
#include "qgkslider.h"
#include "qgkspinbox.h"
#include "qgktablewidget.h"
#include "qgktabwidget.h"
#include "qgktoolbutton.h"
#include "qvivuvowindow.h"

#include <QIntValidator>
#include <QLocale>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

#include <functional>
#include <memory>
#include <type_traits>

namespace {

// Writes down every signal hook call as "hook sender args", in call order,
// so a test compares the whole conversation with one QCOMPARE.
class RecordingFilter : public QGkFilter
{
public:
    // One line per hook call in call order: hook name, sender's object name, then the arguments.
    QStringList log;

    // Each override hands its hook name and its arguments as text to record. The two ValueChanged
    // overloads carry their argument type in the logged name, so the log tells them apart.
    bool ActionTriggered(QObject* action, bool checked) override
    { return record("ActionTriggered", action, {flag(checked)}); }
    bool ButtonClicked(QObject* button, bool checked) override
    { return record("ButtonClicked", button, {flag(checked)}); }
    bool ButtonToggled(QObject* button, bool checked) override
    { return record("ButtonToggled", button, {flag(checked)}); }
    bool ComboBoxIndexChanged(QObject* comboBox, int index) override
    { return record("ComboBoxIndexChanged", comboBox, {QString::number(index)}); }
    bool SpareIntIntHook(QObject* sender, int first, int second) override
    { return record("SpareIntIntHook", sender, {QString::number(first), QString::number(second)}); }
    bool SpareIntHook(QObject* sender, int value) override
    { return record("SpareIntHook", sender, {QString::number(value)}); }
    bool ValueChanged(QObject* sender, const QString& text) override
    { return record("ValueChanged(QString)", sender, {quoted(text)}); }
    bool ValueChanged(QObject* sender, double value) override
    { return record("ValueChanged(double)", sender, {QString::number(value)}); }
    bool ValueChanged(QObject* sender, int value) override
    { return record("ValueChanged(int)", sender, {QString::number(value)}); }
    bool CheckStateChanged(QObject* checkBox, int state) override
    { return record("CheckStateChanged", checkBox, {QString::number(state)}); }
    bool CurrentIndexChanged(QObject* sender, int index) override
    { return record("CurrentIndexChanged", sender, {QString::number(index)}); }
    bool CursorPositionChanged(QObject* lineEdit, int oldPos, int newPos) override
    { return record("CursorPositionChanged", lineEdit, {QString::number(oldPos), QString::number(newPos)}); }
    bool EditingFinished(QObject* lineEdit) override
    { return record("EditingFinished", lineEdit, {}); }
    bool SelectionChanged(QObject* lineEdit) override
    { return record("SelectionChanged", lineEdit, {}); }
    bool TextChanged(QObject* lineEdit, const QString& text) override
    { return record("TextChanged", lineEdit, {quoted(text)}); }
    bool TextEdited(QObject* lineEdit, const QString& text) override
    { return record("TextEdited", lineEdit, {quoted(text)}); }
    bool SpareIntHook2(QObject* sender, int value) override
    { return record("SpareIntHook2", sender, {QString::number(value)}); }
    bool SliderMoved(QObject* slider, int value) override
    { return record("SliderMoved", slider, {QString::number(value)}); }
    bool ItemSelectionChanged(QObject* tableWidget) override
    { return record("ItemSelectionChanged", tableWidget, {}); }

private:
    // Booleans are written as true/false, matching the expected strings of the data rows.
    static QString flag(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }
    // The quotes keep empty text and trailing spaces visible, as in '1 px'.
    static QString quoted(const QString& s) { return QLatin1Char('\'') + s + QLatin1Char('\''); }

    // Returns true so that a wrapper that let the result change its own
    // behaviour would show up as a difference from plain Qt.
    bool record(const char* hook, QObject* sender, const QStringList& args)
    {
        // The sender is identified by object name, so every factory names the objects it builds.
        QStringList parts{QLatin1String(hook), sender->objectName()};
        parts += args;
        log << parts.join(QLatin1Char(' '));
        return true;
    }
};

// Builds the widgets of one case inside the host and returns the object the
// case acts on (the host itself when the case needs several widgets).
using Factory = std::function<QObject*(QWidget* host)>;
using Action = std::function<void(QObject* target)>;

// Creates W with the host as parent and names it. W is added to the host's layout only when it is
// a widget, so QGkAction goes through the same helper. setUp runs after that and before build
// shows the host.
template <typename W>
Factory make(const char* name, std::function<void(W*)> setUp = {})
{
    // name is captured as a pointer, so it must outlive the factory; string literals do.
    return [name, setUp](QWidget* host) -> QObject* {
        auto* w = new W(host);
        w->setObjectName(QLatin1String(name));
        if constexpr (std::is_base_of_v<QWidget, W>)
            host->layout()->addWidget(w);
        if (setUp)
            setUp(w);
        return w;
    };
}

// Casts the target to W before running f. A failed cast fails the current test through QVERIFY,
// instead of calling f on null.
template <typename W>
Action act(std::function<void(W*)> f)
{
    return [f](QObject* target) {
        auto* w = qobject_cast<W*>(target);
        QVERIFY(w);
        f(w);
    };
}

// Both buttons share the host as parent, so as auto-exclusive radio buttons they form one group.
// The host is returned because the rows act on either button.
Factory twoRadios(bool firstChecked)
{
    return [firstChecked](QWidget* host) -> QObject* {
        auto* first = new QGkRadioButton(host);
        first->setObjectName(QStringLiteral("rb1"));
        auto* second = new QGkRadioButton(host);
        second->setObjectName(QStringLiteral("rb2"));
        host->layout()->addWidget(first);
        host->layout()->addWidget(second);
        first->setChecked(firstChecked);
        return host;
    };
}

// Looks a radio button up by name among the host's descendants; nullptr if none.
QGkRadioButton* radio(QObject* host, const char* name)
{
    return host->findChild<QGkRadioButton*>(QLatin1String(name));
}

// Radio buttons and check boxes take clicks on their indicator and label
// only, not anywhere in a stretched widget.
void clickIndicator(QAbstractButton* button)
{
    // The option is filled the way the button would fill it. The text matters because the click
    // rect covers the label as well as the indicator.
    QStyleOptionButton opt;
    opt.initFrom(button);
    opt.text = button->text();
    // Any button that is not a radio button is treated as a check box.
    const auto element = qobject_cast<QRadioButton*>(button) ? QStyle::SE_RadioButtonClickRect
                                                             : QStyle::SE_CheckBoxClickRect;
    const QRect area = button->style()->subElementRect(element, &opt, button);
    QTest::mouseClick(button, Qt::LeftButton, {}, area.center());
}

// Builds the event with both the changing button and the held buttons. A move can then report the
// left button still down, and the event is delivered at once.
void sendMouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, pos, w->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

// Fills the slider option from the slider's current state, so the style returns the handle rect at
// its present position and range.
QRect sliderHandle(QSlider* slider)
{
    QStyleOptionSlider opt;
    opt.initFrom(slider);
    opt.subControls = QStyle::SC_None;
    opt.activeSubControls = QStyle::SC_None;
    opt.orientation = slider->orientation();
    opt.maximum = slider->maximum();
    opt.minimum = slider->minimum();
    opt.tickPosition = slider->tickPosition();
    opt.tickInterval = slider->tickInterval();
    opt.upsideDown = slider->invertedAppearance();
    opt.direction = slider->layoutDirection();
    opt.sliderPosition = slider->sliderPosition();
    opt.sliderValue = slider->value();
    opt.singleStep = slider->singleStep();
    opt.pageStep = slider->pageStep();
    return slider->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, slider);
}

} // namespace

// Lets std::function values serve as columns in QTest data tables.
Q_DECLARE_METATYPE(Factory)
Q_DECLARE_METATYPE(Action)

class tst_QGkWrappers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void classNames_data();
    void classNames();
    void signalsReachHooks_data();
    void signalsReachHooks();
    void silentWithoutFilter_data();
    void silentWithoutFilter();
    void sliderDragReportsMovesAndValues();

private:
    // Shows the host with the case's widgets and gives the target the focus.
    QObject* build(const Factory& create);

    // Created fresh in init; installed as g_pFilter only for the stretch a test wants heard.
    std::unique_ptr<RecordingFilter> m_recorder;
    // Top-level window that owns each row's widgets through its vertical layout; destroyed in
    // cleanup.
    std::unique_ptr<QWidget> m_host;
};

void tst_QGkWrappers::initTestCase()
{
    // Spin box texts below are written with the C locale's decimal point.
    QLocale::setDefault(QLocale::c());
}

void tst_QGkWrappers::init()
{
    // No filter may be left over from a previous test; cleanup clears it.
    QVERIFY(!g_pFilter);
    m_recorder = std::make_unique<RecordingFilter>();
    // The widgets are built unheard: each test sets the filter when it
    // drives them.
    QCOMPARE(g_pFilter, m_recorder.get());
    g_pFilter = nullptr;
    m_host = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(m_host.get());
    // No size constraints on the window: the offscreen platform warns about
    // every one it cannot pass on.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    m_host->resize(320, 640);
}

void tst_QGkWrappers::cleanup()
{
    // The filter goes first: tearing the widgets down emits signals too.
    g_pFilter = nullptr;
    // The host goes before the recorder, and the pointer is already null while its widgets are
    // torn down.
    m_host.reset();
    m_recorder.reset();
}

// Returns nullptr if the window never becomes active or the target cannot take focus. Key-driven
// rows need both, and callers QVERIFY the result.
QObject* tst_QGkWrappers::build(const Factory& create)
{
    QObject* target = create(m_host.get());
    m_host->show();
    m_host->activateWindow();
    if (!QTest::qWaitForWindowActive(m_host.get()))
        return nullptr;
    // The host itself and non-widgets such as QGkAction are not given focus.
    if (auto* w = qobject_cast<QWidget*>(target); w && w != m_host.get()) {
        w->setFocus();
        if (!w->hasFocus())
            return nullptr;
    }
    return target;
}

void tst_QGkWrappers::classNames_data()
{
    QTest::addColumn<Factory>("create");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("qtBase");

    // Every row builds one object named "w" in the host.
    QTest::newRow("action") << make<QGkAction>("w") << "QGkAction" << "QAction";
    QTest::newRow("combo box") << make<QGkComboBox>("w") << "QGkComboBox" << "QComboBox";
    QTest::newRow("push button") << make<QGkPushButton>("w") << "QGkPushButton" << "QPushButton";
    QTest::newRow("spin box") << make<QGkSpinBox>("w") << "QGkSpinBox" << "QSpinBox";
    QTest::newRow("radio button") << make<QGkRadioButton>("w") << "QGkRadioButton" << "QRadioButton";
    QTest::newRow("check box") << make<QGkCheckBox>("w") << "QGkCheckBox" << "QCheckBox";
    QTest::newRow("tab widget") << make<QGkTabWidget>("w") << "QGkTabWidget" << "QTabWidget";
    QTest::newRow("list widget") << make<QGkListWidget>("w") << "QGkListWidget" << "QListWidget";
    QTest::newRow("line edit") << make<QGkLineEdit>("w") << "QGkLineEdit" << "QLineEdit";
    QTest::newRow("slider") << make<QGkSlider>("w") << "QGkSlider" << "QSlider";
    QTest::newRow("double spin box") << make<QGkDoubleSpinBox>("w") << "QGkDoubleSpinBox" << "QDoubleSpinBox";
    QTest::newRow("tool button") << make<QGkToolButton>("w") << "QGkToolButton" << "QToolButton";
    QTest::newRow("table widget") << make<QGkTableWidget>("w") << "QGkTableWidget" << "QTableWidget";
    QTest::newRow("main window") << make<QViVuvoWindow>("w") << "QViVuvoWindow" << "QMainWindow";
    QTest::newRow("plot") << make<QGkCustomPlot>("w") << "QGkCustomPlot" << "QCustomPlot";
}

// The shell tells the loaded objects apart by their meta-object class name,
// and each wrapper must still be its Qt class to everything else.
void tst_QGkWrappers::classNames()
{
    QFETCH(Factory, create);
    QFETCH(QString, className);
    QFETCH(QString, qtBase);

    QObject* object = create(m_host.get());
    QCOMPARE(QString::fromLatin1(object->metaObject()->className()), className);
    // The superclass must be the Qt class itself, so the wrapper derives from it directly.
    QCOMPARE(QString::fromLatin1(object->metaObject()->superClass()->className()), qtBase);
    // make passes the host to the constructor, so the host owns the object.
    QCOMPARE(object->parent(), static_cast<QObject*>(m_host.get()));
}

void tst_QGkWrappers::signalsReachHooks_data()
{
    QTest::addColumn<Factory>("create");
    QTest::addColumn<Action>("drive");
    QTest::addColumn<QStringList>("expected");

    // Actions: a plain tool button carries the action, as a toolbar would.
    auto actionOnButton = [](bool checkable) {
        return Factory([checkable](QWidget* host) -> QObject* {
            auto* action = new QGkAction(host);
            action->setObjectName(QStringLiteral("act"));
            action->setCheckable(checkable);
            auto* button = new QToolButton(host);
            button->setDefaultAction(action);
            host->layout()->addWidget(button);
            return button;
        });
    };
    // A non-checkable action reports checked as false.
    QTest::newRow("action: trigger()")
        << make<QGkAction>("act") << act<QGkAction>([](QGkAction* a) { a->trigger(); })
        << QStringList{"ActionTriggered act false"};
    QTest::newRow("action: checkable, toolbar click")
        << actionOnButton(true)
        << act<QToolButton>([](QToolButton* b) { QTest::mouseClick(b, Qt::LeftButton); })
        << QStringList{"ActionTriggered act true"};
    // setChecked changes the state without emitting triggered, so nothing is logged.
    QTest::newRow("action: setChecked() does not trigger")
        << make<QGkAction>("act", {[](QGkAction* a) { a->setCheckable(true); }})
        << act<QGkAction>([](QGkAction* a) { a->setChecked(true); })
        << QStringList{};

    // After addItems the combo box's current index is 0. That change happens before the recorder
    // is installed and is not logged.
    auto threeItems = [](QGkComboBox* c) { c->addItems({"a", "b", "c"}); };
    QTest::newRow("combo box: setCurrentIndex()")
        << make<QGkComboBox>("cb", {threeItems})
        << act<QGkComboBox>([](QGkComboBox* c) { c->setCurrentIndex(2); })
        << QStringList{"ComboBoxIndexChanged cb 2"};
    // Down moves from index 0 to 1.
    QTest::newRow("combo box: key Down")
        << make<QGkComboBox>("cb", {threeItems})
        << act<QGkComboBox>([](QGkComboBox* c) { QTest::keyClick(c, Qt::Key_Down); })
        << QStringList{"ComboBoxIndexChanged cb 1"};
    // Clearing leaves no current item, and the hook gets Qt's index of -1 unchanged.
    QTest::newRow("combo box: clear()")
        << make<QGkComboBox>("cb", {threeItems})
        << act<QGkComboBox>([](QGkComboBox* c) { c->clear(); })
        << QStringList{"ComboBoxIndexChanged cb -1"};

    // A non-checkable button reports checked as false.
    QTest::newRow("push button: mouse click")
        << make<QGkPushButton>("pb")
        << act<QGkPushButton>([](QGkPushButton* b) { QTest::mouseClick(b, Qt::LeftButton); })
        << QStringList{"ButtonClicked pb false"};
    // Space on the focused checkable button clicks it; the state is already true when the click is
    // reported.
    QTest::newRow("push button: checkable, key Space")
        << make<QGkPushButton>("pb", {[](QGkPushButton* b) { b->setCheckable(true); }})
        << act<QGkPushButton>([](QGkPushButton* b) { QTest::keyClick(b, Qt::Key_Space); })
        << QStringList{"ButtonClicked pb true"};
    // setChecked emits toggled, but for push buttons only clicks are reported, so nothing is
    // logged.
    QTest::newRow("push button: setChecked() is no click")
        << make<QGkPushButton>("pb", {[](QGkPushButton* b) { b->setCheckable(true); }})
        << act<QGkPushButton>([](QGkPushButton* b) { b->setChecked(true); })
        << QStringList{};
    QTest::newRow("tool button: mouse click")
        << make<QGkToolButton>("tb")
        << act<QGkToolButton>([](QGkToolButton* b) { QTest::mouseClick(b, Qt::LeftButton); })
        << QStringList{"ButtonClicked tb false"};
    // click() is reported like a mouse click, with the new checked state.
    QTest::newRow("tool button: checkable click()")
        << make<QGkToolButton>("tb", {[](QGkToolButton* b) { b->setCheckable(true); }})
        << act<QGkToolButton>([](QGkToolButton* b) { b->click(); })
        << QStringList{"ButtonClicked tb true"};

    // The button being unchecked by its group reports its toggle only; the
    // clicked one reports its toggle and then the click.
    QTest::newRow("radio: click the unchecked one of a group")
        << twoRadios(true)
        << Action([](QObject* host) { clickIndicator(radio(host, "rb2")); })
        << QStringList{"ButtonToggled rb1 false", "ButtonToggled rb2 true", "ButtonClicked rb2 true"};
    // The checked button of an exclusive group stays checked when clicked again, so there is no
    // toggle, only the click.
    QTest::newRow("radio: click the checked one")
        << twoRadios(true)
        << Action([](QObject* host) { clickIndicator(radio(host, "rb1")); })
        << QStringList{"ButtonClicked rb1 true"};
    // No button was checked, so nothing is toggled off.
    QTest::newRow("radio: first click in an unchecked group")
        << twoRadios(false)
        << Action([](QObject* host) { clickIndicator(radio(host, "rb1")); })
        << QStringList{"ButtonToggled rb1 true", "ButtonClicked rb1 true"};
    // Toggles are reported for both buttons, but there is no click.
    QTest::newRow("radio: setChecked() is no click")
        << twoRadios(true)
        << Action([](QObject* host) { radio(host, "rb2")->setChecked(true); })
        << QStringList{"ButtonToggled rb1 false", "ButtonToggled rb2 true"};

    // The check box reports state changes as Qt::CheckState numbers: 2 is Checked.
    QTest::newRow("check box: mouse click")
        << make<QGkCheckBox>("ck")
        << act<QGkCheckBox>([](QGkCheckBox* c) { clickIndicator(c); })
        << QStringList{"CheckStateChanged ck 2"};
    // 0 is Unchecked; the checked state set during setup was not logged.
    QTest::newRow("check box: setChecked(false)")
        << make<QGkCheckBox>("ck", {[](QGkCheckBox* c) { c->setChecked(true); }})
        << act<QGkCheckBox>([](QGkCheckBox* c) { c->setChecked(false); })
        << QStringList{"CheckStateChanged ck 0"};
    // 1 is PartiallyChecked, which setCheckState reaches only on a tristate box.
    QTest::newRow("check box: tristate partial")
        << make<QGkCheckBox>("ck", {[](QGkCheckBox* c) { c->setTristate(true); }})
        << act<QGkCheckBox>([](QGkCheckBox* c) { c->setCheckState(Qt::PartiallyChecked); })
        << QStringList{"CheckStateChanged ck 1"};

    // addTab hands each new page to the tab widget, which owns it from then on.
    auto threePages = [](QGkTabWidget* t) {
        for (const char* title : {"p0", "p1", "p2"})
            t->addTab(new QWidget, QLatin1String(title));
    };
    QTest::newRow("tab widget: setCurrentIndex()")
        << make<QGkTabWidget>("tw", {threePages})
        << act<QGkTabWidget>([](QGkTabWidget* t) { t->setCurrentIndex(2); })
        << QStringList{"CurrentIndexChanged tw 2"};
    // Clicks the centre of tab 1 on the tab bar.
    QTest::newRow("tab widget: click a tab")
        << make<QGkTabWidget>("tw", {threePages})
        << act<QGkTabWidget>([](QGkTabWidget* t) {
               QTest::mouseClick(t->tabBar(), Qt::LeftButton, {}, t->tabBar()->tabRect(1).center());
           })
        << QStringList{"CurrentIndexChanged tw 1"};

    // Row 0 is made current during setup, unlogged. ExtendedSelection lets the selection change
    // without moving the current row.
    auto listItems = [](QGkListWidget* l) {
        l->addItems({"a", "b", "c"});
        l->setSelectionMode(QAbstractItemView::ExtendedSelection);
        l->setCurrentRow(0);
    };
    QTest::newRow("list widget: setCurrentRow()")
        << make<QGkListWidget>("lw", {listItems})
        << act<QGkListWidget>([](QGkListWidget* l) { l->setCurrentRow(2); })
        << QStringList{"CurrentIndexChanged lw 2"};
    QTest::newRow("list widget: click an item")
        << make<QGkListWidget>("lw", {listItems})
        << act<QGkListWidget>([](QGkListWidget* l) {
               QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, l->visualItemRect(l->item(1)).center());
           })
        << QStringList{"CurrentIndexChanged lw 1"};
    // Selecting another item leaves the current row at 0: the list reports current-row changes
    // only, so nothing is logged.
    QTest::newRow("list widget: select another item, row unchanged")
        << make<QGkListWidget>("lw", {listItems})
        << act<QGkListWidget>([](QGkListWidget* l) { l->item(2)->setSelected(true); })
        << QStringList{};
    QTest::newRow("list widget: Ctrl+A, row unchanged")
        << make<QGkListWidget>("lw", {listItems})
        << act<QGkListWidget>([](QGkListWidget* l) { QTest::keyClick(l, Qt::Key_A, Qt::ControlModifier); })
        << QStringList{};

    // A 3×3 table whose cells hold r*3+c, so cell (1, 1) reads "4".
    auto table = [](QGkTableWidget* t) {
        t->setRowCount(3);
        t->setColumnCount(3);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                t->setItem(r, c, new QTableWidgetItem(QString::number(r * 3 + c)));
    };
    // Making a cell current selects it: one selection change.
    QTest::newRow("table widget: setCurrentCell()")
        << make<QGkTableWidget>("tbl", {table})
        << act<QGkTableWidget>([](QGkTableWidget* t) { t->setCurrentCell(1, 1); })
        << QStringList{"ItemSelectionChanged tbl"};
    // Two changes: the click selects cell (2, 1), then Ctrl+A selects every cell.
    QTest::newRow("table widget: click a cell, then Ctrl+A")
        << make<QGkTableWidget>("tbl", {table})
        << act<QGkTableWidget>([](QGkTableWidget* t) {
               QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, t->visualItemRect(t->item(2, 1)).center());
               QTest::keyClick(t, Qt::Key_A, Qt::ControlModifier);
           })
        << QStringList{"ItemSelectionChanged tbl", "ItemSelectionChanged tbl"};
    // The selection is made during setup, unlogged; clearing it is one change.
    QTest::newRow("table widget: clearSelection()")
        << make<QGkTableWidget>("tbl", {[table](QGkTableWidget* t) { table(t); t->selectAll(); }})
        << act<QGkTableWidget>([](QGkTableWidget* t) { t->clearSelection(); })
        << QStringList{"ItemSelectionChanged tbl"};

    // Qt emits the text form of a spin box's value before the number.
    QTest::newRow("spin box: setValue()")
        << make<QGkSpinBox>("sb")
        << act<QGkSpinBox>([](QGkSpinBox* s) { s->setValue(42); })
        << QStringList{"ValueChanged(QString) sb '42'", "ValueChanged(int) sb 42"};
    // Up from 0 with step 1 gives 1. The text form carries the suffix, the number does not.
    QTest::newRow("spin box: key Up with suffix")
        << make<QGkSpinBox>("sb", {[](QGkSpinBox* s) { s->setSuffix(QStringLiteral(" px")); }})
        << act<QGkSpinBox>([](QGkSpinBox* s) { QTest::keyClick(s, Qt::Key_Up); })
        << QStringList{"ValueChanged(QString) sb '1 px'", "ValueChanged(int) sb 1"};
    // selectAll selects the whole "0", so the first digit replaces it. Each keystroke emits both
    // signals: first 3, then 37.
    QTest::newRow("spin box: typed digits")
        << make<QGkSpinBox>("sb")
        << act<QGkSpinBox>([](QGkSpinBox* s) { s->selectAll(); QTest::keyClicks(s, QStringLiteral("37")); })
        << QStringList{"ValueChanged(QString) sb '3'", "ValueChanged(int) sb 3",
                       "ValueChanged(QString) sb '37'", "ValueChanged(int) sb 37"};
    // Setting the value it already has emits nothing.
    QTest::newRow("spin box: same value again")
        << make<QGkSpinBox>("sb", {[](QGkSpinBox* s) { s->setValue(5); }})
        << act<QGkSpinBox>([](QGkSpinBox* s) { s->setValue(5); })
        << QStringList{};

    // The text shows the default two decimals with the C locale set in initTestCase;
    // QString::number prints the double as 2.5.
    QTest::newRow("double spin box: setValue()")
        << make<QGkDoubleSpinBox>("ds")
        << act<QGkDoubleSpinBox>([](QGkDoubleSpinBox* s) { s->setValue(2.5); })
        << QStringList{"ValueChanged(QString) ds '2.50'", "ValueChanged(double) ds 2.5"};
    // Up from 0.00 adds the default step of 1.00.
    QTest::newRow("double spin box: key Up")
        << make<QGkDoubleSpinBox>("ds")
        << act<QGkDoubleSpinBox>([](QGkDoubleSpinBox* s) { QTest::keyClick(s, Qt::Key_Up); })
        << QStringList{"ValueChanged(QString) ds '1.00'", "ValueChanged(double) ds 1"};

    // 30 lies inside the slider's default range, so it is reported unchanged.
    QTest::newRow("slider: setValue()")
        << make<QGkSlider>("sl")
        << act<QGkSlider>([](QGkSlider* s) { s->setValue(30); })
        << QStringList{"ValueChanged(int) sl 30"};
    // Right adds one single step (1) on a horizontal slider.
    QTest::newRow("slider: key Right")
        << make<QGkSlider>("sl", {[](QGkSlider* s) { s->setOrientation(Qt::Horizontal); }})
        << act<QGkSlider>([](QGkSlider* s) { QTest::keyClick(s, Qt::Key_Right); })
        << QStringList{"ValueChanged(int) sl 1"};
    // PageUp adds one page step, 10 by default.
    QTest::newRow("slider: key PageUp")
        << make<QGkSlider>("sl")
        << act<QGkSlider>([](QGkSlider* s) { QTest::keyClick(s, Qt::Key_PageUp); })
        << QStringList{"ValueChanged(int) sl 10"};

    // A fresh line edit's first cursor move reports -1 as the old position;
    // the hook gets Qt's arguments as they are.
    QTest::newRow("line edit: setText()")
        << make<QGkLineEdit>("le")
        << act<QGkLineEdit>([](QGkLineEdit* e) { e->setText(QStringLiteral("ab")); })
        << QStringList{"TextChanged le 'ab'", "CursorPositionChanged le -1 2"};
    // For each typed key, textEdited comes before textChanged, then the cursor move.
    QTest::newRow("line edit: typed")
        << make<QGkLineEdit>("le")
        << act<QGkLineEdit>([](QGkLineEdit* e) { QTest::keyClicks(e, QStringLiteral("ab")); })
        << QStringList{"TextEdited le 'a'", "TextChanged le 'a'", "CursorPositionChanged le -1 1",
                       "TextEdited le 'ab'", "TextChanged le 'ab'", "CursorPositionChanged le 1 2"};
    // selectAll selects the three characters, and Home clears the selection, each emitting
    // selectionChanged. The cursor then moves from the end (3) to 0.
    QTest::newRow("line edit: select all, then Home")
        << make<QGkLineEdit>("le", {[](QGkLineEdit* e) { e->setText(QStringLiteral("abc")); }})
        << act<QGkLineEdit>([](QGkLineEdit* e) {
               e->selectAll();
               QTest::keyClick(e, Qt::Key_Home);
           })
        << QStringList{"SelectionChanged le", "SelectionChanged le", "CursorPositionChanged le 3 0"};
    // Return on acceptable text emits editingFinished.
    QTest::newRow("line edit: Return")
        << make<QGkLineEdit>("le", {[](QGkLineEdit* e) { e->setText(QStringLiteral("ab")); }})
        << act<QGkLineEdit>([](QGkLineEdit* e) { QTest::keyClick(e, Qt::Key_Return); })
        << QStringList{"EditingFinished le"};
    // The validator allows 10 to 99, so "5" is not yet acceptable and Return emits nothing.
    QTest::newRow("line edit: Return on unacceptable input")
        << make<QGkLineEdit>("le", {[](QGkLineEdit* e) {
               e->setValidator(new QIntValidator(10, 99, e));
               e->setText(QStringLiteral("5"));
           }})
        << act<QGkLineEdit>([](QGkLineEdit* e) { QTest::keyClick(e, Qt::Key_Return); })
        << QStringList{};
}

// Each case builds its widgets with no filter set, then sets the filter and
// drives them: reporting starts with the first signal after the pointer is
// set, and every hook call carries the wrapper and Qt's own arguments.
void tst_QGkWrappers::signalsReachHooks()
{
    QFETCH(Factory, create);
    QFETCH(Action, drive);
    QFETCH(QStringList, expected);

    // build returns nullptr when the window or the focus cannot be set up, failing the row here.
    QObject* target = build(create);
    QVERIFY(target);
    // Building under a null pointer must log nothing, so every logged line comes from drive.
    QVERIFY(m_recorder->log.isEmpty());

    // Installed just before driving, so the log holds exactly what drive caused.
    g_pFilter = m_recorder.get();
    drive(target);
    QCOMPARE(m_recorder->log, expected);
}

void tst_QGkWrappers::silentWithoutFilter_data()
{
    // Same rows as signalsReachHooks; the expected column is ignored here.
    signalsReachHooks_data();
}

// The wrappers read the pointer at each signal: a wrapper built while the
// filter was set stays silent once it is cleared.
void tst_QGkWrappers::silentWithoutFilter()
{
    QFETCH(Factory, create);
    QFETCH(Action, drive);

    // Built while the filter is set; whatever the set-up emits is logged and cleared below.
    g_pFilter = m_recorder.get();
    QObject* target = build(create);
    QVERIFY(target);

    // Cleared before driving. Wrappers that kept the pointer from construction would still log.
    g_pFilter = nullptr;
    m_recorder->log.clear();
    drive(target);
    QCOMPARE(m_recorder->log, QStringList());
}

void tst_QGkWrappers::sliderDragReportsMovesAndValues()
{
    // Built with no filter, so setting the range and orientation is not logged.
    auto* slider = qobject_cast<QGkSlider*>(build(make<QGkSlider>("sl", {[](QGkSlider* s) {
        s->setOrientation(Qt::Horizontal);
        s->setRange(0, 100);
    }})));
    QVERIFY(slider);
    g_pFilter = m_recorder.get();

    // Pressing the handle's centre grabs the handle, so the slider counts as down.
    QPoint pos = sliderHandle(slider).center();
    sendMouse(slider, QEvent::MouseButtonPress, pos, Qt::LeftButton, Qt::LeftButton);
    QVERIFY(slider->isSliderDown());

    QStringList expected;
    int last = slider->value();
    // Each 40-pixel move must raise the value and report sliderMoved, then valueChanged, with the
    // new value.
    for (int step = 0; step < 3; ++step) {
        pos.rx() += 40;
        sendMouse(slider, QEvent::MouseMove, pos, Qt::NoButton, Qt::LeftButton);
        // The value is read back after each move, so the expected numbers do not depend on the
        // style's pixel-to-value scale.
        QVERIFY(slider->value() > last);
        last = slider->value();
        expected << QStringLiteral("SliderMoved sl %1").arg(last)
                 << QStringLiteral("ValueChanged(int) sl %1").arg(last);
    }
    // The release adds no hook call; the log must hold only the three moves.
    sendMouse(slider, QEvent::MouseButtonRelease, pos, Qt::LeftButton, Qt::NoButton);
    QVERIFY(!slider->isSliderDown());

    QCOMPARE(m_recorder->log, expected);
}

QTEST_MAIN(tst_QGkWrappers)
#include "tst_qgkwrappers.moc"

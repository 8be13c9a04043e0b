#include <QtTest>

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>

#include <memory>

#include "appuifolder.h"
#include "gkproperties.h"
#include "qgkapplication.h"
#include "qgkfilter.h"

namespace {

// The shell's own filter, noting the polish hooks that reach top-level
// windows.
class BehaviourFilter : public QGkFilter
{
public:
    QStringList windowPolishes;

    bool MainWidgetPolish(QObject* mainWidget) override
    {
        windowPolishes << mainWidget->objectName() + ":MainWidgetPolish";
        return QGkFilter::MainWidgetPolish(mainWidget);
    }

    bool PolishEvent(QWidget* widget, QEvent* event) override
    {
        if (!widget->parent())
            windowPolishes << widget->objectName() + ":PolishEvent";
        return QGkFilter::PolishEvent(widget, event);
    }
};

// Drags a horizontal slider's handle from its left end, where a slider at
// its minimum has it, to x, through the window system as a mouse would.
void DragFromMinimum(QSlider* slider, int x)
{
    slider->setValue(slider->minimum());
    QWidget* window = slider->window();
    const int y = slider->height() / 2;
    const QPoint from = slider->mapTo(window, QPoint(2, y));
    const QPoint to = slider->mapTo(window, QPoint(x, y));
    QTest::mousePress(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(window->windowHandle(), to);
    QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, to);
}

template<typename T>
T* Child(QWidget* window, const char* name)
{
    T* child = window ? window->findChild<T*>(QLatin1String(name)) : nullptr;
    if (!child)
        qWarning("no %s", name);
    return child;
}

} // namespace

class tst_QGkBehaviours : public QObject
{
    Q_OBJECT

public:
    tst_QGkBehaviours(QGkApplication* app, BehaviourFilter* filter)
        : m_app(app)
        , m_filter(filter)
    {
    }

private slots:
    void initTestCase();
    void cleanupTestCase();

    void mainWindowPolish();
    void polishBehaviours();
    void openOnClick();
    void openMissingWindow();
    void stayOnTop();
    void fullScreenButton();
    void fullScreenAction();
    void fullScreenCaptionsFollowTheWindow_data();
    void fullScreenCaptionsFollowTheWindow();
    void dockWidgetAction();
    void dockNameOfNoDockWidget();
    void openFromAction();
    void dialogButtons();
    void keyboardButton_data();
    void keyboardButton();
    void doubleClick();
    void editAndSliderInStep();
    void emptyPartnerNameMatchesNothing();
    void closeToDelete();

private:
    bool IsCached(const QString& key) const { return !m_app->FindWidgets(key).isEmpty(); }

    QGkApplication* m_app;
    BehaviourFilter* m_filter;
    std::unique_ptr<AppUiFolder> m_ui;
    QWidget* m_main = nullptr;
    QWidget* m_panel = nullptr;
};

void tst_QGkBehaviours::initTestCase()
{
    m_ui = std::make_unique<AppUiFolder>();
    QVERIFY(m_ui->copyFixtures({"behaviour_main.ui", "behaviour_panel.ui", "behaviour_child.ui",
                                "behaviour_unopened.ui", "behaviour_topmost.ui",
                                "behaviour_flagged.ui", "behaviour_dialog.ui",
                                "behaviour_transient.ui", "behaviour_maxed.ui",
                                "behaviour_fullscreen.ui"}));
    // The first window loaded is the main window.
    m_main = m_app->GetWidget("behaviour_main");
    QVERIFY(m_main);
    QCOMPARE(m_app->GetMainWidget(), m_main);
    m_panel = m_app->GetWidget("behaviour_panel");
    QVERIFY(m_panel);
    m_panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_panel));
}

void tst_QGkBehaviours::cleanupTestCase()
{
    m_ui.reset();
}

// The main window's polish request reaches MainWidgetPolish, then
// PolishEvent; another window's only PolishEvent.
void tst_QGkBehaviours::mainWindowPolish()
{
    QTRY_VERIFY(m_main->isMaximized());
    QCOMPARE(m_filter->windowPolishes.filter("behaviour_main:"),
             (QStringList{"behaviour_main:MainWidgetPolish", "behaviour_main:PolishEvent"}));
    QTRY_COMPARE(m_filter->windowPolishes.filter("behaviour_panel:"),
                 QStringList{"behaviour_panel:PolishEvent"});

    auto* tools = Child<QDockWidget>(m_main, "dock_tools");
    auto* bare = Child<QDockWidget>(m_main, "dock_bare");
    QVERIFY(tools && bare);
    QCOMPARE(tools->features(), QDockWidget::NoDockWidgetFeatures);
    QCOMPARE(bare->features(), QDockWidget::NoDockWidgetFeatures);
    // Losing the title bar ends the chain: the dock is not hidden as well.
    QVERIFY(bare->titleBarWidget());
    QCOMPARE(bare->titleBarWidget()->parentWidget(), bare);
    QVERIFY(!bare->isHidden());
    QVERIFY(!tools->titleBarWidget());
    // A dock widget that keeps its title bar goes on down the chain.
    auto* startHidden = Child<QDockWidget>(m_main, "dock_start_hidden");
    QVERIFY(startHidden);
    QVERIFY(startHidden->isHidden());
    QVERIFY(!startHidden->titleBarWidget());
}

void tst_QGkBehaviours::polishBehaviours()
{
    auto* shortCombo = Child<QComboBox>(m_panel, "combo_short");
    auto* longCombo = Child<QComboBox>(m_panel, "combo_long");
    QVERIFY(shortCombo && longCombo);
    QTRY_VERIFY(shortCombo->itemData(0).isValid());

    QCOMPARE(shortCombo->count(), 3);
    QCOMPARE(longCombo->count(), 5);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(shortCombo->itemData(i).toString(), QStringLiteral("v%1").arg(i));
        QCOMPARE(longCombo->itemData(i).toString(), QStringLiteral("v%1").arg(i));
    }
    QVERIFY(!longCombo->itemData(3).isValid());
    QVERIFY(!longCombo->itemData(4).isValid());
    QCOMPARE(longCombo->itemText(4), QStringLiteral("four"));

    // A child is never maximised, so it goes on to be hidden.
    QVERIFY(Child<QWidget>(m_panel, "child_both")->isHidden());
    QVERIFY(Child<QWidget>(m_panel, "child_hidden")->isHidden());

    // A top-level window is maximised and so never hidden.
    QWidget* maxed = m_app->GetWidget("behaviour_maxed");
    QVERIFY(maxed);
    QTRY_VERIFY(maxed->isMaximized());
    QVERIFY(maxed->isVisible());
    maxed->close();
}

void tst_QGkBehaviours::openOnClick()
{
    QTest::mouseClick(Child<QPushButton>(m_panel, "open_child"), Qt::LeftButton);
    const QList<QWidget*> opened = m_app->FindWidgets("behaviour_child");
    QCOMPARE(opened.size(), 1);
    QWidget* child = opened.first();
    QVERIFY(child->isVisible());
    QCOMPARE(child->property(GK_PROP_STRING_OPENED_BY_OBJECT).toString(), QStringLiteral("open_child"));

    QTest::mouseClick(Child<QPushButton>(m_panel, "open_child_too"), Qt::LeftButton);
    QCOMPARE(m_app->FindWidgets("behaviour_child"), QList<QWidget*>{child});
    QCOMPARE(child->property(GK_PROP_STRING_OPENED_BY_OBJECT).toString(),
             QStringLiteral("open_child_too"));

    // Closed without the close-to-delete property: hidden, shown again as it
    // was.
    child->findChild<QLineEdit*>("child_edit")->setText("kept");
    QVERIFY(child->close());
    QVERIFY(!child->isVisible());
    QTest::mouseClick(Child<QPushButton>(m_panel, "open_child"), Qt::LeftButton);
    QCOMPARE(m_app->GetWidget("behaviour_child"), child);
    QVERIFY(child->isVisible());
    QCOMPARE(child->findChild<QLineEdit*>("child_edit")->text(), QStringLiteral("kept"));
    child->close();
}

// Nothing opens, and one warning names the key, the form file it was
// taken for and the configuration that lacks it.
void tst_QGkBehaviours::openMissingWindow()
{
    auto* button = Child<QPushButton>(m_panel, "open_missing");
    const QString warning = QStringLiteral(
        "window behaviour_nonexistent cannot be loaded: cannot open the form file %1 \\(.+\\); "
        "the key has no entry under \"widgets\" in .*app\\.json$");
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(warning.arg(QRegularExpression::escape(
                             m_ui->path() + QStringLiteral("behaviour_nonexistent.ui")))));
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(!IsCached("behaviour_nonexistent"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("window behaviour_nonexistent cannot be loaded"));
    QVERIFY(!m_filter->ButtonClicked(button, false));
}

// The sender's property replaces the opened window's flags with the one
// hint; the same property on the window itself changes nothing.
void tst_QGkBehaviours::stayOnTop()
{
    for (int opening = 0; opening < 2; ++opening) {
        QTest::mouseClick(Child<QPushButton>(m_panel, "open_on_top"), Qt::LeftButton);
        QWidget* top = m_app->GetWidget("behaviour_topmost");
        QVERIFY(top->isVisible());
        QVERIFY(top->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QCOMPARE(top->windowType(), Qt::Window);
        top->close();
    }

    QWidget* flagged = m_app->GetWidget("behaviour_flagged");
    const Qt::WindowFlags before = flagged->windowFlags();
    QTest::mouseClick(Child<QPushButton>(m_panel, "open_flagged"), Qt::LeftButton);
    QVERIFY(flagged->isVisible());
    QCOMPARE(flagged->windowFlags(), before);
    QCOMPARE(flagged->windowType(), Qt::Dialog);
    QVERIFY(!before.testFlag(Qt::WindowStaysOnTopHint));
    flagged->close();
}

void tst_QGkBehaviours::fullScreenButton()
{
    auto* button = Child<QPushButton>(m_panel, GK_GLOBAL_BUTTON_FULL_SCREEN);
    QVERIFY(!m_panel->isFullScreen());

    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(m_panel->isFullScreen());
    QCOMPARE(button->text(), QStringLiteral("Leave full screen"));

    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(!m_panel->isFullScreen());
    QCOMPARE(button->text(), QStringLiteral("Full screen"));
}

// Only the toggle, though the action also names a window to open.
void tst_QGkBehaviours::fullScreenAction()
{
    auto* action = Child<QAction>(m_main, GK_GLOBAL_ACTION_FULL_SCREEN);
    const bool wasFullScreen = m_main->isFullScreen();

    action->trigger();
    QCOMPARE(m_main->isFullScreen(), !wasFullScreen);
    QCOMPARE(action->text(), QStringLiteral("Leave full screen"));
    QVERIFY(!IsCached("behaviour_unopened"));

    action->trigger();
    QCOMPARE(m_main->isFullScreen(), wasFullScreen);
    QCOMPARE(action->text(), QStringLiteral("Full screen"));
}

void tst_QGkBehaviours::fullScreenCaptionsFollowTheWindow_data()
{
    // Each letter one change of the window's state: m the menu's action, b
    // the button, w the window system (a window manager's own toggle), k the
    // plug-in's toggle by name (a key it binds).
    QTest::addColumn<QString>("uses");

    QTest::newRow("in by the menu, out by the button") << "mb";
    QTest::newRow("in by the button, out by the menu") << "bm";
    QTest::newRow("in and out by the button") << "bb";
    QTest::newRow("in and out by the menu") << "mm";
    QTest::newRow("menu, button, menu") << "mbm";
    QTest::newRow("in by the window manager, out by the button") << "wb";
    QTest::newRow("in by the button, out by the window manager") << "bw";
    QTest::newRow("in and out by the window manager") << "ww";
    QTest::newRow("in by the plug-in's key, out by the menu") << "km";
    QTest::newRow("menu, window manager, plug-in's key, button") << "mwkb";
}

// The full-screen button and action of a window, the action held by a menu
// and a toolbar, all show the caption of the window's state, whoever
// changed it.
void tst_QGkBehaviours::fullScreenCaptionsFollowTheWindow()
{
    QFETCH(QString, uses);

    // A fresh window for each row, whatever a failed row left behind.
    m_app->CloseWidget(QStringLiteral("behaviour_fullscreen"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QWidget* window = m_app->GetWidget("behaviour_fullscreen");
    QVERIFY(window);
    window->showNormal();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    auto* button = Child<QPushButton>(window, GK_GLOBAL_BUTTON_FULL_SCREEN);
    auto* action = Child<QAction>(window, GK_GLOBAL_ACTION_FULL_SCREEN);
    QVERIFY(button && action);

    bool fullScreen = false;
    for (const QChar use : uses) {
        if (use == QLatin1Char('m'))
            action->trigger();
        else if (use == QLatin1Char('b'))
            QTest::mouseClick(button, Qt::LeftButton);
        else if (use == QLatin1Char('w'))
            window->windowHandle()->setWindowStates(fullScreen ? Qt::WindowNoState : Qt::WindowFullScreen);
        else
            m_app->ToggleFullScreen(window->objectName());
        fullScreen = !fullScreen;
        // The window system reports its change through the event loop.
        QTRY_COMPARE(window->isFullScreen(), fullScreen);
        const QString caption = fullScreen ? QStringLiteral("Leave full screen") : QStringLiteral("Full screen");
        QCOMPARE(button->text(), caption);
        QCOMPARE(action->text(), caption);
    }
}

// Only the dock widgets, though the action also names a window to open.
void tst_QGkBehaviours::dockWidgetAction()
{
    auto* action = Child<QAction>(m_main, "action_docks");
    auto* dock = Child<QDockWidget>(m_main, "dock_tools");
    QVERIFY(!dock->isHidden());

    action->trigger();
    QVERIFY(dock->isHidden());
    action->trigger();
    QVERIFY(!dock->isHidden());
    QVERIFY(!IsCached("behaviour_unopened"));
}

void tst_QGkBehaviours::dockNameOfNoDockWidget()
{
    auto* action = Child<QAction>(m_main, "action_label_dock");
    auto* label = Child<QLabel>(m_main, "dock_label");

    action->trigger();
    QVERIFY(!label->isHidden());
    QVERIFY(!IsCached("behaviour_unopened"));
    QVERIFY(m_filter->ActionTriggered(action, false));
}

// A dock-widget name that matches nothing lets the window open.
void tst_QGkBehaviours::openFromAction()
{
    auto* action = Child<QAction>(m_main, "action_missing_dock");
    action->trigger();
    QWidget* child = m_app->GetWidget("behaviour_child");
    QVERIFY(child->isVisible());
    QCOMPARE(child->property(GK_PROP_STRING_OPENED_BY_OBJECT).toString(),
             QStringLiteral("action_missing_dock"));
    child->close();
}

void tst_QGkBehaviours::dialogButtons()
{
    auto* dialog = qobject_cast<QDialog*>(m_app->GetWidget("behaviour_dialog"));
    QVERIFY(dialog);

    dialog->show();
    QTest::mouseClick(Child<QPushButton>(dialog, GK_GLOBAL_DIALOG_PUSHBUTTON_OK), Qt::LeftButton);
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    QVERIFY(!dialog->isVisible());
    QVERIFY(!IsCached("behaviour_unopened"));

    dialog->show();
    QTest::mouseClick(Child<QPushButton>(dialog, GK_GLOBAL_DIALOG_PUSHBUTTON_CANCEL), Qt::LeftButton);
    QCOMPARE(dialog->result(), int(QDialog::Rejected));
    QVERIFY(!dialog->isVisible());

    // Outside a dialog the button does nothing, and counts as handled.
    auto* outside = Child<QPushButton>(m_panel, GK_GLOBAL_DIALOG_PUSHBUTTON_OK);
    QTest::mouseClick(outside, Qt::LeftButton);
    QVERIFY(m_panel->isVisible());
    QVERIFY(m_filter->ButtonClicked(outside, false));
}

void tst_QGkBehaviours::keyboardButton_data()
{
    QTest::addColumn<bool>("installed");
    QTest::newRow("keyboard program on PATH") << true;
    QTest::newRow("no keyboard program") << false;
}

// The button runs the keyboard program and waits for it; one that cannot
// start changes nothing and the click still counts as handled.
void tst_QGkBehaviours::keyboardButton()
{
    QFETCH(bool, installed);

    QTemporaryDir bin;
    QVERIFY(bin.isValid());
    const QString marker = bin.path() + "/ran";
    if (installed) {
        QFile script(bin.path() + "/" + GK_KEYBOARD_PROGRAM);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\necho ran > '" + marker.toUtf8() + "'\n");
        script.close();
        QVERIFY(script.setPermissions(script.permissions() | QFile::ExeOwner));
    }
    // The stand-in comes first on the path; without it the path holds only
    // the empty folder, so a keyboard installed on the machine stays out.
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin.path()) + (installed ? ":" + path : QByteArray()));

    auto* button = Child<QPushButton>(m_panel, GK_GLOBAL_DIALOG_PUSHBUTTON_KEYBOARD);
    QTest::mouseClick(button, Qt::LeftButton);
    const bool ran = QFile::exists(marker);
    const bool handled = m_filter->ButtonClicked(button, false);
    qputenv("PATH", path);

    QCOMPARE(ran, installed);
    QVERIFY(handled);
}

// A handled double-click is kept from the widget: the line edit selects no
// word.
void tst_QGkBehaviours::doubleClick()
{
    auto* opener = Child<QLineEdit>(m_panel, "dclick_open");
    auto* plain = Child<QLineEdit>(m_panel, "dclick_plain");
    opener->deselect();
    plain->deselect();

    QTest::mouseDClick(opener, Qt::LeftButton);
    QWidget* child = m_app->GetWidget("behaviour_child");
    QVERIFY(child->isVisible());
    QCOMPARE(child->property(GK_PROP_STRING_OPENED_BY_OBJECT).toString(), QStringLiteral("dclick_open"));
    QVERIFY(!opener->hasSelectedText());
    child->close();

    QTest::mouseDClick(plain, Qt::LeftButton);
    QVERIFY(plain->hasSelectedText());
    QVERIFY(!child->isVisible());
}

void tst_QGkBehaviours::editAndSliderInStep()
{
    auto* edit = Child<QLineEdit>(m_panel, "edit_value");
    auto* slider = Child<QSlider>(m_panel, "slider_value");
    auto* spin = Child<QSpinBox>(m_panel, "spin_value");
    auto* spinSlider = Child<QSlider>(m_panel, "slider_spin");
    QVERIFY(edit && slider && spin && spinSlider);

    edit->clear();
    QTest::keyClicks(edit, "40");
    QCOMPARE(slider->value(), 40);
    QTest::keyClicks(edit, "x");
    QCOMPARE(slider->value(), 40);

    // A value set from the program moves no edit; a drag does.
    slider->setValue(7);
    QCOMPARE(edit->text(), QStringLiteral("40x"));
    DragFromMinimum(slider, slider->width() / 2);
    QVERIFY(slider->value() > 0);
    QCOMPARE(edit->text(), QString::number(slider->value()));

    spin->setValue(24);
    QTest::keyClick(spin, Qt::Key_Up);
    QCOMPARE(spin->value(), 25);
    QCOMPARE(spinSlider->value(), 25);
    DragFromMinimum(spinSlider, spinSlider->width() / 3);
    QVERIFY(spinSlider->value() > 0);
    QCOMPARE(spin->value(), spinSlider->value());
}

// Designer writes an empty name as a null string: it names no widget, so a
// drag or an edit moves nothing else, and no look-up finds anything by it.
void tst_QGkBehaviours::emptyPartnerNameMatchesNothing()
{
    auto* edit = Child<QLineEdit>(m_panel, "edit_value");
    auto* slider = Child<QSlider>(m_panel, "slider_value");
    auto* spin = Child<QSpinBox>(m_panel, "spin_value");
    auto* spinSlider = Child<QSlider>(m_panel, "slider_spin");
    auto* lonelySlider = Child<QSlider>(m_panel, "slider_no_edit");
    auto* lonelyEdit = Child<QLineEdit>(m_panel, "edit_no_slider");
    QVERIFY(edit && slider && spin && spinSlider && lonelySlider && lonelyEdit);
    QVERIFY(lonelySlider->property(GK_PROP_STRING_SLIDE_VALUE_EDIT).isValid());

    edit->setText("kept");
    spin->setValue(3);
    slider->setValue(11);
    spinSlider->setValue(3);
    DragFromMinimum(lonelySlider, lonelySlider->width() / 2);
    QVERIFY(lonelySlider->value() > 0);
    QCOMPARE(edit->text(), QStringLiteral("kept"));
    QCOMPARE(lonelyEdit->text(), QString());
    QCOMPARE(spin->value(), 3);

    QTest::keyClicks(lonelyEdit, "55");
    QCOMPARE(slider->value(), 11);
    QCOMPARE(spinSlider->value(), 3);

    for (QObject* parent : {static_cast<QObject*>(nullptr), static_cast<QObject*>(m_panel)}) {
        for (const QString& name : {QString(), QStringLiteral("")}) {
            QVERIFY(m_app->FindWidgets(name, parent).isEmpty());
            QVERIFY(m_app->FindObjects(name, parent).isEmpty());
        }
    }
    m_app->SetWidgetValue(QString(), QStringLiteral("overwritten"), m_panel);
    QCOMPARE(edit->text(), QStringLiteral("kept"));
}

void tst_QGkBehaviours::closeToDelete()
{
    QPointer<QWidget> window = m_app->GetWidget("behaviour_transient");
    window->show();

    // The property on a child deletes nothing.
    QPointer<QWidget> child = Child<QWidget>(window, "transient_child");
    QVERIFY(child->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(child && window);
    QVERIFY(IsCached("behaviour_transient"));

    QVERIFY(window->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!window);
    QVERIFY(!IsCached("behaviour_transient"));

    QPointer<QWidget> reloaded = m_app->GetWidget("behaviour_transient");
    QVERIFY(reloaded);
    QVERIFY(!Child<QWidget>(reloaded, "transient_child")->isHidden());
    reloaded->close();
}

int main(int argc, char** argv)
{
    BehaviourFilter filter;
    QGkApplication app(&filter, argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    tst_QGkBehaviours test(&app, &filter);
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_qgkbehaviours.moc"

/*
 * Tests QGkUiContainer, which loads windows from Qt Designer forms in a folder given by path,
 * looked up by key, and caches one window per key. Before each test, init copies the fixtures, a
 * compiled resource file and a nested form into a fresh UiFolder and creates a RecordingFilter.
 * createContainer builds the container the fixture owns. cleanup deletes every window still
 * cached, drops the container, runs pending deleteLater calls and only then releases the filter.
 * The tests cover choice of the configuration file, resource registration, key-to-form mapping,
 * the cache with its deferred deletions, the main-window record, lookups by name or expression,
 * filter installation, warnings for bad forms, and loads started from a factory hook while another
 * window is being built.
 */
#include <QtTest>

#include <QAction>
#include <QButtonGroup>
#include <QMenu>
#include <QRadioButton>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>

#include "gkproperties.h"
#include "qgkcamera.h"
#include "qgkfilter.h"
#include "qgkuicontainer.h"
#include "uifolder.h"
#include "warninglog.h"

namespace {

// Notes every object that a key press reached through the filter, and keeps
// the event from the object itself.
class RecordingFilter : public QGkFilter
{
public:
    // A set is enough because the test only asks whether a given object received a key press.
    QSet<QObject*> keyPressed;
    // A list keeps order and duplicates, so comparing it with {ok} proves exactly one click
    // arrived.
    QObjectList clicked;

    bool ButtonClicked(QObject* button, bool) override
    {
        clicked << button;
        return true;
    }

    bool KeyPressEvent(QObject* watched, QEvent*) override
    {
        keyPressed.insert(watched);
        return true;
    }
};

// Opens a window from the factory hook while another one is being built, as
// a plug-in may from any hook that a wrapper's signal reaches mid-build.
class ReentrantFilter : public QGkFilter
{
public:
    QGkUiContainer* container = nullptr;
    QString keyToOpen;
    // A QPointer reads null both when the container refused the nested load and when that window
    // was later deleted.
    QPointer<QWidget> opened;

    // Called for widgets the loader creates. It always returns nullptr and never supplies a widget
    // of its own, and it asks the container for another window only when it meets the widget named
    // "open_during_build".
    QWidget* CreateWidget(const QString&, QWidget*, const QString& name) override
    {
        if (container && name == QLatin1String("open_during_build"))
            opened = container->GetWidget(keyToOpen);
        return nullptr;
    }
};

void ProcessDeferredDeletes()
{
    // Runs pending deleteLater calls without an event loop, so a test can observe the moment a
    // closed window is actually destroyed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Present only after the container has registered the resources.rcc copied into the folder.
const QString ResourceProbe = QStringLiteral(":/gk_fixture/resource_probe.txt");

} // namespace

class tst_QGkUiContainer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void configFileName_data();
    void configFileName();
    void resources();
    void uiPathWithoutSlash();
    void formOfKey_data();
    void formOfKey();
    void mainWindowAndDialog();
    void cacheLifecycle();
    void twoKeysOneForm();
    void removeWidget();
    void destroyedElsewhereLeavesCache();
    void staleDestroyKeepsReloadedWindow();
    void staleRemoveKeepsReloadedWindow();
    void destroyWidgets();
    void mainWindowRecord();
    void findWidgetsByName();
    void findWidgetsByExpression_data();
    void findWidgetsByExpression();
    void findObjects();
    void installFilterReachesEveryObject();
    void installFilterWithoutFilter();
    void badInput_data();
    void badInput();
    void cameraLayoutNotJson();
    void selfIncludingForm();
    void reentrantLoad_data();
    void reentrantLoad();
    void formMistakesWarnedOncePerRun();

private:
    QGkUiContainer* createContainer(QObject* filter);

    std::unique_ptr<UiFolder> m_ui;
    std::unique_ptr<RecordingFilter> m_filter;
    std::unique_ptr<QGkUiContainer> m_container;
};

void tst_QGkUiContainer::initTestCase()
{
    // Registration is process-wide: make sure only the container does it.
    QVERIFY(!QFile::exists(ResourceProbe));
}

void tst_QGkUiContainer::init()
{
    m_ui = std::make_unique<UiFolder>();
    QVERIFY(m_ui->isValid());
    QVERIFY(m_ui->copyAllFixtures());
    // The compiled resource file is copied under the name the fixture configuration refers to; the
    // resources test reads from it.
    QVERIFY(m_ui->copyFile(QStringLiteral(GK_FIXTURE_RCC), QStringLiteral("resources.rcc")));
    // A second copy of subpanel.ui in the forms subfolder is what the "deep" key loads.
    QVERIFY(m_ui->copyFixture(QStringLiteral("subpanel.ui"), QStringLiteral("forms/subpanel.ui")));
    m_filter = std::make_unique<RecordingFilter>();
}

void tst_QGkUiContainer::cleanup()
{
    // The container owns no window: the test deletes what is still cached.
    if (m_container)
        qDeleteAll(m_container->GetAllWidgets());
    m_container.reset();
    // Flushing here destroys windows closed with deleteLater while the filter still exists.
    ProcessDeferredDeletes();
    m_filter.reset();
    // A destroyed filter leaves no dangling global pointer.
    QVERIFY(!g_pFilter);
    m_ui.reset();
}

QGkUiContainer* tst_QGkUiContainer::createContainer(QObject* filter)
{
    // Any earlier container is replaced. The fixture keeps ownership so that cleanup can delete
    // its cached windows.
    m_container = std::make_unique<QGkUiContainer>(m_ui->path(), filter);
    return m_container.get();
}

void tst_QGkUiContainer::configFileName_data()
{
    QTest::addColumn<QString>("appName");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("read");

    // The rows show the lookup. A trailing lowercase "d" is dropped from the application name and
    // "<name>.json" is tried, then app.json. So "monitord" reads monitor.json, and "command"
    // becomes "comman" and never sees command.json.
    QTest::newRow("monitord reads monitor.json") << "monitord" << QStringList{"monitor.json", "app.json"} << "monitor";
    QTest::newRow("monitor reads monitor.json") << "monitor" << QStringList{"monitor.json", "app.json"} << "monitor";
    QTest::newRow("monitord falls back to app.json") << "monitord" << QStringList{"app.json"} << "app";
    QTest::newRow("command looks for comman.json") << "command" << QStringList{"command.json", "app.json"} << "app";
    QTest::newRow("comman.json found") << "command" << QStringList{"comman.json", "command.json"} << "comman";
    QTest::newRow("capital D kept") << "monitorD" << QStringList{"monitorD.json", "monitor.json"} << "monitorD";
    // A named file that exists but is not valid JSON gives an empty configuration; app.json is not
    // tried.
    QTest::newRow("invalid file, no fallback") << "monitor" << QStringList{"monitor.json!", "app.json"} << "";
    QTest::newRow("no file at all") << "monitor" << QStringList{} << "";
}

void tst_QGkUiContainer::configFileName()
{
    QFETCH(QString, appName);
    QFETCH(QStringList, files);
    QFETCH(QString, read);

    UiFolder folder;
    for (const QString& file : files) {
        if (file.endsWith(QLatin1Char('!'))) {
            // A truncated JSON text, written under the name without the "!".
            QVERIFY(folder.writeFile(file.chopped(1), "{\"which\": "));
        } else {
            // Each valid file records its own base name under "which", so the value read tells
            // which file the container chose.
            const QString which = file.chopped(int(qstrlen(".json")));
            QVERIFY(folder.writeJson(file, QJsonObject{{QStringLiteral("which"), which}}));
        }
    }

    const QString previous = QCoreApplication::applicationName();
    // The name is read during construction, so it is set only around it and restored at once for
    // the other tests.
    QCoreApplication::setApplicationName(appName);
    QGkUiContainer container(folder.path(), m_filter.get());
    QCoreApplication::setApplicationName(previous);

    QCOMPARE(container.GetUiConfig().value(QStringLiteral("which")).toString(), read);
    if (read.isEmpty())
        QVERIFY(container.GetUiConfig().isEmpty());
}

void tst_QGkUiContainer::resources()
{
    // The fixture configuration lists a number before the file: skipped.
    createContainer(m_filter.get());
    QFile probe(ResourceProbe);
    QVERIFY(probe.open(QIODevice::ReadOnly));
    QCOMPARE(probe.readAll().trimmed(), QByteArray("registered through the resources key"));
}

void tst_QGkUiContainer::uiPathWithoutSlash()
{
    // The folder path ends in a separator; chopping it shows the container inserts one itself when
    // building form paths.
    m_container = std::make_unique<QGkUiContainer>(m_ui->path().chopped(1), m_filter.get());
    QVERIFY(m_container->GetWidget(QStringLiteral("dlg")));
    QVERIFY(m_container->GetWidget(QStringLiteral("deep")));
}

void tst_QGkUiContainer::formOfKey_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("objectName");

    // "main" reaches its form through the configuration's "widgets" entry; "deep" reaches a form
    // in a subfolder.
    QTest::newRow("entry in widgets") << "main" << "MainWindow";
    QTest::newRow("entry in a subfolder") << "deep" << "subpanel";
    // Without an entry the key is taken as the form's file name; a key that already ends in ".ui"
    // is used as given.
    QTest::newRow("key is the file name") << "finder" << "target";
    QTest::newRow("key with suffix") << "panel.ui" << "panel";
}

void tst_QGkUiContainer::formOfKey()
{
    QFETCH(QString, key);
    QFETCH(QString, objectName);

    createContainer(m_filter.get());
    QWidget* window = m_container->GetWidget(key);
    QVERIFY(window);
    QCOMPARE(window->objectName(), objectName);
    // The key is stored on the window as a property, which later lets RemoveWidget tell which
    // cache entry a window belongs to.
    QCOMPARE(window->property(GK_PROP_STRING_WIDGET_KEY).toString(), key);
}

void tst_QGkUiContainer::mainWindowAndDialog()
{
    createContainer(m_filter.get());
    QWidget* main = m_container->GetWidget(QStringLiteral("main"));
    QWidget* dialog = m_container->GetWidget(QStringLiteral("dlg"));
    QVERIFY(main && dialog);

    // The main form's top widget is created as the class QViVuvoWindow instead of the class named
    // in the form.
    QCOMPARE(main->metaObject()->className(), "QViVuvoWindow");
    QVERIFY(qobject_cast<QDialog*>(dialog));
    QVERIFY(!main->isVisible());
    QVERIFY(!dialog->isVisible());
    for (QWidget* window : {main, dialog}) {
        QVERIFY(window->isWindow());
        QVERIFY(!window->parent());
        // Loaded windows are parentless top-level windows with minimize and maximize buttons,
        // whatever the form says.
        QVERIFY(window->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(window->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    }
    // Actions and widgets of the form are built as QGk classes, which is how clicks reach the
    // filter.
    QCOMPARE(main->findChild<QAction*>(QStringLiteral("action_open"))->metaObject()->className(), "QGkAction");
    // Children of the included subpanel form and of a camera named with the "QGkCamera_" prefix
    // end up inside the main window.
    QVERIFY(main->findChild<QWidget*>(QStringLiteral("subpanel_edit")));
    QVERIFY(main->findChild<QWidget*>(QStringLiteral("QGkCamera_cam1")));

    // A button click in a loaded window reaches the filter's hook.
    auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("gk_global_dialog_pushbutton_ok"));
    QVERIFY(ok);
    QCOMPARE(ok->metaObject()->className(), "QGkPushButton");
    QTest::mouseClick(ok, Qt::LeftButton);
    QCOMPARE(m_filter->clicked, QObjectList{ok});
}

void tst_QGkUiContainer::cacheLifecycle()
{
    createContainer(m_filter.get());
    // sgnRestoreEdit fires once for each window actually built, never for a cache hit.
    QSignalSpy restored(m_container.get(), &QGkUiContainer::sgnRestoreEdit);

    QWidget* first = m_container->GetWidget(QStringLiteral("dlg"));
    QVERIFY(first);
    QCOMPARE(restored.count(), 1);
    QCOMPARE(restored.at(0).at(0).value<QWidget*>(), first);

    QCOMPARE(m_container->GetWidget(QStringLiteral("dlg")), first);
    QCOMPARE(restored.count(), 1);
    QCOMPARE(m_container->GetAllWidgets(), QList<QWidget*>{first});

    // Closing by the frame only hides: the window stays cached.
    first->show();
    first->close();
    QCOMPARE(m_container->GetWidget(QStringLiteral("dlg")), first);

    QPointer<QWidget> guard(first);
    // CloseWidget drops the entry and returns true, but deletion is deferred, so the guard stays
    // valid until the flush.
    QVERIFY(m_container->CloseWidget(QStringLiteral("dlg")));
    QVERIFY(m_container->GetAllWidgets().isEmpty());
    // A second close finds no entry and returns false.
    QVERIFY(!m_container->CloseWidget(QStringLiteral("dlg")));
    QVERIFY(guard);
    ProcessDeferredDeletes();
    QVERIFY(!guard);

    QWidget* second = m_container->GetWidget(QStringLiteral("dlg"));
    QVERIFY(second);
    // A reload after the close builds a new window and signals again.
    QCOMPARE(restored.count(), 2);
    QCOMPARE(restored.at(1).at(0).value<QWidget*>(), second);

    // Windows outlive the container.
    QPointer<QWidget> survivor(second);
    m_container.reset();
    ProcessDeferredDeletes();
    QVERIFY(survivor);
    delete second;
}

void tst_QGkUiContainer::twoKeysOneForm()
{
    createContainer(m_filter.get());
    QWidget* mapped = m_container->GetWidget(QStringLiteral("dlg"));
    // "dlg" maps to the dialog form through its entry, while "dialog" loads the same file
    // directly, giving two separate windows.
    QWidget* direct = m_container->GetWidget(QStringLiteral("dialog"));
    QVERIFY(mapped && direct);
    QVERIFY(mapped != direct);
    QCOMPARE(mapped->property(GK_PROP_STRING_WIDGET_KEY).toString(), QStringLiteral("dlg"));
    QCOMPARE(direct->property(GK_PROP_STRING_WIDGET_KEY).toString(), QStringLiteral("dialog"));
    // GetAllWidgets lists windows by key, and "dialog" sorts before "dlg".
    QCOMPARE(m_container->GetAllWidgets(), (QList<QWidget*>{direct, mapped}));
}

void tst_QGkUiContainer::removeWidget()
{
    createContainer(m_filter.get());
    // A null window is reported as no entry removed.
    QVERIFY(!m_container->RemoveWidget(nullptr));

    QPointer<QWidget> cached(m_container->GetWidget(QStringLiteral("dlg")));
    // A cached window is matched through its key property and removed from the cache.
    QVERIFY(m_container->RemoveWidget(cached));
    QVERIFY(m_container->GetAllWidgets().isEmpty());

    // Not the container's: still deleted, and reported as no entry removed.
    QPointer<QWidget> stranger(new QWidget);
    QVERIFY(!m_container->RemoveWidget(stranger));

    QVERIFY(cached && stranger);
    // Both removals only scheduled deletion; the flush performs it.
    ProcessDeferredDeletes();
    QVERIFY(!cached);
    QVERIFY(!stranger);
}

void tst_QGkUiContainer::destroyedElsewhereLeavesCache()
{
    createContainer(m_filter.get());
    QSignalSpy restored(m_container.get(), &QGkUiContainer::sgnRestoreEdit);
    m_container->GetWidget(QStringLiteral("main"));
    QWidget* dialog = m_container->GetWidget(QStringLiteral("dlg"));

    // Deleted behind the container's back, as a plug-in might.
    delete dialog;
    // The cache forgets a window deleted elsewhere, leaving only "main".
    QCOMPARE(m_container->GetAllWidgets().size(), 1);
    QVERIFY(m_container->FindWidgets(QStringLiteral("dialog")).isEmpty());
    QVERIFY(!m_container->CloseWidget(QStringLiteral("dlg")));

    QWidget* reloaded = m_container->GetWidget(QStringLiteral("dlg"));
    QVERIFY(reloaded);
    // Three builds: "main", the first "dlg" and its reload.
    QCOMPARE(restored.count(), 3);
    // FindWidgets searches by object name, and the reloaded dlg window is named "dialog".
    QCOMPARE(m_container->FindWidgets(QStringLiteral("dialog")), QList<QWidget*>{reloaded});
}

void tst_QGkUiContainer::staleDestroyKeepsReloadedWindow()
{
    createContainer(m_filter.get());
    QVERIFY(m_container->GetWidget(QStringLiteral("dlg")));
    QVERIFY(m_container->CloseWidget(QStringLiteral("dlg")));

    // Reloaded before the closed window is actually destroyed: its late
    // destruction must not take the new window's entry with it.
    QWidget* reloaded = m_container->GetWidget(QStringLiteral("dlg"));
    QVERIFY(reloaded);
    ProcessDeferredDeletes();
    // After the flush the cache still holds only the reloaded window.
    QCOMPARE(m_container->GetAllWidgets(), QList<QWidget*>{reloaded});
    QCOMPARE(m_container->GetWidget(QStringLiteral("dlg")), reloaded);
}

void tst_QGkUiContainer::staleRemoveKeepsReloadedWindow()
{
    createContainer(m_filter.get());
    QPointer<QWidget> closed(m_container->GetWidget(QStringLiteral("dlg")));
    QVERIFY(closed);
    QVERIFY(m_container->CloseWidget(QStringLiteral("dlg")));
    QWidget* reloaded = m_container->GetWidget(QStringLiteral("dlg"));
    QVERIFY(reloaded && reloaded != closed);

    // The closed window, still alive and still tagged with the key, is
    // removed once more (as its close-to-delete would): the key stays with
    // the new window.
    QVERIFY(!m_container->RemoveWidget(closed));
    QCOMPARE(m_container->GetAllWidgets(), QList<QWidget*>{reloaded});

    // Likewise a window that only carries the key.
    QPointer<QWidget> stranger(new QWidget);
    // Carrying the key property alone does not make a window the cached one.
    stranger->setProperty(GK_PROP_STRING_WIDGET_KEY, QStringLiteral("dlg"));
    QVERIFY(!m_container->RemoveWidget(stranger));
    QCOMPARE(m_container->GetAllWidgets(), QList<QWidget*>{reloaded});

    ProcessDeferredDeletes();
    QVERIFY(!closed);
    QVERIFY(!stranger);
    QCOMPARE(m_container->GetWidget(QStringLiteral("dlg")), reloaded);
}

// At the end of the application every loaded window goes at once: a
// cached one, one that holds another cached one, and one closed whose
// deletion still waits for an event loop.
void tst_QGkUiContainer::destroyWidgets()
{
    createContainer(m_filter.get());
    QPointer<QWidget> main(m_container->GetWidget(QStringLiteral("main")));
    QPointer<QWidget> dialog(m_container->GetWidget(QStringLiteral("dlg")));
    QPointer<QWidget> nested(m_container->GetWidget(QStringLiteral("dialog")));
    // Reparenting into main means deleting main also deletes nested, so DestroyWidgets meets a
    // cached entry that is already gone.
    nested->setParent(main);
    QVERIFY(main && dialog && nested);
    QVERIFY(m_container->CloseWidget(QStringLiteral("dlg")));
    // The spy starts after the close so that it counts only what DestroyWidgets emits.
    QSignalSpy closed(m_container.get(), &QGkUiContainer::sgnCloseWidget);

    m_container->DestroyWidgets();
    QVERIFY(!main);
    QVERIFY(!nested);
    // Even the closed window still waiting for its deferred deletion is destroyed at once.
    QVERIFY(!dialog);
    QVERIFY(m_container->GetAllWidgets().isEmpty());
    // DestroyWidgets tears windows down without announcing any close.
    QCOMPARE(closed.count(), 0);
}

void tst_QGkUiContainer::mainWindowRecord()
{
    createContainer(m_filter.get());
    // An unknown key gives nullptr and sets no main window.
    QCOMPARE(m_container->GetWidget(QStringLiteral("no_such_form")), nullptr);
    QCOMPARE(m_container->GetMainWidget(), nullptr);

    // Whatever its key, the first window loaded is the main window.
    QWidget* first = m_container->GetWidget(QStringLiteral("dlg"));
    QWidget* main = m_container->GetWidget(QStringLiteral("main"));
    QVERIFY(first && main);
    QCOMPARE(m_container->GetMainWidget(), first);

    // A failed load does not count, a later one does not replace it.
    QVERIFY(m_container->CloseWidget(QStringLiteral("main")));
    QVERIFY(m_container->GetWidget(QStringLiteral("main")));
    QCOMPARE(m_container->GetMainWidget(), first);

    // Once it is gone, the record reaches no window, and no later window
    // takes its place.
    QVERIFY(m_container->CloseWidget(QStringLiteral("dlg")));
    ProcessDeferredDeletes();
    // The main-window record reads null once its window is deleted.
    QCOMPARE(m_container->GetMainWidget(), nullptr);
    QVERIFY(m_container->GetWidget(QStringLiteral("dlg")));
    QCOMPARE(m_container->GetMainWidget(), nullptr);
}

void tst_QGkUiContainer::findWidgetsByName()
{
    createContainer(m_filter.get());
    // Keys in QString order: "Zeta" sorts before "alpha".
    QWidget* alpha = m_container->GetWidget(QStringLiteral("alpha"));
    QWidget* zeta = m_container->GetWidget(QStringLiteral("Zeta"));
    QVERIFY(alpha && zeta);
    QVERIFY(m_container->GetWidget(QStringLiteral("dlg")));

    // Each fixture window holds a button and a line edit both named "target", beside the window
    // itself.
    auto button = [](QWidget* w) { return static_cast<QWidget*>(w->findChild<QPushButton*>(QStringLiteral("target"))); };
    auto edit = [](QWidget* w) { return static_cast<QWidget*>(w->findChild<QLineEdit*>(QStringLiteral("target"))); };
    // Per window, in key order, the window comes first, then its matching descendants in child
    // order.
    const QList<QWidget*> expected{zeta, button(zeta), edit(zeta), alpha, button(alpha), edit(alpha)};
    QVERIFY(!expected.contains(nullptr));
    QCOMPARE(m_container->FindWidgets(QStringLiteral("target")), expected);

    // Names are matched case-sensitively.
    QCOMPARE(m_container->FindWidgets(QStringLiteral("Target")), QList<QWidget*>());
    // An empty name names nothing, though findChildren takes it for any name.
    QCOMPARE(m_container->FindWidgets(QString()), QList<QWidget*>());
    QCOMPARE(m_container->FindWidgets(QStringLiteral("")), QList<QWidget*>());
    QCOMPARE(m_container->FindObjects(QString()), QList<QObject*>());
    // In QString order uppercase sorts before lowercase, so "Zeta" comes before "alpha", and "dlg"
    // comes last.
    QCOMPARE(m_container->GetAllWidgets(),
             (QList<QWidget*>{zeta, alpha, m_container->GetWidget(QStringLiteral("dlg"))}));
}

void tst_QGkUiContainer::findWidgetsByExpression_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QStringList>("perWindow");

    // The expression matches anywhere in the name, so "arg" finds the window, button and edit
    // named "target" in each window.
    QTest::newRow("found inside the name") << "arg" << QStringList{"target", "target", "target"};
    QTest::newRow("anchored") << "^o" << QStringList{"outer", "other"};
    // "$x" cannot match, since nothing follows the end of the name.
    QTest::newRow("no match") << "^target$x" << QStringList{};
}

void tst_QGkUiContainer::findWidgetsByExpression()
{
    QFETCH(QString, pattern);
    QFETCH(QStringList, perWindow);

    createContainer(m_filter.get());
    QVERIFY(m_container->GetWidget(QStringLiteral("alpha")));
    QVERIFY(m_container->GetWidget(QStringLiteral("Zeta")));

    QStringList names;
    QList<QWidget*> windows;
    const QList<QWidget*> found = m_container->FindWidgets(QRegExp(pattern));
    for (QWidget* widget : found) {
        names << widget->objectName();
        windows << widget->window();
    }
    // Both windows give the same names, Zeta's first because of key order.
    QCOMPARE(names, perWindow + perWindow);
    const QList<QWidget*> all = m_container->GetAllWidgets();
    for (int i = 0; i < windows.size(); ++i)
        QCOMPARE(windows.at(i), all.at(i < perWindow.size() ? 0 : 1));
}

void tst_QGkUiContainer::findObjects()
{
    createContainer(m_filter.get());
    QWidget* alpha = m_container->GetWidget(QStringLiteral("alpha"));
    QVERIFY(alpha);

    const QList<QObject*> found = m_container->FindObjects(QStringLiteral("target"));
    QStringList classes;
    for (QObject* object : found)
        classes << QString::fromLatin1(object->metaObject()->className());
    // The window first, then its descendants depth first in child order: the
    // action (which the form builder creates before the widgets, and which
    // is no widget), the button inside the frame, the line edit.
    QCOMPARE(found.first(), alpha);
    QCOMPARE(classes, (QStringList{"QWidget", "QGkAction", "QGkPushButton", "QGkLineEdit"}));

    // An empty expression lists every window followed by all its widgets.
    const QList<QWidget*> everything = m_container->FindWidgets(QRegExp());
    QCOMPARE(everything.first(), alpha);
    QCOMPARE(everything.mid(1), alpha->findChildren<QWidget*>());
    // alpha plus its four descendant widgets; the action is an object, not a widget, so it is not
    // counted.
    QCOMPARE(everything.size(), 5);
}

void tst_QGkUiContainer::installFilterReachesEveryObject()
{
    // The filter makes itself the global one; the container only reads it.
    QCOMPARE(g_pFilter, m_filter.get());
    createContainer(m_filter.get());
    QCOMPARE(g_pFilter, m_filter.get());
    QWidget* main = m_container->GetWidget(QStringLiteral("main"));
    QVERIFY(main);

    QObjectList objects = main->findChildren<QObject*>();
    objects.prepend(main);
    // More than 30 objects ensures the check runs over a whole form, layouts and actions included.
    QVERIFY(objects.size() > 30);
    for (QObject* object : qAsConst(objects)) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
        // Each object must pass its key press to the filter, which records it and consumes it.
        QCoreApplication::sendEvent(object, &press);
        QVERIFY2(m_filter->keyPressed.contains(object),
                 qPrintable(object->objectName() + QLatin1Char(' ') + object->metaObject()->className()));
    }

    // Later objects get the filter only when installed explicitly.
    auto* late = new QLabel(main);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    QCoreApplication::sendEvent(late, &press);
    QVERIFY(!m_filter->keyPressed.contains(late));
    m_container->InstallFilter(late);
    // Installing twice is allowed, and the key press still reaches the filter.
    m_container->InstallFilter(late);
    QCoreApplication::sendEvent(late, &press);
    QVERIFY(m_filter->keyPressed.contains(late));

    // The plug-in's install callback passes its root unchecked.
    m_container->InstallFilter(nullptr);
}

void tst_QGkUiContainer::installFilterWithoutFilter()
{
    // Clearing the global makes sure the RecordingFilter from init is not used even though it
    // still exists.
    g_pFilter = nullptr;
    createContainer(nullptr);
    QCOMPARE(g_pFilter, nullptr);
    QWidget* dialog = m_container->GetWidget(QStringLiteral("dlg"));
    QVERIFY(dialog);
    // Substitution does not depend on the filter.
    QCOMPARE(dialog->findChild<QPushButton*>(QStringLiteral("gk_global_dialog_pushbutton_ok"))->metaObject()->className(),
             "QGkPushButton");

    // The recording filter is not the global one: nothing may reach it.
    auto* edit = new QLineEdit(dialog);
    m_container->InstallFilter(edit);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QCoreApplication::sendEvent(edit, &press);
    // The edit received the "a" itself, so no filter intercepted the key press.
    QCOMPARE(edit->text(), QStringLiteral("a"));
    QVERIFY(m_filter->keyPressed.isEmpty());
}

void tst_QGkUiContainer::badInput_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("warnings"); // at each attempt, in order

    // Appended to the warning for keys that have no "widgets" entry in app.json.
    const QString noEntry = QStringLiteral("; the key has no entry under \"widgets\" in .*/app\\.json$");
    QTest::newRow("missing form")
        << "no_such_form"
        << QStringList{"^QGkUiContainer: window no_such_form cannot be loaded: cannot open the form "
                       "file .*/no_such_form\\.ui \\(No such file or directory\\)"
                       + noEntry};
    // Qt's form builder warns first, then the container names the key, the file and the reason.
    QTest::newRow("not XML")
        << "notxml"
        << QStringList{"error has occurred while reading the UI file",
                       "^QGkUiContainer: window notxml cannot be loaded: the form file .*/notxml\\.ui "
                       "cannot be built \\(.+\\)" + noEntry};
    QTest::newRow("unknown top element")
        << "unknowntop"
        << QStringList{"unable to create a widget",
                       "^QGkUiLoader: form .*/unknowntop\\.ui names the widget class QNoSuchWidget, "
                       "which Qt cannot create; widget unknown is left out",
                       "^QGkUiContainer: window unknowntop cannot be loaded: the form file "
                       ".*/unknowntop\\.ui cannot be built"};
    // The entry's value is not a string, so the form file name is empty and the path ends in
    // "/.ui".
    QTest::newRow("widgets entry not a string")
        << "bad"
        << QStringList{"^QGkUiContainer: window bad cannot be loaded: cannot open the form file "
                       ".*/\\.ui \\(.+\\); its entry under \"widgets\" in .*/app\\.json is not a "
                       "form name$"};
}

void tst_QGkUiContainer::badInput()
{
    QFETCH(QString, key);
    QFETCH(QStringList, warnings);

    createContainer(m_filter.get());
    QSignalSpy restored(m_container.get(), &QGkUiContainer::sgnRestoreEdit);
    // Two attempts show that a failed load is not cached. Each attempt must warn again, so the
    // expected messages are registered anew each time.
    for (int attempt = 0; attempt < 2; ++attempt) {
        for (const QString& warning : warnings)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
        QCOMPARE(m_container->GetWidget(key), nullptr);
    }
    QVERIFY(m_container->GetAllWidgets().isEmpty());
    QCOMPARE(m_container->GetMainWidget(), nullptr);
    // No window was built, so no restore signal and no main window.
    QCOMPARE(restored.count(), 0);
    QVERIFY(!m_container->CloseWidget(key));
}

// The grid is empty, and one warning names the layout file, the grid and
// the parser's reason.
void tst_QGkUiContainer::cameraLayoutNotJson()
{
    createContainer(m_filter.get());
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^QGkUiLoader: camera layout file .*/notjson\\.json of "
                                            "broken_grid is not valid JSON \\(.+\\); the grid is empty$"));
    QWidget* window = m_container->GetWidget(QStringLiteral("subs"));
    QVERIFY(window);
    auto* grid = qobject_cast<QScrollArea*>(window->findChild<QWidget*>(QStringLiteral("broken_grid")));
    QVERIFY(grid);
    // The grid keeps its substituted class even with no cameras in it.
    QCOMPARE(grid->metaObject()->className(), "QGkCameraesWindow");
    QVERIFY(grid->findChildren<QGkCamera*>().isEmpty());
    QCOMPARE(m_container->FindWidgets(QStringLiteral("broken_grid")), QList<QWidget*>{grid});
}

void tst_QGkUiContainer::selfIncludingForm()
{
    createContainer(m_filter.get());
    QSignalSpy restored(m_container.get(), &QGkUiContainer::sgnRestoreEdit);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("selfloop\\.ui includes itself")));
    QWidget* window = m_container->GetWidget(QStringLiteral("selfloop"));

    // The outer form loads; only the nested copy of itself is refused.
    QVERIFY(window);
    QCOMPARE(restored.count(), 1);
    // The refused nested include stays a plain QWidget placeholder, named after the form.
    QWidget* placeholder = window->findChild<QWidget*>(QStringLiteral("WIDGET_UI_FILE_selfloop"));
    QVERIFY(placeholder);
    QCOMPARE(placeholder->metaObject()->className(), "QWidget");
    // Only the outer form's label exists, since the nested copy was never built.
    QCOMPARE(window->findChildren<QLabel*>().size(), 1);
}

void tst_QGkUiContainer::reentrantLoad_data()
{
    QTest::addColumn<QString>("keyToOpen");
    QTest::addColumn<bool>("opened");

    QTest::newRow("another window") << "level_other" << true;
    QTest::newRow("the window being built") << "reentrant_main" << false;
}

// A window opened while another is being built leaves the first one whole:
// its menu keeps its action and its radio buttons their group. The window
// asked for first is the main window, though the other finished first.
void tst_QGkUiContainer::reentrantLoad()
{
    QFETCH(QString, keyToOpen);
    QFETCH(bool, opened);

    // Only the first filter alive is the global one: this test's own takes
    // the fixture's place.
    m_filter.reset();
    ReentrantFilter filter;
    createContainer(&filter);
    // Set after creation, because the filter needs the container it calls back into.
    filter.container = m_container.get();
    filter.keyToOpen = keyToOpen;
    QSignalSpy restored(m_container.get(), &QGkUiContainer::sgnRestoreEdit);
    // Asking for the window under construction is refused with a warning, and the hook gets
    // nullptr.
    if (!opened) {
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("reentrant_main.* while it is being loaded")));
    }
    QWidget* window = m_container->GetWidget(QStringLiteral("reentrant_main"));
    // Cleared so that later loads, including the one in cleanup, do not open windows from the
    // hook.
    filter.container = nullptr;

    QVERIFY(window);
    auto* menu = window->findChild<QMenu*>(QStringLiteral("reentrant_menu"));
    QVERIFY(menu);
    QCOMPARE(menu->actions().size(), 1);
    QCOMPARE(menu->actions().first()->objectName(), QStringLiteral("menu_action"));
    auto* choiceA = window->findChild<QRadioButton*>(QStringLiteral("choice_a"));
    auto* choiceB = window->findChild<QRadioButton*>(QStringLiteral("choice_b"));
    QVERIFY(choiceA && choiceB);
    QVERIFY(choiceA->group());
    QCOMPARE(choiceA->group(), choiceB->group());

    QCOMPARE(bool(filter.opened), opened);
    // One build for the outer window, plus one for the nested window when it was allowed.
    QCOMPARE(restored.count(), opened ? 2 : 1);
    QCOMPARE(m_container->GetMainWidget(), window);
    QCOMPARE(m_container->GetWidget(QStringLiteral("reentrant_main")), window);
    // The window opened from the hook is the one cached under its key.
    if (opened)
        QCOMPARE(m_container->GetWidget(keyToOpen), filter.opened.data());
}

// The mistakes of a form are warned of at its first load: a window closed
// and loaded again, and a form that a hook opens through a loader of its own
// after another window nested it, add no warning.
void tst_QGkUiContainer::formMistakesWarnedOncePerRun()
{
    m_filter.reset();
    ReentrantFilter filter;
    createContainer(&filter);
    // Matches the loader's per-form warnings about widgets, actions and layouts, and no others.
    const QRegularExpression checked(QStringLiteral("^QGkUiLoader: form .*: (widget|action|layout) "));
    // Collects the warnings issued while it exists, so the later comparison covers the whole test.
    WarningLog log;

    QVERIFY(m_container->GetWidget(QStringLiteral("form_mistakes")));
    const QStringList warned = log.lines().filter(checked);
    QVERIFY(!warned.filter(QStringLiteral("form_mistakes.ui: widget open_button")).isEmpty());
    QVERIFY(!warned.filter(QStringLiteral("form_mistakes_panel.ui: widget panel_pin")).isEmpty());

    QVERIFY(m_container->CloseWidget(QStringLiteral("form_mistakes")));
    ProcessDeferredDeletes();
    QVERIFY(m_container->GetWidget(QStringLiteral("form_mistakes")));

    filter.container = m_container.get();
    filter.keyToOpen = QStringLiteral("form_mistakes_panel");
    // reentrant_main's hook opens form_mistakes_panel through the container, after form_mistakes
    // already nested that form.
    QVERIFY(m_container->GetWidget(QStringLiteral("reentrant_main")));
    filter.container = nullptr;
    QVERIFY(filter.opened);

    // The same list as after the first load: neither the reload nor the hook's load warned again.
    QCOMPARE(log.lines().filter(checked), warned);
}

QTEST_MAIN(tst_QGkUiContainer)
#include "tst_qgkuicontainer.moc"

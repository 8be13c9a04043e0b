/*
 * Tests QGkApplication in two ways. Some cases build a fresh temporary folder for each
 * configuration, run a copy of the probe program there and check the JSON report it prints. The
 * others use this process's own application object, which main creates with a QGkFilter.
 * initTestCase must run first: it copies the fixture forms and loads the two windows that later
 * cases search and change. Cases that alter those shared windows put them back before they end.
 */
#include <QtTest>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTableWidget>

#include <memory>

#include "appuifolder.h"
#include "gkpaths.h"
#include "gkproperties.h"
#include "qgkapplication.h"
#include "qgkfilter.h"
#include "qgkjson.h"
#include "qgkuictrl.h"

namespace {

// A copy of the probe program (gkappprobe.cpp) in a folder of its own, with
// an empty "ui" folder beside it.
class ProbeFolder
{
public:
    // The steps short-circuit, so a failed step skips the rest and leaves m_ok false. The copy
    // cannot collide with an existing file because the temporary folder is new.
    ProbeFolder()
    {
        m_ok = m_dir.isValid() && QDir(m_dir.path()).mkdir(QStringLiteral("ui"))
            && QFile::copy(QStringLiteral(GK_APP_PROBE), program());
    }

    // Every test checks this before touching the folder, since a failed copy would make run report
    // nothing.
    bool isValid() const { return m_ok; }
    QString path() const { return m_dir.path(); }
    // The probe lives in the folder's root, so its application folder is path() plus "/", which
    // dllPaths checks.
    QString program() const { return m_dir.path() + QStringLiteral("/gkappprobe"); }
    // Ends in a slash so a file name can be appended directly.
    QString uiPath() const { return m_dir.path() + QStringLiteral("/ui/"); }

    // False when the fixture is missing or the target already exists, as QFile::copy never
    // overwrites.
    bool copyFixture(const QString& name) const
    {
        return QFile::copy(QStringLiteral(GK_FORM_FIXTURES_DIR "/") + name, uiPath() + name);
    }

    bool writeUiFile(const QString& name, const QByteArray& content) const
    {
        QFile file(uiPath() + name);
        // True only when every byte is written; the file closes when it goes out of scope.
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
    }

    // Runs the copy with the folder as its current folder; an empty object
    // when it fails or prints no report.
    QJsonObject run(const QStringList& arguments) const
    {
        // The 30-second wait, a crash and a non-zero exit code all count as failure, and the
        // probe's error output goes to the warning. Output that is not a JSON object also yields
        // an empty object, because object() of a null document is empty.
        QProcess process;
        process.setWorkingDirectory(path());
        process.start(program(), arguments);
        if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit
            || process.exitCode() != 0) {
            qWarning("probe failed: %s", process.readAllStandardError().constData());
            return QJsonObject();
        }
        return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    }

private:
    // Removed with its contents when the ProbeFolder is destroyed, so each row starts from
    // nothing.
    QTemporaryDir m_dir;
    bool m_ok = false;
};

// The probe's trace messages in the order a full run emits them; exec compares a prefix of this
// list against the trace.
const QStringList ExecMessages{"main in", "On App In", "Get Main Widget", "Show Main Widget",
                               "App exec"};

} // namespace

class tst_QGkApplication : public QObject
{
    Q_OBJECT

public:
    // Borrows the application created in main, which outlives the test object.
    explicit tst_QGkApplication(QGkApplication* app)
        : m_app(app)
    {
    }

private slots:
    void initTestCase();
    void cleanupTestCase();

    // One configuration per process: a copy of the probe program each.
    void dllPaths_data();
    void dllPaths();
    void styleSheet_data();
    void styleSheet();
    void exec_data();
    void exec();
    void closingMainWindowEndsLoop_data();
    void closingMainWindowEndsLoop();
    void controllerGoesWithApplication();

    // This process's own application object.
    void windowAccess();
    void findWidgetsUnderParent();
    void findWidgetsInCachedWindows();
    void setWidgetValue_data();
    void setWidgetValue();
    void setEditTextAndGetEditText();
    void setComboBoxItems();
    void toggleFullScreen();
    void toggleFullScreenByName();
    void syncEditToSlider_data();
    void syncEditToSlider();
    void syncSliderToEdit();
    void fillTableWidgets();
    void loadWidgetJsonFile();
    void levelSlot();
    void appDirPath_data();
    void appDirPath();
    void topLevelWidget();

private:
    // The application under test, owned by main.
    QGkApplication* m_app;
    // Holds the fixture forms for this process; released in cleanupTestCase while the application
    // still exists.
    std::unique_ptr<AppUiFolder> m_ui;
    // Cached windows shared by all in-process cases: m_alpha is loaded second and m_beta first.
    QWidget* m_alpha = nullptr;
    QWidget* m_beta = nullptr;
};

void tst_QGkApplication::initTestCase()
{
    // The forms must be in place before the first GetWidget looks them up by key.
    m_ui = std::make_unique<AppUiFolder>();
    QVERIFY(m_ui->copyFixtures({"app_alpha.ui", "app_beta.ui", "app_other.ui"}));
    // Loaded out of key order: searches must still go by key.
    m_beta = m_app->GetWidget("app_beta");
    // Because m_beta was loaded first, it becomes the main widget, which windowAccess checks.
    m_alpha = m_app->GetWidget("app_alpha");
    QVERIFY(m_alpha && m_beta);
}

void tst_QGkApplication::cleanupTestCase()
{
    // Frees the fixture folder before main destroys the application.
    m_ui.reset();
}

void tst_QGkApplication::dllPaths_data()
{
    // Each row becomes the dll_paths value of a fresh app.json written beside the probe.
    QTest::addColumn<QJsonValue>("entries");
    // Folder names created inside the probe's folder before it runs, so existing and missing
    // entries can be told apart.
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QStringList>("expected"); // $TMP: the probe's folder, $APP: with "/"

    // An undefined value writes no dll_paths key, leaving only the application folder in the list.
    QTest::newRow("no dll_paths") << QJsonValue(QJsonValue::Undefined) << QStringList()
                                  << QStringList{"$APP"};
    // A value that is not an array is ignored even though the named folder exists.
    QTest::newRow("not an array") << QJsonValue("$TMP/plugins") << QStringList{"plugins"}
                                  << QStringList{"$APP"};
    // Listed folders come first, in order, and the application folder is always appended last.
    QTest::newRow("existing folder gets a slash, missing one skipped")
        << QJsonValue(QJsonArray{"$TMP/plugins", "$TMP/missing"}) << QStringList{"plugins"}
        << QStringList{"$TMP/plugins/", "$APP"};
    QTest::newRow("final slash kept")
        << QJsonValue(QJsonArray{"$TMP/plugins/"}) << QStringList{"plugins"}
        << QStringList{"$TMP/plugins/", "$APP"};
    QTest::newRow("final backslash kept")
        << QJsonValue(QJsonArray{"$TMP/win\\"}) << QStringList{"win\\"}
        << QStringList{"$TMP/win\\", "$APP"};
    // Duplicates are kept, not merged: three entries give three paths plus the application folder.
    QTest::newRow("listed twice")
        << QJsonValue(QJsonArray{"$TMP/plugins", "$TMP/other", "$TMP/plugins"})
        << QStringList{"plugins", "other"}
        << QStringList{"$TMP/plugins/", "$TMP/other/", "$TMP/plugins/", "$APP"};
    // A relative name is resolved against the application folder, so "plugins" becomes
    // "$TMP/plugins/".
    QTest::newRow("relative folder: in the application folder")
        << QJsonValue(QJsonArray{"plugins", "missing"}) << QStringList{"plugins"}
        << QStringList{"$TMP/plugins/", "$APP"};
    // Each non-text or empty entry adds the application folder, giving three copies counting the
    // final one.
    QTest::newRow("number and empty text read as the application folder")
        << QJsonValue(QJsonArray{5, ""}) << QStringList() << QStringList{"$APP", "$APP", "$APP"};
}

void tst_QGkApplication::dllPaths()
{
    QFETCH(QJsonValue, entries);
    QFETCH(QStringList, folders);
    QFETCH(QStringList, expected);

    ProbeFolder probe;
    QVERIFY(probe.isValid());
    for (const QString& folder : folders)
        QVERIFY(QDir(probe.path()).mkdir(folder));
    QJsonObject config;
    if (!entries.isUndefined()) {
        // The entry is wrapped in an array so that any JSON value, even a bare string, can go
        // through text. There $TMP is replaced by the probe's folder, and at(0) unwraps it again.
        const QByteArray text = QJsonDocument(QJsonArray{entries}).toJson();
        config.insert("dll_paths", QJsonDocument::fromJson(QString::fromUtf8(text)
                                                                .replace("$TMP", probe.path())
                                                                .toUtf8())
                                       .array()
                                       .at(0));
    }
    // app.json is always written, as "{}" when there are no entries.
    QVERIFY(probe.writeUiFile("app.json", QJsonDocument(config).toJson()));

    const QJsonObject report = probe.run({"config"});
    QCOMPARE(report.value("appDir").toString(), probe.path() + "/");
    // For a probe folder P, "$TMP/plugins/" becomes "P/plugins/" and "$APP" becomes "P/".
    expected.replaceInStrings("$APP", probe.path() + "/");
    expected.replaceInStrings("$TMP", probe.path());
    QCOMPARE(report.value("dllPaths").toVariant().toStringList(), expected);
}

void tst_QGkApplication::styleSheet_data()
{
    QTest::addColumn<QByteArray>("css");

    // A null array writes no file; the report's missing or empty styleSheet then compares equal to
    // the empty string from fromUtf8.
    QTest::newRow("no app.css") << QByteArray();
    // The non-ASCII bytes check that the sheet is read as UTF-8 rather than Latin-1.
    QTest::newRow("UTF-8 style sheet")
        << QByteArray("QLabel { color: red; } /* \xe6\xa0\xb7\xe5\xbc\x8f */\n");
}

void tst_QGkApplication::styleSheet()
{
    QFETCH(QByteArray, css);

    ProbeFolder probe;
    QVERIFY(probe.isValid());
    // isNull, not isEmpty, separates "no file" from "an empty file".
    if (!css.isNull())
        QVERIFY(probe.writeUiFile(QLatin1String(GK_APP_STYLE_SHEET), css));
    const QJsonObject report = probe.run({"config"});
    QVERIFY(!report.isEmpty());
    QCOMPARE(report.value("styleSheet").toString(), QString::fromUtf8(css));
}

void tst_QGkApplication::exec_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("mainForm");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("messages"); // how many of ExecMessages, in order
    QTest::addColumn<int>("appOut");   // -1: OnAppOut not called
    QTest::addColumn<QString>("mainWidget");
    QTest::addColumn<bool>("visible");

    // OnAppIn returning 0 stops the run after its own message, with result 0 and no OnAppOut.
    QTest::newRow("OnAppIn returns 0")
        << QStringList{"exec", "--appin-zero"} << true << 0 << 2 << -1 << QString() << false;
    // Without app.json there is no main window, so the run stops after "Get Main Widget".
    QTest::newRow("no main form")
        << QStringList{"exec"} << false << 0 << 3 << -1 << QString() << false;
    // A full run: the probe ends the loop itself with 7, which exec returns and OnAppOut receives.
    QTest::newRow("shown") << QStringList{"exec"} << true << 7 << 5 << 7 << "app_main" << true;
    // --hide runs the loop with the main window left hidden.
    QTest::newRow("not shown")
        << QStringList{"exec", "--hide"} << true << 7 << 5 << 7 << "app_main" << false;
    // A window loaded by OnAppIn becomes the main window even though app.json names app_main.
    QTest::newRow("window loaded during OnAppIn is the main window")
        << QStringList{"exec", "--appin-load", "app_other"} << true << 7 << 5 << 7 << "app_other"
        << true;
}

void tst_QGkApplication::exec()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, mainForm);
    QFETCH(int, result);
    QFETCH(int, messages);
    QFETCH(int, appOut);
    QFETCH(QString, mainWidget);
    QFETCH(bool, visible);

    ProbeFolder probe;
    QVERIFY(probe.isValid());
    // Copied in every row so that --appin-load can find it.
    QVERIFY(probe.copyFixture("app_other.ui"));
    // Rows without a main form get no app.json at all.
    if (mainForm)
        QVERIFY(probe.writeUiFile("app.json", R"({"widgets": {"main": "app_main"}})")
                && probe.copyFixture("app_main.ui"));

    const QJsonObject report = probe.run(arguments);
    QVERIFY(!report.isEmpty());
    QCOMPARE(report.value("result").toInt(), result);
    QCOMPARE(report.value("appOut").toInt(), appOut);

    QStringList seen = report.value("messages").toVariant().toStringList();
    // Drops every trace line that is not in ExecMessages, so other output cannot disturb the
    // comparison.
    seen.erase(std::remove_if(seen.begin(), seen.end(),
                              [](const QString& m) { return !ExecMessages.contains(m); }),
               seen.end());
    // With messages equal to 3 this expects "main in", "On App In" and "Get Main Widget".
    QCOMPARE(seen, ExecMessages.mid(0, messages));

    // OnAppOut is called only when the loop ran.
    const bool looped = appOut >= 0;
    if (looped) {
        QCOMPARE(report.value("mainWidget").toString(), mainWidget);
        QCOMPARE(report.value("mainVisible").toBool(), visible);
        QVERIFY(report.value("activation").toBool());
    }
    // Only a run whose loop ended saves the edit contents at the end, beside
    // the program; the first timed save would come 50 ms into the loop.
    const QJsonObject saved = LoadJsonFile(probe.uiPath() + GK_UI_EDIT_FILE);
    QCOMPARE(saved.contains("app_main"), looped);
}

void tst_QGkApplication::closingMainWindowEndsLoop_data()
{
    QTest::addColumn<QString>("closed"); // the key of the window closed
    QTest::addColumn<int>("result");     // 7: the loop ran on until the probe ended it

    // Closing the main window ends the loop with 0 even though app_other stays open.
    QTest::newRow("main window, another still open") << "main" << 0;
    // Closing another window leaves the loop running until the probe ends it.
    QTest::newRow("another window") << "app_other" << 7;
}

// Closing the main window ends the event loop, also while other windows
// stay open.
void tst_QGkApplication::closingMainWindowEndsLoop()
{
    QFETCH(QString, closed);
    QFETCH(int, result);

    ProbeFolder probe;
    QVERIFY(probe.isValid());
    QVERIFY(probe.copyFixture("app_other.ui") && probe.copyFixture("app_main.ui"));
    QVERIFY(probe.writeUiFile("app.json", R"({"widgets": {"main": "app_main"}})"));

    const QJsonObject report = probe.run({"exec", "--close", closed});
    QVERIFY(!report.isEmpty());
    QCOMPARE(report.value("result").toInt(), result);
    // OnAppOut receives the same value that exec returns.
    QCOMPARE(report.value("appOut").toInt(), result);
}

// The application is destroyed after its event loop, when no deferred
// deletion runs any more.
void tst_QGkApplication::controllerGoesWithApplication()
{
    ProbeFolder probe;
    QVERIFY(probe.isValid());
    const QJsonObject report = probe.run({"lifetime"});
    // The default of -1 makes a missing key fail; a plain toInt would read 0 and pass the second
    // check.
    QCOMPARE(report.value("controllersWhileRunning").toInt(-1), 1);
    QCOMPARE(report.value("controllersAfter").toInt(-1), 0);
}

void tst_QGkApplication::windowAccess()
{
    // With no app.json the defaults apply: key "main", the application folder with a slash, the
    // folder alone as the DLL path, and an empty configuration.
    QCOMPARE(m_app->MainWidgetKey(), QStringLiteral("main"));
    QCOMPARE(m_app->GetAppDir(), QCoreApplication::applicationDirPath() + "/");
    QCOMPARE(m_app->GetDllPaths(), QStringList{m_app->GetAppDir()});
    QCOMPARE(m_app->GetUiConfig(), QJsonObject());
    QCOMPARE(m_app->GetMainWidget(), m_beta);
    QCOMPARE(m_app->GetWidget("app_alpha"), m_alpha);
    QCOMPARE(m_alpha->property(GK_PROP_STRING_WIDGET_KEY).toString(), QStringLiteral("app_alpha"));

    // QPointer clears itself when the window is really deleted.
    QPointer<QWidget> other = m_app->GetWidget("app_other");
    QVERIFY(other);
    QVERIFY(m_app->CloseWidget("app_other"));
    // The first close removes the window from the cache, so a second close by key finds nothing.
    QVERIFY(!m_app->CloseWidget("app_other"));
    // Closing defers deletion; flushing DeferredDelete events is what lets the QPointer turn null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!other);

    // A closed key loads a new window on the next request.
    other = m_app->GetWidget("app_other");
    QVERIFY(other);
    QVERIFY(m_app->CloseWidget(static_cast<QObject*>(other)));
    // The object overload returns false for a null object.
    QVERIFY(!m_app->CloseWidget(static_cast<QObject*>(nullptr)));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!other);
    // Closing other windows leaves the main window unchanged.
    QCOMPARE(m_app->GetMainWidget(), m_beta);

    QObject loose;
    // A plain QObject, not only a widget, accepts the filter.
    QVERIFY(m_app->InstallFilter(&loose));
}

void tst_QGkApplication::findWidgetsUnderParent()
{
    QWidget root;
    root.setObjectName("box");
    auto* first = new QWidget(&root);
    first->setObjectName("box");
    auto* nested = new QLineEdit(first);
    nested->setObjectName("box");
    auto* second = new QWidget(&root);
    second->setObjectName("inbox");
    auto* action = new QAction(second);
    action->setObjectName("box");

    // Matching is exact: "inbox" is left out, descendants come depth-first and the parent itself
    // comes last.
    QCOMPARE(m_app->FindWidgets("box", &root), (QList<QWidget*>{first, nested, &root}));
    // Names are compared case-sensitively.
    QCOMPARE(m_app->FindWidgets("Box", &root), QList<QWidget*>());
    // A QRegExp matches anywhere in the name, so "inbox" is included.
    QCOMPARE(m_app->FindWidgets(QRegExp("box"), &root),
             (QList<QWidget*>{first, nested, second, &root}));
    QCOMPARE(m_app->FindWidgets(QRegExp("^in"), &root), QList<QWidget*>{second});
    // FindObjects also lists the non-widget action, and still leaves out "inbox".
    QCOMPARE(m_app->FindObjects("box", &root),
             (QList<QObject*>{first, nested, action, &root}));

    // A parent that is no widget is listed by FindObjects alone.
    QObject holder;
    holder.setObjectName("box");
    auto* held = new QAction(&holder);
    held->setObjectName("box");
    // The holder is no widget and its only child is an action, so no widget is found.
    QCOMPARE(m_app->FindWidgets("box", &holder), QList<QWidget*>());
    QCOMPARE(m_app->FindObjects("box", &holder), (QList<QObject*>{held, &holder}));
}

void tst_QGkApplication::findWidgetsInCachedWindows()
{
    QWidget* alphaShared = m_alpha->findChild<QWidget*>("shared");
    QWidget* betaShared = m_beta->findChild<QWidget*>("shared");
    // Without a parent the search covers the cached windows in key order, so alpha comes before
    // beta despite the load order.
    QCOMPARE(m_app->FindWidgets("shared"), (QList<QWidget*>{alphaShared, betaShared}));
    QCOMPARE(m_app->FindWidgets(QRegExp("^app_")), (QList<QWidget*>{m_alpha, m_beta}));
    QCOMPARE(m_app->FindObjects("app_beta"), QList<QObject*>{m_beta});
}

void tst_QGkApplication::setWidgetValue_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("initial");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QVariant>("expected");

    // Columns: the widget class, the property checked, its starting value, the value passed and
    // the value expected afterwards.
    QTest::newRow("line edit") << "QLineEdit" << QByteArray("text") << QVariant("old")
                               << QVariant("abc") << QVariant("abc");
    QTest::newRow("label from a number") << "QLabel" << QByteArray("text") << QVariant("old")
                                         << QVariant(42) << QVariant("42");
    // Text maps to a check state: "yes" checks the box, while "", "False" and "0" uncheck it.
    QTest::newRow("check box from yes") << "QCheckBox" << QByteArray("checked") << QVariant(false)
                                        << QVariant("yes") << QVariant(true);
    QTest::newRow("check box from empty text") << "QCheckBox" << QByteArray("checked")
                                               << QVariant(true) << QVariant("") << QVariant(false);
    QTest::newRow("check box from false") << "QCheckBox" << QByteArray("checked") << QVariant(true)
                                          << QVariant("False") << QVariant(false);
    QTest::newRow("check box from 0") << "QCheckBox" << QByteArray("checked") << QVariant(true)
                                      << QVariant("0") << QVariant(false);
    QTest::newRow("spin box") << "QSpinBox" << QByteArray("value") << QVariant(5)
                              << QVariant("12") << QVariant(12);
    // Text that is not a number leaves the spin box's value unchanged.
    QTest::newRow("spin box from text") << "QSpinBox" << QByteArray("value") << QVariant(5)
                                        << QVariant("abc") << QVariant(5);
    QTest::newRow("double spin box") << "QDoubleSpinBox" << QByteArray("value") << QVariant(1.0)
                                     << QVariant("2.5") << QVariant(2.5);
    QTest::newRow("double spin box from text") << "QDoubleSpinBox" << QByteArray("value")
                                               << QVariant(1.0) << QVariant("abc") << QVariant(1.0);
    // QLCDNumber takes its value through display, as its setup below does.
    QTest::newRow("LCD number") << "QLCDNumber" << QByteArray("value") << QVariant(9.0)
                                << QVariant("3") << QVariant(3.0);
    QTest::newRow("LCD number from text") << "QLCDNumber" << QByteArray("value") << QVariant(9.0)
                                          << QVariant("abc") << QVariant(9.0);
    // A slider is not among the handled kinds, so it keeps 4.
    QTest::newRow("slider left alone") << "QSlider" << QByteArray("value") << QVariant(4)
                                       << QVariant(30) << QVariant(4);
}

void tst_QGkApplication::setWidgetValue()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, property);
    QFETCH(QVariant, initial);
    QFETCH(QVariant, value);
    QFETCH(QVariant, expected);

    // Stack-owned, so the target is deleted with it at the end of each row.
    QWidget parent;
    QWidget* target = nullptr;
    if (kind == "QLineEdit")
        target = new QLineEdit(&parent);
    else if (kind == "QLabel")
        target = new QLabel(&parent);
    else if (kind == "QCheckBox")
        target = new QCheckBox(&parent);
    else if (kind == "QSpinBox")
        target = new QSpinBox(&parent);
    else if (kind == "QDoubleSpinBox")
        target = new QDoubleSpinBox(&parent);
    else if (kind == "QLCDNumber")
        target = new QLCDNumber(&parent);
    else
        target = new QSlider(&parent);
    target->setObjectName("target");
    if (kind == "QLCDNumber")
        static_cast<QLCDNumber*>(target)->display(initial.toDouble());
    else
        QVERIFY(target->setProperty(property.constData(), initial));

    // The target is looked up by object name among the parent's descendants.
    m_app->SetWidgetValue("target", value, &parent);
    QCOMPARE(target->property(property.constData()), expected);
}

void tst_QGkApplication::setEditTextAndGetEditText()
{
    QWidget parent;
    auto* label = new QLabel("label", &parent);
    label->setObjectName("field");
    auto* edit = new QLineEdit(&parent);
    edit->setObjectName("field");

    // Only the line edit takes the text; the label of the same name is skipped.
    m_app->SetEditText("field", "typed", &parent);
    QCOMPARE(edit->text(), QStringLiteral("typed"));
    QCOMPARE(label->text(), QStringLiteral("label"));
    QCOMPARE(m_app->GetEditText("field", &parent), QStringLiteral("typed"));

    // Without a parent the cached windows are searched, and alpha's "shared" edit is found first.
    QCOMPARE(m_app->GetEditText("shared"), QStringLiteral("alpha text"));
    // Restricted to m_beta, no edit text is found, so the result is a null string.
    QVERIFY(m_app->GetEditText("shared", m_beta).isNull());
    QVERIFY(m_app->GetEditText("nothing").isNull());
}

void tst_QGkApplication::setComboBoxItems()
{
    auto* alphaCombo = m_alpha->findChild<QComboBox*>("combo_fill");
    auto* betaCombo = m_beta->findChild<QComboBox*>("combo_fill");
    const QMap<QString, QString> items{{"b", "Bee"}, {"a", "Ay"}};
    QWidget ignored;

    // The empty widget has no such combo box, so this call changes nothing.
    m_app->SetComboBoxItems("combo_fill", items, &ignored);
    // Without a parent, both cached windows' combos are filled. QMap orders "a" before "b"; the
    // text is the map value and the item data is the key.
    m_app->SetComboBoxItems("combo_fill", items);

    QCOMPARE(alphaCombo->count(), 4);
    QCOMPARE(alphaCombo->currentIndex(), 0);
    QCOMPARE(alphaCombo->itemText(0), QStringLiteral("Ay"));
    QCOMPARE(alphaCombo->itemData(0).toString(), QStringLiteral("a"));
    QCOMPARE(alphaCombo->itemText(3), QStringLiteral("Bee"));
    QCOMPARE(alphaCombo->itemData(3).toString(), QStringLiteral("b"));
    QCOMPARE(betaCombo->count(), 5);
    // Beta's combo keeps its existing first item.
    QCOMPARE(betaCombo->itemText(0), QStringLiteral("kept"));
    QCOMPARE(betaCombo->currentIndex(), 0);
    // The combos belong to the shared windows, so they are emptied for later cases.
    alphaCombo->clear();
    betaCombo->clear();
}

void tst_QGkApplication::toggleFullScreen()
{
    QWidget window;
    auto* panel = new QWidget(&window);
    auto* button = new QPushButton("Full screen", panel);
    // This property holds the other caption, swapped in when the toggle makes the window full
    // screen.
    button->setProperty(GK_PROP_STRING_SHILFT, "Normal size");
    auto* plain = new QPushButton("Plain", panel);

    m_app->ToggleFullScreen(button);
    QVERIFY(window.isFullScreen());
    QCOMPARE(button->text(), QStringLiteral("Normal size"));
    // The toggle acts on the sender's top-level window; a sender without the property keeps its
    // caption.
    m_app->ToggleFullScreen(plain);
    QVERIFY(!window.isFullScreen());
    QCOMPARE(plain->text(), QStringLiteral("Plain"));
    // A sender's caption names the state it leaves the window in: this one,
    // under no full-screen name, lagged behind the other's toggle and now
    // catches up.
    m_app->ToggleFullScreen(button);
    QVERIFY(window.isFullScreen());
    QCOMPARE(button->text(), QStringLiteral("Normal size"));
    m_app->ToggleFullScreen(button);
    QVERIFY(!window.isFullScreen());
    QCOMPARE(button->text(), QStringLiteral("Full screen"));

    auto* action = new QAction("Full screen", &window);
    action->setProperty(GK_PROP_STRING_SHILFT, "Normal size");
    m_app->ToggleFullScreen(action);
    QVERIFY(window.isFullScreen());
    QCOMPARE(action->text(), QStringLiteral("Normal size"));

    // An action with no widget ancestor has no window to toggle, so neither its caption nor its
    // property changes.
    QAction loose("Full screen");
    loose.setProperty(GK_PROP_STRING_SHILFT, "Normal size");
    m_app->ToggleFullScreen(&loose);
    QCOMPARE(loose.text(), QStringLiteral("Full screen"));
    QCOMPARE(loose.property(GK_PROP_STRING_SHILFT).toString(), QStringLiteral("Normal size"));
    // A null sender is ignored.
    m_app->ToggleFullScreen(static_cast<QObject*>(nullptr));
}

void tst_QGkApplication::toggleFullScreenByName()
{
    QWidget parent;
    auto* target = new QWidget(&parent, Qt::Window);
    target->setObjectName("screen");

    m_app->ToggleFullScreen("screen", &parent);
    QVERIFY(target->isFullScreen());
    m_app->ToggleFullScreen("screen", &parent);
    // Leaving full screen by name restores a maximised window, not a normal one.
    QVERIFY(target->isMaximized());
    QVERIFY(!target->isFullScreen());
    // An unknown name changes nothing.
    m_app->ToggleFullScreen("nothing", &parent);
    QVERIFY(target->isMaximized());
}

void tst_QGkApplication::syncEditToSlider_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");

    QTest::newRow("whole number") << "edit" << "40" << 40;
    // Values beyond the slider's range are clamped to its maximum of 99.
    QTest::newRow("beyond the range") << "edit" << "150" << 99;
    // Text that is not a whole number, or no text, leaves the sliders at 10.
    QTest::newRow("not a number") << "edit" << "4x" << 10;
    QTest::newRow("empty") << "edit" << "" << 10;
    QTest::newRow("spin box") << "spin" << "25" << 25;
    // A source without the partner property moves nothing.
    QTest::newRow("edit without the property") << "bare" << "40" << 10;
}

void tst_QGkApplication::syncEditToSlider()
{
    QFETCH(QString, source);
    QFETCH(QString, text);
    QFETCH(int, expected);

    QWidget parent;
    auto* edit = new QLineEdit(&parent);
    edit->setObjectName("edit");
    edit->setProperty(GK_PROP_STRING_EDIT_VALUE_SLIDE, "slider");
    auto* bare = new QLineEdit(&parent);
    bare->setObjectName("bare");
    auto* spin = new QSpinBox(&parent);
    spin->setObjectName("spin");
    spin->setRange(0, 99);
    spin->setProperty(GK_PROP_STRING_EDIT_VALUE_SLIDE, "slider");
    auto* inner = new QWidget(&parent);
    // The named sliders are found at any depth under the parent; one nested inside a child widget
    // is also moved.
    QList<QSlider*> sliders{new QSlider(&parent), new QSlider(inner)};
    QWidget elsewhere;
    // A slider of the same name outside the parent must stay at 10.
    auto* outside = new QSlider(&elsewhere);
    sliders << outside;
    for (QSlider* slider : sliders) {
        slider->setObjectName("slider");
        slider->setRange(0, 99);
        slider->setValue(10);
    }

    if (source == "spin")
        spin->setValue(text.toInt());
    else
        (source == "edit" ? edit : bare)->setText(text);
    // The source is looked up by name, so a spin box and a line edit go through the same call.
    m_app->SyncEditToSlider(parent.findChild<QObject*>(source));

    QCOMPARE(sliders.at(0)->value(), expected);
    QCOMPARE(sliders.at(1)->value(), expected);
    QCOMPARE(outside->value(), 10);
}

void tst_QGkApplication::syncSliderToEdit()
{
    QWidget parent;
    auto* slider = new QSlider(&parent);
    // The slider names its partners by this property; every edit or spin box of that name follows,
    // and labels do not.
    slider->setProperty(GK_PROP_STRING_SLIDE_VALUE_EDIT, "follower");
    auto* edit = new QLineEdit(&parent);
    edit->setObjectName("follower");
    auto* spin = new QSpinBox(&parent);
    spin->setObjectName("follower");
    auto* label = new QLabel("label", &parent);
    label->setObjectName("follower");
    auto* bareSlider = new QSlider(&parent);

    m_app->SyncSliderToEdit(slider, 33);
    QCOMPARE(edit->text(), QStringLiteral("33"));
    QCOMPARE(spin->value(), 33);
    QCOMPARE(label->text(), QStringLiteral("label"));

    // A slider without the property updates nothing, and a null slider is ignored.
    m_app->SyncSliderToEdit(bareSlider, 44);
    QCOMPARE(edit->text(), QStringLiteral("33"));
    m_app->SyncSliderToEdit(nullptr, 44);
}

void tst_QGkApplication::fillTableWidgets()
{
    // The table is found in alpha by its global name.
    auto* table = m_alpha->findChild<QTableWidget*>(GK_GLOBAL_TABLE_WIDGET_JSONS);
    QVERIFY(table);

    // Each call appends one row; a key beyond the table's columns is dropped.
    m_app->FillTableWidgets(QJsonObject{{"name", "Ann"}, {"age", "30"}, {"beyond", "x"}});
    // A non-string value such as 41 leaves its cell with empty text.
    m_app->FillTableWidgets(QJsonObject{{"name", "Bob"}, {"age", 41}});

    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(table->columnCount(), 3);
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("Ann"));
    QCOMPARE(table->item(0, 1)->text(), QStringLiteral("30"));
    QCOMPARE(table->item(0, 2)->text(), QString());
    QCOMPARE(table->item(1, 0)->text(), QStringLiteral("Bob"));
    QCOMPARE(table->item(1, 1)->text(), QString());
    // Removes the rows so the shared window is left as it was.
    table->setRowCount(0);
}

void tst_QGkApplication::loadWidgetJsonFile()
{
    QObject widget;
    // False for a null object, a missing property or an empty property.
    QVERIFY(!LoadWidgetJsonFile(nullptr, m_app));
    QVERIFY(!LoadWidgetJsonFile(&widget, m_app));
    widget.setProperty(GK_PROP_STRING_WIDGET_JSON_FILE, "");
    QVERIFY(!LoadWidgetJsonFile(&widget, m_app));
    widget.setProperty(GK_PROP_STRING_WIDGET_JSON_FILE, "/ui/missing.json");
    // A non-empty path gives true even for a file that does not exist, and also with no
    // application.
    QVERIFY(LoadWidgetJsonFile(&widget, m_app));
    QVERIFY(LoadWidgetJsonFile(&widget, nullptr));
}

void tst_QGkApplication::levelSlot()
{
    auto* admin = m_beta->findChild<QWidget*>("beta_admin");
    // beta_admin is disabled at level 1 and enabled at level 5.
    m_app->OnUpdateWidgetsStateByLevel(1);
    QVERIFY(!admin->isEnabled());
    m_app->OnUpdateWidgetsStateByLevel(5);
    QVERIFY(admin->isEnabled());
}

void tst_QGkApplication::appDirPath_data()
{
    QTest::addColumn<QString>("filePath");
    QTest::addColumn<QString>("expected");

    QTest::newRow("absolute") << "/opt/shell/bin/raridar" << "/opt/shell/bin/";
    // A relative path is resolved against the current folder; the result always ends in "/".
    QTest::newRow("relative") << "bin/raridar" << QDir::currentPath() + "/bin/";
}

void tst_QGkApplication::appDirPath()
{
    QFETCH(QString, filePath);
    QFETCH(QString, expected);
    QCOMPARE(getAppDirPath(filePath), expected);
}

void tst_QGkApplication::topLevelWidget()
{
    QWidget window;
    auto* panel = new QWidget(&window);
    auto* action = new QAction(panel);
    auto* helper = new QObject(action);
    QObject loose;

    // The search walks up through non-widget parents (helper, action, panel) to the window; with
    // no widget ancestor, or a null object, it gives null.
    QCOMPARE(getTopLevelWidget(helper), &window);
    QCOMPARE(getTopLevelWidget(panel), &window);
    QCOMPARE(getTopLevelWidget(&window), &window);
    QCOMPARE(getTopLevelWidget(&loose), static_cast<QWidget*>(nullptr));
    QCOMPARE(getTopLevelWidget(nullptr), static_cast<QWidget*>(nullptr));
}

int main(int argc, char** argv)
{
    // Declared before the application, so the filter is destroyed after it.
    QGkFilter filter;
    QGkApplication app(&filter, argc, argv);
    // A fixed 96 DPI keeps widget sizes the same from machine to machine.
    app.setAttribute(Qt::AA_Use96Dpi, true);
    tst_QGkApplication test(&app);
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_qgkapplication.moc"

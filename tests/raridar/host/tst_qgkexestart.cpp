// The plug-in host's start and shut-down, one configuration per process: a
// copy of gkexeprobe in a temporary folder with its "ui" folder, its plug-in
// module and its translator folder, as the shell is installed.

#include "qgkusersmanager.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// What the host logs at each start-up step, and the loader's message.
const QStringList kStepMessages{"Install Translator Success", "Load Main.dll", "Get filter from main.dll",
                                "Init MainFilter",
                                "Failed to get the export init function in module init",
                                "Main_Create threw an exception: no licence for this machine",
                                "Init threw an exception: unknown exception",
                                "Main_Delete threw an exception: release failed"};
// The plug-in's life as the test plug-ins log it. Freed after the
// application object, the broken plug-in must find no application behind
// the callbacks, rather than a dead one; the recording plug-in, while it is
// freed, forwards a call that must not come back to it.
const QStringList kLifeMessages{"plugin: Main_Create", "plugin: Init", "plugin: Main_Delete", "plugin: created",
                                "plugin: destroyed with 0 folders", "plugin: ForwardedCall 0 0",
                                "plugin: own widget destroyed"};

struct ProbeRun
{
    bool finished = false;
    QProcess::ExitStatus status = QProcess::CrashExit;
    int exitCode = -1;
    QStringList steps;
    // The plug-in's life, with "report" where the probe reported.
    QStringList life;
    QStringList log;
    QJsonObject report;
};

} // namespace

class tst_QGkExeStart : public QObject
{
    Q_OBJECT

private slots:
    void start_data();
    void start();

private:
    ProbeRun runProbe(const QString& folder, const QStringList& arguments);
};

ProbeRun tst_QGkExeStart::runProbe(const QString& folder, const QStringList& arguments)
{
    ProbeRun run;
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.start(folder + QStringLiteral("/gkexeprobe"), arguments);
    run.finished = process.waitForFinished(20000);
    if (!run.finished) {
        process.kill();
        process.waitForFinished(5000);
        return run;
    }
    run.status = process.exitStatus();
    run.exitCode = process.exitCode();
    const QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1String("report: "))) {
            run.report = QJsonDocument::fromJson(line.mid(8).toUtf8()).object();
            run.life.append(QStringLiteral("report"));
        } else if (line.startsWith(QLatin1String("log: "))) {
            const QString text = line.mid(5);
            run.log.append(text);
            if (kStepMessages.contains(text))
                run.steps.append(text);
            if (kLifeMessages.contains(text))
                run.life.append(text);
        }
    }
    return run;
}

void tst_QGkExeStart::start_data()
{
    QTest::addColumn<QString>("module");      // path of the module to install, "garbage" or empty
    QTest::addColumn<QString>("installedAs"); // its file name beside the program
    QTest::addColumn<QJsonObject>("user");    // the "user" object of the configuration
    QTest::addColumn<QString>("mainForm");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("life");
    QTest::addColumn<QString>("mainWidget");
    QTest::addColumn<QString>("label");

    const QString recording = QStringLiteral(GK_RECORD_PLUGIN);
    const QStringList loaded{"Load Main.dll", "Get filter from main.dll", "Init MainFilter"};
    const QStringList notFound{"Load Main.dll", "Get filter from main.dll",
                               "Failed to get the export init function in module init"};
    const QStringList ranAndReleased{"plugin: Main_Create", "plugin: Init", "plugin: Main_Delete", "report"};

    QTest::newRow("recording plug-in") << recording << "viVuvod.so" << QJsonObject() << "host_main" << ""
                                       << 7 << loaded << ranAndReleased << "host_main" << "Open";
    QTest::newRow("main_dll empty: module d")
        << recording << "d.so" << QJsonObject{{"main_dll", ""}} << "host_main" << "" << 7 << loaded
        << ranAndReleased << "host_main" << "Open";
    QTest::newRow("main_dll not a string: the default")
        << recording << "viVuvod.so" << QJsonObject{{"main_dll", 5}} << "host_main" << "" << 7 << loaded
        << ranAndReleased << "host_main" << "Open";
    QTest::newRow("module missing") << QString() << QString() << QJsonObject() << "host_main" << "" << 0
                                    << notFound << QStringList{"report"} << "" << "";
    QTest::newRow("not a module") << "garbage" << "viVuvod.so" << QJsonObject() << "host_main" << "" << 0
                                  << notFound << QStringList{"report"} << "" << "";
    QTest::newRow("no Main_Create") << QStringLiteral(GK_NOCREATE_PLUGIN) << "nocreated.so"
                                    << QJsonObject{{"main_dll", "nocreate"}} << "host_main" << "" << 0 << notFound
                                    << QStringList{"report"} << "" << "";
    QTest::newRow("Main_Create null") << QStringLiteral(GK_CREATENULL_PLUGIN) << "createnulld.so"
                                      << QJsonObject{{"main_dll", "createnull"}} << "host_main" << "" << 0
                                      << QStringList{"Load Main.dll", "Get filter from main.dll"}
                                      << QStringList{"report"} << "" << "";
    // The plug-in object stays until the host's destructor releases it.
    QTest::newRow("Init 0") << QStringLiteral(GK_INITZERO_PLUGIN) << "initzerod.so"
                            << QJsonObject{{"main_dll", "initzero"}} << "host_main" << "" << 0 << loaded
                            << QStringList{"plugin: created", "report", "plugin: destroyed with 0 folders"} << "" << "";
    // A plug-in's exception at start is a failed start, as a null result or
    // a 0 from Init.
    QTest::newRow("Main_Create throws")
        << QStringLiteral(GK_CREATETHROWS_PLUGIN) << "createthrowsd.so" << QJsonObject{{"main_dll", "createthrows"}}
        << "host_main" << "" << 0
        << QStringList{"Load Main.dll", "Get filter from main.dll",
                       "Main_Create threw an exception: no licence for this machine"}
        << QStringList{"report"} << "" << "";
    QTest::newRow("Init throws") << QStringLiteral(GK_INITTHROWS_PLUGIN) << "initthrowsd.so"
                                 << QJsonObject{{"main_dll", "initthrows"}} << "host_main" << "" << 0
                                 << loaded + QStringList{"Init threw an exception: unknown exception"}
                                 << QStringList{"plugin: created", "report", "plugin: destroyed with 0 folders"}
                                 << "" << "";
    // The release goes on: the module is unloaded and the process ends
    // normally.
    QTest::newRow("Main_Delete throws")
        << recording << "viVuvod.so" << QJsonObject{{"record_throw_on_delete", true}} << "host_main" << "" << 7
        << loaded + QStringList{"Main_Delete threw an exception: release failed"} << ranAndReleased << "host_main"
        << "Open";
    // The shell neither touches the deleted window again nor lets Qt
    // deliver the polish to it. The report comes before the polish.
    QTest::newRow("main window deleted at its polish")
        << recording << "viVuvod.so" << QJsonObject{{"record_delete_in", QJsonArray{11}}} << "host_main" << ""
        << 7 << loaded << ranAndReleased << "host_main" << "Open";
    QTest::newRow("window opened in Init is the main window")
        << recording << "viVuvod.so" << QJsonObject{{"record_open_on_init", "other"}} << "host_main" << "" << 7
        << loaded << ranAndReleased << "host_other" << "Open";
    QTest::newRow("window opened while the main window is built is not the main window")
        << recording << "viVuvod.so"
        << QJsonObject{{"record_open_while_built", QJsonObject{{"at", "swap_button"}, {"key", "other"}}}}
        << "host_main" << "" << 7 << loaded << ranAndReleased << "host_main" << "Open";
    // The plug-in's own widget in the main window and its pending timer
    // outlive "Main_Delete": the widget's destructor runs when the windows
    // go after it, and the process still ends normally.
    QTest::newRow("plug-in code alive after Main_Delete")
        << recording << "viVuvod.so"
        << QJsonObject{{"record_own_widget", "gk_global_widget_zoom_image"}, {"record_pending_timer", true}}
        << "host_main" << "" << 7 << loaded
        << QStringList{"plugin: Main_Create", "plugin: Init", "plugin: Main_Delete", "plugin: own widget destroyed",
                       "report"}
        << "host_main" << "Open";
    QTest::newRow("translator") << recording << "viVuvod.so" << QJsonObject{{"i18n", "host_de"}} << "host_main"
                                << "" << 7 << QStringList{"Install Translator Success"} + loaded << ranAndReleased
                                << "host_main" << QStringLiteral("Öffnen");
    // The application, destroyed first, takes the translator with it; the
    // host must not remove or delete it again.
    QTest::newRow("translator, module missing")
        << QString() << QString() << QJsonObject{{"i18n", "host_de"}} << "host_main" << "" << 0
        << QStringList{"Install Translator Success"} + notFound << QStringList{"report"} << "" << "";
    QTest::newRow("translator file missing")
        << recording << "viVuvod.so" << QJsonObject{{"i18n", "host_fr"}} << "host_main" << "" << 7 << loaded
        << ranAndReleased << "host_main" << "Open";
    // A main window that requires a login at start goes on only with
    // someone logged in: a login ends the dialog, every other way out quits.
    QTest::newRow("login popup refused") << recording << "viVuvod.so" << QJsonObject() << "host_popup" << "reject"
                                         << 0 << loaded << ranAndReleased << "" << "";
    QTest::newRow("login popup left through logout")
        << recording << "viVuvod.so" << QJsonObject() << "host_popup" << "logout" << 0 << loaded << ranAndReleased
        << "" << "";
    QTest::newRow("login popup: a wrong password, then closed")
        << recording << "viVuvod.so" << QJsonObject() << "host_popup" << "wrong" << 0 << loaded << ranAndReleased
        << "" << "";
    QTest::newRow("login popup: a login goes on logged in")
        << recording << "viVuvod.so" << QJsonObject() << "host_popup" << "login" << 7 << loaded << ranAndReleased
        << "host_popup" << "Open";
}

void tst_QGkExeStart::start()
{
    QFETCH(QString, module);
    QFETCH(QString, installedAs);
    QFETCH(QJsonObject, user);
    QFETCH(QString, mainForm);
    QFETCH(QString, answer);
    QFETCH(int, result);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, life);
    QFETCH(QString, mainWidget);
    QFETCH(QString, label);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.path();
    QVERIFY(QFile::copy(QStringLiteral(GK_EXE_PROBE), folder + QStringLiteral("/gkexeprobe")));
    QVERIFY(QFile::setPermissions(folder + QStringLiteral("/gkexeprobe"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(QDir(folder).mkpath(QStringLiteral("ui")));
    QVERIFY(QDir(folder).mkpath(QStringLiteral("i18n")));
    QVERIFY(QFile::copy(QStringLiteral(GK_HOST_QM), folder + QStringLiteral("/i18n/host_de.qm")));
    for (const char* form : {"host_main.ui", "host_other.ui", "host_popup.ui", "users_manager.ui", "logout.ui"})
        QVERIFY(QFile::copy(QStringLiteral(GK_FORM_FIXTURES_DIR "/") + QLatin1String(form),
                            folder + QStringLiteral("/ui/") + QLatin1String(form)));
    if (module == QLatin1String("garbage")) {
        QFile file(folder + QLatin1Char('/') + installedAs);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a module\n");
    } else if (!module.isEmpty()) {
        QVERIFY(QFile::copy(module, folder + QLatin1Char('/') + installedAs));
    }
    {
        QGkUsersManager store(folder + QLatin1Char('/'));
        QVERIFY(store.Open());
        QVERIFY(store.SaveUser(QStringLiteral("probe"), QStringLiteral("probe-pw"), 3));
    }
    const QJsonObject config{
        {"widgets", QJsonObject{{"main", mainForm}, {"other", "host_other"}}},
        {"user", user},
    };
    QFile json(folder + QStringLiteral("/ui/app.json"));
    QVERIFY(json.open(QIODevice::WriteOnly));
    json.write(QJsonDocument(config).toJson());
    json.close();

    const ProbeRun run =
        runProbe(folder, answer.isEmpty() ? QStringList() : QStringList{"--answer", answer});
    QVERIFY(run.finished);
    QCOMPARE(run.status, QProcess::NormalExit);
    QCOMPARE(run.exitCode, result);
    QCOMPARE(run.report.value("result").toInt(), result);
    QCOMPARE(run.steps, steps);
    QCOMPARE(run.life, life);
    QCOMPARE(run.report.value("mainWidget").toString(), mainWidget);
    QCOMPARE(run.report.value("label").toString(), label);
    QVERIFY(run.log.filter(QStringLiteral("QFSFileEngine")).isEmpty());

    if (!answer.isEmpty()) {
        // The plug-in sees the main window's polish only after a login popup
        // that let the start-up go on, and the log says why one did not.
        QCOMPARE(run.report.value("modal").toString(), QStringLiteral("users_manager_dialog"));
        QCOMPARE(run.log.filter(QStringLiteral("plugin: MainWidgetPolish")).isEmpty(), result == 0);
        const QString why = answer == QLatin1String("logout")
            ? QStringLiteral("The main window requires a login at start and the login dialog was left through its "
                             "logout button without a login: the shell quits")
            : QStringLiteral("The main window requires a login at start and the login dialog was closed without a "
                             "login: the shell quits");
        QCOMPARE(run.log.filter(QStringLiteral("requires a login")), result == 0 ? QStringList{why} : QStringList());
        if (result != 0) {
            QCOMPARE(run.report.value("user").toString(), QStringLiteral("probe"));
            QCOMPARE(run.report.value("modalAtReport").toString(), QString());
        }
    }
    // A start that the plug-in failed says which of its operations failed
    // and how.
    const QHash<QString, QString> startFailures{
        {"Main_Create null", "its Main_Create returned null"},
        {"Init 0", "its Init returned 0"},
        {"Main_Create throws", "its Main_Create threw an exception: no licence for this machine"},
        {"Init throws", "its Init threw an exception: unknown exception"},
    };
    QCOMPARE(run.report.value("startFailure").toString(), startFailures.value(QTest::currentDataTag()));
    // A quit destroys every loaded window.
    if (result == 7)
        QCOMPARE(run.report.value("windowsAfter").toInt(-1), 0);
    if (run.report.contains("valueChangedAfter")) {
        QCOMPARE(run.report.value("valueChangedAfter").toBool(), false);
        QCOMPARE(run.report.value("sliderAfter").toInt(), 0);
    }
}

QTEST_GUILESS_MAIN(tst_QGkExeStart)
#include "tst_qgkexestart.moc"

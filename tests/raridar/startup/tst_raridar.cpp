// The shell executable as a process: copied with the demo into a temporary
// folder of its own, with its own HOME and runtime folder, and driven
// through the controller program.

#include "gkcontrollerprocess.h"
#include "gkdemoinstall.h"
#include "gkpidnamespace.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

#include <csignal>

namespace {

// One run of a shell copy, started from its own working folder, where the
// demo's log configuration writes "raridar.log".
class ShellRun
{
public:
    ~ShellRun()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // Standard error is forwarded unless it is to be read (errors()).
    bool start(const QString& program, const QString& workingFolder,
               const QProcessEnvironment& environment, const QStringList& arguments = {},
               bool readErrors = false)
    {
        m_workingFolder = workingFolder;
        QDir().mkpath(workingFolder);
        m_process.setWorkingDirectory(workingFolder);
        m_process.setProcessEnvironment(environment);
        if (readErrors)
            m_process.setStandardOutputFile(QProcess::nullDevice());
        else
            m_process.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        m_process.start(program, arguments);
        return m_process.waitForStarted(5000);
    }

    QString log() const
    {
        QFile file(m_workingFolder + QStringLiteral("/raridar.log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // The messages of the log, without time stamps and levels.
    QStringList messages() const
    {
        static const QRegularExpression prefix(QStringLiteral("^\\S+ \\S+ \\S+\\s+"));
        QStringList texts;
        for (QString line : log().split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            texts.append(line.remove(prefix));
        return texts;
    }

    bool waitForLog(const QString& message, int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!messages().contains(message) && !deadline.hasExpired()) {
            if (m_process.state() == QProcess::NotRunning && !messages().contains(message))
                return false;
            QTest::qWait(20);
        }
        return messages().contains(message);
    }

    QString errors()
    {
        m_errors += QString::fromUtf8(m_process.readAllStandardError());
        return m_errors;
    }

    bool waitForExit(int timeoutMs) { return m_process.waitForFinished(timeoutMs); }
    QProcess& process() { return m_process; }

private:
    QProcess m_process;
    QString m_workingFolder;
    QString m_errors;
};

} // namespace

class tst_Raridar : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void runsDemoUntilControllerQuits();
    void secondStartReplacesFirst();
    void otherNameEndsRunningCopy();
    void crashBoxEndsNoCopy();
    void pluginFailure_data();
    void pluginFailure();
    void mainFormFailure_data();
    void mainFormFailure();
    void relativeDllPaths_data();
    void relativeDllPaths();
    void startupSays_data();
    void startupSays();
    void unsavedEditsFailExit_data();
    void unsavedEditsFailExit();

private:
    // Copies the shell, the demo and its plug-in into folder (relative to
    // the temporary folder) and returns the program path.
    QString install(const QString& folder, bool withPlugin = true);
    QProcessEnvironment environment() const { return m_environment; }
    QString appDir(const QString& folder) const { return m_dir->filePath(folder); }
    // Runs the program from the "work" folder until it exits and checks that
    // the start failed, saying failure on standard error; shell keeps the
    // run for the caller's checks of the log.
    void runFailedStart(ShellRun& shell, const QString& program, const QString& failure);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<GkControllerProcess> m_controller;
    QProcessEnvironment m_environment;
    // Unique per test, so that no two runs share a controller name.
    QString m_name;
};

void tst_Raridar::init()
{
    // Every start of the shell ends the copies it finds.
    if (!GkOwnPidNamespace())
        QSKIP(GK_NO_PID_NAMESPACE);
    static int counter = 0;
    m_name = QStringLiteral("raridar-%1-%2").arg(QCoreApplication::applicationPid()).arg(++counter);
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_environment = GkDemoEnvironment(m_dir->path());
    QVERIFY(!m_environment.isEmpty());
    m_controller = std::make_unique<GkControllerProcess>();
    m_controller->setEnvironment(environment());
    QVERIFY(m_controller->start(m_name));
}

void tst_Raridar::cleanup()
{
    m_controller.reset();
    m_dir.reset();
}

QString tst_Raridar::install(const QString& folder, bool withPlugin)
{
    return GkInstallDemo(appDir(folder), m_name, withPlugin);
}

void tst_Raridar::runsDemoUntilControllerQuits()
{
    const QString program = install(QStringLiteral("app"));
    QVERIFY(!program.isEmpty());
    ShellRun shell;
    QVERIFY(shell.start(program, appDir(QStringLiteral("work")), environment()));

    QVERIFY(m_controller->waitFor(QStringLiteral("app-info"), 2, 10000));
    QCOMPARE(m_controller->bodies(QStringLiteral("app-info")).first().value("app_name").toString(),
             m_name);
    QVERIFY(shell.messages().contains(QStringLiteral("Install Translator Success")));
    QVERIFY(shell.messages().contains(QStringLiteral("App exec")));

    const QString settingsFile = m_dir->filePath(QStringLiteral("home/.config/quaven/raridar.conf"));
    QVERIFY2(QFile::exists(settingsFile), qPrintable(settingsFile));
    QSettings settings(settingsFile, QSettings::IniFormat);
    QCOMPARE(settings.value("version").toString(), QStringLiteral("2.0.1"));
    QCOMPARE(settings.value("app_dir").toString(), appDir(QStringLiteral("app")));

    QElapsedTimer timer;
    timer.start();
    m_controller->command(QStringLiteral("quit"));
    QVERIFY(shell.waitForExit(5000));
    QVERIFY(timer.elapsed() < 5000);
    QCOMPARE(shell.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(shell.process().exitCode(), 0);
}

void tst_Raridar::secondStartReplacesFirst()
{
    const QString program = install(QStringLiteral("app"));
    const QString elsewhere = install(QStringLiteral("elsewhere"));
    QVERIFY(!program.isEmpty());
    QVERIFY(!elsewhere.isEmpty());

    ShellRun first;
    ShellRun other;
    QVERIFY(first.start(program, appDir(QStringLiteral("work1")), environment()));
    QVERIFY(other.start(elsewhere, appDir(QStringLiteral("work3")), environment()));
    QVERIFY(first.waitForLog(QStringLiteral("App exec"), 10000));
    QVERIFY(other.waitForLog(QStringLiteral("App exec"), 10000));

    ShellRun second;
    QVERIFY(second.start(program, appDir(QStringLiteral("work2")), environment()));
    // Asked to quit, the first one shuts down as a user's quit does.
    QVERIFY(first.waitForExit(5000));
    QCOMPARE(first.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(first.process().exitCode(), 0);
    QVERIFY2(first.messages().contains(QStringLiteral("SIGTERM: quitting")), qPrintable(first.log()));

    // The second takes the first one's place, single-instance channel and
    // all, and the copy in the other folder runs on.
    QVERIFY(second.waitForLog(QStringLiteral("App exec"), 10000));
    QVERIFY(!second.messages().contains(QStringLiteral("\"存在一个无法杀死的僵尸进程，建议重启电脑\"")));
    QCOMPARE(other.process().state(), QProcess::Running);

    m_controller->command(QStringLiteral("quit"));
    QVERIFY(second.waitForExit(5000));
    QVERIFY(other.waitForExit(5000));
    QCOMPARE(second.process().exitCode(), 0);
    QCOMPARE(other.process().exitCode(), 0);
}

void tst_Raridar::otherNameEndsRunningCopy()
{
    const QString program = install(QStringLiteral("app"));
    QVERIFY(!program.isEmpty());
    const QString link = appDir(QStringLiteral("app")) + QStringLiteral("/another-name");
    QVERIFY(QFile::link(program, link));

    ShellRun first;
    QVERIFY(first.start(program, appDir(QStringLiteral("work1")), environment()));
    QVERIFY(first.waitForLog(QStringLiteral("App exec"), 10000));
    QVERIFY(m_controller->waitFor(QStringLiteral("connected"), 1, 10000));

    const QString settingsFile = m_dir->filePath(QStringLiteral("home/.config/quaven/raridar.conf"));
    QVERIFY(QFile::remove(settingsFile));

    // Started through a link of another name, it runs the same file: the
    // first instance is ended, and the new one takes its place and
    // publishes its settings.
    ShellRun second;
    QVERIFY(second.start(link, appDir(QStringLiteral("work2")), environment()));
    QVERIFY(first.waitForExit(10000));
    QCOMPARE(first.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(first.process().exitCode(), 0);
    QVERIFY(second.waitForLog(QStringLiteral("App exec"), 10000));
    QVERIFY(m_controller->waitFor(QStringLiteral("connected"), 2, 10000));
    QVERIFY(QFile::exists(settingsFile));

    m_controller->command(QStringLiteral("quit"));
    QVERIFY(second.waitForExit(5000));
    QCOMPARE(second.process().exitCode(), 0);
}

void tst_Raridar::crashBoxEndsNoCopy()
{
    // The crash box of a crashed copy is a run of the same file; it must
    // leave the crashed copy (and every other one) alone.
    const QString program = install(QStringLiteral("app"));
    QVERIFY(!program.isEmpty());
    ShellRun running;
    QVERIFY(running.start(program, appDir(QStringLiteral("work1")), environment()));
    QVERIFY(running.waitForLog(QStringLiteral("App exec"), 10000));

    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("GK_ERROR_BOX_AUTOCLOSE"), QStringLiteral("1"));
    QProcess box;
    box.setProcessEnvironment(env);
    box.start(program, {QStringLiteral("--gk-crash-box"), QStringLiteral("1700000000000.dmp")});
    QVERIFY(box.waitForFinished(10000));
    QCOMPARE(box.exitCode(), 0);
    QVERIFY(box.readAllStandardError().contains("error 1700000000000.dmp"));
    QCOMPARE(running.process().state(), QProcess::Running);
}

void tst_Raridar::pluginFailure_data()
{
    QTest::addColumn<bool>("withPlugin");
    QTest::addColumn<QString>("module");
    QTest::addColumn<QStringList>("lastLines");
    QTest::addColumn<QString>("failure"); // "%1": the application folder

    QTest::newRow("plug-in missing")
        << false << QString()
        << QStringList{"Load Main.dll", "Get filter from main.dll",
                       "Failed to get the export init function in module init"}
        << "the plug-in module \"viVuvo\" is missing: no viVuvod.so in %1/";
    QTest::newRow("Init returns 0")
        << true << QStringLiteral("initzero")
        << QStringList{"Load Main.dll", "Get filter from main.dll", "Init MainFilter"}
        << "the plug-in module %1/initzerod.so did not start: its Main_Create or Init failed";
}

void tst_Raridar::runFailedStart(ShellRun& shell, const QString& program, const QString& failure)
{
    QVERIFY(shell.start(program, appDir(QStringLiteral("work")), environment(), {}, true));
    QVERIFY(shell.waitForExit(10000));
    QCOMPARE(shell.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(shell.process().exitCode(), 1);
    QVERIFY2(shell.errors().contains(QStringLiteral("raridar: start-up failed: ") + failure + QLatin1Char('\n')),
             qPrintable(shell.errors()));
}

void tst_Raridar::pluginFailure()
{
    QFETCH(bool, withPlugin);
    QFETCH(QString, module);
    QFETCH(QStringList, lastLines);
    QFETCH(QString, failure);
    failure = failure.arg(appDir(QStringLiteral("app")));

    const QString program = install(QStringLiteral("app"), false);
    QVERIFY(!program.isEmpty());
    if (withPlugin) {
        QVERIFY(QFile::copy(QStringLiteral(GK_INIT_FAIL_PLUGIN),
                            appDir(QStringLiteral("app")) + QLatin1Char('/') + module + "d.so"));
        QFile config(appDir(QStringLiteral("app")) + QStringLiteral("/ui/app.json"));
        QVERIFY(config.open(QIODevice::ReadOnly));
        QJsonObject json = QJsonDocument::fromJson(config.readAll()).object();
        config.close();
        QJsonObject user = json.value("user").toObject();
        user.insert("main_dll", module);
        json.insert("user", user);
        QVERIFY(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
        config.write(QJsonDocument(json).toJson());
        config.close();
    }

    ShellRun shell;
    runFailedStart(shell, program, failure);
    if (QTest::currentTestFailed())
        return;

    // The failure is the log's last word. Before it, the test plug-in's own
    // lines aside, and the loader's reason, which names a path of this run.
    QStringList messages = shell.messages();
    QVERIFY(!messages.isEmpty());
    QCOMPARE(messages.takeLast(), QStringLiteral("Start-up failed: ") + failure);
    const auto reasons = std::stable_partition(messages.begin(), messages.end(), [](const QString& m) {
        return !m.startsWith(QLatin1String("CDllLoader: cannot load "));
    });
    QCOMPARE(int(std::distance(reasons, messages.end())), withPlugin ? 0 : 1);
    messages.erase(reasons, messages.end());
    messages.erase(std::remove_if(messages.begin(), messages.end(),
                                  [](const QString& m) { return m.startsWith(QLatin1String("plugin: ")); }),
                   messages.end());
    QVERIFY2(messages.size() >= lastLines.size(), qPrintable(shell.log()));
    QCOMPARE(messages.mid(messages.size() - lastLines.size()), lastLines);
    QVERIFY(!messages.contains(QStringLiteral("Get Main Widget")));
    QVERIFY(!messages.contains(QStringLiteral("Show Main Widget")));
}

// A main form that is missing or does not parse: no window, and the
// process fails, naming the file and the reason.
void tst_Raridar::mainFormFailure_data()
{
    QTest::addColumn<QByteArray>("form"); // null: no file
    QTest::addColumn<QString>("failure"); // "%1": the form's path

    QTest::newRow("main form missing") << QByteArray() << "the main form %1 is missing";
    QTest::newRow("main form does not parse")
        << QByteArray("<?xml version=\"1.0\"?>\n<ui version=\"4.0\">\n <widget class=\"QWidget\" name=\"m\">\n</ui>\n")
        << "the main form %1 does not parse: Opening and ending tag mismatch. (line 4, column 5)";
}

void tst_Raridar::mainFormFailure()
{
    QFETCH(QByteArray, form);
    QFETCH(QString, failure);

    const QString program = install(QStringLiteral("app"));
    QVERIFY(!program.isEmpty());
    const QString path = appDir(QStringLiteral("app/ui/main.ui"));
    QVERIFY(QFile::remove(path));
    if (!form.isNull()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(form);
    }
    failure = failure.arg(path);

    ShellRun shell;
    runFailedStart(shell, program, failure);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(shell.messages().contains(QStringLiteral("Start-up failed: ") + failure), qPrintable(shell.log()));
    QVERIFY(!shell.messages().contains(QStringLiteral("App exec")));
}

// "dll_paths":["plugins"] names the application folder's "plugins": a
// module and a user database in the current folder's "plugins" are never
// touched, however the shell was started.
void tst_Raridar::relativeDllPaths_data()
{
    QTest::addColumn<bool>("inApplicationFolder"); // app/plugins exists too
    QTest::addColumn<QString>("database");         // where users.db is made

    QTest::newRow("only the current folder has it") << false << "app/users.db";
    QTest::newRow("the application folder has it") << true << "app/plugins/users.db";
}

void tst_Raridar::relativeDllPaths()
{
    QFETCH(bool, inApplicationFolder);
    QFETCH(QString, database);

    const QString program = install(QStringLiteral("app"));
    QVERIFY(!program.isEmpty());
    QFile config(appDir(QStringLiteral("app/ui/app.json")));
    QVERIFY(config.open(QIODevice::ReadOnly));
    QJsonObject json = QJsonDocument::fromJson(config.readAll()).object();
    config.close();
    json.insert("dll_paths", QJsonArray{QStringLiteral("plugins")});
    QVERIFY(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
    config.write(QJsonDocument(json).toJson());
    config.close();
    if (inApplicationFolder)
        QVERIFY(QDir().mkpath(appDir(QStringLiteral("app/plugins"))));
    // The current folder's module would refuse to start.
    QVERIFY(QDir().mkpath(appDir(QStringLiteral("work/plugins"))));
    QVERIFY(QFile::copy(QStringLiteral(GK_INIT_FAIL_PLUGIN), appDir(QStringLiteral("work/plugins/viVuvod.so"))));

    ShellRun shell;
    QVERIFY(shell.start(program, appDir(QStringLiteral("work")), environment()));
    QVERIFY2(shell.waitForLog(QStringLiteral("App exec"), 10000), qPrintable(shell.log()));
    QTRY_VERIFY(QFile::exists(appDir(database)));
    QVERIFY(!QFile::exists(appDir(QStringLiteral("work/plugins/users.db"))));
    QVERIFY(m_controller->waitFor(QStringLiteral("connected"), 1, 10000));
    m_controller->command(QStringLiteral("quit"));
    QVERIFY(shell.waitForExit(5000));
    QCOMPARE(shell.process().exitCode(), 0);
}

void tst_Raridar::startupSays_data()
{
    // What is wrong with the installation, and the line that says so: in the
    // log, or on standard error when the log itself cannot be written. "%1"
    // stands for the application folder, "%2" for the working folder, "%3"
    // for the program's name.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("onStandardError");
    QTest::addColumn<QString>("line");

    QTest::newRow("application file missing")
        << "no app.json" << false
        << "QGkUiContainer: no application file (%1/ui/%3.json, %1/ui/app.json); the configuration is empty";
    QTest::newRow("application file not JSON")
        << "broken app.json" << false
        << "QGkUiContainer: the application file %1/ui/app.json is not valid JSON (";
    QTest::newRow("translator missing")
        << "no translator" << false << "Cannot load translator %1/i18n/raridar_zh_CN";
    QTest::newRow("translator not a translation")
        << "broken translator" << false << "Cannot load translator %1/i18n/raridar_zh_CN";
    QTest::newRow("plug-in missing")
        << "no plug-in" << false << "CDllLoader: cannot load %1/viVuvod: Cannot load library %1/viVuvod";
    QTest::newRow("plug-in not a module")
        << "broken plug-in" << false
        << "CDllLoader: cannot load %1/viVuvod: Cannot load library %1/viVuvod";
    QTest::newRow("log file cannot be opened")
        << "log file a folder" << true
        << "Log file (%2/raridar.log) of log config file (%1/%3_log4cplus.properties) cannot be opened. "
           "Will log warnings and errors to standard error";
}

void tst_Raridar::startupSays()
{
    QFETCH(QString, fault);
    QFETCH(bool, onStandardError);
    QFETCH(QString, line);

    const QString program = install(QStringLiteral("app"), fault != QLatin1String("no plug-in"));
    QVERIFY(!program.isEmpty());
    const QString app = appDir(QStringLiteral("app"));
    const QString work = appDir(QStringLiteral("work"));
    if (fault == QLatin1String("no app.json")) {
        QVERIFY(QFile::remove(app + QStringLiteral("/ui/app.json")));
    } else if (fault == QLatin1String("broken app.json")) {
        QFile file(app + QStringLiteral("/ui/app.json"));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("{ \"widgets\": ");
    } else if (fault == QLatin1String("no translator")) {
        QVERIFY(QFile::remove(app + QStringLiteral("/i18n/raridar_zh_CN.qm")));
    } else if (fault == QLatin1String("broken translator")) {
        QFile file(app + QStringLiteral("/i18n/raridar_zh_CN.qm"));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("not a translation");
    } else if (fault == QLatin1String("broken plug-in")) {
        QFile file(app + QStringLiteral("/viVuvod.so"));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("not a module");
    } else if (fault == QLatin1String("log file a folder")) {
        QVERIFY(QDir().mkpath(work + QStringLiteral("/raridar.log")));
    }
    line.replace(QLatin1String("%1"), app).replace(QLatin1String("%2"), work).replace(QLatin1String("%3"), m_name);

    ShellRun shell;
    QVERIFY(shell.start(program, work, environment(), {}, onStandardError));
    if (onStandardError) {
        QTRY_VERIFY2_WITH_TIMEOUT(shell.errors().contains(QStringLiteral("WARN  \"%1\"\n").arg(line)),
                                  qPrintable(shell.errors()), 10000);
        return;
    }
    const auto said = [&] {
        const QStringList messages = shell.messages();
        return std::count_if(messages.begin(), messages.end(),
                             [&](const QString& m) { return m.startsWith(line); });
    };
    QTRY_VERIFY2_WITH_TIMEOUT(said() > 0, qPrintable(shell.log()), 10000);
    QCOMPARE(said(), 1);
}

void tst_Raridar::unsavedEditsFailExit_data()
{
    QTest::addColumn<bool>("writableBeforeQuit");
    QTest::addColumn<int>("exitCode");

    QTest::newRow("read-only to the end") << false << 2;
    QTest::newRow("writable again before the quit") << true << 0;
}

// A quit whose save of the edit contents fails ends the process with a
// status that says so; the file its owner made read-only stays as it was.
void tst_Raridar::unsavedEditsFailExit()
{
    QFETCH(bool, writableBeforeQuit);
    QFETCH(int, exitCode);

    const QString program = install(QStringLiteral("app"));
    QVERIFY(!program.isEmpty());
    const QString file = appDir(QStringLiteral("app/ui/uiedit.json"));
    const QByteArray content = R"({"demo_main": {"edit_note": "kept"}})";
    {
        QFile edits(file);
        QVERIFY(edits.open(QIODevice::WriteOnly) && edits.write(content) == content.size());
    }
    QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));

    ShellRun shell;
    QVERIFY(shell.start(program, appDir(QStringLiteral("work")), environment()));
    QVERIFY(m_controller->waitFor(QStringLiteral("app-info"), 1, 10000));
    const QString refused = QStringLiteral("QGkUiCtrl: cannot save %1 (the file is read-only)").arg(file);
    const auto said = [&shell](const QString& start) {
        const QStringList messages = shell.messages();
        return std::count_if(messages.begin(), messages.end(), [&](const QString& m) { return m.startsWith(start); });
    };
    if (writableBeforeQuit) {
        QTRY_VERIFY2_WITH_TIMEOUT(said(refused) == 1, qPrintable(shell.log()), 10000);
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
        QVERIFY(shell.waitForLog(QStringLiteral("QGkUiCtrl: %1 is saved again").arg(file), 10000));
    }

    m_controller->command(QStringLiteral("quit"));
    QVERIFY(shell.waitForExit(10000));
    QCOMPARE(shell.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(shell.process().exitCode(), exitCode);
    QCOMPARE(said(refused), 1);
    if (!writableBeforeQuit) {
        QFile edits(file);
        QVERIFY(edits.open(QIODevice::ReadOnly));
        QCOMPARE(edits.readAll(), content);
        QCOMPARE(edits.permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
                 QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        QCOMPARE(said(QStringLiteral("Quitting with status 2: the edits could not be saved (the file is read-only)")), 1);
    }
}

QTEST_GUILESS_MAIN(tst_Raridar)
#include "tst_raridar.moc"

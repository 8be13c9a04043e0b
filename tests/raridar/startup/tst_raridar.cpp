// The shell executable as a process: copied with the demo into a temporary
// folder of its own, with its own HOME and runtime folder, and driven
// through the controller program.

#include "gkcontrollerprocess.h"
#include "gkdemoinstall.h"
#include "gkpidnamespace.h"
#include "gkprocessstat.h"
#include "gkshorttemporarydir.h"
#include "gktestfiles.h"

#include <QDir>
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
#include <sys/resource.h>

namespace {

// How long a shell may take to end once it is told to, or once another start
// ends it: a ceiling for a busy machine, far above what it takes.
constexpr int ExitMs = 30000;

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

// The crash box that the process pid started for the dump file: a child of
// it that runs the same file with the crash box's arguments; 0 when there is
// none.
qint64 crashBoxOf(qint64 pid, const QString& dump)
{
    const QByteArray arguments = QByteArray("--gk-crash-box") + '\0' + QFile::encodeName(dump) + '\0';
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 candidate = entry.toLongLong(&number);
        if (!number)
            continue;
        const QList<QByteArray> fields = GkProcessStatFields(candidate);
        if (fields.size() < 2 || fields.at(1).toLongLong() != pid)
            continue;
        if (GkReadFile(QStringLiteral("/proc/%1/cmdline").arg(candidate)).contains(arguments))
            return candidate;
    }
    return 0;
}

} // namespace

class tst_Raridar : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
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
    void missingDisplay_data();
    void missingDisplay();
    void quitSignals_data();
    void quitSignals();
    void hangupIgnoredByStarter();
    void quitWithTaskThatNeverEnds_data();
    void quitWithTaskThatNeverEnds();
    void crashOnAnotherThread_data();
    void crashOnAnotherThread();
    void unsavedEditsFailExit_data();
    void unsavedEditsFailExit();

private:
    // Copies the shell, the demo and its plug-in into folder (relative to
    // the temporary folder) and returns the program path.
    QString install(const QString& folder, bool withPlugin = true);
    // Copies the module file into the installation in folder as the
    // plug-in named module, in place of the demo's plug-in.
    bool useModule(const QString& folder, const QString& moduleFile, const QString& module);
    // The demo's forms with the plug-in whose threads misbehave on request.
    QString installLife(const QString& folder);
    // Sends a request to that plug-in through the controller.
    void ask(const QString& request, const QJsonObject& arguments = {});
    // How many times the plug-in answered the request.
    int answers(const QString& request) const;
    bool waitForAnswers(const QString& request, int count, int timeoutMs);
    // Puts the text into the main window's edit_note, as typed, and waits
    // until the plug-in has done so.
    bool type(const QString& text);
    QByteArray savedEdits(const QString& folder) const
    {
        return GkReadFile(appDir(folder + QStringLiteral("/ui/uiedit.json")));
    }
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

void tst_Raridar::initTestCase()
{
    // Shells that crash on purpose leave their dump, not a core file.
    const rlimit noCore {0, 0};
    QCOMPARE(::setrlimit(RLIMIT_CORE, &noCore), 0);
}

void tst_Raridar::init()
{
    // Every start of the shell ends the copies it finds.
    if (!GkOwnPidNamespace())
        QSKIP(GK_NO_PID_NAMESPACE);
    static int counter = 0;
    m_name = QStringLiteral("raridar-%1-%2").arg(QCoreApplication::applicationPid()).arg(++counter);
    m_dir = std::make_unique<QTemporaryDir>(GkShortTemporaryTemplate(QStringLiteral("raridar")));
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

bool tst_Raridar::useModule(const QString& folder, const QString& moduleFile, const QString& module)
{
    if (!QFile::copy(moduleFile, appDir(folder) + QLatin1Char('/') + module + "d.so"))
        return false;
    QFile config(appDir(folder) + QStringLiteral("/ui/app.json"));
    if (!config.open(QIODevice::ReadOnly))
        return false;
    QJsonObject json = QJsonDocument::fromJson(config.readAll()).object();
    config.close();
    QJsonObject user = json.value("user").toObject();
    user.insert("main_dll", module);
    json.insert("user", user);
    return GkWriteFile(config.fileName(), QJsonDocument(json).toJson());
}

QString tst_Raridar::installLife(const QString& folder)
{
    const QString program = install(folder, false);
    if (program.isEmpty() || !useModule(folder, QStringLiteral(GK_LIFE_PLUGIN), QStringLiteral("life")))
        return QString();
    return program;
}

void tst_Raridar::ask(const QString& request, const QJsonObject& arguments)
{
    QJsonObject body = arguments;
    body.insert("cmd", 2);
    body.insert("life", request);
    m_controller->command(QStringLiteral("send ")
                          + QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact)));
}

int tst_Raridar::answers(const QString& request) const
{
    const QList<QJsonObject> bodies = m_controller->bodies(QStringLiteral("message"));
    return int(std::count_if(bodies.begin(), bodies.end(),
                             [&](const QJsonObject& body) { return body.value("life_done") == request; }));
}

bool tst_Raridar::waitForAnswers(const QString& request, int count, int timeoutMs)
{
    return QTest::qWaitFor([&] { return answers(request) >= count; }, timeoutMs);
}

bool tst_Raridar::type(const QString& text)
{
    const int before = answers(QStringLiteral("type"));
    ask(QStringLiteral("type"), {{"name", "edit_note"}, {"text", text}});
    return waitForAnswers(QStringLiteral("type"), before + 1, 10000);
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

    m_controller->command(QStringLiteral("quit"));
    QVERIFY(shell.waitForExit(ExitMs));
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
    QVERIFY(first.waitForExit(ExitMs));
    QCOMPARE(first.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(first.process().exitCode(), 0);
    QVERIFY2(first.messages().contains(QStringLiteral("SIGTERM: quitting")), qPrintable(first.log()));

    // The second takes the first one's place, single-instance channel and
    // all, and the copy in the other folder runs on.
    QVERIFY(second.waitForLog(QStringLiteral("App exec"), 10000));
    QVERIFY(!second.messages().contains(QStringLiteral("\"存在一个无法杀死的僵尸进程，建议重启电脑\"")));
    QCOMPARE(other.process().state(), QProcess::Running);

    m_controller->command(QStringLiteral("quit"));
    QVERIFY(second.waitForExit(ExitMs));
    QVERIFY(other.waitForExit(ExitMs));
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
    QVERIFY(first.waitForExit(ExitMs));
    QCOMPARE(first.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(first.process().exitCode(), 0);
    QVERIFY(second.waitForLog(QStringLiteral("App exec"), 10000));
    QVERIFY(m_controller->waitFor(QStringLiteral("connected"), 2, 10000));
    QVERIFY(QFile::exists(settingsFile));

    m_controller->command(QStringLiteral("quit"));
    QVERIFY(second.waitForExit(ExitMs));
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
        << "the plug-in module %1/initzerod.so did not start: its Init returned 0";
}

void tst_Raridar::runFailedStart(ShellRun& shell, const QString& program, const QString& failure)
{
    QVERIFY(shell.start(program, appDir(QStringLiteral("work")), environment(), {}, true));
    QVERIFY(shell.waitForExit(ExitMs));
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
    if (withPlugin)
        QVERIFY(useModule(QStringLiteral("app"), QStringLiteral(GK_INIT_FAIL_PLUGIN), module));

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
    QVERIFY(shell.waitForExit(ExitMs));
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

// Without a display, and without a virtual one, the start fails as other
// starts do: exit code 1 and the reason, naming the display, on standard
// error and as the log's last line; Qt is never started on it, so nothing
// aborts and no crash dump is left.
void tst_Raridar::missingDisplay_data()
{
    QTest::addColumn<QString>("platform"); // null: QT_QPA_PLATFORM unset
    QTest::addColumn<QString>("display");  // null: DISPLAY unset
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("failure"); // "%1": a display without a server

    QTest::newRow("DISPLAY not set")
        << QString() << QString() << QStringList()
        << "there is no display to show the windows on: DISPLAY is not set (start the shell on a "
           "display, or on a virtual one such as Xvfb)";
    QTest::newRow("DISPLAY naming a display without a server")
        << QString() << "%1" << QStringList()
        << "the display \"%1\" cannot be reached: no X server answers there, or it refused the connection";
    QTest::newRow("-display naming a display without a server, on the X11 platform asked for")
        << "xcb" << ":0" << QStringList{"-display", "%1"}
        << "the display \"%1\" cannot be reached: no X server answers there, or it refused the connection";
}

void tst_Raridar::missingDisplay()
{
    QFETCH(QString, platform);
    QFETCH(QString, display);
    QFETCH(QStringList, arguments);
    QFETCH(QString, failure);

    // A display number whose socket no X server holds.
    int number = 4700;
    while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)))
        ++number;
    const QString unserved = QStringLiteral(":%1").arg(number);
    failure = failure.arg(unserved);
    for (QString& argument : arguments)
        argument = argument.arg(unserved);

    const QString program = install(QStringLiteral("app"));
    QVERIFY(!program.isEmpty());
    if (platform.isNull())
        m_environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    else
        m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    if (display.isNull())
        m_environment.remove(QStringLiteral("DISPLAY"));
    else
        m_environment.insert(QStringLiteral("DISPLAY"), display.arg(unserved));
    m_environment.insert(QStringLiteral("GK_ERROR_BOX_AUTOCLOSE"), QStringLiteral("1"));

    ShellRun shell;
    QVERIFY(shell.start(program, appDir(QStringLiteral("work")), environment(), arguments, true));
    QVERIFY(shell.waitForExit(ExitMs));
    QCOMPARE(shell.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(shell.process().exitCode(), 1);
    QVERIFY2(shell.errors().contains(QStringLiteral("raridar: start-up failed: ") + failure + QLatin1Char('\n')),
             qPrintable(shell.errors()));
    QVERIFY(!shell.messages().isEmpty());
    QCOMPARE(shell.messages().last(), QStringLiteral("Start-up failed: ") + failure);
    QCOMPARE(QDir(appDir(QStringLiteral("work"))).entryList({QStringLiteral("*.dmp")}, QDir::Files), QStringList());
}

// SIGTERM, Ctrl-C in the terminal (SIGINT) and a closed terminal (SIGHUP)
// quit the shell as the user's quit does, and so does a later start for a
// copy that was stopped: what was typed a moment before is kept.
void tst_Raridar::quitSignals_data()
{
    QTest::addColumn<int>("signo"); // 0: stopped, then ended by a second start
    QTest::addColumn<QString>("said");

    QTest::newRow("SIGTERM") << int(SIGTERM) << "SIGTERM: quitting";
    QTest::newRow("SIGINT") << int(SIGINT) << "SIGINT: quitting";
    QTest::newRow("SIGHUP") << int(SIGHUP) << "SIGHUP: quitting";
    QTest::newRow("stopped, and ended by a second start") << 0 << "SIGTERM: quitting";
}

void tst_Raridar::quitSignals()
{
    QFETCH(int, signo);
    QFETCH(QString, said);

    const QString program = installLife(QStringLiteral("app"));
    QVERIFY(!program.isEmpty());
    ShellRun first;
    QVERIFY(first.start(program, appDir(QStringLiteral("work1")), environment()));
    QVERIFY2(first.waitForLog(QStringLiteral("App exec"), 10000), qPrintable(first.log()));
    QVERIFY(m_controller->waitFor(QStringLiteral("connected"), 1, 10000));
    const QString text = QStringLiteral("typed a moment before %1").arg(QTest::currentDataTag());
    QVERIFY(type(text));

    const pid_t pid = pid_t(first.process().processId());
    ShellRun second;
    if (signo == 0) {
        QCOMPARE(::kill(pid, SIGSTOP), 0);
        QVERIFY(second.start(program, appDir(QStringLiteral("work2")), environment()));
    } else {
        QCOMPARE(::kill(pid, signo), 0);
    }
    // The second start forces what has not quit after three seconds.
    QVERIFY(first.waitForExit(ExitMs));
    QCOMPARE(first.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(first.process().exitCode(), 0);
    QVERIFY2(first.messages().contains(said), qPrintable(first.log()));
    QVERIFY2(savedEdits(QStringLiteral("app")).contains(text.toUtf8()), savedEdits(QStringLiteral("app")).constData());

    if (signo == 0) {
        QVERIFY(second.waitForLog(QStringLiteral("App exec"), 10000));
        QVERIFY(m_controller->waitFor(QStringLiteral("connected"), 2, 10000));
        m_controller->command(QStringLiteral("quit"));
        QVERIFY(second.waitForExit(ExitMs));
        QCOMPARE(second.process().exitCode(), 0);
    }
}

// Started through nohup, the shell is meant to outlive its terminal: the
// SIGHUP that nohup ignores stays ignored.
void tst_Raridar::hangupIgnoredByStarter()
{
    const QString program = installLife(QStringLiteral("app"));
    QVERIFY(!program.isEmpty());
    ShellRun shell;
    QVERIFY(shell.start(QStringLiteral("nohup"), appDir(QStringLiteral("work")), environment(), {program}));
    QVERIFY2(shell.waitForLog(QStringLiteral("App exec"), 10000), qPrintable(shell.log()));
    QVERIFY(m_controller->waitFor(QStringLiteral("connected"), 1, 10000));

    QCOMPARE(::kill(pid_t(shell.process().processId()), SIGHUP), 0);
    // Answered after the signal came, the shell still runs and has not
    // taken it as a quit.
    QVERIFY(type(QStringLiteral("typed after the hang-up")));
    QCOMPARE(shell.process().state(), QProcess::Running);
    m_controller->command(QStringLiteral("quit"));
    QVERIFY(shell.waitForExit(ExitMs));
    QCOMPARE(shell.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(shell.process().exitCode(), 0);
    QVERIFY2(!shell.messages().contains(QStringLiteral("SIGHUP: quitting")), qPrintable(shell.log()));
}

// A pool task that never ends (a plug-in's forgotten QtConcurrent::run) must
// not hold the quit for good: the shell waits a few seconds after the
// plug-in's release, logs what still runs and ends with exit code 3, having
// saved what was typed.
void tst_Raridar::quitWithTaskThatNeverEnds_data()
{
    QTest::addColumn<QString>("request");

    QTest::newRow("the controller's quit") << "quit";
    QTest::newRow("SIGTERM") << "SIGTERM";
}

void tst_Raridar::quitWithTaskThatNeverEnds()
{
    QFETCH(QString, request);

    const QString program = installLife(QStringLiteral("app"));
    QVERIFY(!program.isEmpty());
    ShellRun shell;
    QVERIFY(shell.start(program, appDir(QStringLiteral("work")), environment()));
    QVERIFY2(shell.waitForLog(QStringLiteral("App exec"), 10000), qPrintable(shell.log()));
    QVERIFY(m_controller->waitFor(QStringLiteral("connected"), 1, 10000));
    QVERIFY(type(QStringLiteral("typed before the quit")));
    ask(QStringLiteral("loop-in-pool"));
    QVERIFY(waitForAnswers(QStringLiteral("loop-in-pool"), 1, 10000));

    if (request == QLatin1String("quit"))
        m_controller->command(QStringLiteral("quit"));
    else
        QCOMPARE(::kill(pid_t(shell.process().processId()), SIGTERM), 0);
    // The wait is five seconds; a generous multiple of it for a busy machine.
    QVERIFY2(shell.waitForExit(60000), "the quit waits for the task without end");
    QCOMPARE(shell.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(shell.process().exitCode(), 3);
    const QStringList messages = shell.messages();
    QVERIFY2(std::any_of(messages.begin(), messages.end(),
                         [](const QString& m) {
                             return m.startsWith(QLatin1String("Quit: 1 thread(s) of the global thread pool "
                                                               "still busy after 5000 ms; the process ends "
                                                               "without waiting for them. Its other threads: "))
                                 && m.contains(QLatin1String("\"Thread (pooled)\""));
                         }),
             qPrintable(shell.log()));
    QVERIFY(savedEdits(QStringLiteral("app")).contains("typed before the quit"));
}

// A fatal error on a thread other than the GUI thread ends the program as
// one on the GUI thread does: from the moment it strikes nothing else of the
// shell runs (no controller message handled, no quit, no save), the crash
// box is shown, and once it is closed the process ends by the signal.
void tst_Raridar::crashOnAnotherThread_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<int>("signo");

    QTest::newRow("SIGSEGV on a std::thread") << "segv-in-thread" << int(SIGSEGV);
    QTest::newRow("an exception escaping a std::thread") << "throw-in-thread" << int(SIGABRT);
    QTest::newRow("SIGSEGV in a task of the global thread pool") << "segv-in-pool" << int(SIGSEGV);
}

void tst_Raridar::crashOnAnotherThread()
{
    QFETCH(QString, request);
    QFETCH(int, signo);

    const QString program = installLife(QStringLiteral("app"));
    QVERIFY(!program.isEmpty());
    // The box waits for a user: the test closes it.
    m_environment.remove(QStringLiteral("GK_ERROR_BOX_AUTOCLOSE"));
    const QString work = appDir(QStringLiteral("work"));
    ShellRun shell;
    QVERIFY(shell.start(program, work, environment(), {}, true));
    QVERIFY2(shell.waitForLog(QStringLiteral("App exec"), 10000), qPrintable(shell.log()));
    QVERIFY(m_controller->waitFor(QStringLiteral("connected"), 1, 10000));
    QVERIFY(type(QStringLiteral("typed before the crash")));

    ask(request);
    const auto dumps = [&] { return QDir(work).entryList({QStringLiteral("*.dmp")}, QDir::Files); };
    QTRY_COMPARE_WITH_TIMEOUT(dumps().size(), 1, 20000);

    // The crash box is a process of the same file, started by the crashed
    // one and naming the dump.
    const qint64 pid = shell.process().processId();
    qint64 box = 0;
    QTRY_VERIFY_WITH_TIMEOUT((box = crashBoxOf(pid, dumps().value(0))) > 0, 20000);

    // While it is shown (it comes once the dump is written and the other
    // threads are stopped), the crashed shell takes nothing more: no message
    // of the controller reaches the plug-in, nothing typed is saved, and the
    // controller's quit does not end it with a code of success.
    ask(QStringLiteral("type"), {{"name", "edit_note"}, {"text", "typed after the crash"}});
    m_controller->command(QStringLiteral("quit"));
    QVERIFY2(!waitForAnswers(QStringLiteral("type"), 2, 3000), "a message was handled after the crash");
    QVERIFY2(!shell.waitForExit(2000), "the crashed shell quit");

    // Closed, the box lets the signal end the process.
    QCOMPARE(::kill(pid_t(box), SIGTERM), 0);
    QVERIFY(shell.waitForExit(30000));
    QCOMPARE(shell.process().exitStatus(), QProcess::CrashExit);
    QCOMPARE(shell.process().exitCode(), signo);
    QVERIFY(!savedEdits(QStringLiteral("app")).contains("typed after the crash"));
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
    QVERIFY(shell.waitForExit(ExitMs));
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

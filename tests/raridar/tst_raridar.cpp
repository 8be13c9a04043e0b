// The shell executable as a process: copied with the demo into a temporary
// folder of its own, with its own HOME and runtime folder, and driven
// through the controller program.

#include "gkcontrollerprocess.h"
#include "gkdemoinstall.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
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
    // A test that fails through a QVERIFY returns early, so here a shell left running is killed;
    // the wait lets it end before cleanup() removes the temporary folder it runs in.
    ~ShellRun()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // The working folder is created first because the shell writes its log there. The result is
    // false if the process has not started within 5 s.
    bool start(const QString& program, const QString& workingFolder,
               const QProcessEnvironment& environment, const QStringList& arguments = {})
    {
        m_workingFolder = workingFolder;
        QDir().mkpath(workingFolder);
        m_process.setWorkingDirectory(workingFolder);
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        m_process.start(program, arguments);
        return m_process.waitForStarted(5000);
    }

    // Reads the file afresh on each call; empty while the shell has not yet created it.
    QString log() const
    {
        QFile file(m_workingFolder + QStringLiteral("/raridar.log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // The messages of the log, without time stamps and levels.
    QStringList messages() const
    {
        // Drops the first three space-separated fields and the spaces after them, so a line "A B C
        // App exec" becomes "App exec".
        static const QRegularExpression prefix(QStringLiteral("^\\S+ \\S+ \\S+\\s+"));
        QStringList texts;
        // The line is taken by value so that remove() can change the copy.
        for (QString line : log().split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            texts.append(line.remove(prefix));
        return texts;
    }

    // Polls the log every 20 ms. Once the process has ended it gives up early, checking once more
    // because the message may have been written just before the exit. The final check lets a
    // message that lands at the deadline still count.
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

    bool waitForExit(int timeoutMs) { return m_process.waitForFinished(timeoutMs); }
    QProcess& process() { return m_process; }

private:
    QProcess m_process;
    QString m_workingFolder;
};

} // namespace

// Each test gets its own temporary folder, demo environment and controller, started under a fresh
// name in init() and released in cleanup().
class tst_Raridar : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void runsDemoUntilControllerQuits();
    void secondStartReplacesFirst();
    void otherNameHandsOverToRunningInstance();
    void crashBoxEndsNoCopy();
    void pluginFailure_data();
    void pluginFailure();

private:
    // Copies the shell, the demo and its plug-in into folder (relative to
    // the temporary folder) and returns the program path.
    QString install(const QString& folder, bool withPlugin = true);
    QProcessEnvironment environment() const { return m_environment; }
    QString appDir(const QString& folder) const { return m_dir->filePath(folder); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<GkControllerProcess> m_controller;
    QProcessEnvironment m_environment;
    // Unique per test, so that no two runs share a controller name.
    QString m_name;
};

// The static counter makes the name differ between tests of one run, and the pid between runs side
// by side; the third test of process 4242 gets "raridar-4242-3". The temporary folder must exist
// before its path can seed the environment, and the controller needs the environment before it
// starts.
void tst_Raridar::init()
{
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

// Released in reverse order of init(): the controller first, then the folder its environment
// points into.
void tst_Raridar::cleanup()
{
    m_controller.reset();
    m_dir.reset();
}

// The test's name goes into the install; runsDemoUntilControllerQuits checks that it comes back as
// the app_name the shell reports.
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

    // The settings land under the temporary HOME, which shows the shell took the environment of
    // the test.
    const QString settingsFile = m_dir->filePath(QStringLiteral("home/.config/quaven/raridar.conf"));
    QVERIFY2(QFile::exists(settingsFile), qPrintable(settingsFile));
    QSettings settings(settingsFile, QSettings::IniFormat);
    QCOMPARE(settings.value("version").toString(), QStringLiteral("2.0.1"));
    QCOMPARE(settings.value("app_dir").toString(), appDir(QStringLiteral("app")));

    QElapsedTimer timer;
    timer.start();
    // The timer bounds the time from the quit command itself to the exit.
    m_controller->command(QStringLiteral("quit"));
    QVERIFY(shell.waitForExit(5000));
    QVERIFY(timer.elapsed() < 5000);
    QCOMPARE(shell.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(shell.process().exitCode(), 0);
}

// A second start of the same file ends the first copy with SIGKILL, which QProcess reports as
// CrashExit with the signal number as exit code; a copy of the same program in another folder is
// left alone.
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
    QVERIFY(first.waitForExit(5000));
    QCOMPARE(first.process().exitStatus(), QProcess::CrashExit);
    QCOMPARE(first.process().exitCode(), SIGKILL);

    // The second takes the first one's place, single-instance channel and
    // all, and the copy in the other folder runs on.
    QVERIFY(second.waitForLog(QStringLiteral("App exec"), 10000));
    // The quoted warning must be absent from the second shell's log.
    QVERIFY(!second.messages().contains(QStringLiteral("\"存在一个无法杀死的僵尸进程，建议重启电脑\"")));
    QCOMPARE(other.process().state(), QProcess::Running);

    // One quit command ends both remaining shells.
    m_controller->command(QStringLiteral("quit"));
    QVERIFY(second.waitForExit(5000));
    QVERIFY(other.waitForExit(5000));
    QCOMPARE(second.process().exitCode(), 0);
    QCOMPARE(other.process().exitCode(), 0);
}

void tst_Raridar::otherNameHandsOverToRunningInstance()
{
    const QString program = install(QStringLiteral("app"));
    QVERIFY(!program.isEmpty());
    const QString link = appDir(QStringLiteral("app")) + QStringLiteral("/another-name");
    // The link sits beside the program, so it runs the same file under a different name.
    QVERIFY(QFile::link(program, link));

    ShellRun first;
    QVERIFY(first.start(program, appDir(QStringLiteral("work1")), environment()));
    QVERIFY(first.waitForLog(QStringLiteral("App exec"), 10000));
    QVERIFY(m_controller->waitFor(QStringLiteral("connected"), 1, 10000));

    // The first instance published its settings; a start that hands over
    // must not publish them again.
    const QString settingsFile = m_dir->filePath(QStringLiteral("home/.config/quaven/raridar.conf"));
    QVERIFY(QFile::remove(settingsFile));

    // Started through a link of another name, the program path names no
    // running executable: nothing is ended, and the single-instance channel
    // of the file it runs hands over to the first instance.
    ShellRun second;
    QVERIFY(second.start(link, appDir(QStringLiteral("work2")), environment()));
    QVERIFY(second.waitForExit(10000));
    QCOMPARE(second.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.process().exitCode(), 0);
    QCOMPARE(first.process().state(), QProcess::Running);
    QVERIFY(!QFile::exists(settingsFile));

    // The demo plug-in of the first instance reports what it received.
    QVERIFY(m_controller->waitFor(QStringLiteral("message"), 1, 5000));
    const QJsonObject report = m_controller->bodies(QStringLiteral("message")).first();
    QCOMPARE(report.value("event").toString(), QStringLiteral("instance_message"));
    QCOMPARE(report.value("text").toString(), QStringLiteral("active window"));
    // Only the first instance ever connected; the run that handed over did not.
    QCOMPARE(m_controller->lines(QStringLiteral("connected")).size(), 1);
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
    // The variable makes the crash box close by itself, so the run ends without any input.
    env.insert(QStringLiteral("GK_CRASH_BOX_AUTOCLOSE"), QStringLiteral("1"));
    QProcess box;
    box.setProcessEnvironment(env);
    box.start(program, {QStringLiteral("--gk-crash-box"), QStringLiteral("1700000000000.dmp")});
    QVERIFY(box.waitForFinished(10000));
    QCOMPARE(box.exitCode(), 0);
    // The box names the dump file it was given on its standard error.
    QVERIFY(box.readAllStandardError().contains("error 1700000000000.dmp"));
    QCOMPARE(running.process().state(), QProcess::Running);
}

void tst_Raridar::pluginFailure_data()
{
    // Rows: no plug-in at all, and a test plug-in whose init returns 0; in both the log must end
    // at the lines given, before any main widget appears.
    QTest::addColumn<bool>("withPlugin");
    QTest::addColumn<QString>("module");
    QTest::addColumn<QStringList>("lastLines");

    QTest::newRow("plug-in missing")
        << false << QString()
        << QStringList{"Load Main.dll", "Get filter from main.dll",
                       "Failed to get the export init function in module init"};
    QTest::newRow("Init returns 0")
        << true << QStringLiteral("initzero")
        << QStringList{"Load Main.dll", "Get filter from main.dll", "Init MainFilter"};
}

void tst_Raridar::pluginFailure()
{
    QFETCH(bool, withPlugin);
    QFETCH(QString, module);
    QFETCH(QStringList, lastLines);

    // The demo is installed without its plug-in; the second row then supplies the failing test
    // plug-in.
    const QString program = install(QStringLiteral("app"), false);
    QVERIFY(!program.isEmpty());
    if (withPlugin) {
        // The file takes the module name with "d.so" appended, "initzero" giving "initzerod.so",
        // and ui/app.json's user.main_dll is set to the module name.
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
    QVERIFY(shell.start(program, appDir(QStringLiteral("work")), environment()));
    // A failed plug-in must still end the shell on its own, normally and with exit code 0.
    QVERIFY(shell.waitForExit(10000));
    QCOMPARE(shell.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(shell.process().exitCode(), 0);

    // The test plug-in's own lines aside, and the loader's reason, which
    // names a path of this run.
    QStringList messages = shell.messages();
    // Moves the loader's reason lines to the end while keeping the order of the rest, so they can
    // be counted (one when the plug-in is missing, none otherwise) and cut off in one step.
    const auto reasons = std::stable_partition(messages.begin(), messages.end(), [](const QString& m) {
        return !m.startsWith(QLatin1String("CDllLoader: cannot load "));
    });
    QCOMPARE(int(std::distance(reasons, messages.end())), withPlugin ? 0 : 1);
    messages.erase(reasons, messages.end());
    messages.erase(std::remove_if(messages.begin(), messages.end(),
                                  [](const QString& m) { return m.startsWith(QLatin1String("plugin: ")); }),
                   messages.end());
    QVERIFY2(messages.size() >= lastLines.size(), qPrintable(shell.log()));
    // Compares the tail: with 10 messages and 3 expected lines, mid(7) gives the last 3.
    QCOMPARE(messages.mid(messages.size() - lastLines.size()), lastLines);
    QVERIFY(!messages.contains(QStringLiteral("Get Main Widget")));
    QVERIFY(!messages.contains(QStringLiteral("Show Main Widget")));
}

QTEST_GUILESS_MAIN(tst_Raridar)
#include "tst_raridar.moc"

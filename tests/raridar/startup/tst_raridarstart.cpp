// How the shell executable starts, as whole processes: the copy it ends,
// what it reads and where it looks for Qt's plug-ins must follow the file
// that runs, however it was started, and never argv[0] or the current
// folder. Each test installs the shell with the demo in a temporary folder
// of its own, with its own HOME and runtime folder. Programs that only look
// like the shell are copies of /bin/sleep named like it.

#include "gkdemoinstall.h"
#include "gkpidnamespace.h"
#include "gkshorttemporarydir.h"
#include "gktestfiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <vector>

#include <csignal>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const int kStartMs = 20000;

// What the shell logs once it owns the single-instance channel and shows
// its main window, and what it logs when a copy survives.
const char kServing[] = "App exec";
const char kSurvivorLog[] = "\"存在一个无法杀死的僵尸进程，建议重启电脑\"";
const char kSurvivorBox[] = "错误 程序检测检测到一个无法恢复的错误，建议重启电脑";

// The log configuration a foreign folder holds: it would send the shell's
// log into that folder.
QByteArray foreignLogConfig(const QString& folder)
{
    return "log4cplus.rootLogger=DEBUG, F\n"
           "log4cplus.appender.F=log4cplus::FileAppender\n"
           "log4cplus.appender.F.File="
        + QFile::encodeName(folder) + "/foreign.log\n"
        + "log4cplus.appender.F.layout=log4cplus::PatternLayout\n"
          "log4cplus.appender.F.layout.ConversionPattern=%m%n\n";
}

// One start of a program, from a working folder of its own, where the
// demo's log configuration writes "raridar.log".
class Run
{
public:
    ~Run()
    {
        if (m_process.state() != QProcess::NotRunning) {
            ::kill(pid_t(m_process.processId()), SIGCONT);
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    void start(const QString& program, const QStringList& arguments, const QString& workingFolder,
               const QProcessEnvironment& environment)
    {
        m_workingFolder = workingFolder;
        QDir().mkpath(workingFolder);
        m_process.setWorkingDirectory(workingFolder);
        m_process.setProcessEnvironment(environment);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.start(program, arguments);
    }

    QString log() const
    {
        QFile file(m_workingFolder + QStringLiteral("/raridar.log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    bool logged(const QString& message) const
    {
        const QRegularExpression line(QStringLiteral("^\\S+ \\S+ \\S+\\s+")
                                      + QRegularExpression::escape(message) + QLatin1Char('$'));
        return log().split(QLatin1Char('\n')).indexOf(line) >= 0;
    }

    bool running() const { return m_process.state() == QProcess::Running; }
    bool serving() const { return running() && logged(QString::fromUtf8(kServing)); }
    // Quit as a user's quit ends it, on the SIGTERM of a later start.
    bool quitNormally() const
    {
        return m_process.state() == QProcess::NotRunning && m_process.exitStatus() == QProcess::NormalExit
            && m_process.exitCode() == 0 && logged(QStringLiteral("SIGTERM: quitting"));
    }
    // Ended by a later start: asked to quit, or ended by the signal itself
    // before it could take it as a quit.
    bool endedByLaterStart() const
    {
        return quitNormally()
            || (m_process.state() == QProcess::NotRunning && m_process.exitStatus() == QProcess::CrashExit
                && (m_process.exitCode() == SIGTERM || m_process.exitCode() == SIGKILL));
    }
    QProcess& process() { return m_process; }

private:
    QProcess m_process;
    QString m_workingFolder;
};

} // namespace

class tst_RaridarStart : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startModes_data();
    void startModes();
    void copyThatCannotBeEnded();
    void startThroughTheDynamicLoader();

private:
    QString path(const QString& relative) const { return m_dir->filePath(relative); }
    // A copy of /bin/sleep at the path, running until the test ends.
    bool startStandIn(const QString& relative);
    // The shell file itself, run by "nobody" as a box that waits.
    bool startOtherUsersCopy();
    // Starts the shell through the starter helper; argv0 null: the program
    // as given.
    Run* startShell(const QString& program, const QString& argv0, const QString& workingFolder,
                    const QStringList& starterOptions = {},
                    const QProcessEnvironment& environment = {});

    std::unique_ptr<QTemporaryDir> m_dir;
    QProcessEnvironment m_environment;
    QString m_program;
    std::vector<std::unique_ptr<Run>> m_runs;
    std::vector<std::unique_ptr<QProcess>> m_bystanders;
};

void tst_RaridarStart::init()
{
    // Every start of the shell ends the copies it finds.
    if (!GkOwnPidNamespace())
        QSKIP(GK_NO_PID_NAMESPACE);
    m_dir = std::make_unique<QTemporaryDir>(GkShortTemporaryTemplate(QStringLiteral("raridarstart")));
    QVERIFY(m_dir->isValid());
    m_environment = GkDemoEnvironment(m_dir->path());
    QVERIFY(!m_environment.isEmpty());
    // Found by name through PATH; Qt says where it looks for its plug-ins.
    m_environment.insert(QStringLiteral("PATH"),
                         path(QStringLiteral("app")) + QLatin1Char(':') + m_environment.value(QStringLiteral("PATH")));
    m_environment.insert(QStringLiteral("QT_DEBUG_PLUGINS"), QStringLiteral("1"));
    m_program = GkInstallDemo(path(QStringLiteral("app")), QStringLiteral("raridar"));
    QVERIFY(!m_program.isEmpty());

    // Folders that are not the shell's, each with a log configuration and a
    // "plugins" folder of its own name.
    for (const QString& foreign : {QStringLiteral("work"), QStringLiteral("other")}) {
        QVERIFY(QDir().mkpath(path(foreign + QStringLiteral("/plugins/platforms"))));
        QVERIFY(GkWriteFile(path(foreign + QStringLiteral("/raridar_log4cplus.properties")),
                            foreignLogConfig(path(foreign))));
    }
}

void tst_RaridarStart::cleanup()
{
    m_runs.clear();
    for (const auto& bystander : m_bystanders) {
        bystander->kill();
        bystander->waitForFinished(5000);
    }
    m_bystanders.clear();
    m_dir.reset();
}

bool tst_RaridarStart::startStandIn(const QString& relative)
{
    const QString file = path(relative);
    QDir().mkpath(QFileInfo(file).absolutePath());
    if (!QFile::copy(QStringLiteral("/bin/sleep"), file))
        return false;
    m_bystanders.push_back(std::make_unique<QProcess>());
    m_bystanders.back()->start(file, {QStringLiteral("600")});
    return m_bystanders.back()->waitForStarted(5000);
}

bool tst_RaridarStart::startOtherUsersCopy()
{
    // The folders on the way must let "nobody" reach the program, and it
    // needs a runtime folder of its own.
    const QFile::Permissions open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
        | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    const QString runtime = path(QStringLiteral("nobody-run"));
    if (!QFile::setPermissions(m_dir->path(), open) || !QDir().mkdir(runtime)
        || ::chown(QFile::encodeName(runtime).constData(), 65534, 65534) != 0
        || !QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        return false;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("HOME"), runtime);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.remove(QStringLiteral("GK_ERROR_BOX_AUTOCLOSE"));

    m_bystanders.push_back(std::make_unique<QProcess>());
    QProcess* copy = m_bystanders.back().get();
    copy->setProcessEnvironment(environment);
    copy->setWorkingDirectory(runtime);
    copy->start(QStringLiteral("setpriv"),
                {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                 QStringLiteral("--clear-groups"), m_program, QStringLiteral("--gk-crash-box"),
                 QStringLiteral("1700000000000.dmp")});
    if (!copy->waitForStarted(5000))
        return false;
    // setpriv has become the shell once /proc shows the shell's file.
    const QString exe = QStringLiteral("/proc/%1/exe").arg(copy->processId());
    return QTest::qWaitFor([&] { return QFileInfo(exe).symLinkTarget() == m_program; }, 5000);
}

Run* tst_RaridarStart::startShell(const QString& program, const QString& argv0, const QString& workingFolder,
                                  const QStringList& starterOptions, const QProcessEnvironment& environment)
{
    QStringList arguments = starterOptions;
    if (!argv0.isNull())
        arguments << QStringLiteral("--argv0") << argv0;
    arguments << program;
    m_runs.push_back(std::make_unique<Run>());
    m_runs.back()->start(QStringLiteral(GK_STARTER), arguments, path(workingFolder),
                         environment.isEmpty() ? m_environment : environment);
    return m_runs.back().get();
}

void tst_RaridarStart::startModes_data()
{
    // program: what the starter runs, relative to the temporary folder
    // unless it is a bare name (found through PATH); several, split by "|",
    // are taken in turn by the starts of a round. "app2/raridar" is the
    // shell's file hard-linked into a second installation, "bound/raridar"
    // the installation bind-mounted at another path. argv0: what the shell
    // sees as argv[0], "%1" for the temporary folder, null for the program
    // as given. Each start runs in "work" (one start) or "work-<round>-<n>".
    // bystander: a program named like the shell that must survive: a copy
    // of /bin/sleep at that path, or "nobody" for the shell's own file run by
    // another user. stoppedFirst: a first instance that runs, then is
    // stopped, holding the single-instance channel; the request to quit
    // continues it, and it quits as asked.
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("argv0");
    QTest::addColumn<QString>("bystander");
    QTest::addColumn<bool>("stoppedFirst");
    QTest::addColumn<int>("starts");
    QTest::addColumn<int>("rounds");

    QTest::newRow("by name through PATH, from a folder holding another raridar and a log configuration")
        << "raridar" << "raridar" << "work/raridar" << false << 1 << 1;
    QTest::newRow("exec -a with a foreign argv[0]")
        << "app/raridar" << "%1/other/raridar" << "other/raridar" << false << 1 << 1;
    QTest::newRow("empty argv[0]") << "app/raridar" << "" << "work/raridar" << false << 1 << 1;
    QTest::newRow("through a symbolic link of another name, a stopped first copy")
        << "links/another-name" << QString() << QString() << true << 1 << 1;
    QTest::newRow("another user's copy") << "app/raridar" << QString() << "nobody" << false << 1 << 1;
    QTest::newRow("simultaneous starts, repeated") << "app/raridar" << QString() << QString() << false << 3 << 3;
    QTest::newRow("the same file under two names at once: a hard link")
        << "app/raridar|app2/raridar" << QString() << QString() << false << 2 << 3;
    QTest::newRow("the same file under two names at once: a bind mount")
        << "app/raridar|bound/raridar" << QString() << QString() << false << 2 << 3;
    QTest::newRow("a program named \"raridar (deleted)\" beside the shell")
        << "app/raridar" << QString() << "app/raridar (deleted)" << false << 1 << 1;
}

void tst_RaridarStart::startModes()
{
    QFETCH(QString, program);
    QFETCH(QString, argv0);
    QFETCH(QString, bystander);
    QFETCH(bool, stoppedFirst);
    QFETCH(int, starts);
    QFETCH(int, rounds);

    if (bystander == QLatin1String("nobody")) {
        if (::getuid() != 0)
            QSKIP("starting a program under another user needs root");
        if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
            QSKIP("setpriv (util-linux) is not installed");
        QVERIFY(startOtherUsersCopy());
    } else if (!bystander.isEmpty()) {
        QVERIFY(startStandIn(bystander));
    }
    QVERIFY(QDir().mkpath(path(QStringLiteral("links"))));
    QVERIFY(QFile::link(m_program, path(QStringLiteral("links/another-name"))));
    if (program.contains(QLatin1String("app2/"))) {
        const QString linked = GkInstallDemo(path(QStringLiteral("app2")), QStringLiteral("raridar"));
        QVERIFY(!linked.isEmpty());
        QVERIFY(QFile::remove(linked));
        QCOMPARE(::link(QFile::encodeName(m_program).constData(), QFile::encodeName(linked).constData()), 0);
    }
    const QByteArray bound = QFile::encodeName(path(QStringLiteral("bound")));
    if (program.contains(QLatin1String("bound/"))) {
        // The test's own mount namespace: the mount goes with it.
        if (::getuid() != 0)
            QSKIP("a bind mount needs root");
        QVERIFY(QDir().mkpath(path(QStringLiteral("bound"))));
        QCOMPARE(::mount(QFile::encodeName(path(QStringLiteral("app"))).constData(), bound.constData(), nullptr,
                         MS_BIND, nullptr),
                 0);
    }
    const auto unmount = qScopeGuard([&] { ::umount2(bound.constData(), MNT_DETACH); });
    QStringList programs = program.split(QLatin1Char('|'));
    for (QString& each : programs) {
        if (each.contains(QLatin1Char('/')))
            each = path(each);
    }
    if (argv0.contains(QLatin1String("%1")))
        argv0 = argv0.arg(m_dir->path());

    Run* first = nullptr;
    if (stoppedFirst) {
        first = startShell(m_program, QString(), QStringLiteral("first"));
        QTRY_VERIFY_WITH_TIMEOUT(first->serving(), kStartMs);
        QCOMPARE(::kill(pid_t(first->process().processId()), SIGSTOP), 0);
    }

    Run* winner = nullptr;
    for (int round = 0; round < rounds; ++round) {
        // Simultaneous starts meet before they read the process table and
        // before they end a copy, as starts at the very same moment would.
        QProcessEnvironment environment = m_environment;
        if (starts > 1) {
            const QString barrier = path(QStringLiteral("barrier-%1").arg(round));
            QVERIFY(QDir().mkpath(barrier));
            environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(GK_START_BARRIER));
            environment.insert(QStringLiteral("GK_START_BARRIER"), barrier);
            environment.insert(QStringLiteral("GK_START_BARRIER_COUNT"), QString::number(starts));
        }
        std::vector<Run*> runs;
        for (int n = 0; n < starts; ++n) {
            const QString folder = starts == 1 ? QStringLiteral("work")
                                               : QStringLiteral("work-%1-%2").arg(round).arg(n);
            runs.push_back(startShell(programs.at(n % programs.size()), argv0, folder, {}, environment));
        }
        // Exactly one start of the round serves; every other one, and the
        // previous round's instance, has been ended.
        const auto settled = [&] {
            int serving = 0;
            int running = 0;
            for (Run* run : runs) {
                serving += run->serving() ? 1 : 0;
                running += run->running() ? 1 : 0;
            }
            return serving == 1 && running == 1;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(settled(), qPrintable(QStringLiteral("round %1").arg(round)), kStartMs);
        // No two starts set out to end each other: that is how simultaneous
        // starts leave nothing running.
        QFile kills(path(QStringLiteral("barrier-%1/kills").arg(round)));
        if (kills.open(QIODevice::ReadOnly)) {
            const QList<QByteArray> lines = kills.readAll().split('\n');
            for (const QByteArray& line : lines) {
                const QList<QByteArray> pair = line.split(' ');
                if (pair.size() == 2)
                    QVERIFY2(!lines.contains(pair.at(1) + ' ' + pair.at(0)), line.constData());
            }
        }
        for (Run* run : runs) {
            if (!run->running())
                QVERIFY2(run->endedByLaterStart(), qPrintable(run->log()));
        }
        // The instance that served was asked to quit, and did, keeping what
        // was typed in it.
        if (winner)
            QVERIFY2(winner->quitNormally(), qPrintable(winner->log()));
        winner = *std::find_if(runs.begin(), runs.end(), [](Run* run) { return run->running(); });
    }

    if (first)
        QTRY_VERIFY2(first->quitNormally(), qPrintable(first->log()));
    for (const auto& process : m_bystanders)
        QCOMPARE(process->state(), QProcess::Running);

    // Neither the log configuration nor the Qt plug-ins of a foreign folder
    // were looked at.
    const QString log = winner->log();
    QVERIFY(log.contains(QStringLiteral("checking directory path")));
    for (const QString& foreign : {QStringLiteral("work"), QStringLiteral("other")}) {
        QVERIFY(!QFile::exists(path(foreign + QStringLiteral("/foreign.log"))));
        QVERIFY2(!log.contains(path(foreign + QStringLiteral("/plugins"))), qPrintable(foreign));
    }
}

// A copy that the start may not end (kill() refused with EPERM) survives:
// the start says so and fails without serving, and the copy runs on.
void tst_RaridarStart::copyThatCannotBeEnded()
{
    Run* first = startShell(m_program, QString(), QStringLiteral("first"));
    QTRY_VERIFY_WITH_TIMEOUT(first->serving(), kStartMs);

    QProcessEnvironment environment = m_environment;
    environment.insert(QStringLiteral("GK_ERROR_BOX_AUTOCLOSE"), QStringLiteral("1"));
    Run* second = startShell(m_program, QString(), QStringLiteral("second"), {QStringLiteral("--deny-kill")},
                             environment);
    QVERIFY(second->process().waitForFinished(kStartMs));
    QCOMPARE(second->process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->process().exitCode(), 1);
    const QString errors = QString::fromUtf8(second->process().readAllStandardError());
    QVERIFY(errors.contains(QString::fromUtf8(kSurvivorBox)));
    QVERIFY2(errors.contains(QStringLiteral("raridar: start-up failed: a running copy of %1 cannot be ended\n")
                                 .arg(m_program)),
             qPrintable(errors));
    QVERIFY2(second->logged(QString::fromUtf8(kSurvivorLog)), qPrintable(second->log()));
    QVERIFY(!second->logged(QString::fromUtf8(kServing)));
    QVERIFY(first->serving());
}

// Run by the dynamic loader as a command, the process's executable is the
// loader: the shell refuses to start rather than take the loader for
// itself, end every program of the user that runs through it and read its
// configuration from the loader's folder.
void tst_RaridarStart::startThroughTheDynamicLoader()
{
    QString loader;
    for (const QString& candidate : {QStringLiteral("/lib64/ld-linux-x86-64.so.2"),
                                     QStringLiteral("/lib/ld-linux-aarch64.so.1")}) {
        if (QFileInfo(candidate).isExecutable()) {
            loader = candidate;
            break;
        }
    }
    if (loader.isEmpty())
        QSKIP("no dynamic loader at a known path");

    // Another program run through the loader, as on a file system that
    // forbids running files.
    const QString sleeper = path(QStringLiteral("bin/sleep"));
    QVERIFY(QDir().mkpath(path(QStringLiteral("bin"))));
    QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), sleeper));
    m_bystanders.push_back(std::make_unique<QProcess>());
    m_bystanders.back()->start(loader, {sleeper, QStringLiteral("600")});
    QVERIFY(m_bystanders.back()->waitForStarted(5000));

    m_runs.push_back(std::make_unique<Run>());
    Run* run = m_runs.back().get();
    run->start(QStringLiteral(GK_STARTER), {loader, m_program}, path(QStringLiteral("work")), m_environment);
    QVERIFY(run->process().waitForFinished(kStartMs));
    QCOMPARE(run->process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(run->process().exitCode(), 1);
    const QString errors = QString::fromUtf8(run->process().readAllStandardError());
    QVERIFY2(errors.contains(QStringLiteral("raridar: start-up failed: %1 was started through ").arg(m_program)),
             qPrintable(errors));
    QCOMPARE(m_bystanders.back()->state(), QProcess::Running);
    QVERIFY(!run->logged(QString::fromUtf8(kServing)));
}

QTEST_GUILESS_MAIN(tst_RaridarStart)
#include "tst_raridarstart.moc"

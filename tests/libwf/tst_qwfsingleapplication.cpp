#include <QtTest>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUuid>
#include <QWidget>

#include "gkshorttemporarydir.h"

#include <QStandardPaths>

#include <csignal>
#include <memory>
#include <vector>

#include <sys/types.h>
#include <unistd.h>

#include "qwfsingleapplication.h"

namespace {

constexpr int WaitMs = 10000;

// One start of the helper program; collects the lines it prints.
class Helper : public QProcess
{
public:
    // Waits for the end of the process in an event loop, so that this
    // process keeps serving the helper meanwhile.
    bool Finish()
    {
        if (state() != QProcess::NotRunning) {
            QEventLoop loop;
            connect(this, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), &loop, &QEventLoop::quit);
            QTimer::singleShot(WaitMs, &loop, &QEventLoop::quit);
            loop.exec();
        }
        return state() == QProcess::NotRunning;
    }

    QStringList Lines()
    {
        m_output += readAllStandardOutput();
        QStringList lines = QString::fromUtf8(m_output).split(QLatin1Char('\n'));
        lines.removeLast(); // the unfinished line
        return lines;
    }

private:
    QByteArray m_output;
};

// The lock file that the process holds in the runtime folder that this test
// shares with its helpers, found by the process id it records on its first
// line.
QString LockFileOf(qint64 pid)
{
    const QDir runtime(qEnvironmentVariable("XDG_RUNTIME_DIR"));
    const QStringList locks = runtime.entryList({QStringLiteral("wfsingleapp-*.lock")}, QDir::Files);
    for (const QString& name : locks) {
        QFile lock(runtime.filePath(name));
        if (lock.open(QIODevice::ReadOnly) && lock.readLine().trimmed() == QByteArray::number(pid))
            return lock.fileName();
    }
    return QString();
}

QString NewId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace

class TestQWfSingleApplication : public QObject
{
    Q_OBJECT

public:
    explicit TestQWfSingleApplication(const QString& ownId)
        : m_ownId(ownId)
    {
    }

private slots:
    void init();
    void cleanup();

    void firstInstance();
    void secondStartActivatesFirst_data();
    void secondStartActivatesFirst();
    void messageArrivesWhole_data();
    void messageArrivesWhole();
    void identityIsTheExecutableFile();
    void nextStartAfterFirstEnds_data();
    void nextStartAfterFirstEnds();
    void oldLockOfLiveInstanceHolds();
    void longRuntimePath_data();
    void longRuntimePath();
    void twoUsers();
    void simultaneousStarts_data();
    void simultaneousStarts();
    void stoppedReceiverGetsNothing();

private:
    Helper* Start(const QStringList& arguments, const QString& program = QString(),
                  const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                  const QString& user = QString());
    Helper* StartFirst(const QString& id);
    bool Quit(const QString& id, Helper* first);

    static QWfSingleApplication* App() { return static_cast<QWfSingleApplication*>(qApp); }

    const QString m_ownId;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::vector<std::unique_ptr<Helper>> m_helpers;
};

void TestQWfSingleApplication::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestQWfSingleApplication::cleanup()
{
    App()->setActivationWindow(nullptr, false);
    for (const auto& helper : m_helpers) {
        if (helper->state() != QProcess::NotRunning) {
            helper->kill();
            helper->waitForFinished();
        }
    }
    m_helpers.clear();
    m_dir.reset();
}

// Starts the helper, by default in this process's environment and so in its
// runtime folder. With a user, the helper runs as that user through setpriv
// (as root).
Helper* TestQWfSingleApplication::Start(const QStringList& arguments, const QString& program,
                                        const QProcessEnvironment& environment, const QString& user)
{
    m_helpers.push_back(std::make_unique<Helper>());
    Helper* helper = m_helpers.back().get();
    helper->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    helper->setProcessEnvironment(environment);
    const QString path = program.isEmpty() ? QStringLiteral(HELPER_PATH) : program;
    if (user.isEmpty()) {
        helper->start(path, arguments);
    } else {
        helper->start(QStringLiteral("setpriv"),
                      QStringList{"--reuid=" + user, "--regid=nogroup", "--clear-groups", path}
                          + arguments);
    }
    return helper;
}

// Starts a helper under the id and waits until it runs as the first instance.
Helper* TestQWfSingleApplication::StartFirst(const QString& id)
{
    Helper* helper = Start({QStringLiteral("--id"), id});
    if (!QTest::qWaitFor([helper] { return !helper->Lines().isEmpty(); }, WaitMs))
        return nullptr;
    return helper->Lines() == QStringList{QStringLiteral("first")} ? helper : nullptr;
}

// Ends a first instance the ordinary way, through a second start.
bool TestQWfSingleApplication::Quit(const QString& id, Helper* first)
{
    Helper* sender = Start({QStringLiteral("--id"), id, QStringLiteral("--send"), QStringLiteral("quit")});
    return sender->Finish()
        && sender->Lines() == QStringList({QStringLiteral("second"), QStringLiteral("delivered")})
        && first->Finish() && first->exitCode() == 0;
}

void TestQWfSingleApplication::firstInstance()
{
    QVERIFY(!App()->isRunning());

    // The first instance has nobody to tell, and does not wait out its
    // time-out to find that out.
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!App()->sendMessage(QStringLiteral("active window"), 60000));
    QVERIFY2(timer.elapsed() < 60000, qPrintable(QString::number(timer.elapsed())));
}

void TestQWfSingleApplication::secondStartActivatesFirst_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<bool>("activateOnMessage");

    QTest::newRow("hidden") << "hidden" << true;
    QTest::newRow("minimised") << "minimised" << true;
    QTest::newRow("behind another window") << "behind" << true;
    QTest::newRow("activation off") << "hidden" << false;
}

void TestQWfSingleApplication::secondStartActivatesFirst()
{
    QFETCH(QString, before);
    QFETCH(bool, activateOnMessage);

    QWidget window;
    window.setWindowTitle(QStringLiteral("main"));
    QWidget other;
    if (before == QLatin1String("minimised")) {
        window.showMinimized();
        QVERIFY(window.isMinimized());
    } else if (before == QLatin1String("behind")) {
        window.show();
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
    }
    App()->setActivationWindow(&window, activateOnMessage);
    QCOMPARE(App()->activationWindow(), &window);

    QSignalSpy received(App(), &QWfSingleApplication::messageReceived);
    Helper* second = Start({QStringLiteral("--id"), m_ownId,
                            QStringLiteral("--send"), QStringLiteral("active window")});
    QVERIFY(second->Finish());
    QCOMPARE(second->exitCode(), 0);
    QCOMPARE(second->Lines(), QStringList({QStringLiteral("second"), QStringLiteral("delivered")}));
    QCOMPARE(received.count(), 1);
    QCOMPARE(received.at(0).at(0).toString(), QStringLiteral("active window"));

    if (activateOnMessage) {
        QVERIFY(window.isVisible());
        QVERIFY(!window.isMinimized());
        QTRY_COMPARE(QApplication::activeWindow(), &window);
    } else {
        QVERIFY(!window.isVisible());
    }
}

void TestQWfSingleApplication::messageArrivesWhole_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<bool>("delivered");

    QByteArray large;
    for (int i = 0; large.size() < 600 * 1024; ++i)
        large += QByteArray::number(i) + ' ';

    QTest::newRow("empty") << QByteArray() << true;
    QTest::newRow("lines and non-ASCII") << QString::fromUtf8("激活窗口\nsecond line\r\n\t✓").toUtf8() << true;
    QTest::newRow("larger than a socket buffer") << large << true;
    QTest::newRow("largest allowed") << QByteArray(QWfSingleApplication::MaxMessageSize, 'x') << true;
    QTest::newRow("too large") << QByteArray(QWfSingleApplication::MaxMessageSize + 1, 'x') << false;
}

void TestQWfSingleApplication::messageArrivesWhole()
{
    QFETCH(QByteArray, message);
    QFETCH(bool, delivered);

    const QString file = m_dir->filePath(QStringLiteral("message"));
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    QCOMPARE(out.write(message), qint64(message.size()));
    out.close();

    QSignalSpy received(App(), &QWfSingleApplication::messageReceived);
    Helper* second = Start({QStringLiteral("--id"), m_ownId, QStringLiteral("--send-file"), file});
    QVERIFY(second->Finish());
    QCOMPARE(second->Lines(),
             QStringList({QStringLiteral("second"),
                          delivered ? QStringLiteral("delivered") : QStringLiteral("not delivered")}));

    if (delivered) {
        QCOMPARE(received.count(), 1);
        QCOMPARE(received.at(0).at(0).toString().toUtf8(), message);
    } else {
        QTest::qWait(50);
        QCOMPARE(received.count(), 0);
    }
}

// Without an explicit id two starts of one file meet, while a copy of the
// same file name in another folder is an instance of its own.
void TestQWfSingleApplication::identityIsTheExecutableFile()
{
    const QString programA = m_dir->filePath(QStringLiteral("a/app"));
    const QString programB = m_dir->filePath(QStringLiteral("b/app"));
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("a")));
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("b")));
    QVERIFY(QFile::copy(QStringLiteral(HELPER_PATH), programA));
    QVERIFY(QFile::copy(QStringLiteral(HELPER_PATH), programB));

    Helper* firstA = Start({}, programA);
    QTRY_COMPARE_WITH_TIMEOUT(firstA->Lines(), QStringList{QStringLiteral("first")}, WaitMs);

    Helper* secondA = Start({QStringLiteral("--send"), QStringLiteral("hello")}, programA);
    QVERIFY(secondA->Finish());
    QCOMPARE(secondA->Lines(), QStringList({QStringLiteral("second"), QStringLiteral("delivered")}));
    QTRY_VERIFY_WITH_TIMEOUT(firstA->Lines().contains(QStringLiteral("message:hello")), WaitMs);

    // The same file under another name, in another folder, is the same
    // program: its start meets the first instance.
    const QString linkA = m_dir->filePath(QStringLiteral("c/another-name"));
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("c")));
    QCOMPARE(::link(QFile::encodeName(programA).constData(), QFile::encodeName(linkA).constData()), 0);
    Helper* linkedA = Start({QStringLiteral("--send"), QStringLiteral("linked")}, linkA);
    QVERIFY(linkedA->Finish());
    QCOMPARE(linkedA->Lines(), QStringList({QStringLiteral("second"), QStringLiteral("delivered")}));
    QTRY_VERIFY_WITH_TIMEOUT(firstA->Lines().contains(QStringLiteral("message:linked")), WaitMs);

    // A copy of the file is another program.
    Helper* firstB = Start({}, programB);
    QTRY_COMPARE_WITH_TIMEOUT(firstB->Lines(), QStringList{QStringLiteral("first")}, WaitMs);

    for (const QString& program : {programA, programB}) {
        Helper* quit = Start({QStringLiteral("--send"), QStringLiteral("quit")}, program);
        QVERIFY(quit->Finish());
        QCOMPARE(quit->Lines(), QStringList({QStringLiteral("second"), QStringLiteral("delivered")}));
    }
    QVERIFY(firstA->Finish());
    QVERIFY(firstB->Finish());
}

void TestQWfSingleApplication::nextStartAfterFirstEnds_data()
{
    QTest::addColumn<bool>("killed");
    // What the dead instance's lock file holds when the next start comes.
    QTest::addColumn<QByteArray>("lockContent");

    QTest::newRow("first quit") << false << QByteArray();
    QTest::newRow("first killed") << true << QByteArray();
    QTest::newRow("killed, empty lock file") << true << QByteArray("");
    // Names this test, which is alive and of the same user but holds no lock.
    QTest::newRow("killed, lock file naming a live process")
        << true
        << QByteArray::number(QCoreApplication::applicationPid()) + '\n'
            + QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8() + '\n'
            + QSysInfo::machineHostName().toUtf8() + '\n';
}

void TestQWfSingleApplication::nextStartAfterFirstEnds()
{
    QFETCH(bool, killed);
    QFETCH(QByteArray, lockContent);

    const QString id = NewId();
    Helper* first = StartFirst(id);
    QVERIFY(first);

    if (killed) {
        // The lock and the socket stay behind a process that had no chance
        // to clean up.
        const QString lockPath = LockFileOf(first->processId());
        QVERIFY(!lockPath.isEmpty());

        first->kill();
        QVERIFY(first->Finish());
        QVERIFY(QFile::exists(lockPath));
        QVERIFY(QFileInfo::exists(lockPath.chopped(int(qstrlen(".lock")))));
        if (!lockContent.isNull()) {
            QFile lock(lockPath);
            QVERIFY(lock.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(lock.write(lockContent), qint64(lockContent.size()));
        }
    } else {
        QVERIFY(Quit(id, first));
    }

    Helper* next = StartFirst(id);
    QVERIFY(next);
    Helper* second = Start({QStringLiteral("--id"), id, QStringLiteral("--send"), QStringLiteral("ping")});
    QVERIFY(second->Finish());
    QCOMPARE(second->Lines(), QStringList({QStringLiteral("second"), QStringLiteral("delivered")}));
    QTRY_VERIFY_WITH_TIMEOUT(next->Lines().contains(QStringLiteral("message:ping")), WaitMs);
    QVERIFY(Quit(id, next));
}

// However long the first instance has run, its lock is not taken over.
void TestQWfSingleApplication::oldLockOfLiveInstanceHolds()
{
    const QString id = NewId();
    Helper* first = StartFirst(id);
    QVERIFY(first);
    QFile lock(LockFileOf(first->processId()));
    QVERIFY(lock.open(QIODevice::ReadWrite));
    QVERIFY(lock.setFileTime(QDateTime::currentDateTime().addDays(-7), QFileDevice::FileModificationTime));
    lock.close();

    Helper* second = Start({QStringLiteral("--id"), id, QStringLiteral("--send"), QStringLiteral("ping")});
    QVERIFY(second->Finish());
    QCOMPARE(second->Lines(), QStringList({QStringLiteral("second"), QStringLiteral("delivered")}));
    QTRY_VERIFY_WITH_TIMEOUT(first->Lines().contains(QStringLiteral("message:ping")), WaitMs);
    QVERIFY(Quit(id, first));
}

void TestQWfSingleApplication::longRuntimePath_data()
{
    QTest::addColumn<bool>("inRuntimeDir");

    QTest::newRow("long XDG_RUNTIME_DIR") << true;
    QTest::newRow("no XDG_RUNTIME_DIR, long temporary folder") << false;
}

// A folder whose path leaves no room for a socket name of the usual length
// still gives a working channel.
void TestQWfSingleApplication::longRuntimePath()
{
    QFETCH(bool, inRuntimeDir);

    const QString folder = m_dir->filePath(QString(120, QLatin1Char('x')));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (inRuntimeDir) {
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder);
    } else {
        environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        environment.insert(QStringLiteral("TMPDIR"), folder);
    }

    const QString id = NewId();
    Helper* first = Start({QStringLiteral("--id"), id}, QString(), environment);
    QTRY_COMPARE_WITH_TIMEOUT(first->Lines(), QStringList{QStringLiteral("first")}, WaitMs);
    // Both rows end up in the user's shared fallback folder, where a lock
    // file stays by design; it names the first instance, whose it is, and
    // is the test's to remove.
    const QByteArray owner = QByteArray::number(first->processId()) + '\n';
    const auto removeLock = qScopeGuard([owner] {
        const QString user = QString::number(::geteuid());
        for (const QString& base : {QDir::tempPath(), QStringLiteral("/tmp")}) {
            const QDir fallback(base + QStringLiteral("/wf-runtime-") + user);
            for (const QString& name : fallback.entryList({QStringLiteral("wfsingleapp-*.lock")}, QDir::Files)) {
                QFile lock(fallback.filePath(name));
                if (lock.open(QIODevice::ReadOnly) && lock.readAll() == owner)
                    QFile::remove(lock.fileName());
            }
        }
    });
    Helper* second = Start({QStringLiteral("--id"), id, QStringLiteral("--send"), QStringLiteral("quit")},
                           QString(), environment);
    QVERIFY(second->Finish());
    QCOMPARE(second->Lines(), QStringList({QStringLiteral("second"), QStringLiteral("delivered")}));
    QVERIFY(first->Finish());
    QCOMPARE(first->Lines(), QStringList({QStringLiteral("first"), QStringLiteral("message:quit")}));
}

// Another user running the same program file at the same time neither keeps
// this user's start out nor reaches it.
void TestQWfSingleApplication::twoUsers()
{
    if (::getuid() != 0)
        QSKIP("starting a program under another user needs root");
    if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        QSKIP("setpriv (util-linux) is not installed");

    // One program file that both users can run, and a runtime folder of the
    // other user's own.
    const QFile::Permissions everyone = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
        | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    QVERIFY(QFile::setPermissions(m_dir->path(), everyone));
    const QString program = m_dir->filePath(QStringLiteral("app"));
    QVERIFY(QFile::copy(QStringLiteral(HELPER_PATH), program));
    QVERIFY(QFile::setPermissions(program, everyone));
    const QString otherRuntime = m_dir->filePath(QStringLiteral("nobody-runtime"));
    QVERIFY(QDir().mkdir(otherRuntime));
    QCOMPARE(::chown(QFile::encodeName(otherRuntime).constData(), 65534, 65534), 0);
    QVERIFY(QFile::setPermissions(otherRuntime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QProcessEnvironment otherEnvironment = QProcessEnvironment::systemEnvironment();
    otherEnvironment.insert(QStringLiteral("XDG_RUNTIME_DIR"), otherRuntime);
    const QProcessEnvironment ownEnvironment = QProcessEnvironment::systemEnvironment();

    Helper* own = Start({}, program);
    QTRY_COMPARE_WITH_TIMEOUT(own->Lines(), QStringList{QStringLiteral("first")}, WaitMs);
    Helper* other = Start({}, program, otherEnvironment, QStringLiteral("nobody"));
    QTRY_COMPARE_WITH_TIMEOUT(other->Lines(), QStringList{QStringLiteral("first")}, WaitMs);

    for (const auto& [environment, user] : {std::make_pair(otherEnvironment, QStringLiteral("nobody")),
                                            std::make_pair(ownEnvironment, QString())}) {
        Helper* quit = Start({QStringLiteral("--send"), QStringLiteral("quit")}, program, environment, user);
        QVERIFY(quit->Finish());
        QCOMPARE(quit->Lines(), QStringList({QStringLiteral("second"), QStringLiteral("delivered")}));
    }
    QVERIFY(own->Finish());
    QVERIFY(other->Finish());
    QCOMPARE(own->Lines(), QStringList({QStringLiteral("first"), QStringLiteral("message:quit")}));
    QCOMPARE(other->Lines(), QStringList({QStringLiteral("first"), QStringLiteral("message:quit")}));
}

void TestQWfSingleApplication::simultaneousStarts_data()
{
    QTest::addColumn<int>("starts");

    QTest::newRow("two") << 2;
    QTest::newRow("six") << 6;
}

// The lock decides: one start is the first, every other one reaches it,
// even when it tries before the first listens.
void TestQWfSingleApplication::simultaneousStarts()
{
    QFETCH(int, starts);

    const QString id = NewId();
    QList<Helper*> helpers;
    for (int i = 0; i < starts; ++i) {
        helpers << Start({QStringLiteral("--id"), id,
                          QStringLiteral("--send"), QStringLiteral("hello-%1").arg(i)});
    }

    Helper* first = nullptr;
    QStringList expectedMessages;
    for (int i = 0; i < starts; ++i) {
        Helper* helper = helpers.at(i);
        QTRY_VERIFY_WITH_TIMEOUT(!helper->Lines().isEmpty(), WaitMs);
        if (helper->Lines().constFirst() == QLatin1String("first")) {
            QVERIFY2(!first, "two first instances");
            first = helper;
            continue;
        }
        expectedMessages << QStringLiteral("message:hello-%1").arg(i);
        QVERIFY(helper->Finish());
        QCOMPARE(helper->Lines(), QStringList({QStringLiteral("second"), QStringLiteral("delivered")}));
    }
    QVERIFY2(first, "no first instance");

    QTRY_COMPARE_WITH_TIMEOUT(first->Lines().size(), starts, WaitMs);
    QStringList messages = first->Lines().mid(1);
    messages.sort();
    expectedMessages.sort();
    QCOMPARE(messages, expectedMessages);
    QVERIFY(Quit(id, first));
}

// A first instance that cannot answer (stopped) makes the sender report the
// message as lost within its time-out (the sender measures the sending
// alone: a busy machine may take long to start a process), and the message,
// found later, is not delivered after all.
void TestQWfSingleApplication::stoppedReceiverGetsNothing()
{
    const QString id = NewId();
    Helper* first = StartFirst(id);
    QVERIFY(first);
    QCOMPARE(::kill(pid_t(first->processId()), SIGSTOP), 0);

    Helper* second = Start({QStringLiteral("--id"), id, QStringLiteral("--send"), QStringLiteral("lost"),
                            QStringLiteral("--timeout"), QStringLiteral("300"),
                            QStringLiteral("--time-send"), QStringLiteral("yes")});
    const bool finished = second->Finish();
    QCOMPARE(::kill(pid_t(first->processId()), SIGCONT), 0);
    QVERIFY(finished);
    QCOMPARE(second->Lines().mid(0, 2), QStringList({QStringLiteral("second"), QStringLiteral("not delivered")}));
    // Not the helper's default time-out of 5000 ms.
    QCOMPARE(second->Lines().size(), 3);
    const qint64 sentMs = second->Lines().at(2).section(QLatin1Char(' '), 2).toLongLong();
    QVERIFY2(sentMs >= 250 && sentMs < 5000, qPrintable(second->Lines().at(2)));

    QVERIFY(Quit(id, first));
    QCOMPARE(first->Lines(), QStringList({QStringLiteral("first"), QStringLiteral("message:quit")}));
}

int main(int argc, char** argv)
{
    // A runtime folder of the test's own, which its helpers inherit, keeps
    // its locks and sockets apart from other runs; a fresh id keeps this
    // process apart from any other instance in it.
    QTemporaryDir runtime(GkShortTemporaryTemplate(QStringLiteral("wfsa")));
    if (!runtime.isValid())
        return 1;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    const QString id = NewId();
    QWfSingleApplication app(id, argc, argv);
    TestQWfSingleApplication test(id);
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_qwfsingleapplication.moc"

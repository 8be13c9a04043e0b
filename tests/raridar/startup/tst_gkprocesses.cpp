#include "gkpidnamespace.h"
#include "gkprocessstat.h"
#include "gkprocesses.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <vector>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A copy of the helper program, running from a path of the test's choice.
class Copy
{
public:
    explicit Copy(const QString& path) : m_path(path) {}
    ~Copy()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    bool start()
    {
        QDir().mkpath(QFileInfo(m_path).absolutePath());
        if (!QFile::exists(m_path) && !QFile::copy(QStringLiteral(GK_PROCESS_HELPER), m_path))
            return false;
        m_process.start(m_path, QStringList());
        return m_process.waitForStarted(5000);
    }

    qint64 pid() const { return m_process.processId(); }
    QProcess& process() { return m_process; }
    QByteArray path() const { return m_path.toUtf8(); }
    QByteArray name() const { return QFileInfo(m_path).fileName().toUtf8(); }

private:
    QString m_path;
    QProcess m_process;
};


} // namespace

class tst_GkProcesses : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void isSameFileObject_data();
    void isSameFileObject();
    void findProcessIds_data();
    void findProcessIds();
    void findsCopyOfReplacedFile();
    void nameEndingInDeletedMark();
    void getProcessPath();
    void killsOtherCopiesOfTheSameFile();
    void waitEndsWhenCopiesAreGone();
    void waitGivesUpOnSurvivor();
    void zombieCountsAsEnded();
    void isProcessRunning();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_GkProcesses::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void tst_GkProcesses::isSameFileObject_data()
{
    QTest::addColumn<quint64>("device");
    QTest::addColumn<quint64>("inode");
    QTest::addColumn<quint64>("otherDevice");
    QTest::addColumn<quint64>("otherInode");
    QTest::addColumn<bool>("same");

    QTest::newRow("same device and inode") << quint64(2049) << quint64(1234567) << quint64(2049)
                                           << quint64(1234567) << true;
    // A program in /dev/shm may well carry the inode number of ours on disk.
    QTest::newRow("same inode on another file system")
        << quint64(2049) << quint64(1234567) << quint64(25) << quint64(1234567) << false;
    QTest::newRow("another inode on the same file system")
        << quint64(2049) << quint64(1234567) << quint64(2049) << quint64(1234568) << false;
    QTest::newRow("device and inode swapped") << quint64(2049) << quint64(25) << quint64(25)
                                              << quint64(2049) << false;
    QTest::newRow("device numbers past 32 bits")
        << (quint64(1) << 32 | 7) << quint64(9) << quint64(7) << quint64(9) << false;
}

// The copies the start-up ends are matched by this rule alone.
void tst_GkProcesses::isSameFileObject()
{
    QFETCH(quint64, device);
    QFETCH(quint64, inode);
    QFETCH(quint64, otherDevice);
    QFETCH(quint64, otherInode);
    QFETCH(bool, same);

    QCOMPARE(::isSameFileObject(device, inode, otherDevice, otherInode), same);
    QCOMPARE(::isSameFileObject(otherDevice, otherInode, device, inode), same);
}

void tst_GkProcesses::findProcessIds_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("found");

    // Relative to the temporary folder; the copy runs as a/gkcopy.
    QTest::newRow("same name and path") << "gkcopy" << "a/gkcopy" << true;
    QTest::newRow("same name, other folder") << "gkcopy" << "b/gkcopy" << false;
    QTest::newRow("name lacking nothing but a suffix") << "gkcopy.exe" << "a/gkcopy.exe" << false;
    QTest::newRow("name in other letter case") << "GKCOPY" << "a/gkcopy" << false;
    QTest::newRow("path in other letter case") << "gkcopy" << "A/gkcopy" << false;
    QTest::newRow("name of another path") << "gkcopy" << "a/other" << false;
    // The same file under another name: the copy runs it all the same.
    QTest::newRow("hard link to the file") << "linked" << "b/linked" << true;
}

void tst_GkProcesses::findProcessIds()
{
    QFETCH(QString, name);
    QFETCH(QString, path);
    QFETCH(bool, found);

    Copy copy(m_dir->filePath(QStringLiteral("a/gkcopy")));
    QVERIFY(copy.start());
    QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("b"))));
    QCOMPARE(::link(QFile::encodeName(m_dir->filePath(QStringLiteral("a/gkcopy"))).constData(),
                    QFile::encodeName(m_dir->filePath(QStringLiteral("b/linked"))).constData()),
             0);
    const QByteArray fullPath = m_dir->filePath(path).toUtf8();
    const QList<qint64> ids = ::findProcessIds(name.toUtf8().constData(), fullPath.constData());
    QCOMPARE(ids, found ? QList<qint64>{copy.pid()} : QList<qint64>{});
}

void tst_GkProcesses::findsCopyOfReplacedFile()
{
    // An update that replaces the file leaves the old copy running from a
    // path the kernel marks as deleted; it is still a copy of that file.
    Copy copy(m_dir->filePath(QStringLiteral("gkcopy")));
    QVERIFY(copy.start());
    QVERIFY(QFile::remove(m_dir->filePath(QStringLiteral("gkcopy"))));
    QVERIFY(QFile::copy(QStringLiteral(GK_PROCESS_HELPER), m_dir->filePath(QStringLiteral("gkcopy"))));

    QCOMPARE(::getProcessPath(copy.pid()), m_dir->filePath(QStringLiteral("gkcopy")));
    QCOMPARE(::findProcessIds(copy.name().constData(), copy.path().constData()),
             QList<qint64>{copy.pid()});
}

void tst_GkProcesses::nameEndingInDeletedMark()
{
    // Only the kernel marks a replaced file: a program whose own name ends
    // in the mark is another program, and keeps its name.
    Copy copy(m_dir->filePath(QStringLiteral("gkcopy (deleted)")));
    QVERIFY(copy.start());
    QVERIFY(QFile::copy(QStringLiteral(GK_PROCESS_HELPER), m_dir->filePath(QStringLiteral("gkcopy"))));

    QCOMPARE(::getProcessPath(copy.pid()), m_dir->filePath(QStringLiteral("gkcopy (deleted)")));
    const QByteArray path = m_dir->filePath(QStringLiteral("gkcopy")).toUtf8();
    QVERIFY(::findProcessIds("gkcopy", path.constData()).isEmpty());
    QCOMPARE(::findProcessIds(copy.name().constData(), copy.path().constData()), QList<qint64>{copy.pid()});
}

void tst_GkProcesses::getProcessPath()
{
    QCOMPARE(::getProcessPath(QCoreApplication::applicationPid()),
             QCoreApplication::applicationFilePath());
    // Beyond the kernel's largest process id.
    QVERIFY(::getProcessPath(Q_INT64_C(1) << 40).isNull());
}

void tst_GkProcesses::killsOtherCopiesOfTheSameFile()
{
    if (!GkOwnPidNamespace())
        QSKIP(GK_NO_PID_NAMESPACE);
    Copy own(m_dir->filePath(QStringLiteral("a/gkcopy")));
    Copy stale(m_dir->filePath(QStringLiteral("a/gkcopy")));
    Copy elsewhere(m_dir->filePath(QStringLiteral("b/gkcopy")));
    QVERIFY(own.start());
    QVERIFY(stale.start());
    QVERIFY(elsewhere.start());

    const QList<qint64> killed = ::killOtherInstances(own.name().constData(), own.path().constData(),
                                                      own.pid());
    QCOMPARE(killed, QList<qint64>{stale.pid()});
    QVERIFY(stale.process().waitForFinished(5000));
    QCOMPARE(stale.process().exitStatus(), QProcess::CrashExit);
    QCOMPARE(stale.process().exitCode(), SIGKILL);
    QCOMPARE(own.process().state(), QProcess::Running);
    QCOMPARE(elsewhere.process().state(), QProcess::Running);
}

void tst_GkProcesses::waitEndsWhenCopiesAreGone()
{
    if (!GkOwnPidNamespace())
        QSKIP(GK_NO_PID_NAMESPACE);
    Copy own(m_dir->filePath(QStringLiteral("gkcopy")));
    std::vector<std::unique_ptr<Copy>> stale;
    QVERIFY(own.start());
    for (int i = 0; i < 3; ++i) {
        stale.push_back(std::make_unique<Copy>(m_dir->filePath(QStringLiteral("gkcopy"))));
        QVERIFY(stale.back()->start());
    }
    QCOMPARE(::killOtherInstances(own.name().constData(), own.path().constData(), own.pid()).size(), 3);

    // The wait ends as the copies go, long before its time-out.
    QElapsedTimer timer;
    timer.start();
    QVERIFY(::waitForOtherInstancesToEnd(own.name().constData(), own.path().constData(), own.pid(), 60000));
    QVERIFY2(timer.elapsed() < 60000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(::findProcessIds(own.name().constData(), own.path().constData()),
             QList<qint64>{own.pid()});
}

void tst_GkProcesses::waitGivesUpOnSurvivor()
{
    Copy own(m_dir->filePath(QStringLiteral("gkcopy")));
    Copy survivor(m_dir->filePath(QStringLiteral("gkcopy")));
    QVERIFY(own.start());
    QVERIFY(survivor.start());

    QElapsedTimer timer;
    timer.start();
    QVERIFY(!::waitForOtherInstancesToEnd(own.name().constData(), own.path().constData(), own.pid(), 300));
    // At its time-out: not before, and not for good.
    QVERIFY(timer.elapsed() >= 300);
    QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(survivor.process().state(), QProcess::Running);
}

void tst_GkProcesses::zombieCountsAsEnded()
{
    // A copy that nobody has reaped yet stays in the process table as a
    // zombie; it has ended all the same.
    const QByteArray path = m_dir->filePath(QStringLiteral("gkcopy")).toUtf8();
    QVERIFY(QFile::copy(QStringLiteral(GK_PROCESS_HELPER), QString::fromUtf8(path)));
    const pid_t child = fork();
    if (child == 0) {
        execl(path.constData(), path.constData(), static_cast<char*>(nullptr));
        _exit(127);
    }
    QVERIFY(child > 0);
    // QProcess would reap the copy itself; this one is ours to end and reap
    // on every path, a failed check included.
    const auto reap = qScopeGuard([child] {
        ::kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    });
    QTRY_COMPARE(::findProcessIds("gkcopy", path.constData()), QList<qint64>{child});
    QCOMPARE(::kill(child, SIGKILL), 0);
    QTRY_COMPARE(GkProcessState(child), 'Z');

    // Taken for a running copy, the zombie would keep the wait to its
    // time-out.
    QElapsedTimer timer;
    timer.start();
    const bool ended = ::waitForOtherInstancesToEnd("gkcopy", path.constData(), 0, 60000);
    const qint64 elapsed = timer.elapsed();
    QVERIFY(ended);
    QVERIFY2(elapsed < 60000, qPrintable(QString::number(elapsed)));
}

void tst_GkProcesses::isProcessRunning()
{
    const QString name = QStringLiteral("gkcopy-%1").arg(QCoreApplication::applicationPid());
    QVERIFY(!::isProcessRunning(name.toUtf8().constData()));
    Copy copy(m_dir->filePath(name));
    QVERIFY(copy.start());
    QVERIFY(::isProcessRunning(name.toUtf8().constData()));
    QVERIFY(!::isProcessRunning(name.toUpper().toUtf8().constData()));
}

QTEST_GUILESS_MAIN(tst_GkProcesses)
#include "tst_gkprocesses.moc"

// A start that finds the single-instance channel owned hands over to the
// owner and leaves everything as it found it: the owner keeps running and
// the published settings stay untouched. The owner is hidden from the
// start's scan for copies by starting the second copy in a PID namespace of
// its own, with a fresh /proc, as a copy in another container would be: it
// sees no process but itself, yet meets the owner's channel.

#include "gkdemoinstall.h"
#include "gkshorttemporarydir.h"
#include "gktestfiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <unistd.h>

class tst_RaridarHandOver : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void handOverPublishesNoSettings();

private:
    QString path(const QString& relative) const { return m_dir->filePath(relative); }
    // Starts the program from a working folder of its own, where the demo's
    // log configuration writes "raridar.log".
    void start(QProcess* process, const QString& workingFolder,
               const QStringList& namespaceOptions = QStringList());

    std::unique_ptr<QTemporaryDir> m_dir;
    QProcessEnvironment m_environment;
    QString m_program;
    QProcess m_owner;
};

void tst_RaridarHandOver::init()
{
    m_dir = std::make_unique<QTemporaryDir>(GkShortTemporaryTemplate(QStringLiteral("handover")));
    QVERIFY(m_dir->isValid());
    m_environment = GkDemoEnvironment(m_dir->path());
    QVERIFY(!m_environment.isEmpty());
    m_program = GkInstallDemo(path(QStringLiteral("app")), QStringLiteral("raridar"));
    QVERIFY(!m_program.isEmpty());
}

void tst_RaridarHandOver::cleanup()
{
    if (m_owner.state() != QProcess::NotRunning) {
        m_owner.kill();
        m_owner.waitForFinished(5000);
    }
    m_dir.reset();
}

void tst_RaridarHandOver::start(QProcess* process, const QString& workingFolder,
                                const QStringList& namespaceOptions)
{
    QDir().mkpath(path(workingFolder));
    process->setWorkingDirectory(path(workingFolder));
    process->setProcessEnvironment(m_environment);
    process->setStandardOutputFile(QProcess::nullDevice());
    if (namespaceOptions.isEmpty())
        process->start(m_program, QStringList());
    else
        process->start(QStringLiteral("unshare"), namespaceOptions + QStringList{m_program});
}

void tst_RaridarHandOver::handOverPublishesNoSettings()
{
    QStringList options{QStringLiteral("--pid"), QStringLiteral("--fork"),
                        QStringLiteral("--kill-child"), QStringLiteral("--mount-proc")};
    if (::getuid() != 0)
        options = QStringList{QStringLiteral("--user"), QStringLiteral("--map-current-user")} + options;
    if (QProcess::execute(QStringLiteral("unshare"), options + QStringList{QStringLiteral("true")}) != 0)
        QSKIP("no PID namespace can be made here to hide the owner from the second start");

    start(&m_owner, QStringLiteral("owner"));
    const QString ownerLog = path(QStringLiteral("owner/raridar.log"));
    QVERIFY2(QTest::qWaitFor([&] { return GkReadFile(ownerLog).contains("App exec"); }, 20000),
             GkReadFile(ownerLog).constData());
    const QString settings = path(QStringLiteral("home/.config/quaven/raridar.conf"));
    QVERIFY(QFile::exists(settings));
    QVERIFY(QFile::remove(settings));

    QProcess second;
    start(&second, QStringLiteral("second"), options);
    QVERIFY2(second.waitForFinished(20000), "the second start did not hand over");
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(m_owner.state(), QProcess::Running);
    QVERIFY2(!QFile::exists(settings), GkReadFile(settings).constData());
}

QTEST_GUILESS_MAIN(tst_RaridarHandOver)
#include "tst_raridarhandover.moc"

/*
 * Tests QGkRedisAction and the velkord helpers it uses against a redis-server started once for the
 * whole run, which asks for a password and saves nothing. Each test function gets a fresh loader
 * from CreateVelkorLoader in init, and cleanup releases it. Every connector taken from an action
 * is handed back with FreeVelkorConnect through the same holder. hostileServer adds a server of
 * its own, killed after the connector is made, or a bare listener that never answers. It checks
 * that failures come back as errors within a bounded time.
 */
#include "qgkredisaction.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A redis-server of the test's own on a free loopback port, asking for the
// password s3cret and keeping nothing on disk.
class RedisServer
{
public:
    ~RedisServer() { Kill(); }

    bool Start(const QString& folder)
    {
        const QString server = QStandardPaths::findExecutable(QStringLiteral("redis-server"));
        // Without redis-server, Start returns false and initTestCase fails on it.
        if (server.isEmpty()) {
            qWarning("redis-server is not installed");
            return false;
        }
        // A port that was free a moment ago; another start picks a new one
        // should something take it in between.
        for (int attempt = 0; attempt < 5; ++attempt) {
            // Listening on port 0 lets the system pick a free port; the probe is closed so that
            // redis-server can bind it.
            QTcpServer probe;
            if (!probe.listen(QHostAddress::LocalHost, 0))
                return false;
            m_port = probe.serverPort();
            probe.close();
            // An empty --save and "--appendonly no" keep the server from writing data, and --dir
            // still points it at the test folder.
            m_process.start(server, { "--port", QString::number(m_port), "--bind", "127.0.0.1",
                                      "--requirepass", "s3cret", "--save", "", "--appendonly",
                                      "no", "--dir", folder });
            if (!m_process.waitForStarted(5000))
                return false;
            QElapsedTimer timer;
            timer.start();
            // The loop ends early if the server exits, for example because the port was taken in
            // the meantime. Each pass tries to connect for up to 200 ms, within 10 seconds in all.
            while (m_process.state() == QProcess::Running && timer.elapsed() < 10000) {
                QTcpSocket socket;
                socket.connectToHost(QHostAddress::LocalHost, m_port);
                if (socket.waitForConnected(200))
                    return true;
                QTest::qWait(20);
            }
            // The process is stopped before the next attempt, because a QProcess cannot start
            // again while it is still running.
            Kill();
        }
        return false;
    }

    void Kill()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    // This is 0 until Start has picked a port.
    quint16 Port() const { return m_port; }

private:
    QProcess m_process;
    quint16 m_port = 0;
};

} // namespace

// The Redis action against a real redis-server on a free loopback port that
// asks for a password, through the real velkord module.
class tst_QGkRedisAction : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void settingsText();
    void connect_data();
    void connect();
    void noLoader();
    void hostileServer_data();
    void hostileServer();

private:
    QTemporaryDir m_dir;
    // It is declared after m_dir, so it is destroyed first: the server is killed before its folder
    // is removed.
    RedisServer m_redis;
    quint16 m_port = 0;
    // CreateVelkorLoader fills it in init and ReleaseVelkorLoader clears it in cleanup; it is
    // passed by address so the helpers can set it.
    VelkorLoader* m_holder = nullptr;
};

void tst_QGkRedisAction::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(m_redis.Start(m_dir.path()));
    m_port = m_redis.Port();
}

void tst_QGkRedisAction::init()
{
    // The two string literals join, giving the module folder with a trailing slash.
    CreateVelkorLoader(&m_holder, GK_CONNECTOR_DIR "/");
}

void tst_QGkRedisAction::cleanup()
{
    ReleaseVelkorLoader(&m_holder);
}

void tst_QGkRedisAction::settingsText()
{
    const QByteArray text = RedisSettingsText("10.0.0.7", 6380, QString(), "pw");
    const QJsonObject settings = QJsonDocument::fromJson(text).object();
    // The text must be exactly the indented form of its own JSON. It has four keys: the empty user
    // stays an empty string, the port is a number, and the password sits under redis_pw.
    QCOMPARE(text, QJsonDocument(settings).toJson(QJsonDocument::Indented));
    QCOMPARE(settings.size(), 4);
    QCOMPARE(settings.value("redis_ip").toString(), QStringLiteral("10.0.0.7"));
    // With -1 as the default, a missing or non-numeric port fails the comparison.
    QCOMPARE(settings.value("redis_port").toInt(-1), 6380);
    QVERIFY(settings.value("redis_user").isString());
    QCOMPARE(settings.value("redis_user").toString(), QString());
    QCOMPARE(settings.value("redis_pw").toString(), QStringLiteral("pw"));
}

void tst_QGkRedisAction::connect_data()
{
    QTest::addColumn<QJsonObject>("config");
    QTest::addColumn<bool>("made");
    QTest::addColumn<bool>("answersPing");

    // The action's configuration carries the password under redis_password, unlike the settings
    // text's redis_pw.
    const QJsonObject good{ { "redis_ip", "127.0.0.1" }, { "redis_port", int(m_port) },
                            { "redis_password", "s3cret" } };
    QJsonObject wrongPassword = good;
    wrongPassword.insert("redis_password", "guess");
    QJsonObject portAsText = good;
    portAsText.insert("redis_port", QString::number(m_port));
    QJsonObject portWithFraction = good;
    // m_port + 0.5 is a double, such as 6379.5, and the rows expect no connection with it.
    portWithFraction.insert("redis_port", m_port + 0.5);
    QJsonObject passwordUnderSettingsKey = good;
    passwordUnderSettingsKey.remove("redis_password");
    passwordUnderSettingsKey.insert("redis_pw", "s3cret");

    QTest::newRow("full configuration") << good << true << true;
    QTest::newRow("wrong password") << wrongPassword << false << false;
    QTest::newRow("port as text: port 0") << portAsText << false << false;
    QTest::newRow("port with a fraction: port 0") << portWithFraction << false << false;
    // Read under "redis_password" only: the connection is made but not
    // authenticated, so the server refuses the command.
    QTest::newRow("redis_pw instead of redis_password") << passwordUnderSettingsKey << true << false;
    QTest::newRow("empty configuration") << QJsonObject() << false << false;
}

void tst_QGkRedisAction::connect()
{
    QFETCH(QJsonObject, config);
    QFETCH(bool, made);
    QFETCH(bool, answersPing);

    // When creation fails, a warning starting with "velkor: " is expected and kept out of the
    // output.
    if (!made)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^velkor: "));
    QGkRedisAction action(&m_holder, config);
    QCOMPARE(action.parent(), nullptr);
    // The action is a plain QObject with no parent and no meta-object of its own.
    QCOMPARE(action.metaObject(), &QObject::staticMetaObject);
    IVelkorConnect* connector = action.Connector();
    QCOMPARE(connector != nullptr, made);
    if (!connector)
        return;
    QCOMPARE(connector->ConnectType(), 1);

    QByteArray reply;
    // Command returns whether it succeeded and fills reply; a connection that never logged in gets
    // the server's NOAUTH error instead.
    QCOMPARE(connector->Command({ "PING" }, &reply), answersPing);
    if (answersPing)
        QCOMPARE(reply, QByteArray("PONG"));
    else
        QVERIFY2(connector->ErrorString().startsWith("NOAUTH"), qPrintable(connector->ErrorString()));
    // The connector goes back through the same holder that made it.
    QVERIFY(FreeVelkorConnect(&m_holder, connector));
}

void tst_QGkRedisAction::noLoader()
{
    const QJsonObject config{ { "redis_ip", "127.0.0.1" }, { "redis_port", int(m_port) },
                              { "redis_password", "s3cret" } };
    // A null holder address, and a holder that points at no loader, both give no connector.
    QGkRedisAction withoutHolder(nullptr, config);
    QVERIFY(!withoutHolder.Connector());
    QVERIFY(!CreateRedisConnection(nullptr, "127.0.0.1", m_port, QString(), "s3cret"));

    VelkorLoader* empty = nullptr;
    QGkRedisAction withEmptyHolder(&empty, config);
    QVERIFY(!withEmptyHolder.Connector());
}

enum RedisFault {
    // The connector's server is killed after the connector was made.
    ServerKilled,
    // The server accepts the connection and never answers.
    ServerSilent,
};

void tst_QGkRedisAction::hostileServer_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("password");
    // The size of the value a SET command then sends; -1 for no command.
    QTest::addColumn<int>("valueBytes");
    QTest::addColumn<bool>("made");
    // Matches the warning of a failed creation, or the reason a command
    // failed.
    QTest::addColumn<QString>("message");

    // A 16 MiB value makes the write itself large, and the 10-byte row checks the same failure
    // with a small one. The pattern "." accepts any non-empty error.
    QTest::newRow("server killed mid-use, then a large command")
        << int(ServerKilled) << "s3cret" << 16 * 1024 * 1024 << true << ".";
    QTest::newRow("server killed mid-use, then a small command")
        << int(ServerKilled) << "s3cret" << 10 << true << ".";
    QTest::newRow("server that never answers the login")
        << int(ServerSilent) << "s3cret" << -1 << false
        << "^velkor: the Redis server 127\\.0\\.0\\.1:\\d+ timed out";
    // With an empty password, creation against the silent listener succeeds, so the timeout comes
    // from the command.
    QTest::newRow("server that never answers a command")
        << int(ServerSilent) << "" << 10 << true << "timed out";
}

// A dead or silent server is an error reported to the caller, within a
// bounded time, never a signal that ends the process.
void tst_QGkRedisAction::hostileServer()
{
    QFETCH(int, fault);
    QFETCH(QString, password);
    QFETCH(int, valueBytes);
    QFETCH(bool, made);
    QFETCH(QString, message);

    // The row's own server can be killed while m_redis keeps running for the other tests.
    RedisServer redis;
    QTcpServer silent;
    quint16 port = 0;
    if (fault == ServerKilled) {
        QVERIFY(redis.Start(m_dir.path()));
        port = redis.Port();
    } else {
        // Listening is enough: the system completes the connection, and
        // nothing is ever read or written.
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        port = silent.serverPort();
    }

    if (!made)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(message));
    QElapsedTimer timer;
    timer.start();
    QGkRedisAction action(&m_holder, { { "redis_ip", "127.0.0.1" }, { "redis_port", int(port) },
                                       { "redis_password", password } });
    IVelkorConnect* connector = action.Connector();
    QCOMPARE(connector != nullptr, made);
    if (!connector) {
        // Creation against the silent listener must give up between 4.5 and 8 seconds, not hang.
        QVERIFY2(timer.elapsed() >= 4500 && timer.elapsed() <= 8000,
                 qPrintable(QString::number(timer.elapsed())));
        return;
    }

    // The server is killed after creation, so the failure comes from the command. A valueBytes of
    // -1 appears only on a row with made false, which has already returned above.
    if (fault == ServerKilled)
        redis.Kill();
    timer.restart();
    QByteArray reply;
    QVERIFY(!connector->Command({ "SET", "key", QByteArray(valueBytes, 'v') }, &reply));
    QVERIFY2(connector->ErrorString().contains(QRegularExpression(message)),
             qPrintable(connector->ErrorString()));
    QVERIFY(!connector->IsConnected());
    // Only the silent server makes the command wait out a time limit, so only that case is timed.
    if (fault == ServerSilent) {
        QVERIFY2(timer.elapsed() >= 4500 && timer.elapsed() <= 8000,
                 qPrintable(QString::number(timer.elapsed())));
    }
    QVERIFY(FreeVelkorConnect(&m_holder, connector));
}

QTEST_GUILESS_MAIN(tst_QGkRedisAction)
#include "tst_qgkredisaction.moc"

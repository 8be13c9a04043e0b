#include "qgkredisaction.h"

#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

// The Redis action against a real redis-server on a free loopback port that
// asks for a password, through the real velkord module.
class tst_QGkRedisAction : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void settingsText();
    void connect_data();
    void connect();
    void noLoader();

private:
    QTemporaryDir m_dir;
    QProcess m_redis;
    quint16 m_port = 0;
    VelkorLoader* m_holder = nullptr;
};

void tst_QGkRedisAction::initTestCase()
{
    const QString server = QStandardPaths::findExecutable(QStringLiteral("redis-server"));
    QVERIFY2(!server.isEmpty(), "redis-server is not installed");
    QVERIFY(m_dir.isValid());

    // A port that was free a moment ago; another start picks a new one
    // should something take it in between.
    for (int attempt = 0; attempt < 5 && m_redis.state() != QProcess::Running; ++attempt) {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        m_port = probe.serverPort();
        probe.close();
        m_redis.start(server, { "--port", QString::number(m_port), "--bind", "127.0.0.1",
                                "--requirepass", "s3cret", "--save", "", "--appendonly", "no",
                                "--dir", m_dir.path() });
        QVERIFY(m_redis.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT([this] {
            if (m_redis.state() != QProcess::Running)
                return true;
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, m_port);
            return socket.waitForConnected(200);
        }(), 10000);
    }
    QCOMPARE(m_redis.state(), QProcess::Running);
}

void tst_QGkRedisAction::cleanupTestCase()
{
    m_redis.kill();
    m_redis.waitForFinished(5000);
}

void tst_QGkRedisAction::init()
{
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
    QCOMPARE(text, QJsonDocument(settings).toJson(QJsonDocument::Indented));
    QCOMPARE(settings.size(), 4);
    QCOMPARE(settings.value("redis_ip").toString(), QStringLiteral("10.0.0.7"));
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

    const QJsonObject good{ { "redis_ip", "127.0.0.1" }, { "redis_port", int(m_port) },
                            { "redis_password", "s3cret" } };
    QJsonObject wrongPassword = good;
    wrongPassword.insert("redis_password", "guess");
    QJsonObject portAsText = good;
    portAsText.insert("redis_port", QString::number(m_port));
    QJsonObject portWithFraction = good;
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

    if (!made)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^velkor: "));
    QGkRedisAction action(&m_holder, config);
    QCOMPARE(action.parent(), nullptr);
    QCOMPARE(action.metaObject(), &QObject::staticMetaObject);
    IVelkorConnect* connector = action.Connector();
    QCOMPARE(connector != nullptr, made);
    if (!connector)
        return;
    QCOMPARE(connector->ConnectType(), 1);

    QByteArray reply;
    QCOMPARE(connector->Command({ "PING" }, &reply), answersPing);
    if (answersPing)
        QCOMPARE(reply, QByteArray("PONG"));
    else
        QVERIFY2(connector->ErrorString().startsWith("NOAUTH"), qPrintable(connector->ErrorString()));
    QVERIFY(FreeVelkorConnect(&m_holder, connector));
}

void tst_QGkRedisAction::noLoader()
{
    const QJsonObject config{ { "redis_ip", "127.0.0.1" }, { "redis_port", int(m_port) },
                              { "redis_password", "s3cret" } };
    QGkRedisAction withoutHolder(nullptr, config);
    QVERIFY(!withoutHolder.Connector());
    QVERIFY(!CreateRedisConnection(nullptr, "127.0.0.1", m_port, QString(), "s3cret"));

    VelkorLoader* empty = nullptr;
    QGkRedisAction withEmptyHolder(&empty, config);
    QVERIFY(!withEmptyHolder.Connector());
}

QTEST_GUILESS_MAIN(tst_QGkRedisAction)
#include "tst_qgkredisaction.moc"

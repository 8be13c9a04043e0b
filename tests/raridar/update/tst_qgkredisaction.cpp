#include "qgkredisaction.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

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
        if (server.isEmpty()) {
            qWarning("redis-server is not installed");
            return false;
        }
        // A port that was free a moment ago; another start picks a new one
        // should something take it in between.
        for (int attempt = 0; attempt < 5; ++attempt) {
            QTcpServer probe;
            if (!probe.listen(QHostAddress::LocalHost, 0))
                return false;
            m_port = probe.serverPort();
            probe.close();
            m_process.start(server, { "--port", QString::number(m_port), "--bind", "127.0.0.1",
                                      "--requirepass", "s3cret", "--save", "", "--appendonly",
                                      "no", "--dir", folder });
            if (!m_process.waitForStarted(5000))
                return false;
            QElapsedTimer timer;
            timer.start();
            while (m_process.state() == QProcess::Running && timer.elapsed() < 10000) {
                QTcpSocket socket;
                socket.connectToHost(QHostAddress::LocalHost, m_port);
                if (socket.waitForConnected(200))
                    return true;
                QTest::qWait(20);
            }
            Kill();
        }
        return false;
    }

    void Kill()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    quint16 Port() const { return m_port; }

private:
    QProcess m_process;
    quint16 m_port = 0;
};

// A server of the test's own on a free loopback port that answers the first
// request of each connection with a script: the reply's bytes, then, when
// asked, filler bytes and a line end, then one more byte every second for 12
// seconds, and then it closes the connection. It runs on a thread of its own,
// so that it keeps sending while the connector waits.
class ScriptedServer
{
public:
    ~ScriptedServer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_listener >= 0)
            ::close(m_listener);
    }

    bool Start(const QByteArray& reply, qint64 fillerBytes, bool drip)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0
            || ::listen(m_listener, 4) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return false;
        }
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this, reply, fillerBytes, drip] { Serve(reply, fillerBytes, drip); });
        return true;
    }

    quint16 Port() const { return m_port; }

private:
    // Waits up to 100 ms for the socket; false when the test is over.
    bool Ready(int fd, short events)
    {
        pollfd watched = { fd, events, 0 };
        while (!m_stop) {
            if (::poll(&watched, 1, 100) > 0)
                return true;
        }
        return false;
    }

    bool SendAll(int fd, const char* data, qint64 size)
    {
        while (size > 0) {
            if (!Ready(fd, POLLOUT))
                return false;
            const ssize_t sent = ::send(fd, data, size_t(size), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            if (sent > 0) {
                data += sent;
                size -= sent;
            }
        }
        return true;
    }

    void Serve(const QByteArray& reply, qint64 fillerBytes, bool drip)
    {
        while (Ready(m_listener, POLLIN)) {
            const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            char request[4096];
            if (Ready(fd, POLLIN) && ::recv(fd, request, sizeof request, 0) > 0) {
                bool sent = SendAll(fd, reply.constData(), reply.size());
                const QByteArray filler(1024 * 1024, 'v');
                for (qint64 left = fillerBytes; sent && left > 0; left -= filler.size())
                    sent = SendAll(fd, filler.constData(), qMin<qint64>(left, filler.size()));
                if (sent && fillerBytes > 0)
                    sent = SendAll(fd, "\r\n", 2);
                for (int second = 0; sent && drip && second < 12; ++second) {
                    for (int tick = 0; tick < 10 && !m_stop; ++tick)
                        std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    sent = SendAll(fd, "v", 1);
                }
                // Whatever the connector sends next stays unanswered until
                // the test is over.
                while (sent && !drip && Ready(fd, POLLIN) && ::recv(fd, request, sizeof request, 0) > 0) {
                }
            }
            ::close(fd);
        }
    }

    std::atomic<bool> m_stop { false };
    std::thread m_thread;
    int m_listener = -1;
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
    void repliesWithinTheBounds();
    void hostileServer_data();
    void hostileServer();

private:
    QTemporaryDir m_dir;
    RedisServer m_redis;
    quint16 m_port = 0;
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

// Replies that come in many pieces, nested ones included, arrive whole.
void tst_QGkRedisAction::repliesWithinTheBounds()
{
    QGkRedisAction action(&m_holder, { { "redis_ip", "127.0.0.1" }, { "redis_port", int(m_port) },
                                       { "redis_password", "s3cret" } });
    IVelkorConnect* connector = action.Connector();
    QVERIFY(connector);

    const QByteArray value = QByteArray("0123456789abcdef").repeated(1024 * 1024);
    QByteArray reply;
    QVERIFY2(connector->Command({ "SET", "large", value }, &reply), qPrintable(connector->ErrorString()));
    QCOMPARE(reply, QByteArray("OK"));
    QVERIFY2(connector->Command({ "GET", "large" }, &reply), qPrintable(connector->ErrorString()));
    QCOMPARE(reply.size(), value.size());
    QVERIFY(reply == value);

    QVERIFY(connector->Command({ "DEL", "list" }, &reply));
    QVERIFY(connector->Command({ "RPUSH", "list", "a", "", "c" }, &reply));
    QCOMPARE(reply, QByteArray("3"));
    QVERIFY(connector->Command({ "LRANGE", "list", "0", "-1" }, &reply));
    QCOMPARE(reply, QByteArray("a\n\nc"));
    QVERIFY(connector->Command({ "EVAL", "return {1, {'x', {}}, 'y'}", "0" }, &reply));
    QCOMPARE(reply, QByteArray("1\nx\n\ny"));
    QVERIFY(connector->IsConnected());
    QVERIFY(FreeVelkorConnect(&m_holder, connector));
}

enum RedisFault {
    // The connector's server is killed after the connector was made.
    ServerKilled,
    // The server accepts the connection and never answers.
    ServerSilent,
    // The server answers with the row's script.
    ServerScripted,
};

// When the failure must come, measured from the start of the command (or of
// the connector's creation when none is made).
enum FailureTime {
    NotMeasured,
    AtOnce,
    // Once the command's 5 s have run out.
    AfterTheBound,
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
    QTest::addColumn<int>("failureTime");
    // The scripted server's reply, its filler bytes, and whether it then
    // drips a byte every second.
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<qint64>("fillerBytes");
    QTest::addColumn<bool>("drip");

    const QByteArray none;
    QTest::newRow("server killed mid-use, then a large command")
        << int(ServerKilled) << "s3cret" << 16 * 1024 * 1024 << true << "." << int(NotMeasured)
        << none << qint64(0) << false;
    QTest::newRow("server killed mid-use, then a small command")
        << int(ServerKilled) << "s3cret" << 10 << true << "." << int(NotMeasured) << none << qint64(0)
        << false;
    QTest::newRow("server that never answers the login")
        << int(ServerSilent) << "s3cret" << -1 << false
        << "^velkor: the Redis server 127\\.0\\.0\\.1:\\d+ timed out" << int(AfterTheBound) << none
        << qint64(0) << false;
    QTest::newRow("server that never answers a command")
        << int(ServerSilent) << "" << 10 << true << "timed out" << int(AfterTheBound) << none
        << qint64(0) << false;

    // Replies are bound to 64 MiB and 1048576 array elements in all.
    const QString overBytes = QStringLiteral("^the reply is over the bound of 67108864 bytes$");
    const QString overElements = QStringLiteral("^the reply is over the bound of 1048576 elements$");
    QTest::newRow("bulk reply over the bound")
        << int(ServerScripted) << "" << 10 << true << overBytes << int(AtOnce)
        << QByteArray("$67108865\r\n") << qint64(67108865) << false;
    QTest::newRow("bulk of 2^32+5 bytes announced")
        << int(ServerScripted) << "" << 10 << true << overBytes << int(AtOnce)
        << QByteArray("$4294967301\r\nhello") << qint64(0) << false;
    QTest::newRow("status line that runs past the bound")
        << int(ServerScripted) << "" << 10 << true << overBytes << int(AtOnce) << QByteArray("+")
        << qint64(67108865) << false;
    QTest::newRow("array of too many elements")
        << int(ServerScripted) << "" << 10 << true << overElements << int(AtOnce)
        << QByteArray("*10000000\r\n:1\r\n:1\r\n") << qint64(0) << false;
    QByteArray nested = "*1025\r\n";
    const QByteArray inner = "*1024\r\n" + QByteArray(":1\r\n").repeated(1024);
    nested += inner.repeated(1025);
    QTest::newRow("nested arrays of too many elements in all")
        << int(ServerScripted) << "" << 10 << true << overElements << int(AtOnce) << nested
        << qint64(0) << false;
    QTest::newRow("server dripping a command's reply a byte a second")
        << int(ServerScripted) << "" << 10 << true << "^timed out" << int(AfterTheBound)
        << QByteArray("+") << qint64(0) << true;
    QTest::newRow("server dripping the login's reply a byte a second")
        << int(ServerScripted) << "s3cret" << -1 << false
        << "^velkor: the Redis server 127\\.0\\.0\\.1:\\d+ timed out" << int(AfterTheBound)
        << QByteArray("+") << qint64(0) << true;
}

// A dead, silent, slow or flooding server is an error reported to the
// caller, within a bounded time and memory, never a signal that ends the
// process.
void tst_QGkRedisAction::hostileServer()
{
    QFETCH(int, fault);
    QFETCH(QString, password);
    QFETCH(int, valueBytes);
    QFETCH(bool, made);
    QFETCH(QString, message);
    QFETCH(int, failureTime);
    QFETCH(QByteArray, script);
    QFETCH(qint64, fillerBytes);
    QFETCH(bool, drip);

    RedisServer redis;
    QTcpServer silent;
    ScriptedServer scripted;
    quint16 port = 0;
    if (fault == ServerKilled) {
        QVERIFY(redis.Start(m_dir.path()));
        port = redis.Port();
    } else if (fault == ServerScripted) {
        QVERIFY(scripted.Start(script, fillerBytes, drip));
        port = scripted.Port();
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
    const auto failedInTime = [&timer, failureTime] {
        const qint64 elapsed = timer.elapsed();
        if (failureTime == AtOnce)
            return elapsed < 2000;
        if (failureTime == AfterTheBound)
            return elapsed >= 4500 && elapsed <= 8000;
        return true;
    };
    if (!connector) {
        QVERIFY2(failedInTime(), qPrintable(QString::number(timer.elapsed())));
        return;
    }

    if (fault == ServerKilled)
        redis.Kill();
    timer.restart();
    QByteArray reply;
    QVERIFY(!connector->Command({ "SET", "key", QByteArray(valueBytes, 'v') }, &reply));
    QVERIFY2(connector->ErrorString().contains(QRegularExpression(message)),
             qPrintable(connector->ErrorString()));
    QVERIFY2(failedInTime(), qPrintable(QString::number(timer.elapsed())));
    QVERIFY(!connector->IsConnected());
    QVERIFY(FreeVelkorConnect(&m_holder, connector));
}

QTEST_GUILESS_MAIN(tst_QGkRedisAction)
#include "tst_qgkredisaction.moc"

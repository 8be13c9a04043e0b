#include "gkprocessstat.h"
#include "qgkredisaction.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

#include <linux/sockios.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A redis-server of the test's own on a free loopback port (or the port it
// had before, to restart it), asking for the password s3cret and keeping
// nothing on disk.
class RedisServer
{
public:
    ~RedisServer() { Kill(); }

    bool Start(const QString& folder, quint16 port = 0)
    {
        const QString server = QStandardPaths::findExecutable(QStringLiteral("redis-server"));
        if (server.isEmpty()) {
            qWarning("redis-server is not installed");
            return false;
        }
        // A port that was free a moment ago; another start picks a new one
        // should something take it in between.
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (port == 0) {
                QTcpServer probe;
                if (!probe.listen(QHostAddress::LocalHost, 0))
                    return false;
                m_port = probe.serverPort();
                probe.close();
            } else {
                m_port = port;
            }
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
            QTest::qWait(200);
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

// True once the peer has acknowledged every byte sent on the socket: they
// wait in its receive queue.
bool Delivered(int fd)
{
    int unacknowledged = -1;
    return ::ioctl(fd, SIOCOUTQ, &unacknowledged) == 0 && unacknowledged == 0;
}

// A raw-socket server of the test's own on a free loopback port. It runs on
// a thread of its own, so that it keeps serving while the connector waits,
// and serves its connections one after the other with the handler, which is
// given the socket and the connection's number, from 1.
class LoopbackServer
{
public:
    using Handler = std::function<void(LoopbackServer* server, int fd, int number)>;

    ~LoopbackServer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_listener >= 0)
            ::close(m_listener);
    }

    bool Start(Handler handler)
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
        m_thread = std::thread([this, handler] {
            for (int number = 1; Ready(m_listener, POLLIN); ++number) {
                const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0)
                    continue;
                handler(this, fd, number);
                ::close(fd);
            }
        });
        return true;
    }

    quint16 Port() const { return m_port; }
    bool Stopping() const { return m_stop; }

    // Waits up to 100 ms at a time for the socket; false when the test is
    // over.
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

    // One request from the connector; empty once it closed the connection.
    QByteArray Receive(int fd)
    {
        char request[4096];
        const ssize_t received = Ready(fd, POLLIN) ? ::recv(fd, request, sizeof request, 0) : 0;
        return QByteArray(request, int(qMax<ssize_t>(received, 0)));
    }

private:
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
    int m_listener = -1;
    quint16 m_port = 0;
};

// Answers the first request of each connection with a script: the head,
// then filler bytes, then the tail; then, when asked, one more byte every
// second for 30 seconds before it closes the connection; otherwise it keeps
// the connection open, leaving whatever comes next unanswered, until the
// connector closes it or the test is over.
bool StartScripted(LoopbackServer* server, const QByteArray& head, qint64 fillerBytes,
                   const QByteArray& tail, bool drip)
{
    return server->Start([head, fillerBytes, tail, drip](LoopbackServer* self, int fd, int) {
        if (self->Receive(fd).isEmpty())
            return;
        bool sent = self->SendAll(fd, head.constData(), head.size());
        const QByteArray filler(1024 * 1024, 'v');
        for (qint64 left = fillerBytes; sent && left > 0; left -= filler.size())
            sent = self->SendAll(fd, filler.constData(), qMin<qint64>(left, filler.size()));
        if (sent)
            sent = self->SendAll(fd, tail.constData(), tail.size());
        for (int second = 0; sent && drip && second < 30; ++second) {
            for (int tick = 0; tick < 10 && !self->Stopping(); ++tick)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            sent = self->SendAll(fd, "v", 1);
        }
        while (sent && !drip && !self->Receive(fd).isEmpty()) {
        }
    });
}

// One reply that no command asked for, sent by the answering server on its
// first connection: right behind the first answer in the same write, or on
// its own once the test asks for it.
struct Unrequested
{
    bool together = false;
    // Set by the test: send it now.
    std::atomic<bool> send { false };
    // Set by the server: the connector's side holds it.
    std::atomic<bool> delivered { false };
};

// Answers every command with a status naming it and the connection it came
// on ("PING on 1"), and sends the unrequested reply on the first connection.
bool StartAnswering(LoopbackServer* server, Unrequested* unrequested)
{
    return server->Start([unrequested](LoopbackServer* self, int fd, int number) {
        const QByteArray surprise = "+unrequested\r\n";
        for (int index = 0;; ++index) {
            // A request is "*<n>\r\n$<length>\r\n<name>\r\n...".
            const QList<QByteArray> lines = self->Receive(fd).split('\n');
            if (lines.size() < 3)
                return;
            QByteArray answer = "+" + lines.at(2).trimmed() + " on " + QByteArray::number(number) + "\r\n";
            const bool first = number == 1 && index == 0;
            if (first && unrequested->together)
                answer += surprise;
            if (!self->SendAll(fd, answer.constData(), answer.size()))
                return;
            if (first && !unrequested->together) {
                while (!self->Stopping() && !unrequested->send)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                if (!self->SendAll(fd, surprise.constData(), surprise.size()))
                    return;
                while (!self->Stopping() && !Delivered(fd))
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                unrequested->delivered = true;
            }
        }
    });
}

// A field of the process's status, in KiB.
qint64 StatusKiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Starts a fresh peak of the process's resident size and answers the size
// it starts from, in KiB; -1 where the system keeps no such peak.
qint64 ResetPeakKiB()
{
    // Heap kept from an earlier row would hide this row's growth.
    malloc_trim(0);
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
        return -1;
    clear.close();
    return StatusKiB("VmRSS:");
}


// Run as a helper process with "--command <port> <word>...": runs one
// command on a connector to 127.0.0.1:<port>, without a password, and
// prints "ok <reply>" or "failed <reason>".
int RunOneCommand(int argc, char** argv)
{
    VelkorLoader* holder = nullptr;
    CreateVelkorLoader(&holder, GK_CONNECTOR_DIR "/");
    int status = 1;
    {
        QGkRedisAction action(&holder, { { "redis_ip", "127.0.0.1" },
                                         { "redis_port", QByteArray(argv[2]).toInt() } });
        IVelkorConnect* connector = action.Connector();
        if (connector) {
            QByteArrayList words;
            for (int i = 3; i < argc; ++i)
                words.append(argv[i]);
            QByteArray reply;
            if (connector->Command(words, &reply))
                std::printf("ok %s\n", reply.constData());
            else
                std::printf("failed %s\n", qUtf8Printable(connector->ErrorString()));
            std::fflush(stdout);
            FreeVelkorConnect(&holder, connector);
            status = 0;
        }
    }
    ReleaseVelkorLoader(&holder);
    return status;
}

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
    void recovers_data();
    void recovers();
    void pushCommandsRefused_data();
    void pushCommandsRefused();
    void unrequestedReply_data();
    void unrequestedReply();
    void replyReadAfterTheDeadline();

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
    // Whether the failure waits for the 5 s deadline (of the login, or of
    // the command).
    QTest::addColumn<bool>("afterTheDeadline");
    // The scripted server's head, filler bytes and tail, and whether it then
    // drips a byte every second.
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<qint64>("fillerBytes");
    QTest::addColumn<QByteArray>("tail");
    QTest::addColumn<bool>("drip");

    const QByteArray none;
    QTest::newRow("server killed mid-use, then a large command")
        << int(ServerKilled) << "s3cret" << 16 * 1024 * 1024 << true << "." << false << none
        << qint64(0) << none << false;
    QTest::newRow("server killed mid-use, then a small command")
        << int(ServerKilled) << "s3cret" << 10 << true << "." << false << none << qint64(0) << none
        << false;
    QTest::newRow("server that never answers the login")
        << int(ServerSilent) << "s3cret" << -1 << false
        << "^velkor: the Redis server 127\\.0\\.0\\.1:\\d+ timed out" << true << none << qint64(0)
        << none << false;
    QTest::newRow("server that never answers a command")
        << int(ServerSilent) << "" << 10 << true << "^timed out" << true << none << qint64(0)
        << none << false;

    // Replies are bound to 64 MiB and 1048576 array elements in all. The
    // scripted server sends nothing more after its script: a refusal for
    // the bound, not for the time, shows that it came before the deadline.
    const qint64 bound = 64 * 1024 * 1024;
    const QString overBytes = QStringLiteral("^the reply is over the bound of 67108864 bytes$");
    const QString overElements = QStringLiteral("^the reply is over the bound of 1048576 elements$");
    QTest::newRow("bulk reply over the bound")
        << int(ServerScripted) << "" << 10 << true << overBytes << false
        << QByteArray("$67108865\r\n") << bound + 1 << QByteArray("\r\n") << false;
    QTest::newRow("bulk of 2^32+5 bytes announced")
        << int(ServerScripted) << "" << 10 << true << overBytes << false
        << QByteArray("$4294967301\r\nhello") << qint64(0) << none << false;
    QTest::newRow("status line that runs past the bound")
        << int(ServerScripted) << "" << 10 << true << overBytes << false << QByteArray("+")
        << bound << none << false;
    // Whole, the line would be held twice if it were copied.
    QTest::newRow("status line that ends one byte past the bound")
        << int(ServerScripted) << "" << 10 << true << overBytes << false << QByteArray("+")
        << bound - 2 << QByteArray("\r\n") << false;
    QTest::newRow("array of too many elements")
        << int(ServerScripted) << "" << 10 << true << overElements << false
        << QByteArray("*10000000\r\n:1\r\n:1\r\n") << qint64(0) << none << false;
    QByteArray nested = "*1025\r\n";
    const QByteArray inner = "*1024\r\n" + QByteArray(":1\r\n").repeated(1024);
    nested += inner.repeated(1025);
    QTest::newRow("nested arrays of too many elements in all")
        << int(ServerScripted) << "" << 10 << true << overElements << false << nested << qint64(0)
        << none << false;
    QTest::newRow("server dripping a command's reply a byte a second")
        << int(ServerScripted) << "" << 10 << true << "^timed out" << true << QByteArray("+")
        << qint64(0) << none << true;
    QTest::newRow("server dripping the login's reply a byte a second")
        << int(ServerScripted) << "s3cret" << -1 << false
        << "^velkor: the Redis server 127\\.0\\.0\\.1:\\d+ timed out" << true << QByteArray("+")
        << qint64(0) << none << true;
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
    QFETCH(bool, afterTheDeadline);
    QFETCH(QByteArray, head);
    QFETCH(qint64, fillerBytes);
    QFETCH(QByteArray, tail);
    QFETCH(bool, drip);

    RedisServer redis;
    QTcpServer silent;
    LoopbackServer scripted;
    quint16 port = 0;
    if (fault == ServerKilled) {
        QVERIFY(redis.Start(m_dir.path()));
        port = redis.Port();
    } else if (fault == ServerScripted) {
        QVERIFY(StartScripted(&scripted, head, fillerBytes, tail, drip));
        port = scripted.Port();
    } else {
        // Listening is enough: the system completes the connection, and
        // nothing is ever read or written.
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        port = silent.serverPort();
    }

    // A refused reply costs at most the 64 MiB bound in memory, never a
    // copy of it on top.
    const qint64 startKiB = ResetPeakKiB();
    QVERIFY(startKiB > 0);
    const auto withinTheMemoryBound = [startKiB] {
        const qint64 growthKiB = StatusKiB("VmHWM:") - startKiB;
        return growthKiB < 96 * 1024;
    };
    // The failures that wait for a deadline come once the promised 5 s have
    // run out, and long before the dripping server ends its reply (30 s).
    const auto failedInTime = [afterTheDeadline](const QElapsedTimer& timer) {
        const qint64 elapsed = timer.elapsed();
        return !afterTheDeadline || (elapsed >= 4500 && elapsed < 15000);
    };

    if (!made)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(message));
    QElapsedTimer timer;
    timer.start();
    QGkRedisAction action(&m_holder, { { "redis_ip", "127.0.0.1" }, { "redis_port", int(port) },
                                       { "redis_password", password } });
    IVelkorConnect* connector = action.Connector();
    QCOMPARE(connector != nullptr, made);
    if (!connector) {
        QVERIFY2(failedInTime(timer), qPrintable(QString::number(timer.elapsed())));
        return;
    }

    if (fault == ServerKilled)
        redis.Kill();
    timer.restart();
    QByteArray reply;
    QVERIFY(!connector->Command({ "SET", "key", QByteArray(valueBytes, 'v') }, &reply));
    QVERIFY2(connector->ErrorString().contains(QRegularExpression(message)),
             qPrintable(connector->ErrorString()));
    QVERIFY2(failedInTime(timer), qPrintable(QString::number(timer.elapsed())));
    QVERIFY2(withinTheMemoryBound(),
             qPrintable(QStringLiteral("the peak grew by %1 KiB").arg(StatusKiB("VmHWM:") - startKiB)));
    QVERIFY(!connector->IsConnected());
    QVERIFY(FreeVelkorConnect(&m_holder, connector));
}

enum Disruption {
    ServerRestarted,
    ServerDownForOneCommand,
    CommandPastTheDeadline,
};

void tst_QGkRedisAction::recovers_data()
{
    QTest::addColumn<int>("disruption");

    QTest::newRow("redis-server restarted between two commands") << int(ServerRestarted);
    QTest::newRow("redis-server down for one command") << int(ServerDownForOneCommand);
    QTest::newRow("a command that ran past the deadline") << int(CommandPastTheDeadline);
}

// Once the server is back, or the command that ran out of time is over,
// every later command runs on a fresh connection, logged in again with the
// password (the server refuses commands without it).
void tst_QGkRedisAction::recovers()
{
    QFETCH(int, disruption);

    RedisServer redis;
    QVERIFY(redis.Start(m_dir.path()));
    const quint16 port = redis.Port();
    QGkRedisAction action(&m_holder, { { "redis_ip", "127.0.0.1" }, { "redis_port", int(port) },
                                       { "redis_password", "s3cret" } });
    IVelkorConnect* connector = action.Connector();
    QVERIFY(connector);
    QByteArray reply;
    QVERIFY2(connector->Command({ "SET", "before", "1" }, &reply), qPrintable(connector->ErrorString()));

    switch (disruption) {
    case ServerRestarted:
        redis.Kill();
        QVERIFY(redis.Start(m_dir.path(), port));
        break;
    case ServerDownForOneCommand:
        redis.Kill();
        QVERIFY(!connector->Command({ "PING" }, &reply));
        QVERIFY2(connector->ErrorString().startsWith(
                     QStringLiteral("cannot reach the Redis server 127.0.0.1:%1: ").arg(port)),
                 qPrintable(connector->ErrorString()));
        QVERIFY(!connector->IsConnected());
        QVERIFY(redis.Start(m_dir.path(), port));
        break;
    case CommandPastTheDeadline: {
        // The server would answer (with nothing) after 20 s: "timed out"
        // shows the command ended before that.
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!connector->Command({ "BLPOP", "empty", "20" }, &reply));
        QVERIFY2(connector->ErrorString().startsWith("timed out"), qPrintable(connector->ErrorString()));
        QVERIFY2(timer.elapsed() >= 4500, qPrintable(QString::number(timer.elapsed())));
        break;
    }
    }

    for (int i = 0; i < 3; ++i) {
        QVERIFY2(connector->Command({ "PING" }, &reply), qPrintable(connector->ErrorString()));
        QCOMPARE(reply, QByteArray("PONG"));
    }
    QVERIFY2(connector->Command({ "SET", "after", "2" }, &reply), qPrintable(connector->ErrorString()));
    QVERIFY(connector->Command({ "GET", "after" }, &reply));
    QCOMPARE(reply, QByteArray("2"));
    QVERIFY(connector->IsConnected());
    QVERIFY(FreeVelkorConnect(&m_holder, connector));
}

void tst_QGkRedisAction::pushCommandsRefused_data()
{
    QTest::addColumn<QByteArrayList>("words");

    QTest::newRow("SUBSCRIBE") << QByteArrayList{ "SUBSCRIBE", "news" };
    QTest::newRow("subscribe in lower case") << QByteArrayList{ "subscribe", "news" };
    QTest::newRow("PSUBSCRIBE") << QByteArrayList{ "PSUBSCRIBE", "n*" };
    QTest::newRow("SSUBSCRIBE") << QByteArrayList{ "SSUBSCRIBE", "news" };
    QTest::newRow("MONITOR") << QByteArrayList{ "MONITOR" };
}

// A command that would make the server push messages is refused before it
// is sent, and every later command gets its own reply, whatever is
// published meanwhile.
void tst_QGkRedisAction::pushCommandsRefused()
{
    QFETCH(QByteArrayList, words);

    const QJsonObject config{ { "redis_ip", "127.0.0.1" }, { "redis_port", int(m_port) },
                              { "redis_password", "s3cret" } };
    QGkRedisAction listening(&m_holder, config);
    QGkRedisAction publishing(&m_holder, config);
    IVelkorConnect* listener = listening.Connector();
    IVelkorConnect* publisher = publishing.Connector();
    QVERIFY(listener && publisher);

    QByteArray reply;
    QVERIFY(!listener->Command(words, &reply));
    const QString refused = QString::fromUtf8(words.first())
        + QStringLiteral(" is refused: it turns the connection into a channel of pushed messages");
    QVERIFY2(listener->ErrorString().startsWith(refused),
             qPrintable(listener->ErrorString()));
    QVERIFY(listener->IsConnected());

    QVERIFY(publisher->Command({ "PUBLISH", "news", "hello" }, &reply));
    QVERIFY(publisher->Command({ "SET", "news", "fresh" }, &reply));
    QVERIFY(listener->Command({ "PING" }, &reply));
    QCOMPARE(reply, QByteArray("PONG"));
    QVERIFY(listener->Command({ "GET", "news" }, &reply));
    QCOMPARE(reply, QByteArray("fresh"));
    QVERIFY(listener->Command({ "ECHO", "mine" }, &reply));
    QCOMPARE(reply, QByteArray("mine"));
    QVERIFY(FreeVelkorConnect(&m_holder, listener));
    QVERIFY(FreeVelkorConnect(&m_holder, publisher));
}

void tst_QGkRedisAction::unrequestedReply_data()
{
    QTest::addColumn<bool>("together");

    QTest::newRow("unrequested reply in the same write as an answer") << true;
    QTest::newRow("unrequested reply between two commands") << false;
}

// A reply that no command asked for is never taken for a later command's:
// the connection it came on is dropped, and the next command gets its own
// reply on a new one.
void tst_QGkRedisAction::unrequestedReply()
{
    QFETCH(bool, together);

    Unrequested unrequested;
    unrequested.together = together;
    LoopbackServer server;
    QVERIFY(StartAnswering(&server, &unrequested));
    QGkRedisAction action(&m_holder, { { "redis_ip", "127.0.0.1" }, { "redis_port", int(server.Port()) } });
    IVelkorConnect* connector = action.Connector();
    QVERIFY(connector);

    QByteArray reply;
    if (together) {
        // Which of the two came first cannot be told: the answer is not taken.
        QVERIFY(!connector->Command({ "PING" }, &reply));
        QVERIFY2(connector->ErrorString().startsWith("the server sent more than the reply to the command"),
                 qPrintable(connector->ErrorString()));
        QVERIFY(!connector->IsConnected());
    } else {
        QVERIFY2(connector->Command({ "PING" }, &reply), qPrintable(connector->ErrorString()));
        QCOMPARE(reply, QByteArray("PING on 1"));
        unrequested.send = true;
        QTRY_VERIFY_WITH_TIMEOUT(unrequested.delivered, 10000);
    }
    QVERIFY2(connector->Command({ "GET", "key" }, &reply), qPrintable(connector->ErrorString()));
    QCOMPARE(reply, QByteArray("GET on 2"));
    QVERIFY2(connector->Command({ "SET", "key", "value" }, &reply), qPrintable(connector->ErrorString()));
    QCOMPARE(reply, QByteArray("SET on 2"));
    QVERIFY(FreeVelkorConnect(&m_holder, connector));
}

// The command's 5 s hold also when no read has to wait, as with a server
// that streams without a pause to a client that cannot keep up: here the
// client is held (stopped) past its deadline while the whole reply waits in
// its socket, so that after it resumes no read waits again.
void tst_QGkRedisAction::replyReadAfterTheDeadline()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QProcess client;
    client.start(QCoreApplication::applicationFilePath(),
                 { "--command", QString::number(server.serverPort()), "GET", "key" });
    QVERIFY(client.waitForStarted(10000));
    QVERIFY(server.waitForNewConnection(10000));
    QTcpSocket* peer = server.nextPendingConnection();
    QVERIFY(peer->bytesAvailable() > 0 || peer->waitForReadyRead(10000));
    // The command's deadline started before its request got here.
    QElapsedTimer sinceRequest;
    sinceRequest.start();

    QCOMPARE(::kill(pid_t(client.processId()), SIGSTOP), 0);
    QTRY_COMPARE_WITH_TIMEOUT(GkProcessState(client.processId()), 'T', 10000);
    peer->write("$5\r\nhello\r\n");
    QVERIFY(peer->waitForBytesWritten(10000));
    QTRY_VERIFY_WITH_TIMEOUT(Delivered(int(peer->socketDescriptor())), 10000);
    QTest::qWait(int(qMax<qint64>(0, 6000 - sinceRequest.elapsed())));
    QCOMPARE(::kill(pid_t(client.processId()), SIGCONT), 0);

    QVERIFY(client.waitForFinished(20000));
    QCOMPARE(client.exitCode(), 0);
    const QByteArray outcome = client.readAllStandardOutput().trimmed();
    QVERIFY2(outcome.startsWith("failed timed out"), outcome.constData());
}

int main(int argc, char** argv)
{
    if (argc > 2 && std::strcmp(argv[1], "--command") == 0)
        return RunOneCommand(argc, argv);
    QCoreApplication app(argc, argv);
    tst_QGkRedisAction test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_qgkredisaction.moc"

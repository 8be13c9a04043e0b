#include "velkorredisclient.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QVector>

#include <hiredis.h>

#include <cerrno>
#include <csignal>
#include <ctime>

#include <pthread.h>
#include <sys/time.h>

namespace {

// Bounds the connect and every command, so a silent server cannot hang the
// caller's thread.
constexpr int TimeoutSeconds = 5;

// hiredis writes with write(), so a command to a peer that has gone raises
// SIGPIPE, whose default ends the process. A library has no business
// changing the process's handler: the signal is blocked in this thread
// around the command, and one the command raised is taken off before it is
// unblocked, as libpq does. The failed write itself comes back as EPIPE.
class SigPipeGuard
{
    Q_DISABLE_COPY(SigPipeGuard)

public:
    SigPipeGuard()
    {
        sigemptyset(&m_sigPipe);
        sigaddset(&m_sigPipe, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        m_bWasPending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &m_sigPipe, &m_previous);
    }

    ~SigPipeGuard()
    {
        if (!m_bWasPending) {
            sigset_t pending;
            sigemptyset(&pending);
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1) {
                const timespec noWait = { 0, 0 };
                sigtimedwait(&m_sigPipe, nullptr, &noWait);
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    }

private:
    sigset_t m_sigPipe;
    sigset_t m_previous;
    bool m_bWasPending = false;
};

QByteArray ReplyText(const redisReply* reply)
{
    switch (reply->type) {
    case REDIS_REPLY_STRING:
    case REDIS_REPLY_STATUS:
    case REDIS_REPLY_ERROR:
        return QByteArray(reply->str, int(reply->len));
    case REDIS_REPLY_INTEGER:
        return QByteArray::number(reply->integer);
    case REDIS_REPLY_ARRAY: {
        QByteArrayList parts;
        for (size_t i = 0; i < reply->elements; ++i)
            parts.append(ReplyText(reply->element[i]));
        return parts.join('\n');
    }
    default:
        return QByteArray();
    }
}

} // namespace

VelkorRedisClient* VelkorRedisClient::Connect(const QByteArray& settingsText)
{
    const QJsonObject settings = QJsonDocument::fromJson(settingsText).object();
    const QByteArray address = settings.value(QLatin1String(VELKOR_REDIS_IP)).toString().toUtf8();
    const int port = settings.value(QLatin1String(VELKOR_REDIS_PORT)).toInt(0);
    const QByteArray user = settings.value(QLatin1String(VELKOR_REDIS_USER)).toString().toUtf8();
    const QByteArray password =
        settings.value(QLatin1String(VELKOR_REDIS_PASSWORD)).toString().toUtf8();
    if (address.isEmpty() || port <= 0 || port > 65535) {
        qWarning("velkor: the Redis settings name no server address and port");
        return nullptr;
    }

    const timeval timeout = { TimeoutSeconds, 0 };
    redisContext* context = redisConnectWithTimeout(address.constData(), port, timeout);
    if (!context)
        return nullptr;
    if (context->err) {
        qWarning("velkor: cannot reach the Redis server %s:%d: %s", address.constData(), port,
                 context->errstr);
        redisFree(context);
        return nullptr;
    }
    redisSetTimeout(context, timeout);

    VelkorRedisClient* client = new VelkorRedisClient(context);
    if (!password.isEmpty()) {
        QByteArrayList words{ QByteArrayLiteral("AUTH") };
        if (!user.isEmpty())
            words.append(user);
        words.append(password);
        QByteArray reply;
        if (!client->Command(words, &reply)) {
            // The reason only: the password stays out of the log.
            if (client->m_bTimedOut) {
                qWarning("velkor: the Redis server %s:%d timed out: no answer to the login "
                         "within %d s",
                         address.constData(), port, TimeoutSeconds);
            } else if (client->m_pContext->err) {
                qWarning("velkor: the login to the Redis server %s:%d failed: %s",
                         address.constData(), port, qUtf8Printable(client->ErrorString()));
            } else {
                qWarning("velkor: the Redis server %s:%d refused the login: %s",
                         address.constData(), port, qUtf8Printable(client->ErrorString()));
            }
            delete client;
            return nullptr;
        }
    }
    return client;
}

VelkorRedisClient::VelkorRedisClient(redisContext* context)
    : m_pContext(context)
{
}

VelkorRedisClient::~VelkorRedisClient()
{
    redisFree(m_pContext);
}

int VelkorRedisClient::ConnectType() const
{
    return VELKOR_KIND_REDIS;
}

bool VelkorRedisClient::IsConnected() const
{
    return m_pContext->err == 0;
}

bool VelkorRedisClient::Command(const QByteArrayList& words, QByteArray* reply)
{
    m_bTimedOut = false;
    if (words.isEmpty() || m_pContext->err) {
        m_strError = words.isEmpty() ? QStringLiteral("no command")
                                     : QString::fromUtf8(m_pContext->errstr);
        return false;
    }
    QVector<const char*> argv;
    QVector<size_t> lengths;
    for (const QByteArray& word : words) {
        argv.append(word.constData());
        lengths.append(size_t(word.size()));
    }
    redisReply* result = nullptr;
    int error = 0;
    {
        SigPipeGuard guard;
        result = static_cast<redisReply*>(
            redisCommandArgv(m_pContext, argv.size(), argv.data(), lengths.data()));
        error = errno;
    }
    if (!result) {
        // A read that outlasts the socket's time-out fails with EAGAIN, which
        // hiredis reports as "Resource temporarily unavailable".
        m_bTimedOut = m_pContext->err == REDIS_ERR_IO && (error == EAGAIN || error == EWOULDBLOCK);
        m_strError = m_bTimedOut
            ? QStringLiteral("timed out: no answer within %1 s").arg(TimeoutSeconds)
            : QString::fromUtf8(m_pContext->errstr);
        return false;
    }
    const QByteArray text = ReplyText(result);
    const bool ok = result->type != REDIS_REPLY_ERROR;
    freeReplyObject(result);
    if (!ok) {
        m_strError = QString::fromUtf8(text);
        return false;
    }
    m_strError.clear();
    if (reply)
        *reply = text;
    return true;
}

QString VelkorRedisClient::ErrorString() const
{
    return m_strError;
}

bool VelkorRedisClient::HttpGet(const char* url, IHttpCallback* callback)
{
    Q_UNUSED(url);
    Q_UNUSED(callback);
    return false;
}

#include "velkorredisclient.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QVector>

#include <hiredis.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

namespace {

// Follows a reply as its bytes arrive, without building it: where it ends,
// and whether it stays within the bounds. Each byte is looked at once, so a
// reply that comes in many pieces costs no more than one that comes whole.
class ReplyScanner
{
public:
    enum Result { NeedMore, Complete, Refused };

    // Looks at the bytes of buffer not seen before.
    Result Scan(const QByteArray& buffer, QString* reason)
    {
        const qint64 size = buffer.size();
        for (;;) {
            if (m_skip > 0) {
                const qint64 taken = qMin(m_skip, size - m_pos);
                m_pos += taken;
                m_skip -= taken;
                if (m_skip > 0)
                    return NeedMore;
                if (ItemDone())
                    return Complete;
                continue;
            }
            const int lineEnd = buffer.indexOf("\r\n", int(qMax(m_pos, m_searchFrom)));
            if (lineEnd < 0) {
                m_searchFrom = qMax(m_pos, size - 1);
                return NeedMore;
            }
            const char type = buffer.at(int(m_pos));
            bool ok = false;
            const qint64 count = buffer.mid(int(m_pos) + 1, lineEnd - int(m_pos) - 1).toLongLong(&ok);
            m_pos = lineEnd + 2;
            m_searchFrom = m_pos;
            switch (type) {
            case '+':
            case '-':
            case ':':
                break;
            case '$':
                if (!ok || count < -1) {
                    *reason = QStringLiteral("not a Redis reply: a bad bulk length");
                    return Refused;
                }
                if (count > VELKOR_REDIS_MAX_REPLY_BYTES - 2 - m_pos) {
                    *reason = OverBytes();
                    return Refused;
                }
                if (count >= 0) {
                    m_skip = count + 2;
                    continue;
                }
                break;
            case '*':
                if (!ok || count < -1) {
                    *reason = QStringLiteral("not a Redis reply: a bad array length");
                    return Refused;
                }
                if (count > VELKOR_REDIS_MAX_REPLY_ELEMENTS - m_elements) {
                    *reason = QStringLiteral("the reply is over the bound of %1 elements")
                                  .arg(VELKOR_REDIS_MAX_REPLY_ELEMENTS);
                    return Refused;
                }
                if (count > 0) {
                    m_elements += count;
                    m_open.append(count);
                    continue;
                }
                break;
            default:
                *reason = QStringLiteral("not a Redis reply: an unknown type");
                return Refused;
            }
            if (ItemDone())
                return Complete;
        }
    }

    // Where the reply ends, once it is complete.
    qint64 End() const { return m_pos; }

    static QString OverBytes()
    {
        return QStringLiteral("the reply is over the bound of %1 bytes").arg(VELKOR_REDIS_MAX_REPLY_BYTES);
    }

private:
    // One item has ended: it counts towards the arrays that hold it, and
    // an array whose last item it was ends in turn. True when the reply ends.
    bool ItemDone()
    {
        while (!m_open.isEmpty()) {
            if (--m_open.last() > 0)
                return false;
            m_open.removeLast();
        }
        return true;
    }

    qint64 m_pos = 0;
    qint64 m_searchFrom = 0;
    qint64 m_skip = 0;
    qint64 m_elements = 0;
    // The items each open array still waits for, outermost first.
    QVector<qint64> m_open;
};

// The milliseconds left until the deadline, for poll: 0 once it has passed.
int RemainingMs(const QDeadlineTimer& deadline)
{
    return int(qBound<qint64>(0, deadline.remainingTime(), INT_MAX));
}

// Waits for the socket to become ready for the events; false when the
// deadline passed first, or on an error (errno then says which).
bool WaitFor(int fd, short events, const QDeadlineTimer& deadline)
{
    for (;;) {
        const int remaining = RemainingMs(deadline);
        if (remaining == 0) {
            errno = ETIMEDOUT;
            return false;
        }
        pollfd watched = { fd, events, 0 };
        const int ready = ::poll(&watched, 1, remaining);
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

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

    const timeval timeout = { VELKOR_REDIS_CONNECT_SECONDS, 0 };
    redisContext* context = redisConnectWithTimeout(address.constData(), port, timeout);
    if (!context)
        return nullptr;
    if (context->err) {
        qWarning("velkor: cannot reach the Redis server %s:%d: %s", address.constData(), port,
                 context->errstr);
        redisFree(context);
        return nullptr;
    }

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
                         address.constData(), port, VELKOR_REDIS_COMMAND_SECONDS);
            } else if (client->m_bBroken) {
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
    return !m_bBroken && m_pContext->err == 0;
}

bool VelkorRedisClient::Command(const QByteArrayList& words, QByteArray* reply)
{
    m_bTimedOut = false;
    if (words.isEmpty()) {
        m_strError = QStringLiteral("no command");
        return false;
    }
    if (m_bBroken || m_pContext->err) {
        if (!m_bBroken)
            m_strError = QString::fromUtf8(m_pContext->errstr);
        return false;
    }
    QVector<const char*> argv;
    QVector<size_t> lengths;
    for (const QByteArray& word : words) {
        argv.append(word.constData());
        lengths.append(size_t(word.size()));
    }
    char* request = nullptr;
    const int size = redisFormatCommandArgv(&request, argv.size(), argv.data(), lengths.data());
    if (size < 0) {
        m_strError = QStringLiteral("the command cannot be formatted");
        return false;
    }
    qint64 replySize = 0;
    const bool exchanged = Exchange(request, size, &replySize);
    redisFreeCommand(request);
    if (!exchanged) {
        m_bBroken = true;
        return false;
    }

    // The scanner has seen a whole reply within the bounds; hiredis builds
    // it.
    redisReader* reader = redisReaderCreate();
    void* object = nullptr;
    const bool parsed = reader && redisReaderFeed(reader, m_buffer.constData(), size_t(replySize)) == REDIS_OK
        && redisReaderGetReply(reader, &object) == REDIS_OK && object;
    if (!parsed) {
        m_strError = reader && reader->err ? QStringLiteral("not a Redis reply: %1").arg(QString::fromUtf8(reader->errstr))
                                           : QStringLiteral("not a Redis reply");
        if (reader)
            redisReaderFree(reader);
        m_bBroken = true;
        return false;
    }
    redisReaderFree(reader);
    m_buffer.remove(0, int(replySize));

    redisReply* result = static_cast<redisReply*>(object);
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

bool VelkorRedisClient::Exchange(const char* request, qint64 size, qint64* replySize)
{
    const int fd = m_pContext->fd;
    const QDeadlineTimer deadline(qint64(VELKOR_REDIS_COMMAND_SECONDS) * 1000);
    const QString timedOut = QStringLiteral("timed out: no whole reply within %1 s").arg(VELKOR_REDIS_COMMAND_SECONDS);

    // MSG_NOSIGNAL: a write to a peer that has gone fails with EPIPE instead
    // of raising SIGPIPE, whose default ends the process.
    qint64 written = 0;
    while (written < size) {
        const ssize_t sent = ::send(fd, request + written, size_t(size - written), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            written += sent;
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitFor(fd, POLLOUT, deadline))
            continue;
        m_bTimedOut = errno == ETIMEDOUT;
        m_strError = m_bTimedOut ? timedOut : QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }

    ReplyScanner scanner;
    QString reason;
    ReplyScanner::Result result = scanner.Scan(m_buffer, &reason);
    while (result == ReplyScanner::NeedMore) {
        if (m_buffer.size() > VELKOR_REDIS_MAX_REPLY_BYTES) {
            m_strError = ReplyScanner::OverBytes();
            return false;
        }
        const int chunk = 64 * 1024;
        const int before = m_buffer.size();
        m_buffer.resize(before + chunk);
        const ssize_t received = ::recv(fd, m_buffer.data() + before, chunk, MSG_DONTWAIT);
        const int error = errno;
        m_buffer.resize(before + int(qMax<ssize_t>(received, 0)));
        if (received > 0) {
            result = scanner.Scan(m_buffer, &reason);
            continue;
        }
        if (received == 0) {
            m_strError = QStringLiteral("the server closed the connection");
            return false;
        }
        if (error == EINTR)
            continue;
        if ((error == EAGAIN || error == EWOULDBLOCK) && WaitFor(fd, POLLIN, deadline))
            continue;
        const int waitError = (error == EAGAIN || error == EWOULDBLOCK) ? errno : error;
        m_bTimedOut = waitError == ETIMEDOUT;
        m_strError = m_bTimedOut ? timedOut : QString::fromLocal8Bit(std::strerror(waitError));
        return false;
    }
    if (result == ReplyScanner::Refused) {
        m_strError = reason;
        return false;
    }
    // A line has no announced length: only its end shows how long it was.
    if (scanner.End() > VELKOR_REDIS_MAX_REPLY_BYTES) {
        m_strError = ReplyScanner::OverBytes();
        return false;
    }
    *replySize = scanner.End();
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

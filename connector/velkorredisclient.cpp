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

// The commands that make the server push messages no command asked for:
// each would be read as the reply of a later command.
const char* const PushCommands[] = { "SUBSCRIBE", "PSUBSCRIBE", "SSUBSCRIBE", "MONITOR" };

const char OverBytesReason[] = "the reply is over the bound of %1 bytes";
const char UnrequestedReason[] =
    "the server sent more than the reply to the command: the reply cannot be told apart from "
    "what no command asked for";
const char PushCommandReason[] =
    "%1 is refused: it turns the connection into a channel of pushed messages, which would be "
    "taken for the replies of later commands";

bool IsPushCommand(const QByteArray& word)
{
    for (const char* command : PushCommands) {
        if (word.compare(command, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Reads a length of a header line in place: an optional minus sign and at
// most 18 digits, nothing else.
bool ParseLength(const char* begin, const char* end, qint64* value)
{
    const bool negative = begin < end && *begin == '-';
    if (negative)
        ++begin;
    if (begin == end || end - begin > 18)
        return false;
    qint64 number = 0;
    for (; begin < end; ++begin) {
        if (*begin < '0' || *begin > '9')
            return false;
        number = number * 10 + (*begin - '0');
    }
    *value = negative ? -number : number;
    return true;
}

// Follows a reply as its bytes arrive, without building it: where it ends,
// and whether it stays within the bounds. Each byte is looked at once and
// none is copied, so a reply that comes in many pieces costs no more than one
// that comes whole, and a line that runs past the bound is refused as soon as
// the buffer holds one byte over it.
class ReplyScanner
{
public:
    enum Result { NeedMore, Complete, Refused };

    // Looks at the bytes of buffer not seen before.
    Result Scan(const QByteArray& buffer, QString* reason)
    {
        const qint64 size = buffer.size();
        const char* data = buffer.constData();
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
                if (size > VELKOR_REDIS_MAX_REPLY_BYTES) {
                    *reason = OverBytes();
                    return Refused;
                }
                return NeedMore;
            }
            // A line has no announced length: only its end shows how long
            // it was.
            if (lineEnd + 2 > VELKOR_REDIS_MAX_REPLY_BYTES) {
                *reason = OverBytes();
                return Refused;
            }
            const char type = data[m_pos];
            qint64 count = 0;
            const bool ok = ParseLength(data + m_pos + 1, data + lineEnd, &count);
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
        return QString::fromLatin1(OverBytesReason).arg(VELKOR_REDIS_MAX_REPLY_BYTES);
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

    VelkorRedisClient* client = new VelkorRedisClient(address, port, user, password);
    if (!client->Open()) {
        qWarning("velkor: %s", qUtf8Printable(client->ErrorString()));
        delete client;
        return nullptr;
    }
    return client;
}

VelkorRedisClient::VelkorRedisClient(const QByteArray& address, int port, const QByteArray& user,
                                     const QByteArray& password)
    : m_address(address)
    , m_port(port)
    , m_user(user)
    , m_password(password)
{
}

VelkorRedisClient::~VelkorRedisClient()
{
    Drop();
}

bool VelkorRedisClient::Open()
{
    const QString server = QStringLiteral("%1:%2").arg(QString::fromUtf8(m_address)).arg(m_port);
    const timeval timeout = { VELKOR_REDIS_CONNECT_SECONDS, 0 };
    redisContext* context = redisConnectWithTimeout(m_address.constData(), m_port, timeout);
    if (!context || context->err) {
        m_strError = QStringLiteral("cannot reach the Redis server %1: %2")
                         .arg(server, context ? QString::fromUtf8(context->errstr)
                                              : QStringLiteral("out of memory"));
        redisFree(context);
        return false;
    }
    m_pContext = context;
    if (m_password.isEmpty())
        return true;

    QByteArrayList words{ QByteArrayLiteral("AUTH") };
    if (!m_user.isEmpty())
        words.append(m_user);
    words.append(m_password);
    if (Run(words, nullptr))
        return true;
    // The reason only: the password stays out of the log.
    if (m_bTimedOut) {
        m_strError = QStringLiteral("the Redis server %1 timed out: no answer to the login within %2 s")
                         .arg(server)
                         .arg(VELKOR_REDIS_COMMAND_SECONDS);
    } else if (!m_pContext) {
        m_strError = QStringLiteral("the login to the Redis server %1 failed: %2").arg(server, m_strError);
    } else {
        m_strError = QStringLiteral("the Redis server %1 refused the login: %2").arg(server, m_strError);
    }
    Drop();
    return false;
}

void VelkorRedisClient::Drop()
{
    redisFree(m_pContext);
    m_pContext = nullptr;
}

bool VelkorRedisClient::NothingUnrequested() const
{
    // Readable between two commands means bytes, an end of stream or an
    // error: none of them belongs to the next command.
    pollfd watched = { m_pContext->fd, POLLIN, 0 };
    int ready = 0;
    do {
        ready = ::poll(&watched, 1, 0);
    } while (ready < 0 && errno == EINTR);
    return ready == 0;
}

int VelkorRedisClient::ConnectType() const
{
    return VELKOR_KIND_REDIS;
}

bool VelkorRedisClient::IsConnected() const
{
    return m_pContext != nullptr;
}

bool VelkorRedisClient::Command(const QByteArrayList& words, QByteArray* reply)
{
    m_bTimedOut = false;
    if (words.isEmpty()) {
        m_strError = QStringLiteral("no command");
        return false;
    }
    if (IsPushCommand(words.first())) {
        m_strError = QString::fromLatin1(PushCommandReason).arg(QString::fromUtf8(words.first()));
        return false;
    }
    // A connection that failed, that the server closed (a restart) or on
    // which the server sent what nobody asked for is replaced before the
    // command is sent.
    if (m_pContext && !NothingUnrequested())
        Drop();
    if (!m_pContext && !Open())
        return false;
    return Run(words, reply);
}

bool VelkorRedisClient::Run(const QByteArrayList& words, QByteArray* reply)
{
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
    QByteArray buffer;
    const bool exchanged = Exchange(request, size, &buffer);
    redisFreeCommand(request);
    if (!exchanged) {
        // The rest of the reply may still come: the connection cannot carry
        // another command.
        Drop();
        return false;
    }

    // The scanner has seen exactly one whole reply within the bounds;
    // hiredis builds it.
    redisReader* reader = redisReaderCreate();
    void* object = nullptr;
    const bool parsed = reader && redisReaderFeed(reader, buffer.constData(), size_t(buffer.size())) == REDIS_OK
        && redisReaderGetReply(reader, &object) == REDIS_OK && object;
    if (!parsed) {
        m_strError = reader && reader->err ? QStringLiteral("not a Redis reply: %1").arg(QString::fromUtf8(reader->errstr))
                                           : QStringLiteral("not a Redis reply");
        if (reader)
            redisReaderFree(reader);
        Drop();
        return false;
    }
    redisReaderFree(reader);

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

bool VelkorRedisClient::Exchange(const char* request, qint64 size, QByteArray* buffer)
{
    const int fd = m_pContext->fd;
    const QDeadlineTimer deadline(qint64(VELKOR_REDIS_COMMAND_SECONDS) * 1000);
    const auto timedOut = [this] {
        m_bTimedOut = true;
        m_strError = QStringLiteral("timed out: no whole reply within %1 s").arg(VELKOR_REDIS_COMMAND_SECONDS);
        return false;
    };

    // MSG_NOSIGNAL: a write to a peer that has gone fails with EPIPE instead
    // of raising SIGPIPE, whose default ends the process.
    qint64 written = 0;
    while (written < size) {
        // The deadline is looked at before every write and after every read,
        // not only when one has to wait: a peer that never lets either wait
        // must not carry a command past it.
        if (deadline.hasExpired())
            return timedOut();
        const ssize_t sent = ::send(fd, request + written, size_t(size - written), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            written += sent;
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitFor(fd, POLLOUT, deadline))
            continue;
        if (errno == ETIMEDOUT)
            return timedOut();
        m_strError = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }

    ReplyScanner scanner;
    QString reason;
    for (;;) {
        // One byte over the bound is enough to refuse a reply: nothing past
        // it is taken into memory.
        const int before = buffer->size();
        const int chunk = int(qMin<qint64>(64 * 1024, VELKOR_REDIS_MAX_REPLY_BYTES + 1 - before));
        // A large reply gets the whole bound as address space at once, which
        // costs memory only where bytes arrive: growing it step by step would
        // copy it each time the allocator cannot grow it in place.
        if (before + chunk > buffer->capacity() && before + chunk > 1024 * 1024)
            buffer->reserve(int(VELKOR_REDIS_MAX_REPLY_BYTES + 1));
        buffer->resize(before + chunk);
        const ssize_t received = ::recv(fd, buffer->data() + before, size_t(chunk), MSG_DONTWAIT);
        const int error = errno;
        buffer->resize(before + int(qMax<ssize_t>(received, 0)));
        if (received > 0) {
            if (deadline.hasExpired())
                return timedOut();
            const ReplyScanner::Result result = scanner.Scan(*buffer, &reason);
            if (result == ReplyScanner::Refused) {
                m_strError = reason;
                return false;
            }
            if (result == ReplyScanner::Complete)
                break;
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
        if (waitError == ETIMEDOUT)
            return timedOut();
        m_strError = QString::fromLocal8Bit(std::strerror(waitError));
        return false;
    }
    // Bytes after the reply: the server answered something no command asked
    // for, before this reply or after it. Which of the two this reply is
    // cannot be told, so it is not taken.
    if (scanner.End() < buffer->size()) {
        m_strError = QString::fromLatin1(UnrequestedReason);
        return false;
    }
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

#include "velkorredisclient.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QVector>

#include <hiredis.h>

#include <sys/time.h>

namespace {

// Bounds the connect and every command, so a silent server cannot hang the
// caller's thread.
constexpr int TimeoutSeconds = 5;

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
            qWarning("velkor: the Redis server %s:%d refused the login: %s", address.constData(),
                     port, qUtf8Printable(client->ErrorString()));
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
    redisReply* result = static_cast<redisReply*>(
        redisCommandArgv(m_pContext, argv.size(), argv.data(), lengths.data()));
    if (!result) {
        m_strError = QString::fromUtf8(m_pContext->errstr);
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

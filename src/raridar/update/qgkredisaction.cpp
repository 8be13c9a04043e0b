/*
 * Builds Redis connectors from the connector library. The action reads the server's address, port
 * and password from its configuration. RedisSettingsText turns them into a JSON settings text, and
 * CreateRedisConnection wraps that text in a settings record and asks the holder's library for a
 * connector.
 */
#include "qgkredisaction.h"

#include <QJsonDocument>
#include <QJsonValue>

QGkRedisAction::QGkRedisAction(VelkorLoader** holder, const QJsonObject& config)
{
    const QString password = config.value(QLatin1String(GK_REDIS_KEY_PASSWORD)).toString();
    // A missing or non-integer port becomes 0 and is passed on as it is.
    const int port = config.value(QLatin1String(GK_REDIS_KEY_PORT)).toInt(0);
    const QString address = config.value(QLatin1String(GK_REDIS_KEY_IP)).toString();
    // No user is configured, so an empty one is sent; a null result leaves m_pConnect null.
    m_pConnect = CreateRedisConnection(holder, address, port, QString(), password);
}

QGkRedisAction::~QGkRedisAction() = default;

QByteArray RedisSettingsText(const QString& address, int port, const QString& user,
                             const QString& password)
{
    QJsonObject settings;
    settings.insert(QLatin1String(VELKOR_REDIS_IP), address);
    // The port goes in as a JSON number, not as text.
    settings.insert(QLatin1String(VELKOR_REDIS_PORT), port);
    settings.insert(QLatin1String(VELKOR_REDIS_USER), user);
    settings.insert(QLatin1String(VELKOR_REDIS_PASSWORD), password);
    return QJsonDocument(settings).toJson(QJsonDocument::Indented);
}

IVelkorConnect* CreateRedisConnection(VelkorLoader** holder, const QString& address, int port,
                                      const QString& user, const QString& password)
{
    if (!holder)
        return nullptr;
    // The library copies what it needs during the call; the text lives
    // until it returns.
    const QByteArray text = RedisSettingsText(address, port, user, password);
    // The setting refers to the text's bytes, so the text must outlive the call that follows.
    tagVELKOR_INI_SETTING setting = MakeVelkorSetting(VELKOR_KIND_REDIS, text.constData());
    return NewVelkorConnect(holder, &setting);
}

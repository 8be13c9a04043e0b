#pragma once

#include "velkorloader.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

// Keys of the Redis action's configuration. The password is read under
// "redis_password" and passed on to the connector under "redis_pw".
constexpr char GK_REDIS_KEY_IP[] = "redis_ip";
constexpr char GK_REDIS_KEY_PORT[] = "redis_port";
constexpr char GK_REDIS_KEY_PASSWORD[] = "redis_password";

// Opens a connection to a Redis server through the connector library and
// holds the connector it gets, null when none could be made. The address,
// port and password come from the configuration ("redis_ip", "redis_port" as
// a whole number, "redis_password"); a value of another kind counts as
// absent.
//
// The action keeps no reference to the holder and never frees its connector:
// whoever owns the holder frees it with FreeVelkorConnect before the holder
// is released.
class QGkRedisAction : public QObject
{
    Q_DISABLE_COPY(QGkRedisAction)

public:
    QGkRedisAction(VelkorLoader** holder, const QJsonObject& config);
    ~QGkRedisAction() override;

    IVelkorConnect* Connector() const { return m_pConnect; }

private:
    IVelkorConnect* m_pConnect = nullptr;
};

// The Redis client's settings text: indented JSON with "redis_ip",
// "redis_port", "redis_user" and "redis_pw".
QByteArray RedisSettingsText(const QString& address, int port, const QString& user,
                             const QString& password);

// A Redis connector (kind 1) from the holder's library for the given server;
// null when the holder address is null or no connector could be made.
IVelkorConnect* CreateRedisConnection(VelkorLoader** holder, const QString& address, int port,
                                      const QString& user, const QString& password);

#pragma once

#include "ivelkorconnect.h"

#include <QByteArray>
#include <QString>

struct redisContext;

// The Redis connector: a synchronous hiredis connection, made when the
// connector is made and authenticated there when a password is given.
class VelkorRedisClient final : public IVelkorConnect
{
    Q_DISABLE_COPY(VelkorRedisClient)

public:
    // Connects as the settings text says; null when the text names no
    // server, the server cannot be reached or refuses the password.
    static VelkorRedisClient* Connect(const QByteArray& settingsText);
    ~VelkorRedisClient() override;

    int ConnectType() const override;
    bool IsConnected() const override;
    bool Command(const QByteArrayList& words, QByteArray* reply) override;
    QString ErrorString() const override;
    bool HttpGet(const char* url, IHttpCallback* callback) override;

private:
    explicit VelkorRedisClient(redisContext* context);

    redisContext* m_pContext = nullptr;
    QString m_strError;
};

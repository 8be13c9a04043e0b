#pragma once

#include "ivelkorconnect.h"

#include <QByteArray>
#include <QString>

struct redisContext;

// The Redis connector: a synchronous hiredis connection, made when the
// connector is made and authenticated there when a password is given. The
// connect and each command are bounded in time; a server that has gone or
// does not answer makes the command fail, with the reason in ErrorString.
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
    // The last command failed because the server did not answer in time.
    bool m_bTimedOut = false;
};

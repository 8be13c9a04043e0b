#pragma once

#include "ivelkorconnect.h"

#include <QByteArray>
#include <QString>

struct redisContext;

// How long the connect may take, and a whole command: from its first byte
// written to the last byte of its reply, however slowly the server sends it.
constexpr int VELKOR_REDIS_CONNECT_SECONDS = 5;
constexpr int VELKOR_REDIS_COMMAND_SECONDS = 5;
// The most a reply may hold: bytes in all, headers included, and elements of
// arrays in all, nested ones included. A reply announced or sent beyond them
// fails at once, before it is taken into memory.
constexpr qint64 VELKOR_REDIS_MAX_REPLY_BYTES = 64 * 1024 * 1024;
constexpr qint64 VELKOR_REDIS_MAX_REPLY_ELEMENTS = 1024 * 1024;

// The Redis connector: a hiredis connection, made when the connector is
// made and authenticated there when a password is given. The connect and
// each command are bounded in time, and each reply in size; a server that
// has gone, does not answer in time or sends too much makes the command
// fail, with the reason in ErrorString, and leaves the connection unusable.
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

    // Sends the formatted command and reads its reply into m_buffer, up to
    // the bounds; the reply is the first replySize bytes there. False with
    // the reason in m_strError.
    bool Exchange(const char* request, qint64 size, qint64* replySize);

    redisContext* m_pContext = nullptr;
    QString m_strError;
    // Bytes read from the server: a reply, and what the server sent after it.
    QByteArray m_buffer;
    // The last command failed because the server did not answer in time.
    bool m_bTimedOut = false;
    // A command failed halfway: the rest of its reply may still come, so the
    // connection cannot carry another one.
    bool m_bBroken = false;
};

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
// fails as soon as it passes them, and no more of it is taken into memory.
constexpr qint64 VELKOR_REDIS_MAX_REPLY_BYTES = 64 * 1024 * 1024;
constexpr qint64 VELKOR_REDIS_MAX_REPLY_ELEMENTS = 1024 * 1024;

// The Redis connector: a hiredis connection, made when the connector is
// made and authenticated there when a password is given. The connect and
// each command are bounded in time, and each reply in size; a server that
// has gone, does not answer in time, sends too much or sends what no command
// asked for makes the command fail, with the reason in ErrorString, and the
// connection is dropped. The next command connects and logs in again before
// it is sent, so a server that restarted, or a late reply of a command that
// ran out of time, never reaches a later command.
//
// Each command gets exactly one reply, read in order; the commands that turn
// the connection into a channel of pushed messages are refused.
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
    VelkorRedisClient(const QByteArray& address, int port, const QByteArray& user,
                      const QByteArray& password);

    // Connects and logs in; false with the reason in m_strError, and no
    // connection.
    bool Open();
    // Closes the connection: whatever the server still sends for it is lost.
    void Drop();
    // False when the server sent something since the last reply, closed the
    // connection or broke it: bytes that no command asked for.
    bool NothingUnrequested() const;
    // Runs one command on the open connection. A failure that leaves the
    // connection out of step drops it.
    bool Run(const QByteArrayList& words, QByteArray* reply);
    // Sends the formatted command and reads its reply into buffer, up to the
    // bounds; the reply is the whole buffer. False with the reason in
    // m_strError.
    bool Exchange(const char* request, qint64 size, QByteArray* buffer);

    QByteArray m_address;
    int m_port = 0;
    QByteArray m_user;
    QByteArray m_password;
    // Null while there is no connection.
    redisContext* m_pContext = nullptr;
    QString m_strError;
    // The last command failed because the server did not answer in time.
    bool m_bTimedOut = false;
};

#pragma once

#include "ihttpcallback.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <QtGlobal>

#include <cstddef>

// The connector library: a module outside the shell, installed as "velkord"
// plus the platform's module suffix, with two C exports found by these names:
//
//   IVelkorConnect* Lib_Velkor_New(tagVELKOR_INI_SETTING* settings); // null: failure
//   void Lib_Velkor_Free(IVelkorConnect* connector);
//
// A connector is made only by Lib_Velkor_New and destroyed only by
// Lib_Velkor_Free, through the loader that made it and before that loader
// unloads the module.
constexpr char VELKOR_MODULE_NAME[] = "velkor";
constexpr char VELKOR_MODULE_FILE[] = "velkord";
constexpr char VELKOR_EXPORT_NEW[] = "Lib_Velkor_New";
constexpr char VELKOR_EXPORT_FREE[] = "Lib_Velkor_Free";

// Connector kinds of tagVELKOR_INI_SETTING::connectType.
constexpr qint32 VELKOR_KIND_REDIS = 1;
constexpr qint32 VELKOR_KIND_HTTP = 3;

// Keys of the Redis client's settings text, a JSON object: the server's
// address and port, and the user and password to log in with (no login when
// the password is empty).
constexpr char VELKOR_REDIS_IP[] = "redis_ip";
constexpr char VELKOR_REDIS_PORT[] = "redis_port";
constexpr char VELKOR_REDIS_USER[] = "redis_user";
constexpr char VELKOR_REDIS_PASSWORD[] = "redis_pw";

// What Lib_Velkor_New makes a connector from. It crosses the module
// boundary, so its layout is fixed at 24 bytes; the caller fills it with zero
// bytes before it sets the fields.
struct tagVELKOR_INI_SETTING
{
    qint32 connectType;       // VELKOR_KIND_REDIS or VELKOR_KIND_HTTP
    qint32 alignmentGap;      // zero
    // NUL-terminated UTF-8 JSON text describing the connection, or null. It
    // belongs to the caller and lives only during the Lib_Velkor_New call.
    const char* settingsText;
    quint64 reserved;         // zero
};

static_assert(sizeof(void*) == 8, "the connector record is laid out for 64-bit pointers");
static_assert(sizeof(tagVELKOR_INI_SETTING) == 24, "the connector record is 24 bytes");
static_assert(offsetof(tagVELKOR_INI_SETTING, connectType) == 0, "kind at offset 0");
static_assert(offsetof(tagVELKOR_INI_SETTING, settingsText) == 8, "settings text at offset 8");
static_assert(offsetof(tagVELKOR_INI_SETTING, reserved) == 16, "reserved field at offset 16");

// A connection made by the connector library: an HTTP client (kind 3) or a
// Redis client (kind 1). The shell calls HttpGet only, on HTTP clients; the
// other operations belong to the library and its own users.
//
// The order of the operations is the binary contract: HttpGet is the sixth.
// Add nothing in between, change no signature.
class IVelkorConnect
{
public:
    // Only Lib_Velkor_Free destroys a connector.
    virtual ~IVelkorConnect() = default;

    // The kind the connector was made with.
    virtual int ConnectType() const = 0;
    // Whether the connector can be used: a Redis client is connected and,
    // when a password was given, authenticated; an HTTP client always is.
    virtual bool IsConnected() const = 0;
    // Redis clients: runs one command given as its words and stores the
    // reply as text (status, string or number; an array's elements joined
    // by newlines). False on an error reply or a broken connection, with the
    // reason in ErrorString. HTTP clients answer false.
    virtual bool Command(const QByteArrayList& words, QByteArray* reply) = 0;
    // The reason of the last failure, empty when there was none. For HTTP
    // clients: the reason a request failed while its OnHttpError runs.
    virtual QString ErrorString() const = 0;

    // HTTP clients: starts a GET request for the NUL-terminated UTF-8 URL,
    // which needs to live only during the call, and reports its outcome to
    // the callback (see IHttpCallback). False when no request was started;
    // the callback then hears nothing. Redis clients answer false.
    virtual bool HttpGet(const char* url, IHttpCallback* callback) = 0;
};


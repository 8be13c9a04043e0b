#pragma once

#include "ivelkorconnect.h"

#include <QHash>
#include <QObject>
#include <QTimer>

#include <curl/curl.h>

#include <memory>

class QSocketNotifier;

// The HTTP connector: GET requests carried by libcurl's multi interface on
// the event loop of the thread that made it, reported through IHttpCallback.
//
// Body bytes are handed over as they arrive and whatever the callback leaves
// unread is dropped: a download of any size takes flat memory. Bodies are
// asked for and handed over as the server sends them, never unpacked; no
// cookie is ever kept or sent.
//
// Only a status of 200 whose body ended by the protocol's own framing (the
// last chunk, or exactly the announced length) is a success; any other
// status, a body cut short or ended only by the connection's close, and a
// malformed chunk or length are errors, and
// the body of a reply with another status is never handed over. The framing
// headers of a 200 are read strictly, since libcurl reads a doubtful one its
// own way and may then take a cut body for whole: the only transfer coding
// taken is "chunked" alone, a Content-Length is digits alone and may repeat
// only with the same value, and anything else fails the request. A body sent
// with a Content-Encoding other than identity, which was not asked for,
// fails it too. Every
// request is bounded: it ends with an error when it moves fewer than
// LowSpeedBytes a second for LowSpeedSeconds (a silent server as much as one
// that drips), when the headers of its responses pass MaxHeaderBytes in
// all, or when it cannot connect within ConnectTimeoutSeconds. A callback
// that closes the device it was handed ends its request the same way. Redirects are
// followed, at most MaxRedirects of them, only to a scheme at least as safe
// (never from https to http).
//
// A connection is closed after its answer and never used for another
// request: bytes a server sends past an answer's end can then never be read
// as the answer to the next request. A failed request is aborted at once as
// well. Freeing the connector does the same to every request still
// outstanding, without a further call.
//
// While OnHttpError runs, ErrorString() gives the reason in words: the
// status line of an answer other than 200, libcurl's own description of its
// error, or what this client refused. The body's device carries the length
// the answer announced (VELKOR_REPLY_CONTENT_LENGTH). https is checked
// against the system's certificate authorities, or against the bundle file
// that CURL_CA_BUNDLE, else SSL_CERT_FILE, names, as the curl tool does.
class VelkorHttpClient final : public IVelkorConnect
{
    Q_DISABLE_COPY(VelkorHttpClient)

public:
    static constexpr long LowSpeedBytes = 1024;
    static constexpr long LowSpeedSeconds = 30;
    static constexpr long ConnectTimeoutSeconds = 30;
    static constexpr qint64 MaxHeaderBytes = 64 * 1024;
    static constexpr long MaxRedirects = 8;

    // Error codes passed to OnHttpError besides libcurl's own (all of which
    // are below 1000).
    enum ErrorCode {
        // The final response's status was not 200.
        ErrorStatus = 1000,
        // The callback closed the device.
        ErrorClosedByCaller = 1001,
        // The response's headers passed MaxHeaderBytes.
        ErrorHeadersTooLarge = 1002,
        // The body had neither a length nor chunks: only the closed
        // connection ended it.
        ErrorUnframed = 1003,
        // A Transfer-Encoding or Content-Length that does not tell where the
        // body ends beyond doubt.
        ErrorFraming = 1004,
        // A Content-Encoding other than identity, which was not asked for.
        ErrorEncoded = 1005,
    };

    VelkorHttpClient();
    ~VelkorHttpClient() override;

    int ConnectType() const override;
    bool IsConnected() const override;
    bool Command(const QByteArrayList& words, QByteArray* reply) override;
    QString ErrorString() const override;
    bool HttpGet(const char* url, IHttpCallback* callback) override;

private:
    // One request: its libcurl handle and the callback it reports to.
    struct Transfer;

    static int OnSocket(CURL* easy, curl_socket_t socket, int what, void* client, void* socketData);
    static int OnTimer(CURLM* multi, long timeoutMs, void* client);

    void WatchSocket(curl_socket_t socket, int what);
    void Drive(curl_socket_t socket, int action);
    void EndFinished();

    CURLM* m_multi = nullptr;
    QTimer m_timer;
    struct Watch
    {
        std::unique_ptr<QSocketNotifier> read;
        std::unique_ptr<QSocketNotifier> write;
    };
    QHash<curl_socket_t, std::shared_ptr<Watch>> m_watches;
    QHash<CURL*, Transfer*> m_transfers;
    QString m_strError;
};

#pragma once

#include "ivelkorconnect.h"

#include <QNetworkAccessManager>
#include <QObject>

// The HTTP connector: GET requests on a QNetworkAccessManager of the thread
// that made it, reported through IHttpCallback.
//
// Body bytes are handed over as they arrive and whatever the callback leaves
// unread is dropped, so the reply's buffer never grows beyond one read
// buffer: a download of any size takes flat memory. Bodies are asked for
// and handed over as the server sends them, never unpacked. The body of a
// reply with an HTTP error status is not handed over. A body shorter than
// its announced length is an error, and so is a transfer that receives
// nothing for TransferTimeoutMs. Redirects are followed only to a scheme at
// least as safe (never from https to http).
class VelkorHttpClient final : public IVelkorConnect
{
    Q_DISABLE_COPY(VelkorHttpClient)

public:
    // How long a request may receive nothing, before its headers or in the
    // middle of its body, until it ends with an error.
    static constexpr int TransferTimeoutMs = 30000;

    VelkorHttpClient();
    ~VelkorHttpClient() override;

    int ConnectType() const override;
    bool IsConnected() const override;
    bool Command(const QByteArrayList& words, QByteArray* reply) override;
    QString ErrorString() const override;
    bool HttpGet(const char* url, IHttpCallback* callback) override;

private:
    QNetworkAccessManager m_manager;
    // Holds the connections to the replies. Destroyed before the manager,
    // so the replies the manager aborts on its way out report nothing.
    QObject m_context;
    QString m_strError;
};

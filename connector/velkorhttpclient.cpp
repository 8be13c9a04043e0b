#include "velkorhttpclient.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QUrl>

#include <memory>

namespace {

// How much of a body the network stack may buffer before the caller has
// read it; beyond that it stops reading the socket.
constexpr qint64 ReadBufferSize = 1024 * 1024;

bool IsErrorReply(const QNetworkReply* reply)
{
    return reply->error() != QNetworkReply::NoError
        || reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() >= 400;
}

// Qt 5 can finish a body cut short without an error: when the server closes
// a connection that an earlier request kept alive, Qt may send the request
// again on a new connection and then report a short body as complete.
bool IsShortBody(const QNetworkReply* reply, qint64 received)
{
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    return length.isValid() && received < length.toLongLong();
}

void HandOver(QNetworkReply* reply, IHttpCallback* callback, qint64* received)
{
    if (reply->bytesAvailable() > 0 && !IsErrorReply(reply)) {
        *received += reply->bytesAvailable();
        callback->OnHttpData(reply);
    }
    // Unread bytes would otherwise come again with the next call.
    if (reply->bytesAvailable() > 0)
        reply->readAll();
}

} // namespace

VelkorHttpClient::VelkorHttpClient() = default;

VelkorHttpClient::~VelkorHttpClient() = default;

int VelkorHttpClient::ConnectType() const
{
    return VELKOR_KIND_HTTP;
}

bool VelkorHttpClient::IsConnected() const
{
    return true;
}

bool VelkorHttpClient::Command(const QByteArrayList& words, QByteArray* reply)
{
    Q_UNUSED(words);
    Q_UNUSED(reply);
    m_strError = QStringLiteral("not a Redis connector");
    return false;
}

QString VelkorHttpClient::ErrorString() const
{
    return m_strError;
}

bool VelkorHttpClient::HttpGet(const char* url, IHttpCallback* callback)
{
    if (!url || !callback)
        return false;
    // The replies report through the event loop of the manager's thread.
    if (QThread::currentThread() != m_manager.thread()) {
        m_strError = QStringLiteral("called from a thread other than the connector's");
        return false;
    }
    // Tolerant parsing: a character a URL cannot hold as it stands, such as
    // the blank of a package named "setup 2.1.exe", is percent-encoded
    // instead of failing every request for that name.
    const QUrl target(QString::fromUtf8(url));
    const QString scheme = target.scheme();
    if (!target.isValid() || target.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        m_strError = QStringLiteral("not an http or https URL");
        return false;
    }

    QNetworkRequest request(target);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    // Qt asks for gzip and unpacks it on its own unless the request names an
    // encoding: a small compressed body could then unpack to gigabytes. The
    // body comes as the server sends it, and a server that compresses it
    // anyway hands over the compressed bytes.
    request.setRawHeader("Accept-Encoding", "identity");
    // A server that goes silent would otherwise hold the request, and the
    // caller waiting for its end, for good.
    request.setTransferTimeout(TransferTimeoutMs);
    // The manager reports nothing before control returns to the event loop,
    // so no callback can run before this function has returned.
    QNetworkReply* reply = m_manager.get(request);
    reply->setReadBufferSize(ReadBufferSize);
    m_strError.clear();

    const auto received = std::make_shared<qint64>(0);
    QObject::connect(reply, &QNetworkReply::readyRead, &m_context,
                     [reply, callback, received] { HandOver(reply, callback, received.get()); });
    QObject::connect(reply, &QNetworkReply::finished, &m_context, [reply, callback, received] {
        HandOver(reply, callback, received.get());
        if (IsErrorReply(reply)) {
            const int code = reply->error() != QNetworkReply::NoError
                ? int(reply->error())
                : int(QNetworkReply::UnknownContentError);
            callback->OnHttpError(code);
        } else if (IsShortBody(reply, *received)) {
            callback->OnHttpError(int(QNetworkReply::ProtocolFailure));
        }
        reply->deleteLater();
        callback->OnHttpFinished();
    });
    return true;
}

#include "velkorhttpclient.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QUrl>

namespace {

// How much of a body the network stack may buffer before the caller has
// read it; beyond that it stops reading the socket.
constexpr qint64 ReadBufferSize = 1024 * 1024;

bool IsErrorReply(const QNetworkReply* reply)
{
    return reply->error() != QNetworkReply::NoError
        || reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() >= 400;
}

void HandOver(QNetworkReply* reply, IHttpCallback* callback)
{
    if (reply->bytesAvailable() > 0 && !IsErrorReply(reply))
        callback->OnHttpData(reply);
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
    // The manager reports nothing before control returns to the event loop,
    // so no callback can run before this function has returned.
    QNetworkReply* reply = m_manager.get(request);
    reply->setReadBufferSize(ReadBufferSize);
    m_strError.clear();

    QObject::connect(reply, &QNetworkReply::readyRead, &m_context,
                     [reply, callback] { HandOver(reply, callback); });
    QObject::connect(reply, &QNetworkReply::finished, &m_context, [reply, callback] {
        HandOver(reply, callback);
        if (IsErrorReply(reply)) {
            const int code = reply->error() != QNetworkReply::NoError
                ? int(reply->error())
                : int(QNetworkReply::UnknownContentError);
            callback->OnHttpError(code);
        }
        reply->deleteLater();
        callback->OnHttpFinished();
    });
    return true;
}

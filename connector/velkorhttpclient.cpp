#include "velkorhttpclient.h"

#include <QIODevice>
#include <QSocketNotifier>
#include <QThread>
#include <QUrl>
#include <QVariant>

#include <cstring>
#include <limits>
#include <mutex>

namespace {

// The body bytes of one write of libcurl, read in place: nothing is copied
// unless the callback reads it, and what it leaves unread is dropped.
class BodyPiece final : public QIODevice
{
public:
    // Unbuffered: a buffer of QIODevice's own would keep bytes the callback
    // left unread for the next piece.
    BodyPiece() { open(QIODevice::ReadOnly | QIODevice::Unbuffered); }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_size - m_pos; }

    void Set(const char* data, qint64 size)
    {
        m_data = data;
        m_size = size;
        m_pos = 0;
    }

    void Clear() { Set(nullptr, 0); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 count = qMin(maxSize, m_size - m_pos);
        if (count <= 0)
            return 0;
        std::memcpy(data, m_data + m_pos, size_t(count));
        m_pos += count;
        return count;
    }

    qint64 writeData(const char*, qint64) override { return -1; }

private:
    const char* m_data = nullptr;
    qint64 m_size = 0;
    qint64 m_pos = 0;
};

// libcurl's largest receive buffer: the most one OnHttpData hands over.
constexpr long ReadBufferBytes = 512 * 1024;

void InitCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The variables the curl tool reads for a bundle of certificate authorities
// to trust, in the order it reads them.
constexpr const char* CaBundleVariables[] = { "CURL_CA_BUNDLE", "SSL_CERT_FILE" };

// Whether the text is one or more decimal digits and nothing else.
bool IsDigits(const QByteArray& text)
{
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// The elements of a comma-separated header value, blanks around them
// removed and empty ones skipped.
QByteArrayList ListElements(const QByteArray& value)
{
    QByteArrayList elements;
    for (const QByteArray& element : value.split(',')) {
        const QByteArray trimmed = element.trimmed();
        if (!trimmed.isEmpty())
            elements << trimmed;
    }
    return elements;
}

// A header value as it may stand in a log line: printable ASCII, cut short.
QString Printable(const QByteArray& text)
{
    QByteArray shown;
    for (const char c : text.left(120))
        shown += (c >= 0x20 && c < 0x7f) ? c : '?';
    if (text.size() > 120)
        shown += "...";
    return QString::fromLatin1(shown);
}

// The URL with the password of its user information left out.
QString WithoutPassword(const QString& url)
{
    const int scheme = url.indexOf(QLatin1String("://"));
    if (scheme < 0)
        return url;
    const int start = scheme + 3;
    int end = start;
    while (end < url.size() && url.at(end) != QLatin1Char('/') && url.at(end) != QLatin1Char('?')
           && url.at(end) != QLatin1Char('#'))
        ++end;
    const int at = url.lastIndexOf(QLatin1Char('@'), end - 1);
    if (at < start)
        return url;
    const int colon = url.indexOf(QLatin1Char(':'), start);
    if (colon < 0 || colon > at)
        return url;
    return url.left(colon) + url.mid(at);
}

} // namespace

struct VelkorHttpClient::Transfer
{
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    IHttpCallback* callback = nullptr;
    BodyPiece body;
    char curlError[CURL_ERROR_SIZE] = {};
    qint64 headerBytes = 0;

    // Where the header lines of the answer being read stand. A redirect
    // answers first and its body is skipped; lines after its end belong to
    // no answer until the next status line (trailers of a chunked body).
    enum Section { StatusLine, Fields, Between };
    Section section = StatusLine;
    // The latest answer: its status line after the version, and its
    // framing and encoding headers as sent.
    QByteArray statusText;
    QByteArray lastField;
    QByteArray location;
    bool foldedFraming = false;
    QByteArrayList transferCodings;
    QByteArrayList lengths;
    QByteArrayList contentCodings;
    // Set once the headers of a 200 are read: how its body ends.
    bool chunked = false;
    qint64 length = -1;
    bool bodyStarted = false;
    // One of ErrorCode when our own callbacks ended the transfer, with the
    // reason in words.
    int failure = 0;
    QString reason;

    ~Transfer()
    {
        curl_easy_cleanup(easy);
        curl_slist_free_all(headers);
    }

    long Status() const
    {
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        return status;
    }

    // Whether the body ended by its own framing: the last chunk, or exactly
    // the announced length (libcurl fails a body cut short of either). A
    // body that only the closed connection ended may have been cut anywhere.
    bool Framed() const { return chunked || length >= 0; }

    bool Fail(int code, const QString& why)
    {
        failure = code;
        reason = why;
        return false;
    }

    void StartAnswer(const QByteArray& line)
    {
        section = Fields;
        statusText = line.mid(line.indexOf(' ') + 1);
        lastField.clear();
        location.clear();
        foldedFraming = false;
        transferCodings.clear();
        lengths.clear();
        contentCodings.clear();
        chunked = false;
        length = -1;
    }

    void AddField(const QByteArray& line)
    {
        // A line that starts with a blank continues the field before it,
        // which a server must not send; for a field that frames the body it
        // makes the framing doubtful.
        if (line.startsWith(' ') || line.startsWith('\t')) {
            if (lastField == "transfer-encoding" || lastField == "content-length"
                || lastField == "content-encoding")
                foldedFraming = true;
            return;
        }
        const int colon = line.indexOf(':');
        if (colon < 0)
            return;
        lastField = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1);
        if (lastField == "transfer-encoding")
            transferCodings += ListElements(value);
        else if (lastField == "content-length")
            lengths += value.trimmed().isEmpty() ? QByteArrayList{ QByteArray() } : ListElements(value);
        else if (lastField == "content-encoding")
            contentCodings += ListElements(value);
        else if (lastField == "location")
            location = value.trimmed();
    }

    // At the end of a 200's headers: whether its body's end and form are
    // beyond doubt.
    bool CheckFraming()
    {
        if (foldedFraming) {
            return Fail(ErrorFraming, QStringLiteral("the answer continues a Transfer-Encoding, "
                                                     "Content-Length or Content-Encoding on a "
                                                     "second line"));
        }
        if (!transferCodings.isEmpty()) {
            // chunked must be the last coding, and any other would hand
            // over a body coded in a way nobody asked for.
            if (transferCodings.size() != 1 || transferCodings.first().toLower() != "chunked") {
                return Fail(ErrorFraming,
                            QStringLiteral("the answer's Transfer-Encoding \"%1\" is not chunked alone")
                                .arg(Printable(transferCodings.join(", "))));
            }
            chunked = true;
        } else if (!lengths.isEmpty()) {
            QByteArray value;
            for (const QByteArray& text : lengths) {
                if (!IsDigits(text)) {
                    return Fail(ErrorFraming,
                                QStringLiteral("the answer's Content-Length \"%1\" is not a number")
                                    .arg(Printable(text)));
                }
                QByteArray digits = text;
                while (digits.size() > 1 && digits.startsWith('0'))
                    digits.remove(0, 1);
                if (!value.isEmpty() && digits != value) {
                    return Fail(ErrorFraming,
                                QStringLiteral("the answer gives two Content-Lengths, %1 and %2")
                                    .arg(QString::fromLatin1(value), QString::fromLatin1(digits)));
                }
                value = digits;
            }
            // Past the range of a length libcurl fails the request itself.
            bool ok = false;
            length = value.toLongLong(&ok);
            if (!ok)
                length = std::numeric_limits<qint64>::max();
        }
        for (const QByteArray& coding : contentCodings) {
            if (coding.toLower() != "identity") {
                return Fail(ErrorEncoded,
                            QStringLiteral("the body came with Content-Encoding \"%1\", although "
                                           "it was asked for as it is")
                                .arg(Printable(contentCodings.join(", "))));
            }
        }
        return true;
    }

    static size_t OnHeader(char* data, size_t size, size_t count, void* user)
    {
        auto* transfer = static_cast<Transfer*>(user);
        const size_t bytes = size * count;
        // Counted over the whole request, redirects and interim answers
        // included: a server that never ends its headers is cut off.
        transfer->headerBytes += qint64(bytes);
        if (transfer->headerBytes > MaxHeaderBytes) {
            transfer->Fail(ErrorHeadersTooLarge,
                           QStringLiteral("the answer's headers passed %1 bytes").arg(MaxHeaderBytes));
            return 0;
        }
        // After the body, only trailers come.
        if (transfer->bodyStarted)
            return bytes;
        QByteArray line(data, int(bytes));
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        if (line.startsWith("HTTP/")) {
            transfer->StartAnswer(line);
        } else if (transfer->section == Fields && line.isEmpty()) {
            transfer->section = Between;
            const bool ok = transfer->statusText == "200"
                || transfer->statusText.startsWith("200 ");
            if (ok && !transfer->CheckFraming())
                return 0;
        } else if (transfer->section == Fields) {
            transfer->AddField(line);
        }
        return bytes;
    }

    static size_t OnBody(char* data, size_t size, size_t count, void* user)
    {
        auto* transfer = static_cast<Transfer*>(user);
        const size_t bytes = size * count;
        // The body of any other answer is not wanted: the request ends here,
        // without reading it.
        if (transfer->Status() != 200) {
            transfer->failure = ErrorStatus;
            return 0;
        }
        if (!transfer->bodyStarted) {
            transfer->bodyStarted = true;
            transfer->body.setProperty(VELKOR_REPLY_CONTENT_LENGTH,
                                       qlonglong(transfer->chunked ? -1 : transfer->length));
        }
        if (bytes == 0)
            return 0;
        transfer->body.Set(data, qint64(bytes));
        transfer->callback->OnHttpData(&transfer->body);
        transfer->body.Clear();
        if (!transfer->body.isOpen()) {
            transfer->Fail(ErrorClosedByCaller, QStringLiteral("the caller stopped the transfer"));
            return 0;
        }
        return bytes;
    }

    // The reason a request failed, in words.
    QString Reason(int error, CURLcode result) const
    {
        if (!reason.isEmpty())
            return reason;
        switch (error) {
        case ErrorStatus:
            return QStringLiteral("the server answered %1").arg(Printable(statusText));
        case ErrorUnframed:
            return QStringLiteral("the body had neither a Content-Length nor chunks: only the "
                                  "closed connection ended it, so it may be cut short");
        default:
            break;
        }
        const QString words = curlError[0] ? QString::fromUtf8(curlError)
                                           : QString::fromUtf8(curl_easy_strerror(result));
        // libcurl gives no words of its own when a header line passes the
        // most it buffers.
        const QString hint = result == CURLE_OUT_OF_MEMORY && !bodyStarted && section != Between
            ? QStringLiteral(", while reading the headers: a header line longer than libcurl takes")
            : QString();
        // A redirect that is refused names the protocol alone.
        const QString target = result == CURLE_UNSUPPORTED_PROTOCOL && !location.isEmpty()
            ? QStringLiteral(", redirected to %1").arg(WithoutPassword(Printable(location)))
            : QString();
        return QStringLiteral("%1 (libcurl error %2)%3%4").arg(words).arg(int(result)).arg(hint, target);
    }
};

VelkorHttpClient::VelkorHttpClient()
{
    InitCurlOnce();
    m_multi = curl_multi_init();
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &VelkorHttpClient::OnSocket);
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &VelkorHttpClient::OnTimer);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Drive(CURL_SOCKET_TIMEOUT, 0); });
}

VelkorHttpClient::~VelkorHttpClient()
{
    // Outstanding requests are dropped without a call; removing a transfer
    // that has not ended closes its connection.
    const QList<Transfer*> transfers = m_transfers.values();
    m_transfers.clear();
    for (Transfer* transfer : transfers) {
        curl_multi_remove_handle(m_multi, transfer->easy);
        delete transfer;
    }
    curl_multi_cleanup(m_multi);
    m_timer.stop();
    m_watches.clear();
}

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
    if (!url || !callback || !m_multi)
        return false;
    // The transfers are carried by the event loop of the connector's thread.
    if (QThread::currentThread() != m_timer.thread()) {
        m_strError = QStringLiteral("called from a thread other than the connector's");
        return false;
    }
    // Tolerant parsing: a character a URL cannot hold as it stands, such as
    // the blank of a package named "setup 2.1.exe", is percent-encoded
    // instead of failing every request for that name.
    const QUrl target(QString::fromUtf8(url));
    const QString scheme = target.scheme();
    const bool secure = scheme == QLatin1String("https");
    if (!target.isValid() || target.host().isEmpty()
        || (scheme != QLatin1String("http") && !secure)) {
        m_strError = QStringLiteral("not an http or https URL");
        return false;
    }

    auto* transfer = new Transfer;
    transfer->callback = callback;
    transfer->easy = curl_easy_init();
    CURL* easy = transfer->easy;
    if (!easy) {
        delete transfer;
        m_strError = QStringLiteral("out of memory");
        return false;
    }
    curl_easy_setopt(easy, CURLOPT_URL, target.toEncoded().constData());
    curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->curlError);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // One answer per connection: whatever a server sends after an answer's
    // end is never read as the answer to a later request.
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    // A private certificate authority, trusted the way curl users name it.
    // The system's certificate folder stays trusted beside it.
    for (const char* variable : CaBundleVariables) {
        const QByteArray bundle = qgetenv(variable);
        if (!bundle.isEmpty()) {
            curl_easy_setopt(easy, CURLOPT_CAINFO, bundle.constData());
            break;
        }
    }
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, MaxRedirects);
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    // HTTP/1.1 only: a body counts as whole only by its own framing (the
    // last chunk or the announced length), which HTTP/2 does not carry.
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    // Asked for as it is, and handed over as sent: a small compressed body
    // could otherwise unpack to gigabytes.
    transfer->headers = curl_slist_append(nullptr, "Accept-Encoding: identity");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers);
    curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    // A silent or dripping server would otherwise hold the request, and the
    // caller waiting for its end, for good.
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, ConnectTimeoutSeconds);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, LowSpeedBytes);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, LowSpeedSeconds);
    // Any bound makes a length too large to read an error, where it would
    // otherwise be taken for a body that runs until the connection closes.
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE,
                     curl_off_t(std::numeric_limits<curl_off_t>::max()));
    // Fewer, larger pieces: each costs the callback a read and a write.
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, ReadBufferBytes);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer);

    // Adding only asks for a timer: libcurl does its work, and the callback
    // hears of it, once control is back in the event loop.
    if (curl_multi_add_handle(m_multi, easy) != CURLM_OK) {
        delete transfer;
        m_strError = QStringLiteral("the request could not be started");
        return false;
    }
    m_transfers.insert(easy, transfer);
    m_strError.clear();
    return true;
}

int VelkorHttpClient::OnSocket(CURL* easy, curl_socket_t socket, int what, void* client,
                               void* socketData)
{
    Q_UNUSED(easy);
    Q_UNUSED(socketData);
    static_cast<VelkorHttpClient*>(client)->WatchSocket(socket, what);
    return 0;
}

int VelkorHttpClient::OnTimer(CURLM* multi, long timeoutMs, void* client)
{
    Q_UNUSED(multi);
    auto* self = static_cast<VelkorHttpClient*>(client);
    if (timeoutMs < 0)
        self->m_timer.stop();
    else
        self->m_timer.start(int(qMin(timeoutMs, long(std::numeric_limits<int>::max()))));
    return 0;
}

void VelkorHttpClient::WatchSocket(curl_socket_t socket, int what)
{
    // A notifier may be the one whose signal is being delivered: it is
    // switched off at once and deleted later. Its connection goes now, so
    // that nothing of this module is left to run once it is unloaded.
    const auto retire = [](std::unique_ptr<QSocketNotifier>& notifier) {
        if (!notifier)
            return;
        notifier->setEnabled(false);
        QObject::disconnect(notifier.get(), nullptr, nullptr, nullptr);
        notifier.release()->deleteLater();
    };
    std::shared_ptr<Watch>& watch = m_watches[socket];
    if (!watch)
        watch = std::make_shared<Watch>();
    if (what == CURL_POLL_REMOVE) {
        retire(watch->read);
        retire(watch->write);
        m_watches.remove(socket);
        return;
    }
    const bool wantRead = what == CURL_POLL_IN || what == CURL_POLL_INOUT;
    const bool wantWrite = what == CURL_POLL_OUT || what == CURL_POLL_INOUT;
    if (wantRead && !watch->read) {
        watch->read.reset(new QSocketNotifier(qintptr(socket), QSocketNotifier::Read));
        QObject::connect(watch->read.get(), &QSocketNotifier::activated,
                         [this, socket] { Drive(socket, CURL_CSELECT_IN); });
    } else if (!wantRead) {
        retire(watch->read);
    }
    if (wantWrite && !watch->write) {
        watch->write.reset(new QSocketNotifier(qintptr(socket), QSocketNotifier::Write));
        QObject::connect(watch->write.get(), &QSocketNotifier::activated,
                         [this, socket] { Drive(socket, CURL_CSELECT_OUT); });
    } else if (!wantWrite) {
        retire(watch->write);
    }
}

void VelkorHttpClient::Drive(curl_socket_t socket, int action)
{
    int running = 0;
    curl_multi_socket_action(m_multi, socket, action, &running);
    EndFinished();
}

void VelkorHttpClient::EndFinished()
{
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(m_multi, &queued)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        CURL* easy = message->easy_handle;
        const CURLcode result = message->data.result;
        Transfer* transfer = m_transfers.take(easy);
        if (!transfer)
            continue;
        int error = 0;
        if (transfer->failure != 0)
            error = transfer->failure;
        else if (result != CURLE_OK)
            error = int(result);
        else if (transfer->Status() != 200)
            error = ErrorStatus;
        else if (!transfer->Framed())
            error = ErrorUnframed;
        const QString reason = error != 0 ? transfer->Reason(error, result) : QString();
        IHttpCallback* callback = transfer->callback;
        // Removing a failed transfer closes its connection: nothing more is
        // read from it.
        curl_multi_remove_handle(m_multi, easy);
        delete transfer;
        if (error != 0) {
            m_strError = reason;
            callback->OnHttpError(error);
        }
        callback->OnHttpFinished();
    }
}

#include "velkorhttpclient.h"

#include <QIODevice>
#include <QSocketNotifier>
#include <QThread>
#include <QUrl>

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

} // namespace

struct VelkorHttpClient::Transfer
{
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    IHttpCallback* callback = nullptr;
    BodyPiece body;
    qint64 headerBytes = 0;
    // Whether the latest response's body comes in chunks.
    bool chunked = false;
    // One of ErrorCode when our own callbacks ended the transfer.
    int failure = 0;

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
    bool Framed() const
    {
        curl_off_t length = -1;
        curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        return chunked || length >= 0;
    }

    static size_t OnHeader(char* data, size_t size, size_t count, void* user)
    {
        auto* transfer = static_cast<Transfer*>(user);
        const size_t bytes = size * count;
        const QByteArray line =
            QByteArray::fromRawData(data, int(qMin(bytes, size_t(4096)))).toLower();
        if (line.startsWith("http/"))
            transfer->chunked = false;
        else if (line.startsWith("transfer-encoding:") && line.contains("chunked"))
            transfer->chunked = true;
        // Counted over the whole request, redirects and interim answers
        // included: a server that never ends its headers is cut off.
        transfer->headerBytes += qint64(bytes);
        if (transfer->headerBytes > MaxHeaderBytes) {
            transfer->failure = ErrorHeadersTooLarge;
            return 0;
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
        if (bytes == 0)
            return 0;
        transfer->body.Set(data, qint64(bytes));
        transfer->callback->OnHttpData(&transfer->body);
        transfer->body.Clear();
        if (!transfer->body.isOpen()) {
            transfer->failure = ErrorClosedByCaller;
            return 0;
        }
        return bytes;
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
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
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
        IHttpCallback* callback = transfer->callback;
        // Removing a failed transfer closes its connection: nothing more is
        // read from it.
        curl_multi_remove_handle(m_multi, easy);
        delete transfer;
        if (error != 0)
            callback->OnHttpError(error);
        callback->OnHttpFinished();
    }
}

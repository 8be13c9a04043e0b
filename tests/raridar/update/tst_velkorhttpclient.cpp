#include "pythonhttpserver.h"
#include "scriptedhttpserver.h"
#include "velkorloader.h"

#include <QTemporaryDir>
#include <QTcpServer>
#include <QtTest>

namespace {

// Writes down every call it gets, in order.
class RecordingCallback : public IHttpCallback
{
public:
    void OnHttpNotify(void*) override { calls << QStringLiteral("notify"); }
    void OnHttpData(QIODevice* reply) override
    {
        calls << QStringLiteral("data");
        data += reply->readAll();
        if (closeDevice)
            reply->close();
    }
    void OnHttpFinished() override { calls << QStringLiteral("finished"); }
    void OnHttpError(int) override { calls << QStringLiteral("error"); }

    int Count(const char* call) const { return calls.count(QLatin1String(call)); }

    QStringList calls;
    QByteArray data;
    // Closes the device after the first read: the request is to end there.
    bool closeDevice = false;
};

} // namespace

// The HTTP connector of the velkord module keeps the callback contract the
// update poller relies on, against real servers on loopback.
class tst_VelkorHttpClient : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void download_data();
    void download();
    void compressedBody();
    void unreadBytesDropped();
    void failure_data();
    void failure();
    void requestNotStarted_data();
    void requestNotStarted();
    void freeWithRequestOutstanding_data();
    void freeWithRequestOutstanding();
    void endlessAnswer_data();
    void endlessAnswer();
    void noCookies();

private:
    // Runs one request to its end as a point after which no earlier
    // request of the same thread can still report anything new.
    void SyncPoint();

    VelkorLoader* m_holder = nullptr;
    IVelkorConnect* m_connector = nullptr;
    ScriptedHttpServer* m_scripted = nullptr;
};

void tst_VelkorHttpClient::init()
{
    CreateVelkorLoader(&m_holder, GK_CONNECTOR_DIR "/");
    tagVELKOR_INI_SETTING http = MakeVelkorSetting(3, nullptr);
    m_connector = NewVelkorConnect(&m_holder, &http);
    QVERIFY(m_connector);
    m_scripted = new ScriptedHttpServer;
    QVERIFY(m_scripted->Listen());
}

void tst_VelkorHttpClient::cleanup()
{
    if (m_connector)
        FreeVelkorConnect(&m_holder, m_connector);
    m_connector = nullptr;
    ReleaseVelkorLoader(&m_holder);
    delete m_scripted;
    m_scripted = nullptr;
}

void tst_VelkorHttpClient::SyncPoint()
{
    m_scripted->SetResponse("/sync", ScriptedHttpServer::Ok("sync"));
    RecordingCallback sync;
    QVERIFY(m_connector->HttpGet(qPrintable(m_scripted->BaseUrl() + "sync"), &sync));
    QTRY_COMPARE(sync.Count("finished"), 1);
}

void tst_VelkorHttpClient::download_data()
{
    QTest::addColumn<bool>("redirected");
    QTest::newRow("direct") << false;
    QTest::newRow("redirected from http to http") << true;
}

void tst_VelkorHttpClient::download()
{
    QFETCH(bool, redirected);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QByteArray body;
    for (int i = 0; i < 300000; ++i)
        body += char('a' + i % 23);
    QFile file(folder.filePath("package.bin"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(body);
    file.close();
    PythonHttpServer server;
    QVERIFY(server.Start(folder.path()));

    QString url = server.BaseUrl() + "package.bin";
    if (redirected) {
        m_scripted->SetResponse("/moved", ScriptedHttpServer::Redirect(url.toUtf8()));
        url = m_scripted->BaseUrl() + "moved";
    }

    RecordingCallback callback;
    QVERIFY(m_connector->HttpGet(url.toUtf8().constData(), &callback));
    QVERIFY(callback.calls.isEmpty());
    QTRY_COMPARE(callback.Count("finished"), 1);
    QCOMPARE(callback.calls.last(), QStringLiteral("finished"));
    QCOMPARE(callback.Count("error"), 0);
    QVERIFY(callback.Count("data") >= 1);
    QCOMPARE(callback.data.size(), body.size());
    QVERIFY(callback.data == body);

    SyncPoint();
    QCOMPARE(callback.Count("finished"), 1);
}

// Asked for as it is; a server that compresses the body all the same hands
// over the compressed bytes, which are never unpacked.
void tst_VelkorHttpClient::compressedBody()
{
    const QByteArray body = QByteArray(4 * 1024 * 1024, ' ') + "{}";
    m_scripted->SetResponse("/version.json", ScriptedHttpServer::Gzipped(body));

    RecordingCallback callback;
    QVERIFY(m_connector->HttpGet(qPrintable(m_scripted->BaseUrl() + "version.json"), &callback));
    QTRY_COMPARE(callback.Count("finished"), 1);
    QCOMPARE(callback.Count("error"), 0);
    QCOMPARE(callback.data, ScriptedHttpServer::Gzip(body));
    const QByteArray request = m_scripted->LastRequest("/version.json").toLower();
    QVERIFY2(request.contains("\r\naccept-encoding: identity"), request.constData());
}

namespace {

// Reads one byte of each piece and notes how many the piece held.
class ByteReader : public IHttpCallback
{
public:
    void OnHttpNotify(void*) override {}
    void OnHttpData(QIODevice* reply) override
    {
        pieces << reply->bytesAvailable();
        firstBytes += reply->read(1);
    }
    void OnHttpFinished() override { ++finished; }
    void OnHttpError(int) override { ++errors; }

    QList<qint64> pieces;
    QByteArray firstBytes;
    int finished = 0;
    int errors = 0;
};

} // namespace

// What a callback leaves unread is dropped: the next piece starts with the
// bytes that follow it on the wire, not with the leftovers.
void tst_VelkorHttpClient::unreadBytesDropped()
{
    QByteArray body;
    for (int i = 0; i < 90000; ++i)
        body += char('a' + i % 23);
    const QByteArray response = ScriptedHttpServer::Ok(body);
    const int headerEnd = response.indexOf("\r\n\r\n") + 4;
    ScriptedHttpServer::Answer answer{ { response.left(headerEnd + 30000),
                                         response.mid(headerEnd + 30000, 30000),
                                         response.mid(headerEnd + 60000) },
                                       ScriptedHttpServer::Close, 100 };
    m_scripted->SetAnswers("/pieces", { answer });

    ByteReader reader;
    QVERIFY(m_connector->HttpGet(qPrintable(m_scripted->BaseUrl() + "pieces"), &reader));
    QTRY_COMPARE(reader.finished, 1);
    QCOMPARE(reader.errors, 0);
    QVERIFY(reader.pieces.size() >= 3);
    qint64 offset = 0;
    for (int i = 0; i < reader.pieces.size(); ++i) {
        QCOMPARE(reader.firstBytes.at(i), body.at(int(offset)));
        offset += reader.pieces.at(i);
    }
    QCOMPARE(offset, qint64(body.size()));
}

void tst_VelkorHttpClient::failure_data()
{
    QTest::addColumn<QByteArray>("response");
    QTest::addColumn<bool>("refusedPort");

    QTest::newRow("not found") << QByteArray() << false;
    QTest::newRow("not found, with a page")
        << ScriptedHttpServer::Status("404 Not Found", "<html>no such file</html>") << false;
    QTest::newRow("server error, with a page")
        << ScriptedHttpServer::Status("500 Internal Server Error", "<html>try later</html>")
        << false;
    QTest::newRow("dropped in the middle")
        << ScriptedHttpServer::Truncated(QByteArray(65536, 'x'), 1000000) << false;
    QTest::newRow("redirect to a file") << ScriptedHttpServer::Redirect("file:///etc/hostname")
                                        << false;
    QTest::newRow("connection refused") << QByteArray() << true;

    // Only a 200 is a success, and only with a body that ended by its own
    // framing.
    QTest::newRow("no content")
        << QByteArray("HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n") << false;
    QTest::newRow("not modified")
        << QByteArray("HTTP/1.1 304 Not Modified\r\nConnection: close\r\n\r\n") << false;
    QTest::newRow("partial content")
        << ScriptedHttpServer::Status("206 Partial Content", "partial") << false;
    const QByteArray chunked("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n"
                             "Connection: close\r\n\r\n");
    const QByteArray chunk("10\r\n0123456789abcdef\r\n");
    QTest::newRow("chunked, cut before the last chunk") << chunked + chunk + chunk << false;
    QTest::newRow("chunk size zz") << chunked + "zz\r\n0123456789abcdef\r\n0\r\n\r\n" << false;
    QTest::newRow("chunk size of 18 digits")
        << chunked + "ffffffffffffffffff\r\n0123456789abcdef\r\n0\r\n\r\n" << false;
    QTest::newRow("negative second chunk")
        << chunked + chunk + "-1\r\n0\r\n\r\n" << false;
    QTest::newRow("neither length nor chunks, ended by the close")
        << QByteArray("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n0123456789abcdef") << false;
    QTest::newRow("Content-Length -5")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: -5\r\nConnection: close\r\n\r\n"
                      "0123456789abcdef")
        << false;
    QTest::newRow("Content-Length of 23 digits")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 12345678901234567890123\r\n"
                      "Connection: close\r\n\r\n0123456789abcdef")
        << false;
}

void tst_VelkorHttpClient::failure()
{
    QFETCH(QByteArray, response);
    QFETCH(bool, refusedPort);

    QString url = m_scripted->BaseUrl() + "target";
    if (!response.isEmpty())
        m_scripted->SetResponse("/target", response);
    if (refusedPort) {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        url = QStringLiteral("http://127.0.0.1:%1/target").arg(closed.serverPort());
    }

    RecordingCallback callback;
    QVERIFY(m_connector->HttpGet(url.toUtf8().constData(), &callback));
    QVERIFY(callback.calls.isEmpty());
    QTRY_COMPARE(callback.Count("finished"), 1);
    QCOMPARE(callback.Count("error"), 1);
    QVERIFY(callback.calls.indexOf("error") < callback.calls.indexOf("finished"));
    QCOMPARE(callback.calls.last(), QStringLiteral("finished"));
    // A refused redirect and an error page hand over no body.
    if (!response.startsWith("HTTP/1.1 200"))
        QCOMPARE(callback.Count("data"), 0);

    SyncPoint();
    QCOMPARE(callback.Count("finished"), 1);
}

void tst_VelkorHttpClient::requestNotStarted_data()
{
    QTest::addColumn<QByteArray>("url");
    QTest::newRow("empty") << QByteArray("");
    QTest::newRow("ftp") << QByteArray("ftp://127.0.0.1/version.json");
    QTest::newRow("no host") << QByteArray("http:///version.json");
    QTest::newRow("not a URL") << QByteArray("version json");
}

void tst_VelkorHttpClient::requestNotStarted()
{
    QFETCH(QByteArray, url);

    RecordingCallback callback;
    QVERIFY(!m_connector->HttpGet(url.constData(), &callback));
    QVERIFY(!m_connector->HttpGet(nullptr, &callback));
    QVERIFY(!m_connector->HttpGet("http://127.0.0.1/", nullptr));
    SyncPoint();
    QVERIFY(callback.calls.isEmpty());
}

void tst_VelkorHttpClient::freeWithRequestOutstanding_data()
{
    QTest::addColumn<ScriptedHttpServer::Answer>("answer");
    QTest::newRow("silent server") << ScriptedHttpServer::Answer{ { ScriptedHttpServer::Silent() },
                                                                  ScriptedHttpServer::Hold };
    QTest::newRow("endless body")
        << ScriptedHttpServer::Answer{ { "HTTP/1.1 200 OK\r\n\r\n" }, ScriptedHttpServer::Close,
                                       0, QByteArray(4096, 'x') };
}

void tst_VelkorHttpClient::freeWithRequestOutstanding()
{
    QFETCH(ScriptedHttpServer::Answer, answer);

    m_scripted->SetAnswers("/hold", { answer });
    RecordingCallback callback;
    QVERIFY(m_connector->HttpGet(qPrintable(m_scripted->BaseUrl() + "hold"), &callback));
    QTRY_COMPARE(m_scripted->Requests("/hold"), 1);

    // Body bytes may have come already; the end never does.
    const QStringList before = callback.calls;
    QVERIFY(!before.contains("finished"));
    QVERIFY(FreeVelkorConnect(&m_holder, m_connector));
    tagVELKOR_INI_SETTING http = MakeVelkorSetting(3, nullptr);
    m_connector = NewVelkorConnect(&m_holder, &http);
    QVERIFY(m_connector);
    SyncPoint();
    QCOMPARE(callback.calls, before);
    // The transfer was aborted, not left to run: the server is read no more.
    if (!answer.endless.isEmpty())
        QTRY_COMPARE(m_scripted->StreamsEnded(), 1);
}

void tst_VelkorHttpClient::endlessAnswer_data()
{
    using Answer = ScriptedHttpServer::Answer;
    const auto close = ScriptedHttpServer::Close;
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<bool>("closeDevice");
    // The body handed over when the request succeeds; null when it fails.
    QTest::addColumn<QByteArray>("expected");

    const QByteArray filler(4096, 'x');
    QTest::newRow("endless headers")
        << Answer{ { "HTTP/1.1 200 OK\r\n" }, close, 0, "X-Filler: " + QByteArray(100, 'h') + "\r\n" }
        << false << QByteArray();
    QTest::newRow("endless body of an error status")
        << Answer{ { "HTTP/1.1 404 Not Found\r\n\r\n" }, close, 0, filler } << false
        << QByteArray();
    QTest::newRow("endless body that the callback closes")
        << Answer{ { "HTTP/1.1 200 OK\r\n\r\n" }, close, 0, filler } << true << QByteArray();
    QTest::newRow("body going on past its announced length: taken up to it")
        << Answer{ { "HTTP/1.1 200 OK\r\nContent-Length: 10000\r\n\r\n" }, close, 0, filler }
        << false << QByteArray(10000, 'x');
}

// A server that never stops writing: the request ends, the connection is
// closed at once and nothing more is read from it.
void tst_VelkorHttpClient::endlessAnswer()
{
    QFETCH(ScriptedHttpServer::Answer, answer);
    QFETCH(bool, closeDevice);
    QFETCH(QByteArray, expected);

    m_scripted->SetAnswers("/endless", { answer });
    RecordingCallback callback;
    callback.closeDevice = closeDevice;
    QVERIFY(m_connector->HttpGet(qPrintable(m_scripted->BaseUrl() + "endless"), &callback));
    QTRY_COMPARE_WITH_TIMEOUT(callback.Count("finished"), 1, 10000);
    QCOMPARE(callback.calls.last(), QStringLiteral("finished"));
    if (expected.isNull()) {
        QCOMPARE(callback.Count("error"), 1);
        if (closeDevice)
            QCOMPARE(callback.Count("data"), 1);
        else
            QCOMPARE(callback.Count("data"), 0);
    } else {
        QCOMPARE(callback.Count("error"), 0);
        QCOMPARE(callback.data.size(), expected.size());
        QVERIFY(callback.data == expected);
    }
    QTRY_COMPARE(m_scripted->StreamsEnded(), 1);
    QCOMPARE(m_scripted->Streaming(), 0);

    SyncPoint();
    QCOMPARE(callback.Count("finished"), 1);
}

// Cookies a server sets are never sent back, however many it sets.
void tst_VelkorHttpClient::noCookies()
{
    m_scripted->SetResponse("/cookie", "HTTP/1.1 200 OK\r\nSet-Cookie: session=1; Path=/\r\n"
                                       "Set-Cookie: big=" + QByteArray(3000, 'c')
                                           + "; Path=/\r\nContent-Length: 2\r\n"
                                             "Connection: close\r\n\r\nok");
    for (int i = 0; i < 3; ++i) {
        RecordingCallback callback;
        QVERIFY(m_connector->HttpGet(qPrintable(m_scripted->BaseUrl() + "cookie"), &callback));
        QTRY_COMPARE(callback.Count("finished"), 1);
        QCOMPARE(callback.Count("error"), 0);
        QCOMPARE(callback.data, QByteArray("ok"));
        const QByteArray request = m_scripted->LastRequest("/cookie").toLower();
        QVERIFY2(!request.contains("\r\ncookie:"), request.constData());
    }
    QCOMPARE(m_scripted->Requests("/cookie"), 3);
}

QTEST_GUILESS_MAIN(tst_VelkorHttpClient)
#include "tst_velkorhttpclient.moc"

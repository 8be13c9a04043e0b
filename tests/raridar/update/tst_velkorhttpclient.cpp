/*
 * Checks the HTTP connector's callback contract against real servers on loopback: a scripted
 * server whose answers are set byte by byte, a Python file server, and nginx with certificates
 * from the test's own authority. Each test function or row gets a fresh loader, connector and
 * scripted server from init, and cleanup tears them down. A request starts with HttpGet and
 * reports through an IHttpCallback: data pieces, at most one error, then one finished.
 * RecordingCallback keeps these calls in order, and SyncPoint waits for a later request so late or
 * repeated calls would show. Rows check success, failure with a reason in words, framing, TLS
 * trust and aborts.
 */
#include "nginxserver.h"
#include "pythonhttpserver.h"
#include "scriptedhttpserver.h"
#include "testcertificates.h"
#include "velkorloader.h"

#include <QTemporaryDir>
#include <QTcpServer>
#include <QtTest>

#include <memory>

namespace {

// Writes down every call it gets, in order.
class RecordingCallback : public IHttpCallback
{
public:
    // Each override only appends its name, so tests can check both the count of each call and
    // their order, such as error before finished.
    void OnHttpNotify(void*) override { calls << QStringLiteral("notify"); }
    void OnHttpData(QIODevice* reply) override
    {
        calls << QStringLiteral("data");
        // Reads the whole device, so every piece is taken in full and data ends up as the body in
        // wire order.
        data += reply->readAll();
        // With closeDevice set, the device is closed after this first read; endlessAnswer expects
        // exactly one data call and then an error in that case.
        if (closeDevice)
            reply->close();
    }
    void OnHttpFinished() override { calls << QStringLiteral("finished"); }
    void OnHttpError(int) override
    {
        calls << QStringLiteral("error");
        // ErrorString is read inside OnHttpError, while the reason for this request is still the
        // connector's current one; without a connector set, reason stays empty.
        if (connector)
            reason = connector->ErrorString();
    }

    // Counts exact matches only, so Count("error") and Count("finished") never mix.
    int Count(const char* call) const { return calls.count(QLatin1String(call)); }

    QStringList calls;
    QByteArray data;
    // The connector whose reason OnHttpError notes.
    IVelkorConnect* connector = nullptr;
    QString reason;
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
    // Frees the https fixture, which the https rows share, once all test functions have run.
    void cleanupTestCase() { m_https.reset(); }

    // Paired functions: each *_data builds the rows that QFETCH reads in the function of the same
    // name.
    void download_data();
    void download();
    void unreadBytesDropped();
    void failure_data();
    void failure();
    void framing_data();
    void framing();
    void bytesAfterAnswer_data();
    void bytesAfterAnswer();
    void https_data();
    void https();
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

    // What the https rows share: a certificate authority of the test's
    // own with its certificates, and nginx serving with them.
    struct HttpsFixture
    {
        QTemporaryDir folder;
        TestCertificates certificates;
        NginxServer nginx;
        const QByteArray version = "{\"demo\": {\"version\": \"2.1\"}}\n";
    };
    // Null until the first https row that gets past the skips, then kept for the remaining rows.
    std::unique_ptr<HttpsFixture> m_https;

    VelkorLoader* m_holder = nullptr;
    IVelkorConnect* m_connector = nullptr;
    ScriptedHttpServer* m_scripted = nullptr;
};

void tst_VelkorHttpClient::init()
{
    // Each test function and each row starts with a new loader and connector, so no earlier
    // request can reach a later test's callbacks.
    CreateVelkorLoader(&m_holder, GK_CONNECTOR_DIR "/");
    // The same setting is made again in freeWithRequestOutstanding when it replaces the connector.
    tagVELKOR_INI_SETTING http = MakeVelkorSetting(3, nullptr);
    m_connector = NewVelkorConnect(&m_holder, &http);
    QVERIFY(m_connector);
    // Listens on a free loopback port; BaseUrl gives the prefix that paths such as "sync" are
    // appended to.
    m_scripted = new ScriptedHttpServer;
    QVERIFY(m_scripted->Listen());
}

void tst_VelkorHttpClient::cleanup()
{
    // Null when NewVelkorConnect failed in init or in freeWithRequestOutstanding, which has
    // already freed the earlier connector itself.
    if (m_connector)
        FreeVelkorConnect(&m_holder, m_connector);
    m_connector = nullptr;
    // The connector is freed before its loader is released, and the scripted server is deleted
    // last, once no request can still reach it.
    ReleaseVelkorLoader(&m_holder);
    delete m_scripted;
    m_scripted = nullptr;
}

void tst_VelkorHttpClient::SyncPoint()
{
    // Sets the /sync answer again on each call; setting a path a second time is expected to
    // replace the earlier answer.
    m_scripted->SetResponse("/sync", ScriptedHttpServer::Ok("sync"));
    // A local callback is enough: QTRY_COMPARE spins the event loop until finished arrives, and
    // nothing refers to it once the function returns.
    RecordingCallback sync;
    QVERIFY(m_connector->HttpGet(qPrintable(m_scripted->BaseUrl() + "sync"), &sync));
    // Requests already ended should have no calls left to make; callers check their counts again
    // after this.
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
    // 'a' + i % 23 cycles through 23 letters, so a dropped or repeated run of bytes shows up as a
    // mismatch unless its length is a multiple of 23.
    for (int i = 0; i < 300000; ++i)
        body += char('a' + i % 23);
    QFile file(folder.filePath("package.bin"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(body);
    file.close();
    PythonHttpServer server;
    QVERIFY(server.Start(folder.path()));

    // The Python server serves the temporary folder, so this URL answers with the 300000 bytes
    // just written.
    QString url = server.BaseUrl() + "package.bin";
    if (redirected) {
        // The scripted server answers /moved with a redirect to the Python server, and the
        // connector has to follow it from one port to the other.
        m_scripted->SetResponse("/moved", ScriptedHttpServer::Redirect(url.toUtf8()));
        url = m_scripted->BaseUrl() + "moved";
    }

    RecordingCallback callback;
    QVERIFY(m_connector->HttpGet(url.toUtf8().constData(), &callback));
    // Nothing is reported from inside HttpGet; every callback comes later from the event loop that
    // QTRY_COMPARE runs.
    QVERIFY(callback.calls.isEmpty());
    QTRY_COMPARE(callback.Count("finished"), 1);
    QCOMPARE(callback.calls.last(), QStringLiteral("finished"));
    QCOMPARE(callback.Count("error"), 0);
    // A 300000-byte body may arrive in any number of pieces; only their sum and their order are
    // checked.
    QVERIFY(callback.Count("data") >= 1);
    QCOMPARE(callback.data.size(), body.size());
    QVERIFY(callback.data == body);

    SyncPoint();
    // Still one finished after a later request has ended: the end of a request is never reported
    // twice.
    QCOMPARE(callback.Count("finished"), 1);
}

namespace {

// Reads one byte of each piece and notes how many the piece held.
class ByteReader : public IHttpCallback
{
public:
    void OnHttpNotify(void*) override {}
    void OnHttpData(QIODevice* reply) override
    {
        // bytesAvailable is read before the one-byte read, so each entry is the full size of the
        // piece as handed over, not what is left unread.
        pieces << reply->bytesAvailable();
        // Only one byte is consumed; the rest stays in the device, and unreadBytesDropped checks
        // that it is not handed over again.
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
    // The body starts four bytes past the blank line that ends the headers.
    const int headerEnd = response.indexOf("\r\n\r\n") + 4;
    // Three writes of 30000 body bytes each, the first together with the headers, 100 ms apart;
    // the transport may split them further.
    ScriptedHttpServer::Answer answer{ { response.left(headerEnd + 30000),
                                         response.mid(headerEnd + 30000, 30000),
                                         response.mid(headerEnd + 60000) },
                                       ScriptedHttpServer::Close, 100 };
    m_scripted->SetAnswers("/pieces", { answer });

    ByteReader reader;
    QVERIFY(m_connector->HttpGet(qPrintable(m_scripted->BaseUrl() + "pieces"), &reader));
    QTRY_COMPARE(reader.finished, 1);
    QCOMPARE(reader.errors, 0);
    // At least three pieces, since the writes are delayed; more can come if a write is split.
    QVERIFY(reader.pieces.size() >= 3);
    qint64 offset = 0;
    // The first byte of each piece must be the body byte at the sum of the earlier piece sizes;
    // for example, after a first piece of 30000 bytes, the next must start with body[30000], which
    // is 'a' + 30000 % 23 = 'a' + 8 = 'i'.
    for (int i = 0; i < reader.pieces.size(); ++i) {
        QCOMPARE(reader.firstBytes.at(i), body.at(int(offset)));
        offset += reader.pieces.at(i);
    }
    // The piece sizes add up to the whole body: nothing left unread was handed over a second time,
    // and nothing was lost.
    QCOMPARE(offset, qint64(body.size()));
}

void tst_VelkorHttpClient::failure_data()
{
    QTest::addColumn<QByteArray>("response");
    QTest::addColumn<bool>("refusedPort");
    // Part of the reason in words that ErrorString gives in OnHttpError.
    QTest::addColumn<QString>("reason");

    // An empty response leaves /target without an answer, and the scripted server then answers
    // 404.
    QTest::newRow("not found") << QByteArray() << false << "the server answered 404 Not Found";
    QTest::newRow("not found, with a page")
        << ScriptedHttpServer::Status("404 Not Found", "<html>no such file</html>") << false
        << "the server answered 404 Not Found";
    QTest::newRow("server error, with a page")
        << ScriptedHttpServer::Status("500 Internal Server Error", "<html>try later</html>")
        << false << "the server answered 500 Internal Server Error";
    // Announces 1000000 bytes but sends 65536 before closing: 1000000 - 65536 = 934464 remaining,
    // the number in the reason.
    QTest::newRow("dropped in the middle")
        << ScriptedHttpServer::Truncated(QByteArray(65536, 'x'), 1000000) << false
        << "transfer closed with 934464 bytes remaining to read (libcurl error 18)";
    // A redirect to another scheme is refused, and the reason names both the libcurl error and the
    // target it was redirected to.
    QTest::newRow("redirect to a file")
        << ScriptedHttpServer::Redirect("file:///etc/hostname") << false
        << "Protocol \"file\" not supported or disabled in libcurl (libcurl error 1), "
           "redirected to file:///etc/hostname";
    QTest::newRow("connection refused") << QByteArray() << true
                                        << "Couldn't connect to server (libcurl error 7)";
    // A 200 KiB status line is more than libcurl reads as a single header line, so even a 200
    // answer fails.
    QTest::newRow("status line past libcurl's bound")
        << "HTTP/1.1 200 " + QByteArray(200 * 1024, 'x') + "\r\nContent-Length: 2\r\n\r\nok"
        << false << "header line longer than libcurl takes";

    // Only a 200 is a success, and only with a body that ended by its own
    // framing.
    QTest::newRow("no content")
        << QByteArray("HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n") << false
        << "the server answered 204 No Content";
    QTest::newRow("not modified")
        << QByteArray("HTTP/1.1 304 Not Modified\r\nConnection: close\r\n\r\n") << false
        << "the server answered 304 Not Modified";
    QTest::newRow("partial content")
        << ScriptedHttpServer::Status("206 Partial Content", "partial") << false
        << "the server answered 206 Partial Content";
    const QByteArray chunked("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n"
                             "Connection: close\r\n\r\n");
    const QByteArray chunk("10\r\n0123456789abcdef\r\n");
    // Two 16-byte chunks and then the close, without the zero-size chunk that ends a chunked body.
    QTest::newRow("chunked, cut before the last chunk") << chunked + chunk + chunk << false
                                                        << "(libcurl error 18)";
    QTest::newRow("chunk size zz") << chunked + "zz\r\n0123456789abcdef\r\n0\r\n\r\n" << false
                                   << "(libcurl error 56)";
    // Eighteen hex digits do not fit a 64-bit size, so the chunk size is refused as libcurl error
    // 56, as "zz" is.
    QTest::newRow("chunk size of 18 digits")
        << chunked + "ffffffffffffffffff\r\n0123456789abcdef\r\n0\r\n\r\n" << false
        << "(libcurl error 56)";
    QTest::newRow("negative second chunk")
        << chunked + chunk + "-1\r\n0\r\n\r\n" << false << "(libcurl error 56)";
    // A 200 body ended only by the close is refused, though all 16 bytes arrive.
    QTest::newRow("neither length nor chunks, ended by the close")
        << QByteArray("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n0123456789abcdef") << false
        << "neither a Content-Length nor chunks";
    QTest::newRow("Content-Length -5")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: -5\r\nConnection: close\r\n\r\n"
                      "0123456789abcdef")
        << false << "Invalid Content-Length: value (libcurl error 8)";
    QTest::newRow("Content-Length of 23 digits")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 12345678901234567890123\r\n"
                      "Connection: close\r\n\r\n0123456789abcdef")
        << false << "libcurl error";
}

void tst_VelkorHttpClient::failure()
{
    QFETCH(QByteArray, response);
    QFETCH(bool, refusedPort);
    QFETCH(QString, reason);

    // The scripted server's own address, unless the row asks for a refused port.
    QString url = m_scripted->BaseUrl() + "target";
    if (!response.isEmpty())
        m_scripted->SetResponse("/target", response);
    if (refusedPort) {
        // The QTcpServer is destroyed at the end of this block, so its port is free again when the
        // request connects and the connection is refused.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        url = QStringLiteral("http://127.0.0.1:%1/target").arg(closed.serverPort());
    }

    RecordingCallback callback;
    callback.connector = m_connector;
    QVERIFY(m_connector->HttpGet(url.toUtf8().constData(), &callback));
    // Failures are reported later from the event loop too, never from inside HttpGet, even when
    // the connection is refused.
    QVERIFY(callback.calls.isEmpty());
    QTRY_COMPARE(callback.Count("finished"), 1);
    QCOMPARE(callback.Count("error"), 1);
    // The error comes first, so a caller that ends its work on finished already knows whether the
    // request failed.
    QVERIFY(callback.calls.indexOf("error") < callback.calls.indexOf("finished"));
    QVERIFY2(callback.reason.contains(reason), qPrintable(callback.reason));
    QCOMPARE(callback.calls.last(), QStringLiteral("finished"));
    // A refused redirect and an error page hand over no body.
    if (!response.startsWith("HTTP/1.1 200"))
        QCOMPARE(callback.Count("data"), 0);

    // No second finished after a failure either.
    SyncPoint();
    QCOMPARE(callback.Count("finished"), 1);
}

void tst_VelkorHttpClient::framing_data()
{
    QTest::addColumn<QByteArray>("response");
    // The body handed over when the request succeeds; null when it fails.
    QTest::addColumn<QByteArray>("expected");
    // Part of the reason in words when it fails.
    QTest::addColumn<QString>("reason");

    const QByteArray body("0123456789abcdef");
    const QByteArray chunks("10\r\n0123456789abcdef\r\n0\r\n\r\n");
    // The body is cut short of what the framing headers would need, and the
    // close ends it: taken by its close alone, the cut body would pass.
    const auto answer = [&](const QByteArray& fields, const QByteArray& rest) -> QByteArray {
        return "HTTP/1.1 200 OK\r\n" + fields + "Connection: close\r\n\r\n" + rest;
    };
    const QString notChunked("is not chunked alone");

    // Sixteen bytes in one chunk, then the zero-size chunk: the body is the same 16 bytes as the
    // Content-Length rows.
    QTest::newRow("Transfer-Encoding chunked") << answer("Transfer-Encoding: chunked\r\n", chunks)
                                               << body << "";
    QTest::newRow("Transfer-Encoding CHUNKED, letter case aside")
        << answer("Transfer-Encoding: CHUNKED\r\n", chunks) << body << "";
    QTest::newRow("Transfer-Encoding xchunked: refused")
        << answer("Transfer-Encoding: xchunked\r\n", body) << QByteArray()
        << "Transfer-Encoding \"xchunked\" " + notChunked;
    QTest::newRow("Transfer-Encoding chunkedx: refused")
        << answer("Transfer-Encoding: chunkedx\r\n", body) << QByteArray() << notChunked;
    QTest::newRow("Transfer-Encoding gzip;q=chunked: refused")
        << answer("Transfer-Encoding: gzip;q=chunked\r\n", body) << QByteArray() << notChunked;
    QTest::newRow("Transfer-Encoding chunked, gzip: refused")
        << answer("Transfer-Encoding: chunked, gzip\r\n", body) << QByteArray() << notChunked;
    // Chunked comes last here, but gzip before it is a coding that was not asked for, so the body
    // is refused all the same.
    QTest::newRow("Transfer-Encoding gzip, chunked: refused, a coding not asked for")
        << answer("Transfer-Encoding: gzip, chunked\r\n", chunks) << QByteArray() << notChunked;
    // A header line that starts with a space continues the one before, so the field reads "chunked
    // x" and is refused.
    QTest::newRow("Transfer-Encoding chunked continued on a second line: refused")
        << answer("Transfer-Encoding: chunked\r\n x\r\n", chunks) << QByteArray()
        << "on a second line";

    QTest::newRow("Content-Length 16") << answer("Content-Length: 16\r\n", body) << body << "";
    QTest::newRow("Content-Length 16 twice") << answer("Content-Length: 16\r\nContent-Length: 16\r\n", body)
                                             << body << "";
    // Both values in the one header read as 16, so they agree and the body is taken; rows with 4
    // and 16 disagree and are refused.
    QTest::newRow("Content-Length 16, 016 in one header")
        << answer("Content-Length: 16, 016\r\n", body) << body << "";
    QTest::newRow("Content-Length 4 then 16: refused")
        << answer("Content-Length: 4\r\nContent-Length: 16\r\n", body) << QByteArray()
        << "two Content-Lengths, 4 and 16";
    QTest::newRow("Content-Length 0x10: refused") << answer("Content-Length: 0x10\r\n", body)
                                                  << QByteArray()
                                                  << "Content-Length \"0x10\" is not a number";
    QTest::newRow("Content-Length +16: refused") << answer("Content-Length: +16\r\n", body)
                                                 << QByteArray() << "is not a number";
    QTest::newRow("Content-Length 1 6: refused") << answer("Content-Length: 1 6\r\n", body)
                                                 << QByteArray() << "is not a number";
    // The reason is only checked to name Content-Length.
    QTest::newRow("Content-Length empty: refused") << answer("Content-Length:\r\n", body)
                                                   << QByteArray() << "Content-Length";

    // Asked for as it is: a coded body would be handed over as sent, and a
    // small compressed one could unpack to gigabytes for a later reader.
    const QByteArray packed = ScriptedHttpServer::Gzip(QByteArray(4 * 1024 * 1024, ' ') + "{}");
    QTest::newRow("Content-Encoding gzip: refused")
        << answer("Content-Encoding: gzip\r\nContent-Length: " + QByteArray::number(packed.size())
                      + "\r\n",
                  packed)
        << QByteArray() << "Content-Encoding \"gzip\"";
    QTest::newRow("Content-Encoding br: refused")
        << answer("Content-Encoding: br\r\nContent-Length: 16\r\n", body) << QByteArray()
        << "Content-Encoding \"br\"";
    // Identity is no coding at all, so the body is taken as sent.
    QTest::newRow("Content-Encoding identity")
        << answer("Content-Encoding: identity\r\nContent-Length: 16\r\n", body) << body << "";
}

// The framing and coding headers of a 200 are taken only when they leave no
// doubt where the body ends and what it is.
void tst_VelkorHttpClient::framing()
{
    QFETCH(QByteArray, response);
    QFETCH(QByteArray, expected);
    QFETCH(QString, reason);

    m_scripted->SetResponse("/target", response);
    RecordingCallback callback;
    callback.connector = m_connector;
    QVERIFY(m_connector->HttpGet(qPrintable(m_scripted->BaseUrl() + "target"), &callback));
    QTRY_COMPARE(callback.Count("finished"), 1);
    QCOMPARE(callback.calls.last(), QStringLiteral("finished"));
    // A null expected marks a failing row; the rows where the body is taken give expected as a
    // non-empty body.
    if (expected.isNull()) {
        QCOMPARE(callback.Count("error"), 1);
        QVERIFY2(callback.reason.contains(reason), qPrintable(callback.reason));
        QCOMPARE(callback.Count("data"), 0);
    } else {
        QCOMPARE(callback.Count("error"), 0);
        QCOMPARE(callback.data, expected);
    }
    // Every row, refused or not, checks that the request asked for identity coding; the header
    // name is compared in lower case.
    const QByteArray request = m_scripted->LastRequest("/target").toLower();
    QVERIFY2(request.contains("\r\naccept-encoding: identity"), request.constData());
}

void tst_VelkorHttpClient::bytesAfterAnswer_data()
{
    QTest::addColumn<QByteArray>("answer");
    const QByteArray fake("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nfake");
    QTest::newRow("after a body of its announced length")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfirst");
    QTest::newRow("after the last chunk")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nfirst\r\n0\r\n\r\n");
}

// A server that sends more than its answer, on a connection it keeps open:
// what follows the answer's end is never taken as the answer to the next
// request.
void tst_VelkorHttpClient::bytesAfterAnswer()
{
    QFETCH(QByteArray, answer);

    const QByteArray fake("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nfake");
    // Both parts go out on one connection held open, 50 ms apart: first the real answer, then a
    // made-up second answer right behind it.
    m_scripted->SetAnswers("/first", { ScriptedHttpServer::Answer{ { answer, fake },
                                                                   ScriptedHttpServer::Hold, 50 } });
    m_scripted->SetResponse("/second", "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nsecond",
                            ScriptedHttpServer::Hold);

    RecordingCallback first;
    QVERIFY(m_connector->HttpGet(qPrintable(m_scripted->BaseUrl() + "first"), &first));
    QTRY_COMPARE(first.Count("finished"), 1);
    QCOMPARE(first.Count("error"), 0);
    QCOMPARE(first.data, QByteArray("first"));
    // The bytes over are out, unless the client has closed the connection
    // before them.
    QTRY_VERIFY(m_scripted->PartsWritten("/first") == 2 || m_scripted->Disconnections() == 1);

    RecordingCallback second;
    QVERIFY(m_connector->HttpGet(qPrintable(m_scripted->BaseUrl() + "second"), &second));
    QTRY_COMPARE(second.Count("finished"), 1);
    QCOMPARE(second.Count("error"), 0);
    QCOMPARE(second.data, QByteArray("second"));
    QTRY_COMPARE(m_scripted->Requests("/second"), 1);
    // The second request opens a new connection, so the made-up bytes left on the first could not
    // be read as its answer.
    QCOMPARE(m_scripted->Connections(), 2);
}

void tst_VelkorHttpClient::https_data()
{
    // Which of the servers the row asks, by its port's index.
    QTest::addColumn<int>("server");
    QTest::addColumn<QString>("path");
    // The two variables that may name a bundle of trusted authorities:
    // "ca" the test's authority, "other" a bundle without it, "" unset.
    QTest::addColumn<QString>("curlCaBundle");
    QTest::addColumn<QString>("sslCertFile");
    // Part of the reason in words; empty when the request succeeds.
    QTest::addColumn<QString>("reason");

    const QString unset;
    // Servers 0 to 4: 0 the good certificate with HTTP/2 offered, 1 expired, 2 for another host, 3
    // plain http, 4 self-signed.
    QTest::newRow("private authority, trusted through CURL_CA_BUNDLE")
        << 0 << "version.json" << "ca" << unset << "";
    QTest::newRow("private authority, trusted through SSL_CERT_FILE")
        << 0 << "version.json" << unset << "ca" << "";
    // Both variables are set, and only CURL_CA_BUNDLE names the test's authority; the request
    // succeeds, so it is the one that is read.
    QTest::newRow("CURL_CA_BUNDLE read before SSL_CERT_FILE")
        << 0 << "version.json" << "ca" << "other" << "";
    QTest::newRow("private authority, not trusted")
        << 0 << "version.json" << unset << unset
        << "SSL certificate problem: unable to get local issuer certificate (libcurl error 60)";
    QTest::newRow("private authority, SSL_CERT_FILE without it")
        << 0 << "version.json" << unset << "other" << "unable to get local issuer certificate";
    // Trusting the test's authority does not help here: the self-signed certificate was not issued
    // by it.
    QTest::newRow("self-signed certificate")
        << 4 << "version.json" << "ca" << unset
        << "SSL certificate problem: self-signed certificate (libcurl error 60)";
    QTest::newRow("expired certificate")
        << 1 << "version.json" << "ca" << unset
        << "SSL certificate problem: certificate has expired (libcurl error 60)";
    QTest::newRow("certificate for another host")
        << 2 << "version.json" << "ca" << unset
        << "SSL: no alternative certificate subject name matches target host name '127.0.0.1'";
    QTest::newRow("404 over https") << 0 << "missing.json" << "ca" << unset
                                    << "the server answered 404 Not Found";
    QTest::newRow("500 over https") << 0 << "boom" << "ca" << unset
                                    << "the server answered 500 Internal Server Error";
    // The redirect leaves https for plain http on server 3, and the reason names the target it was
    // refused for.
    QTest::newRow("redirect from https to http")
        << 0 << "down" << "ca" << unset
        << "Protocol \"http\" not supported or disabled in libcurl (libcurl error 1), "
           "redirected to http://127.0.0.1:";
    QTest::newRow("500 over http") << 3 << "boom" << unset << unset
                                   << "the server answered 500 Internal Server Error";
}

// Real nginx over https (HTTP/2 offered as well) with certificates of the
// test's own authority, and over http: a request succeeds only with a
// certificate the client trusts, a private authority is trusted through the
// variables curl users set, and each failure says why in words.
void tst_VelkorHttpClient::https()
{
    QFETCH(int, server);
    QFETCH(QString, path);
    QFETCH(QString, curlCaBundle);
    QFETCH(QString, sslCertFile);
    QFETCH(QString, reason);

    // Skips instead of failing where these tools are missing; the rows with http and https both
    // need nginx.
    if (NginxServer::Binary().isEmpty())
        QSKIP("nginx is not installed (scripts/install-deps.sh installs it)");
    if (TestCertificates::Binary().isEmpty())
        QSKIP("openssl is not installed (scripts/install-deps.sh installs it)");
    // Made once for all the rows: the authority, the certificates and the
    // server only serve, and each row makes its own request.
    if (!m_https) {
        m_https.reset(new HttpsFixture);
        QVERIFY(m_https->folder.isValid());
        // Writes the authority and its certificates into the folder; www/version.json is then
        // served as the body of successful rows.
        QVERIFY(m_https->certificates.Make(m_https->folder.path()));
        QVERIFY(QDir().mkpath(m_https->folder.filePath("www")));
        QFile file(m_https->folder.filePath("www/version.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(m_https->version), qint64(m_https->version.size()));
    }
    const TestCertificates& certificates = m_https->certificates;
    const QByteArray version = m_https->version;
    NginxServer& nginx = m_https->nginx;

    // One https server block per port: %1 the port's index, %2 an optional http2 flag, %3 the name
    // of the certificate and key files; @PORTn@ and @DIR@ are left for nginx.Start to fill.
    const QString tls = QStringLiteral(
        "  server {\n"
        "    listen 127.0.0.1:@PORT%1@ ssl%2;\n"
        "    ssl_certificate @DIR@/%3.pem;\n"
        "    ssl_certificate_key @DIR@/%3.key;\n"
        "    root @DIR@/www;\n"
        "    location = /boom { return 500; }\n"
        "    location = /down { return 302 http://127.0.0.1:@PORT3@/version.json; }\n"
        "  }\n");
    // arg(0) fills %1, the lowest placeholder, and the two-argument arg fills %2 and both %3; the
    // plain http block on port 3 is added by hand.
    const QString servers = tls.arg(0).arg(" http2", "good") + tls.arg(1).arg("", "expired")
        + tls.arg(2).arg("", "otherhost") + tls.arg(4).arg("", "selfsigned")
        + QStringLiteral("  server {\n    listen 127.0.0.1:@PORT3@;\n    root @DIR@/www;\n"
                         "    location = /boom { return 500; }\n  }\n");
    // Started once and kept for the following rows; the five placeholders @PORT0@ to @PORT4@ match
    // the count passed.
    if (!nginx.IsRunning())
        QVERIFY2(nginx.Start(m_https->folder.path(), servers, 5), nginx.ErrorLog().constData());

    // A bundle that holds another authority alone.
    const QString other = certificates.Path("selfsigned.pem");
    // "ca" gives the authority's file, "other" the self-signed certificate, and anything else an
    // empty path, which leaves the variable unset.
    const auto bundle = [&](const QString& which) {
        return which == "ca" ? certificates.Path("ca.pem") : which == "other" ? other : QString();
    };
    const QByteArray savedCurl = qgetenv("CURL_CA_BUNDLE");
    const QByteArray savedSsl = qgetenv("SSL_CERT_FILE");
    // A null value unsets the variable, so a row asking for "" does not inherit a value from an
    // earlier row.
    const auto set = [](const char* name, const QByteArray& value) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    };
    // Puts both variables back as they were when the row ends, even if a check fails and returns
    // early.
    const auto restore = qScopeGuard([&] {
        set("CURL_CA_BUNDLE", savedCurl);
        set("SSL_CERT_FILE", savedSsl);
    });
    set("CURL_CA_BUNDLE", bundle(curlCaBundle).isEmpty() ? QByteArray() : bundle(curlCaBundle).toLocal8Bit());
    set("SSL_CERT_FILE", bundle(sslCertFile).isEmpty() ? QByteArray() : bundle(sslCertFile).toLocal8Bit());

    // Server 3 is the plain http block; every other index is served over https.
    const QString scheme = server == 3 ? "http" : "https";
    const QString url = QStringLiteral("%1://127.0.0.1:%2/%3").arg(scheme).arg(nginx.Port(server)).arg(path);
    RecordingCallback callback;
    callback.connector = m_connector;
    QVERIFY(m_connector->HttpGet(url.toUtf8().constData(), &callback));
    // TLS handshakes and a slower nginx start get 20 s, more than the QTRY default.
    QTRY_VERIFY_WITH_TIMEOUT(callback.Count("finished") == 1, 20000);
    if (reason.isEmpty()) {
        QVERIFY2(callback.Count("error") == 0, qPrintable(callback.reason));
        QCOMPARE(callback.data, version);
    } else {
        QCOMPARE(callback.Count("error"), 1);
        QCOMPARE(callback.Count("data"), 0);
        QVERIFY2(callback.reason.contains(reason), qPrintable(callback.reason));
    }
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
    // Each bad URL, a null URL and a null callback make HttpGet return false, and then no callback
    // is ever called.
    QVERIFY(!m_connector->HttpGet(url.constData(), &callback));
    QVERIFY(!m_connector->HttpGet(nullptr, &callback));
    QVERIFY(!m_connector->HttpGet("http://127.0.0.1/", nullptr));
    // After a later request has ended, the callback has still had no call at all, so no request
    // was started for it.
    SyncPoint();
    QVERIFY(callback.calls.isEmpty());
}

void tst_VelkorHttpClient::freeWithRequestOutstanding_data()
{
    QTest::addColumn<ScriptedHttpServer::Answer>("answer");
    // The silent row holds the connection without a byte; the endless row sends headers without a
    // length and then repeats 4096 bytes of x without end.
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
    // The end has not come; the endless row may have handed over data pieces already.
    QVERIFY(!before.contains("finished"));
    // Frees the connector while its request is still open, and then makes a new one so that
    // SyncPoint and cleanup have one to use.
    QVERIFY(FreeVelkorConnect(&m_holder, m_connector));
    tagVELKOR_INI_SETTING http = MakeVelkorSetting(3, nullptr);
    m_connector = NewVelkorConnect(&m_holder, &http);
    QVERIFY(m_connector);
    SyncPoint();
    // The callback has had no call since the free, not even an error or finished, so the callback
    // object may go away with the freed connector.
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
    // Header lines of 100 bytes each without end: the request fails before any body.
    QTest::newRow("endless headers")
        << Answer{ { "HTTP/1.1 200 OK\r\n" }, close, 0, "X-Filler: " + QByteArray(100, 'h') + "\r\n" }
        << false << QByteArray();
    // An error status with a body that never ends is refused, and no body is handed over.
    QTest::newRow("endless body of an error status")
        << Answer{ { "HTTP/1.1 404 Not Found\r\n\r\n" }, close, 0, filler } << false
        << QByteArray();
    // The callback closes the device after its first read, and the request ends with an error
    // after that one data call.
    QTest::newRow("endless body that the callback closes")
        << Answer{ { "HTTP/1.1 200 OK\r\n\r\n" }, close, 0, filler } << true << QByteArray();
    // Filler pieces of 4096 bytes past a length of 10000: two whole pieces and 1808 bytes of the
    // third are taken, and the rest is not read.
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
    // Endless answers get 10 s to end.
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
    // The server's stream has ended and none is still writing, so the connection was closed and
    // not left running.
    QTRY_COMPARE(m_scripted->StreamsEnded(), 1);
    QCOMPARE(m_scripted->Streaming(), 0);

    SyncPoint();
    QCOMPARE(callback.Count("finished"), 1);
}

// Cookies a server sets are never sent back, however many it sets.
void tst_VelkorHttpClient::noCookies()
{
    // Two cookies, one of 3000 bytes; the answer closes its connection, so each request is made
    // afresh.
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
        // Each of the three requests goes out without a Cookie header; the name is compared in
        // lower case.
        QVERIFY2(!request.contains("\r\ncookie:"), request.constData());
    }
    // All three requests reached the server.
    QCOMPARE(m_scripted->Requests("/cookie"), 3);
}

QTEST_GUILESS_MAIN(tst_VelkorHttpClient)
#include "tst_velkorhttpclient.moc"

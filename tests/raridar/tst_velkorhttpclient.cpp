/*
 * Loads the velkord connector from GK_CONNECTOR_DIR and drives its HttpGet against two loopback
 * servers: a scripted one for redirects, error pages, cut-off and compressed bodies and silence,
 * and a Python file server for a large plain download. A RecordingCallback notes every callback in
 * order, so each test can check that nothing is called before HttpGet returns, that an error comes
 * before finished, that finished comes once and last, and which body bytes were handed over.
 * init() builds a fresh loader, connector and scripted server for each test, and cleanup()
 * releases them connector first. SyncPoint() follows a request so that a late extra callback from
 * it would already have arrived.
 */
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
    // Pieces are appended as they come, so after finished the data holds the whole body in arrival
    // order.
    void OnHttpData(QIODevice* reply) override
    {
        calls << QStringLiteral("data");
        data += reply->readAll();
    }
    void OnHttpFinished() override { calls << QStringLiteral("finished"); }
    void OnHttpError(int) override { calls << QStringLiteral("error"); }

    // Counts exact entries only, such as "data" three times for a body delivered in three pieces.
    int Count(const char* call) const { return calls.count(QLatin1String(call)); }

    QStringList calls;
    QByteArray data;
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
    void failure_data();
    void failure();
    void requestNotStarted_data();
    void requestNotStarted();
    void freeWithRequestOutstanding();

private:
    // Runs one request to its end as a point after which no earlier
    // request of the same thread can still report anything new.
    void SyncPoint();

    // Passed by address to every loader call, from create through new and free to release.
    VelkorLoader* m_holder = nullptr;
    IVelkorConnect* m_connector = nullptr;
    ScriptedHttpServer* m_scripted = nullptr;
};

// A failed QVERIFY here leaves m_connector null, which cleanup() checks before freeing.
void tst_VelkorHttpClient::init()
{
    CreateVelkorLoader(&m_holder, GK_CONNECTOR_DIR "/");
    tagVELKOR_INI_SETTING http = MakeVelkorSetting(3, nullptr);
    m_connector = NewVelkorConnect(&m_holder, &http);
    QVERIFY(m_connector);
    m_scripted = new ScriptedHttpServer;
    QVERIFY(m_scripted->Listen());
}

// The connector must be freed through the loader before the loader itself is released.
void tst_VelkorHttpClient::cleanup()
{
    if (m_connector)
        FreeVelkorConnect(&m_holder, m_connector);
    m_connector = nullptr;
    ReleaseVelkorLoader(&m_holder);
    delete m_scripted;
    m_scripted = nullptr;
}

// QTRY_COMPARE keeps the event loop running until the sync request has finished, which is also
// when callbacks of earlier requests get delivered.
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

// The body cycles through 23 letters over 300000 bytes, so a lost, repeated or reordered piece
// shows up in the final comparison. In the redirected row, the scripted server's "/moved" sends
// the client to the Python server.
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
    // Callbacks come later from the event loop, never from inside HttpGet itself.
    QVERIFY(callback.calls.isEmpty());
    QTRY_COMPARE(callback.Count("finished"), 1);
    QCOMPARE(callback.calls.last(), QStringLiteral("finished"));
    QCOMPARE(callback.Count("error"), 0);
    QVERIFY(callback.Count("data") >= 1);
    QCOMPARE(callback.data.size(), body.size());
    QVERIFY(callback.data == body);

    // A second finished arriving after the first would show up by now.
    SyncPoint();
    QCOMPARE(callback.Count("finished"), 1);
}

// Asked for as it is; a server that compresses the body all the same hands
// over the compressed bytes, which are never unpacked.
void tst_VelkorHttpClient::compressedBody()
{
    // Four MiB of spaces packs into a small gzip stream; receiving exactly those packed bytes
    // shows the client handed over what it got without unpacking it.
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

void tst_VelkorHttpClient::failure_data()
{
    QTest::addColumn<QByteArray>("response");
    QTest::addColumn<bool>("refusedPort");

    // An empty response sets nothing for the path, so the scripted server answers 404 with no
    // body.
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
}

void tst_VelkorHttpClient::failure()
{
    QFETCH(QByteArray, response);
    QFETCH(bool, refusedPort);

    QString url = m_scripted->BaseUrl() + "target";
    if (!response.isEmpty())
        m_scripted->SetResponse("/target", response);
    // The QTcpServer reserves a free port and is destroyed at the end of the block, so the URL
    // points at a port nobody listens on.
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

// A rejected URL, a null URL and a null callback must each make HttpGet return false, and none of
// them may later call the callback, which SyncPoint lets any late call reach.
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

// The request is held open in silence, and waiting until the server has counted it makes sure the
// connector is freed while it is really outstanding. A new connector is then needed for SyncPoint
// and cleanup(), and the old request's callback must stay silent.
void tst_VelkorHttpClient::freeWithRequestOutstanding()
{
    m_scripted->SetResponse("/hold", ScriptedHttpServer::Silent());
    RecordingCallback callback;
    QVERIFY(m_connector->HttpGet(qPrintable(m_scripted->BaseUrl() + "hold"), &callback));
    QTRY_COMPARE(m_scripted->Requests("/hold"), 1);

    QVERIFY(FreeVelkorConnect(&m_holder, m_connector));
    tagVELKOR_INI_SETTING http = MakeVelkorSetting(3, nullptr);
    m_connector = NewVelkorConnect(&m_holder, &http);
    QVERIFY(m_connector);
    SyncPoint();
    QVERIFY(callback.calls.isEmpty());
}

QTEST_GUILESS_MAIN(tst_VelkorHttpClient)
#include "tst_velkorhttpclient.moc"

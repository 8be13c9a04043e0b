#include "qgkjson.h"
#include "qgkversionupdate.h"
#include "scriptedhttpserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Writes down the calls that end a request, in order.
class EndRecorder : public IHttpCallback
{
public:
    void OnHttpNotify(void*) override {}
    void OnHttpData(QIODevice* reply) override { reply->readAll(); }
    void OnHttpFinished() override
    {
        calls << QStringLiteral("finished");
        elapsedMs = timer.elapsed();
    }
    void OnHttpError(int) override { calls << QStringLiteral("error"); }

    QStringList calls;
    QElapsedTimer timer;
    qint64 elapsedMs = -1;
};

} // namespace

// A server that sends its headers and then nothing more, or drips a byte
// now and then. The connector ends such a request after 30 s below its
// minimum speed, so the update poller checks again one interval later
// instead of waiting for good. The bound is the connector's own and cannot
// be shortened from outside, so this test waits it out once, in an
// executable of its own that runs beside the others.
class tst_QGkVersionUpdateStall : public QObject
{
    Q_OBJECT

private slots:
    void stallThenRecovery();
};

void tst_QGkVersionUpdateStall::stallThenRecovery()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString appDir = dir.path() + "/app/";
    QVERIFY(QDir().mkpath(appDir));
    VelkorLoader* holder = nullptr;
    CreateVelkorLoader(&holder, GK_CONNECTOR_DIR "/");

    const QByteArray version = QJsonDocument(QJsonObject{
        { "demo", QJsonObject{ { "version", "2.1" }, { "package", "setup.exe" } } } }).toJson();
    const QByteArray package(100000, 'p');
    const QByteArray headersOnly =
        ScriptedHttpServer::Truncated(QByteArray(), version.size());
    ScriptedHttpServer server;
    QVERIFY(server.Listen());
    server.SetAnswers("/version.json",
                      { { { headersOnly }, ScriptedHttpServer::Hold },
                        { { ScriptedHttpServer::Ok(version) } } });
    server.SetResponse("/setup.exe", ScriptedHttpServer::Ok(package));
    server.SetStalledResponse("/hold", headersOnly);
    // A server that drips a byte every two seconds is as slow as a silent
    // one, and ends the same way.
    ScriptedHttpServer::Answer drip{ { ScriptedHttpServer::Truncated(QByteArray(), 1000) },
                                     ScriptedHttpServer::Hold, 2000 };
    for (int i = 0; i < 1000; ++i)
        drip.parts << "d";
    server.SetAnswers("/drip", { drip });
    QVERIFY(SaveBinaryJsonFile(appDir + "update.json",
                               { { "id", "demo" }, { "version", "2.0" },
                                 { "http", server.BaseUrl() }, { "interval", 50 } }));

    {
        std::unique_ptr<QGkVersionUpdate> poller(new QGkVersionUpdate(&holder, nullptr, nullptr));
        QCOMPARE(poller->Init(appDir), QGkVersionUpdate::InitPolling);
        QTRY_COMPARE(server.Requests("/version.json"), 1);
        QElapsedTimer sinceFirst;
        sinceFirst.start();

        // The connector's own contract, at the same time: the error, then
        // the end.
        tagVELKOR_INI_SETTING http = MakeVelkorSetting(3, nullptr);
        IVelkorConnect* connector = NewVelkorConnect(&holder, &http);
        QVERIFY(connector);
        EndRecorder recorder;
        recorder.timer.start();
        QVERIFY(connector->HttpGet(qPrintable(server.BaseUrl() + "hold"), &recorder));
        EndRecorder dripRecorder;
        dripRecorder.timer.start();
        QVERIFY(connector->HttpGet(qPrintable(server.BaseUrl() + "drip"), &dripRecorder));

        QTRY_VERIFY_WITH_TIMEOUT(server.Requests("/version.json") == 2, 45000);
        const qint64 stalledMs = sinceFirst.elapsed();
        QVERIFY2(stalledMs >= 29000 && stalledMs <= 40000, qPrintable(QString::number(stalledMs)));

        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(appDir + "tmp_setup.bin"), 10000);
        QCOMPARE(QFileInfo(appDir + "update/setup.exe").size(), qint64(package.size()));

        QTRY_COMPARE_WITH_TIMEOUT(recorder.calls.size(), 2, 15000);
        QCOMPARE(recorder.calls, (QStringList{ "error", "finished" }));
        QVERIFY2(recorder.elapsedMs >= 29500 && recorder.elapsedMs <= 40000,
                 qPrintable(QString::number(recorder.elapsedMs)));
        QTRY_COMPARE_WITH_TIMEOUT(dripRecorder.calls.size(), 2, 15000);
        QCOMPARE(dripRecorder.calls, (QStringList{ "error", "finished" }));
        QVERIFY2(dripRecorder.elapsedMs >= 29500 && dripRecorder.elapsedMs <= 40000,
                 qPrintable(QString::number(dripRecorder.elapsedMs)));
        QVERIFY(FreeVelkorConnect(&holder, connector));
    }
    ReleaseVelkorLoader(&holder);
}

QTEST_GUILESS_MAIN(tst_QGkVersionUpdateStall)
#include "tst_qgkversionupdatestall.moc"

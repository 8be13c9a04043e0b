#include "qgkjson.h"
#include "qgkversionupdate.h"
#include "scriptedhttpserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

constexpr int ProgressMs = 3000;

// Keeps the poller's progress lines logged while it is installed.
class ProgressLog
{
public:
    ProgressLog() { s_current = this; m_previous = qInstallMessageHandler(Handler); }
    ~ProgressLog()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    QStringList lines;

private:
    static void Handler(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (text.startsWith(QLatin1String("Update download of")))
            s_current->lines << text;
        s_current->m_previous(type, context, text);
    }

    static inline ProgressLog* s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
};

} // namespace

// A server slow but steady, above the connector's speed floor: the download
// runs for several progress intervals (set to 3 s here, a minute by
// default), and says how it goes once each, not more often. It waits them
// out in an executable of its own that runs beside the others.
class tst_QGkVersionUpdateProgress : public QObject
{
    Q_OBJECT

private slots:
    void progressOfLongDownload();
};

void tst_QGkVersionUpdateProgress::progressOfLongDownload()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString appDir = dir.path() + "/app/";
    QVERIFY(QDir().mkpath(appDir));
    VelkorLoader* holder = nullptr;
    CreateVelkorLoader(&holder, GK_CONNECTOR_DIR "/");

    // 8 KiB every 2 s, 4 KiB/s: 7 pieces take a little over 12 s.
    const int pieces = 7;
    const QByteArray piece(8 * 1024, 'p');
    const QByteArray package = piece.repeated(pieces);
    ScriptedHttpServer::Answer slow{ { "HTTP/1.1 200 OK\r\nContent-Length: "
                                       + QByteArray::number(package.size()) + "\r\n\r\n" },
                                     ScriptedHttpServer::Close, 2000 };
    for (int i = 0; i < pieces; ++i)
        slow.parts << piece;
    ScriptedHttpServer server;
    QVERIFY(server.Listen());
    server.SetResponse("/version.json",
                       ScriptedHttpServer::Ok(QJsonDocument(QJsonObject{
                           { "demo", QJsonObject{ { "version", "2.1" }, { "package", "setup.exe" } } } })
                                                  .toJson()));
    server.SetAnswers("/setup.exe", { slow });
    QVERIFY(SaveBinaryJsonFile(appDir + "update.json",
                               { { "id", "demo" }, { "version", "2.0" },
                                 { "http", server.BaseUrl() }, { "interval", 50 },
                                 { "progress_interval", ProgressMs } }));

    ProgressLog log;
    QElapsedTimer sinceInit;
    {
        std::unique_ptr<QGkVersionUpdate> poller(new QGkVersionUpdate(&holder, nullptr, nullptr));
        sinceInit.start();
        QCOMPARE(poller->Init(appDir), QGkVersionUpdate::InitPolling);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(appDir + "tmp_setup.bin"), 240000);
    }
    const qint64 elapsed = sinceInit.elapsed();
    ReleaseVelkorLoader(&holder);
    QCOMPARE(QFileInfo(appDir + "update/setup.exe").size(), qint64(package.size()));
    QCOMPARE(server.Requests("/setup.exe"), 1);

    // Each line: bytes so far of the announced length, the time the
    // download has run, and its rate; the first after an interval, the next
    // an interval or more after it.
    QVERIFY(!log.lines.isEmpty());
    QVERIFY2(log.lines.size() <= 1 + elapsed / ProgressMs, qPrintable(log.lines.join('\n')));
    const QRegularExpression form(QStringLiteral(
        "^Update download of \"setup.exe\" from http://127\\.0\\.0\\.1:\\d+/setup\\.exe: (\\d+) bytes "
        "of %1 after (\\d+) s, [0-9.]+ (B|KiB|MiB)/s$").arg(package.size()));
    qint64 previous = 0;
    for (const QString& line : qAsConst(log.lines)) {
        const QRegularExpressionMatch match = form.match(line);
        QVERIFY2(match.hasMatch(), qPrintable(line));
        const qint64 bytes = match.captured(1).toLongLong();
        const qint64 seconds = match.captured(2).toLongLong();
        QVERIFY2(bytes > 0 && bytes <= package.size(), qPrintable(line));
        QVERIFY2(seconds >= previous + ProgressMs / 1000, qPrintable(line));
        previous = seconds;
    }
}

QTEST_GUILESS_MAIN(tst_QGkVersionUpdateProgress)
#include "tst_qgkversionupdateprogress.moc"

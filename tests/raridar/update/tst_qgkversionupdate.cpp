/*
 * Runs the update poller QGkVersionUpdate against real HTTP servers on loopback and checks what it
 * leaves on disk. init gives each test or data row a fresh temporary tree (app/, srv/, outside/),
 * a connector holder and a warning log. A test writes a configuration and sometimes a
 * pending-package record, starts a Python, scripted or nginx server, calls Init, and then waits
 * with QTRY macros while the poller's timers run. Results are read from tmp_setup.bin, the update
 * folder and its .part files, the server's request counts, and the warnings the log collected.
 * cleanup must destroy the poller before it releases the holder.
 */
#include "gkpaths.h"
#include "gktestfiles.h"
#include "nginxserver.h"
#include "pythonhttpserver.h"
#include "qgkdatatoupdate.h"
#include "qgkjson.h"
#include "qgkversionupdate.h"
#include "scriptedhttpserver.h"
#include "testcertificates.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QLockFile>
#include <QTemporaryDir>
#include <QVector>
#include <QtTest>

#include <memory>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// The update poller with the real velkord module, against a real HTTP server
// on loopback: Python's file server, or a scripted one where a fault is
// injected.
class tst_QGkVersionUpdate : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every test function and every data row, so no file, poller or warning from one
    // row reaches the next.
    void init();
    // Runs after every row, including one that failed part way, so pollers and servers left
    // mid-download are torn down here.
    void cleanup();

    // Each name_data function declares columns and rows, and its test fetches them by name with
    // QFETCH; a row's column types must match the declared ones exactly.
    void noConfiguration_data();
    void noConfiguration();
    void pollInterval_data();
    void pollInterval();
    void pendingPackage_data();
    void pendingPackage();
    void downloadThenQueue();
    void versionCheck_data();
    void versionCheck();
    void droppedConnection();
    void hostileServer_data();
    void hostileServer();
    void oversizedLocalFile_data();
    void oversizedLocalFile();
    void destroyedMidDownload();
    void helpers();

    // Later cases cover records that no longer match their package, stale partial files, size and
    // write bounds, back-off, locks, failure reporting, removal of older packages, and a slow
    // server.
    void pendingPackageChanged_data();
    void pendingPackageChanged();
    void stalePartialFiles();
    void boundedTransfer_data();
    void boundedTransfer();
    void backOff();
    void lockOfDeadHolder();
    void recordNotWritten();
    void recordNotWrittenAtStart_data();
    void recordNotWrittenAtStart();
    void failureReason_data();
    void failureReason();
    void earlierPackagesRemoved();
    void updateFolderRemoved_data();
    void updateFolderRemoved();
    void slowServerWritten_data();
    void slowServerWritten();

private:
    // Every path ends in a slash so callers append file names directly; the update folder is
    // expected under the application folder, as pollInterval checks.
    QString AppDir() const { return m_dir->path() + "/app/"; }
    QString ServerDir() const { return m_dir->path() + "/srv/"; }
    QString UpdateDir() const { return AppDir() + "update/"; }
    // A sibling of app/, so a link into it leads out of the application folder; hostileServer
    // checks afterwards that nothing new appeared here.
    QString OutsideDir() const { return m_dir->path() + "/outside/"; }
    void WriteConfig(const QJsonObject& config) const;
    void WriteServerFile(const QString& name, const QByteArray& bytes) const;
    void WriteVersionFile(const QJsonObject& entry) const;
    void ServeVersion(ScriptedHttpServer* server) const;
    void ServeSetup(const PythonHttpServer& server) const;
    // The record the poller keeps for a downloaded package; tests compare its version, package,
    // count, size, file_id and sha256 keys.
    QJsonObject Pending() const { return LoadBinaryJsonFile(AppDir() + "tmp_setup.bin"); }
    // Returns a raw pointer for convenience, but m_poller keeps ownership; a null record is
    // allowed and several tests pass one.
    QGkVersionUpdate* MakePoller(QGkDataToUpdate* record);
    // The warnings the poller logged in this test that contain the text.
    int Warnings(const QString& text) const;

    // Recreated in init and dropped in cleanup; removing the QTemporaryDir deletes the whole tree
    // with it.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Filled by CreateVelkorLoader in init and released in cleanup; pollers receive its address,
    // so every poller in a test shares this one holder.
    VelkorLoader* m_holder = nullptr;
    // The poller under test; it must be reset before m_holder is released, which cleanup does.
    std::unique_ptr<QGkVersionUpdate> m_poller;
};

namespace {

// 200000 bytes of 'p' plus the 14-byte tail give 200014 bytes, the size the warnings of
// pendingPackageChanged quote; the tail also makes a cut copy differ from the whole one at its
// end.
const QByteArray PackageBytes = QByteArray(200000, 'p') + "end of package";

// Which file on the disk the path names, as the poller records it.
QString FileId(const QString& path)
{
    // lstat rather than stat, so a symbolic link is identified as itself and not as its target; a
    // missing file yields an empty id.
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return QString();
    // Device, inode and change time in nanoseconds: device 2049, inode 131 and a ctime of 5 s plus
    // 7 ns give "2049:131:5000000007". A file renamed into place, as in earlierPackagesRemoved,
    // gets a new change time and so a different id.
    return QStringLiteral("%1:%2:%3")
        .arg(quint64(info.st_dev))
        .arg(quint64(info.st_ino))
        .arg(qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec);
}

// toHex gives lower case, and the record is expected to hold that form even when the version file
// gave the digest in capitals.
QString Sha256(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Keeps the warnings logged while it is installed, and passes every message
// on to the handler it replaced.
class WarningLog
{
public:
    // s_current is set before the handler is installed, so the first message that arrives already
    // finds this log.
    WarningLog() { s_current = this; m_previous = qInstallMessageHandler(Handler); }
    ~WarningLog()
    {
        // The old handler comes back before s_current is cleared, so no message reaches Handler
        // once the pointer is null.
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    // Warning texts only, in order of arrival; Warnings() counts the entries that contain a given
    // text.
    QStringList warnings;

private:
    // Every message, warning or not, is passed on to the replaced handler, so the test output
    // still shows it.
    static void Handler(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (type == QtWarningMsg)
            s_current->warnings << text;
        s_current->m_previous(type, context, text);
    }

    // Static because a Qt message handler is a plain function without an object; only one log can
    // be current, the one constructed last.
    static inline WarningLog* s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
};

// Lowers the process's file size limit while it lives; 0 leaves it as it
// is. Past the limit a write fails with EFBIG, as on a full disk.
struct FileSizeLimit
{
    // The current limit is saved even when limit is 0, so the destructor's setrlimit only writes
    // back what was already there.
    explicit FileSizeLimit(rlim_t limit)
    {
        getrlimit(RLIMIT_FSIZE, &saved);
        if (limit == 0)
            return;
        // The write fails instead of the process being killed.
        previousHandler = signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit is lowered; the hard limit stays as it was, so the destructor may
        // raise the soft limit again.
        rlimit lowered = saved;
        lowered.rlim_cur = limit;
        // boundedTransfer asserts this matches whether a limit was asked for, so a refused
        // setrlimit fails the row instead of passing without a limit.
        active = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit()
    {
        // SIG_ERR means no handler was swapped, as when limit was 0, so SIGXFSZ handling is then
        // left alone.
        if (previousHandler != SIG_ERR)
            signal(SIGXFSZ, previousHandler);
        // The limit is restored after the signal handler, and stays for the whole lifetime of the
        // object, including any writes the test makes meanwhile.
        setrlimit(RLIMIT_FSIZE, &saved);
    }
    rlimit saved = {};
    sighandler_t previousHandler = SIG_ERR;
    bool active = false;
};

// Created at the end of init and dropped at the end of cleanup, so warnings logged while a poller
// is destroyed are still counted.
std::unique_ptr<WarningLog> g_log;

// A version file offering 2.1 of "demo" in the package, padded with blanks
// after the object to the given size when that is larger.
QByteArray VersionBody(const QString& package, int size = 0)
{
    // The document maps "demo" to version 2.1 and the given package; hostileServer and
    // updateFolderRemoved use it as the newer offer.
    QByteArray body = QJsonDocument(QJsonObject{
        { "demo", QJsonObject{ { "version", "2.1" }, { "package", package } } } }).toJson();
    // A size no larger than the document leaves it as is; a larger one adds blanks, which a JSON
    // parser skips, so 1024 * 1024 yields a valid body of exactly 1 MiB.
    if (body.size() < size)
        body += QByteArray(size - body.size(), ' ');
    return body;
}

// What the hostile-server rows set up beside the server's answers.
enum Fixture {
    // Stored in the data rows as int, since the fixture column is declared as int.
    NoFixture,
    // An older file already sits at the package's name in the update folder.
    LeftoverPackage,
    // update/sub is a link to a folder outside the application folder.
    LinkedSubfolder,
    // update/setup.exe is a link to a file outside the application folder.
    LinkedPackage,
    // A second poller runs on the same application folder.
    SecondPoller,
};

} // namespace

void tst_QGkVersionUpdate::init()
{
    // A new temporary folder per row; isValid fails the row if it could not be made.
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir().mkpath(AppDir()));
    QVERIFY(QDir().mkpath(ServerDir()));
    // GK_CONNECTOR_DIR comes from the build and is passed with a trailing slash; the holder is
    // filled through its address.
    CreateVelkorLoader(&m_holder, GK_CONNECTOR_DIR "/");
    // A fresh log per row, so Warnings counts only this row's messages.
    g_log.reset(new WarningLog);
}

void tst_QGkVersionUpdate::cleanup()
{
    // The poller frees its connector through the holder, so it goes first.
    m_poller.reset();
    // The holder goes only after the poller, which frees its connector through it.
    ReleaseVelkorLoader(&m_holder);
    // Removes the temporary tree, including any folder or link a row made.
    m_dir.reset();
    // The log goes last, after everything that may still warn.
    g_log.reset();
}

int tst_QGkVersionUpdate::Warnings(const QString& text) const
{
    // filter is case-sensitive and matches substrings, so Warnings("Update") counts every warning
    // that contains that word anywhere.
    return g_log->warnings.filter(text).size();
}

void tst_QGkVersionUpdate::WriteConfig(const QJsonObject& config) const
{
    // A QVERIFY that fails in a helper returns only from the helper; QtTest still records the
    // failure and the test function is reported as failed.
    QVERIFY(SaveBinaryJsonFile(AppDir() + "update.json", config));
}

void tst_QGkVersionUpdate::WriteServerFile(const QString& name, const QByteArray& bytes) const
{
    const QString path = ServerDir() + name;
    // Parent folders are made first, so names such as sub/setup.exe can be served.
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A short write would leave the server with a smaller file than the test compares against, so
    // the written count is checked.
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

void tst_QGkVersionUpdate::WriteVersionFile(const QJsonObject& entry) const
{
    // An "other" entry with a higher version sits beside "demo", so a poller that read the wrong
    // entry would fetch other.exe instead; an empty entry leaves "demo" as an empty object.
    const QJsonObject versions{
        { "other", QJsonObject{ { "version", "9.9" }, { "package", "other.exe" } } },
        { "demo", entry } };
    WriteServerFile("version.json", QJsonDocument(versions).toJson());
}

// The scripted server offers version 2.1 in setup.exe; 2.0 is installed
// and polled every 50 ms.
void tst_QGkVersionUpdate::ServeVersion(ScriptedHttpServer* server) const
{
    // Only the version file is set here; each test sets its own answer for /setup.exe.
    server->SetResponse("/version.json",
                        ScriptedHttpServer::Ok(QJsonDocument(QJsonObject{
                            { "demo", QJsonObject{ { "version", "2.1" },
                                                   { "package", "setup.exe" } } } }).toJson()));
    // An interval of 50 ms lets several checks happen within a few seconds of QTRY waiting.
    WriteConfig({ { "id", "demo" }, { "version", "2.0" }, { "http", server->BaseUrl() },
                  { "interval", 50 } });
}

// The file server offers version 2.1 in setup.exe; 2.0 is installed and
// polled every 50 ms.
void tst_QGkVersionUpdate::ServeSetup(const PythonHttpServer& server) const
{
    // The version entry and the package are written as files in srv/, which the Python server
    // serves.
    WriteVersionFile({ { "version", "2.1" }, { "package", "setup.exe" } });
    WriteServerFile("setup.exe", PackageBytes);
    // BaseUrl is the server's own address, so the configuration points the poller at this row's
    // server.
    WriteConfig({ { "id", "demo" }, { "version", "2.0" }, { "http", server.BaseUrl() },
                  { "interval", 50 } });
}

QGkVersionUpdate* tst_QGkVersionUpdate::MakePoller(QGkDataToUpdate* record)
{
    // The new poller is built before reset deletes the old one, but Init is only called once
    // MakePoller returns, when the old one is already gone.
    m_poller.reset(new QGkVersionUpdate(&m_holder, record, nullptr));
    return m_poller.get();
}

void tst_QGkVersionUpdate::noConfiguration_data()
{
    QTest::addColumn<QJsonObject>("config");
    // An empty object means no configuration file is written at all.
    QTest::newRow("no update file") << QJsonObject();
    // A configuration without an id is treated as no configuration.
    QTest::newRow("no id") << QJsonObject{ { "version", "2.0" }, { "interval", 50 } };
}

void tst_QGkVersionUpdate::noConfiguration()
{
    QFETCH(QJsonObject, config);
    if (!config.isEmpty())
        WriteConfig(config);

    // No record is passed; the result alone decides the row.
    QGkVersionUpdate* poller = MakePoller(nullptr);
    QCOMPARE(poller->Init(AppDir()), QGkVersionUpdate::InitNoConfiguration);
    // With no configuration the update folder must not even be created.
    QVERIFY(!QFileInfo::exists(UpdateDir()));
    QVERIFY(!poller->IsPolling());
}

// The poll interval, and the interval between a long download's progress
// lines.
void tst_QGkVersionUpdate::pollInterval_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("interval");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QString>("warning");

    // Both intervals default to 60000 ms. A fraction or a text is replaced by the default without
    // a warning; 0 and negative values are replaced with one warning each.
    QTest::newRow("missing") << "interval" << QJsonValue(QJsonValue::Undefined) << 60000 << "";
    QTest::newRow("2.5") << "interval" << QJsonValue(2.5) << 60000 << "";
    QTest::newRow("as text") << "interval" << QJsonValue("250") << 60000 << "";
    QTest::newRow("250") << "interval" << QJsonValue(250) << 250 << "";
    QTest::newRow("0: refused") << "interval" << QJsonValue(0) << 60000 << "Update interval 0 is not positive";
    QTest::newRow("-1: refused") << "interval" << QJsonValue(-1) << 60000 << "Update interval -1 is not positive";
    QTest::newRow("progress: missing") << "progress_interval" << QJsonValue(QJsonValue::Undefined) << 60000 << "";
    QTest::newRow("progress: 3000") << "progress_interval" << QJsonValue(3000) << 3000 << "";
    QTest::newRow("progress: 0, refused") << "progress_interval" << QJsonValue(0) << 60000
                                          << "Update progress interval 0 is not positive";
    QTest::newRow("progress: -1, refused") << "progress_interval" << QJsonValue(-1) << 60000
                                           << "Update progress interval -1 is not positive";
}

void tst_QGkVersionUpdate::pollInterval()
{
    QFETCH(QString, key);
    QFETCH(QJsonValue, interval);
    QFETCH(int, expected);
    QFETCH(QString, warning);

    // Neither an http address nor a server: this test reads only the settings, and no download is
    // awaited.
    QJsonObject config{ { "id", "demo" }, { "version", "2.0" } };
    // An undefined value means the key is left out, which exercises the default.
    if (!interval.isUndefined())
        config.insert(key, interval);
    // A text file this time: the binary twin is only the first choice.
    QVERIFY(SaveJsonFile(AppDir() + "update.json", config));

    // The record learns the application and update folders from Init, which the test checks below.
    QGkDataToUpdate record("/opt/demo/demo", nullptr);
    QGkVersionUpdate* poller = MakePoller(&record);
    QCOMPARE(poller->Init(AppDir()), QGkVersionUpdate::InitPolling);
    QVERIFY(poller->IsPolling());
    // A row sets only one of the two keys, so the other interval must keep its 60000 default.
    const bool progress = key == QLatin1String("progress_interval");
    QCOMPARE(poller->PollInterval(), progress ? 60000 : expected);
    QCOMPARE(poller->ProgressInterval(), progress ? expected : 60000);
    QCOMPARE(poller->UpdateDir(), UpdateDir());
    QVERIFY(QFileInfo(UpdateDir()).isDir());
    QCOMPARE(record.AppDir(), AppDir());
    QCOMPARE(record.UpdateDir(), UpdateDir());
    QVERIFY(record.Packages().isEmpty());
    // At most one interval warning per row, and exactly one when the row expects one.
    QCOMPARE(Warnings("Update interval") + Warnings("Update progress interval"), warning.isEmpty() ? 0 : 1);
    if (!warning.isEmpty())
        QCOMPARE(Warnings(warning), 1);
}

void tst_QGkVersionUpdate::pendingPackage_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("installed");
    QTest::addColumn<QString>("package");
    QTest::addColumn<bool>("packageFile");
    QTest::addColumn<bool>("marker");
    QTest::addColumn<bool>("withRecord");
    QTest::addColumn<QGkVersionUpdate::InitResult>("result");
    QTest::addColumn<int>("countAfter");
    QTest::addColumn<QString>("versionAfter");

    // Columns in order: starting count, installed version, recorded package, whether the package
    // file exists, whether the update.quaven marker exists, whether a record is passed, Init's
    // result, count afterwards, version afterwards.
    const QString setup("setup.exe");
    const auto queued = QGkVersionUpdate::InitPackageQueued;
    const auto polling = QGkVersionUpdate::InitPolling;
    // A count of 4 is queued once more and becomes 5; at 5 the package is no longer queued, and
    // its version 2.1 is taken as installed without a change of count.
    QTest::newRow("count 4: queued") << 4 << "2.0" << setup << true << true << true << queued << 5 << "2.0";
    QTest::newRow("count 0: queued") << 0 << "2.0" << setup << true << true << true << queued << 1 << "2.0";
    QTest::newRow("count 5: adopted") << 5 << "2.0" << setup << true << true << true << polling << 5 << "2.1";
    // Without the marker the pending version is taken as installed at once, and the count stays 0.
    QTest::newRow("marker missing: adopted") << 0 << "2.0" << setup << true << false << true << polling << 0 << "2.1";
    // Nothing is done when the recorded version is the installed one.
    QTest::newRow("same version: ignored") << 0 << "2.1" << setup << true << true << true << polling << 0 << "2.1";
    QTest::newRow("package file missing: ignored") << 0 << "2.0" << setup << false << true << true << polling << 0 << "2.0";
    QTest::newRow("null update record: ignored") << 0 << "2.0" << setup << true << true << false << polling << 0 << "2.0";
    // A name that leads out of the update folder is ignored as a whole: no queue and no adoption.
    QTest::newRow("package outside the update folder: ignored")
        << 0 << "2.0" << "../setup.exe" << true << true << true << polling << 0 << "2.0";
}

void tst_QGkVersionUpdate::pendingPackage()
{
    QFETCH(int, count);
    QFETCH(QString, installed);
    QFETCH(QString, package);
    QFETCH(bool, packageFile);
    QFETCH(bool, marker);
    QFETCH(bool, withRecord);
    QFETCH(QGkVersionUpdate::InitResult, result);
    QFETCH(int, countAfter);
    QFETCH(QString, versionAfter);

    // The extra "custom" key shows that rewriting the configuration keeps keys the poller does not
    // use.
    WriteConfig({ { "id", "demo" }, { "version", installed }, { "interval", 60000 },
                  { "custom", "kept" } });
    // The record gives neither size nor sha256, so the empty package file made below is accepted
    // as it is.
    QVERIFY(SaveBinaryJsonFile(AppDir() + "tmp_setup.json",
                               { { "version", "2.1" }, { "package", package }, { "count", count } }));
    QVERIFY(QDir().mkpath(UpdateDir()));
    const QString packagePath = UpdateDir() + package;
    if (packageFile)
        QVERIFY(QFile(packagePath).open(QIODevice::WriteOnly));
    if (marker)
        QVERIFY(QFile(AppDir() + "update.quaven").open(QIODevice::WriteOnly));

    QGkDataToUpdate record("/opt/demo/demo", nullptr);
    QGkVersionUpdate* poller = MakePoller(withRecord ? &record : nullptr);
    QCOMPARE(poller->Init(AppDir()), result);

    // Only InitPolling leaves the poller polling; a queued package stops it.
    QCOMPARE(poller->IsPolling(), result == QGkVersionUpdate::InitPolling);
    // A queued package is handed to the record as its full path in the update folder.
    QCOMPARE(record.Packages(), result == QGkVersionUpdate::InitPackageQueued
                                    ? QStringList{ packagePath } : QStringList());
    QCOMPARE(Pending().value("count").toInt(), countAfter);
    QCOMPARE(poller->Version(), versionAfter);
    // LoadJsonWithFallback is used because the configuration may exist in either form.
    const QJsonObject config = LoadJsonWithFallback(AppDir() + "update.json");
    QCOMPARE(config.value("version").toString(), versionAfter);
    QCOMPARE(config.value("custom").toString(), QStringLiteral("kept"));
    // A null record cannot be told the update folder, so the default QGkDataToUpdate is compared
    // against an empty string.
    QCOMPARE(record.UpdateDir(), withRecord ? UpdateDir() : QString());
}

void tst_QGkVersionUpdate::downloadThenQueue()
{
    // Python's file server serves whatever ServeSetup writes into srv/.
    PythonHttpServer server;
    QVERIFY(server.Start(ServerDir()));
    ServeSetup(server);

    // Without an update record the poller still polls and downloads.
    QGkVersionUpdate* poller = MakePoller(nullptr);
    QCOMPARE(poller->Init(AppDir()), QGkVersionUpdate::InitPolling);
    // The record is written only after the package is complete, so its existence marks the end of
    // the download.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(AppDir() + "tmp_setup.bin"), 10000);
    // A fresh download starts with count 0 and records the size, 200014, and the file id of the
    // file now in place.
    QCOMPARE(Pending(), (QJsonObject{ { "version", "2.1" }, { "package", "setup.exe" },
                                      { "count", 0 }, { "size", PackageBytes.size() },
                                      { "file_id", FileId(UpdateDir() + "setup.exe") } }));
    QVERIFY(GkReadFile(UpdateDir() + "setup.exe") == PackageBytes);
    // The download is written under the .part name; none may remain once the package is whole.
    QVERIFY(!QFile::exists(UpdateDir() + "setup.exe.part"));
    QCOMPARE(poller->Version(), QStringLiteral("2.1"));

    // The server's version is now the poller's: later checks fetch nothing.
    const int checks = server.Requests("/version.json");
    // At 50 ms, two more checks come well within QTRY's default 5 s; the package count still being
    // 1 shows they fetched nothing.
    QTRY_VERIFY(server.Requests("/version.json") >= checks + 2);
    QCOMPARE(server.Requests("/setup.exe"), 1);
    // The poller is dropped first so that each later start gets the update folder to itself.
    m_poller.reset();

    // The following starts queue the package five times, then take its
    // version as installed and poll again.
    QVERIFY(QFile(AppDir() + "update.quaven").open(QIODevice::WriteOnly));
    // Starts 1 to 5 queue the package and raise the count from 0 to 5, one per start.
    for (int start = 1; start <= 5; ++start) {
        QGkDataToUpdate record("/opt/demo/demo", nullptr);
        poller = MakePoller(&record);
        QCOMPARE(poller->Init(AppDir()), QGkVersionUpdate::InitPackageQueued);
        QCOMPARE(record.Packages(), QStringList{ UpdateDir() + "setup.exe" });
        QCOMPARE(Pending().value("count").toInt(), start);
        QVERIFY(!poller->IsPolling());
        m_poller.reset();
    }
    // The sixth start finds count 5 and takes 2.1 as installed instead of queueing.
    QGkDataToUpdate record("/opt/demo/demo", nullptr);
    poller = MakePoller(&record);
    QCOMPARE(poller->Init(AppDir()), QGkVersionUpdate::InitPolling);
    QVERIFY(record.Packages().isEmpty());
    QCOMPARE(poller->Version(), QStringLiteral("2.1"));
    // The adopted version is written back to the configuration's binary form.
    QCOMPARE(LoadBinaryJsonFile(AppDir() + "update.bin").value("version").toString(),
             QStringLiteral("2.1"));
}

void tst_QGkVersionUpdate::versionCheck_data()
{
    QTest::addColumn<QJsonObject>("entry");
    QTest::addColumn<QString>("installed");
    QTest::addColumn<QString>("requested");
    QTest::addColumn<bool>("downloaded");
    // Part of the one warning the row logs, however often it fails; empty
    // for none.
    QTest::addColumn<QString>("warning");

    // The digest of the served package, used in lower case on the record side and in capitals in
    // rightDigest.
    const QString digest =
        QString::fromLatin1(QCryptographicHash::hash(PackageBytes, QCryptographicHash::Sha256).toHex());
    // A valid digest of other bytes, so the mismatch comes from content, not from the format.
    const QString wrongDigest =
        QString::fromLatin1(QCryptographicHash::hash("other", QCryptographicHash::Sha256).toHex());
    const QJsonObject entry{ { "version", "2.1" }, { "package", "setup.exe" } };
    QJsonObject older = entry;
    older.insert("version", "1.9");
    QJsonObject noVersion = entry;
    noVersion.remove("version");
    QJsonObject notOnServer = entry;
    notOnServer.insert("package", "missing.exe");
    QJsonObject blank = entry;
    blank.insert("package", "setup 2.1.exe");
    QJsonObject subfolder = entry;
    subfolder.insert("package", "sub/setup.exe");
    QJsonObject escape = entry;
    escape.insert("package", "../escape.exe");
    QJsonObject absolute = entry;
    absolute.insert("package", "/etc/x");
    QJsonObject rightDigest = entry;
    rightDigest.insert("sha256", digest.toUpper());
    QJsonObject badDigest = entry;
    badDigest.insert("sha256", wrongDigest);
    QJsonObject digestNotText = entry;
    // A number where a text digest belongs; the row expects the same mismatch warning as a wrong
    // digest.
    digestNotText.insert("sha256", 1);

    QJsonObject numberVersion = entry;
    // A JSON number instead of a text version is refused before any request.
    numberVersion.insert("version", 2.1);
    QJsonObject nulName = entry;
    nulName.insert("package", QString(QString("setup.exe") + QChar(0) + "x"));
    QJsonObject queryName = entry;
    queryName.insert("package", "setup.exe?x");
    QJsonObject fragmentName = entry;
    fragmentName.insert("package", "setup.exe#x");

    // "requested": the package path the server should see, empty for none.
    QTest::newRow("newer version") << entry << "2.0" << "/setup.exe" << true << "";
    // A version that differs from the installed one is fetched even when it sorts lower: 1.9
    // against 2.0 still downloads.
    QTest::newRow("older version: text comparison") << older << "2.0" << "/setup.exe" << true << "";
    // The blank is percent-encoded as %20 in the request, while the file keeps the blank on disk.
    QTest::newRow("package name with a blank") << blank << "2.0" << "/setup%202.1.exe" << true << "";
    QTest::newRow("same version") << entry << "2.1" << "" << false << "";
    // An empty entry, which WriteVersionFile turns into "demo": {}, offers nothing.
    QTest::newRow("no entry for this application") << QJsonObject() << "2.0" << "" << false << "";
    QTest::newRow("entry without version") << noVersion << "2.0" << "" << false << "";
    // The reason text is what Python's file server sends with its 404.
    QTest::newRow("package missing on the server")
        << notOnServer << "2.0" << "/missing.exe" << false
        << "/missing.exe failed: the server answered 404 File not found";
    // The poller does not create update/sub, so the partial file cannot be opened and its path
    // appears in the warning.
    QTest::newRow("subfolder missing in the update folder")
        << subfolder << "2.0" << "/sub/setup.exe" << false << "sub/setup.exe.part";
    // Names that leave the update folder are refused without any request, and the warning quotes
    // the name.
    QTest::newRow("package leaving the update folder")
        << escape << "2.0" << "" << false << "\"../escape.exe\"";
    QTest::newRow("absolute package path") << absolute << "2.0" << "" << false << "\"/etc/x\"";
    QTest::newRow("matching sha256") << rightDigest << "2.0" << "/setup.exe" << true << "";
    QTest::newRow("wrong sha256")
        << badDigest << "2.0" << "/setup.exe" << false << "does not match its sha256";
    QTest::newRow("sha256 not a text")
        << digestNotText << "2.0" << "/setup.exe" << false << "does not match its sha256";
    QTest::newRow("version that is a number: refused")
        << numberVersion << "2.0" << "" << false << "version 2.1 offered";
    QTest::newRow("package name holding a NUL: refused")
        << nulName << "2.0" << "" << false << "\"setup.exe\\u0000x\"";
    QTest::newRow("package name holding a question mark: refused")
        << queryName << "2.0" << "" << false << "\"setup.exe?x\"";
    QTest::newRow("package name holding a hash sign: refused")
        << fragmentName << "2.0" << "" << false << "\"setup.exe#x\"";
    // The sweep of unfinished downloads would remove it before it is ever
    // installed.
    QJsonObject partName = entry;
    partName.insert("package", "setup.exe.part");
    QJsonObject partCapitals = entry;
    partCapitals.insert("package", "SETUP.PART");
    // The .part suffix is matched without regard to case, as the capitals row shows.
    QTest::newRow("package named like an unfinished download: refused")
        << partName << "2.0" << "" << false << "\"setup.exe.part\" ends in \".part\"";
    QTest::newRow("package named like an unfinished download, in capitals: refused")
        << partCapitals << "2.0" << "" << false << "\"SETUP.PART\" ends in \".part\"";
}

void tst_QGkVersionUpdate::versionCheck()
{
    QFETCH(QJsonObject, entry);
    QFETCH(QString, installed);
    QFETCH(QString, requested);
    QFETCH(bool, downloaded);
    QFETCH(QString, warning);

    PythonHttpServer server;
    QVERIFY(server.Start(ServerDir()));
    WriteVersionFile(entry);
    // Every name a row may ask for exists on the server, so only the poller's own rules decide
    // whether a file is fetched.
    WriteServerFile("setup.exe", PackageBytes);
    WriteServerFile("setup 2.1.exe", PackageBytes);
    WriteServerFile("sub/setup.exe", PackageBytes);
    WriteServerFile("escape.exe", PackageBytes);
    WriteServerFile("setup.exe.part", PackageBytes);
    WriteServerFile("SETUP.PART", PackageBytes);
    WriteConfig({ { "id", "demo" }, { "version", installed }, { "http", server.BaseUrl() },
                  { "interval", 50 } });

    QGkVersionUpdate* poller = MakePoller(nullptr);
    QCOMPARE(poller->Init(AppDir()), QGkVersionUpdate::InitPolling);
    const QString package = entry.value("package").toString();
    // Rows without a package name fall back to setup.exe for the absence checks below.
    const QString target = UpdateDir() + (package.isEmpty() ? "setup.exe" : package);

    if (downloaded) {
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(AppDir() + "tmp_setup.bin"), 10000);
        QCOMPARE(Pending().value("version"), entry.value("version"));
        QVERIFY(GkReadFile(target) == PackageBytes);
        // Three checks show that polling continued after the download.
        QTRY_VERIFY(server.Requests("/version.json") >= 3);
        // Exactly one request for the package: once recorded, later checks do not fetch it again.
        QCOMPARE(server.Requests(requested.toUtf8()), 1);
        if (entry.contains("sha256"))
            QCOMPARE(Pending().value("sha256"), QJsonValue(Sha256(PackageBytes)));
    } else if (!requested.isEmpty()) {
        // A failed download restores the installed version, so each check
        // tries again.
        QTRY_VERIFY_WITH_TIMEOUT(server.Requests(requested.toUtf8()) >= 2, 10000);
        // The poller returns to its idle stage between tries, and its version stays the installed
        // one.
        QTRY_COMPARE(poller->CurrentStage(), int(QGkVersionUpdate::StageIdle));
        QCOMPARE(poller->Version(), installed);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(server.Requests("/version.json") >= 3, 10000);
        QTRY_COMPARE(poller->CurrentStage(), int(QGkVersionUpdate::StageIdle));
        QCOMPARE(poller->Version(), installed);
        // Not even asked for, under the path the URL is sent with, nor under
        // a shorter one.
        if (!package.isEmpty())
            QCOMPARE(server.Requests(QDir::cleanPath("/" + package).toUtf8()), 0);
        QCOMPARE(server.Requests("/setup.exe"), 0);
        QVERIFY(server.Requests("/version.json") >= 3);
    }
    // The poller is destroyed before warnings are counted, so every warning it logs is in the log.
    m_poller.reset();
    // One warning for an entry that gives no sha256 when its package is
    // asked for, however often it is.
    const bool unchecked = !requested.isEmpty() && !entry.contains("sha256");
    QCOMPARE(Warnings("gives no sha256"), unchecked ? 1 : 0);
    // Any other warning containing "Update" must be the row's single expected one, however many
    // tries failed.
    QCOMPARE(Warnings("Update") - Warnings("gives no sha256"), warning.isEmpty() ? 0 : 1);
    if (!warning.isEmpty())
        QCOMPARE(Warnings(warning), 1);

    // Failed rows leave nothing anywhere: no record, no package, no partial file, nothing outside
    // the update folder.
    if (!downloaded) {
        QVERIFY(!QFile::exists(AppDir() + "tmp_setup.bin"));
        QVERIFY(!QFile::exists(target));
        QVERIFY(!QFile::exists(target + ".part"));
        QVERIFY(!QFile::exists(AppDir() + "escape.exe"));
        QVERIFY(!QFile::exists("/etc/x"));
        // Neither the raw nor the normalized form of ../escape.exe may have reached the server.
        QCOMPARE(server.Requests("/escape.exe") + server.Requests("/../escape.exe"), 0);
    }
    QVERIFY(!QFile::exists(target + ".part"));
}

void tst_QGkVersionUpdate::droppedConnection()
{
    ScriptedHttpServer server;
    QVERIFY(server.Listen());
    ServeVersion(&server);
    // The server announces 200014 bytes but sends only the first 65536, so the transfer ends short
    // of its own length.
    server.SetResponse("/setup.exe",
                       ScriptedHttpServer::Truncated(PackageBytes.left(65536), PackageBytes.size()));

    QGkVersionUpdate* poller = MakePoller(nullptr);
    QCOMPARE(poller->Init(AppDir()), QGkVersionUpdate::InitPolling);
    // A second request shows the failed download was retried at a later check.
    QTRY_VERIFY_WITH_TIMEOUT(server.Requests("/setup.exe") >= 2, 10000);
    QTRY_COMPARE(poller->CurrentStage(), int(QGkVersionUpdate::StageIdle));
    // After the failure the poller's version is back to the installed 2.0.
    QCOMPARE(poller->Version(), QStringLiteral("2.0"));
    m_poller.reset();

    // A cut download leaves neither the package, nor its partial file, nor a record.
    QVERIFY(!QFile::exists(UpdateDir() + "setup.exe"));
    QVERIFY(!QFile::exists(UpdateDir() + "setup.exe.part"));
    QVERIFY(!QFile::exists(AppDir() + "tmp_setup.bin"));
}

void tst_QGkVersionUpdate::hostileServer_data()
{
    using Answer = ScriptedHttpServer::Answer;
    // Each Answer scripts one connection's reply to /version.json.
    QTest::addColumn<QVector<Answer>>("versionAnswers");
    QTest::addColumn<QString>("package");
    QTest::addColumn<QByteArray>("packageResponse");
    // When set, Python's file server over connections kept alive serves the
    // version file and the package instead, and cuts this path short.
    QTest::addColumn<QString>("cut");
    // One of the Fixture values, set up in the update folder before the poller starts.
    QTest::addColumn<int>("fixture");
    // The package file that results; empty for none.
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<bool>("packageRequested");

    const QString setup("setup.exe");
    const QString linked("sub/evil.exe");
    const QByteArray version = ScriptedHttpServer::Ok(VersionBody(setup));
    const QByteArray package = ScriptedHttpServer::Ok(PackageBytes);
    // The end of the headers plus 20 body bytes, so the version file arrives in two writes that
    // split its body.
    const int split = version.indexOf("\r\n\r\n") + 4 + 20;
    // The common case: one answer, sent in a single write.
    const auto answer = [](const QByteArray& response) {
        return QVector<Answer>{ Answer{ { response } } };
    };

    // The cut string is passed unchanged to StartKeepAlive; no package may result.
    QTest::newRow("package cut short by a server that keeps connections alive")
        << QVector<Answer>() << setup << QByteArray() << QString("/setup.exe:1000")
        << int(NoFixture) << QByteArray() << true;
    // A body split across writes must still be read whole and lead to a normal download.
    QTest::newRow("version file in two writes with a pause")
        << QVector<Answer>{ Answer{ { version.left(split), version.mid(split) } } } << setup
        << package << QString() << int(NoFixture) << PackageBytes << true;
    // A gzip-encoded version file fails the check, so the package is never requested.
    QTest::newRow("gzip-encoded version file: a failed check")
        << answer(ScriptedHttpServer::Gzipped(VersionBody(setup))) << setup << package
        << QString() << int(NoFixture) << QByteArray() << false;
    QTest::newRow("gzip-encoded package: refused")
        << answer(version) << setup << ScriptedHttpServer::Gzipped(PackageBytes) << QString()
        << int(NoFixture) << QByteArray() << true;
    // Exactly 1 MiB is still read; one byte more is a failed check.
    QTest::newRow("version file of 1 MiB")
        << answer(ScriptedHttpServer::Ok(VersionBody(setup, 1024 * 1024))) << setup << package
        << QString() << int(NoFixture) << PackageBytes << true;
    QTest::newRow("version file over 1 MiB: a failed check")
        << answer(ScriptedHttpServer::Ok(VersionBody(setup, 1024 * 1024 + 1))) << setup
        << package << QString() << int(NoFixture) << QByteArray() << false;
    // A file already at the package's name is replaced by the new download.
    QTest::newRow("leftover file at the package's name: replaced")
        << answer(version) << setup << package << QString() << int(LeftoverPackage)
        << PackageBytes << true;
    // A link named sub leads outside the update folder; the package behind it is never requested.
    QTest::newRow("subfolder linked outside the update folder")
        << answer(ScriptedHttpServer::Ok(VersionBody(linked))) << linked << package << QString()
        << int(LinkedSubfolder) << QByteArray() << false;
    // The link at the package's name is replaced by a regular file, and the file it pointed to
    // keeps its bytes.
    QTest::newRow("link at the package's name: replaced, not followed")
        << answer(version) << setup << package << QString() << int(LinkedPackage)
        << PackageBytes << true;
    // Only the poller that holds the lock downloads; the second one stays at 2.0.
    QTest::newRow("two pollers on one application folder: one downloads")
        << answer(version) << setup << package << QString() << int(SecondPoller)
        << PackageBytes << true;

    // Only a whole package from a 200 is recorded: a body that did not end
    // by its own framing, or came with another status, is a failed download.
    const QByteArray chunked("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n"
                             "Connection: close\r\n\r\n");
    // Chunk size 10 in hexadecimal is 16, the length of the text that follows.
    const QByteArray chunk("10\r\n0123456789abcdef\r\n");
    const QByteArray endChunk("0\r\n\r\n");
    const auto failedPackage = [&](const char* name, const QByteArray& response) {
        QTest::newRow(name) << answer(version) << setup << response << QString()
                            << int(NoFixture) << QByteArray() << true;
    };
    QTest::newRow("package sent chunked, cut before its last chunk by a server that keeps connections alive")
        << QVector<Answer>() << setup << QByteArray() << QString("/setup.exe:50000:chunked")
        << int(NoFixture) << QByteArray() << true;
    // zz is not a hexadecimal size.
    failedPackage("package chunk size zz", chunked + "zz\r\n0123456789abcdef\r\n" + endChunk);
    // 18 hexadecimal digits are 72 bits, more than a 64-bit size can hold.
    failedPackage("package chunk size of 18 digits",
                  chunked + "ffffffffffffffffff\r\n0123456789abcdef\r\n" + endChunk);
    failedPackage("package with a negative second chunk",
                  chunked + chunk + "-1\r\n" + endChunk);
    failedPackage("package with Content-Length -5",
                  "HTTP/1.1 200 OK\r\nContent-Length: -5\r\nConnection: close\r\n\r\n"
                      + PackageBytes);
    // 23 decimal digits exceed the largest 64-bit value, which has 20.
    failedPackage("package with a Content-Length of 23 digits",
                  "HTTP/1.1 200 OK\r\nContent-Length: 12345678901234567890123\r\n"
                  "Connection: close\r\n\r\n" + PackageBytes);
    // With neither length nor chunks, the close alone ends the body, which this row expects to be
    // treated as a failed download.
    failedPackage("package with neither length nor chunks, ended by the close",
                  "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + PackageBytes);
    // Framing headers that libcurl reads its own way: each would have let a
    // body cut by the close pass for whole.
    const QByteArray cut = PackageBytes.left(1000);
    failedPackage("package with Transfer-Encoding xchunked, cut by the close",
                  "HTTP/1.1 200 OK\r\nTransfer-Encoding: xchunked\r\nConnection: close\r\n\r\n" + cut);
    failedPackage("package with Transfer-Encoding gzip;q=chunked, cut by the close",
                  "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip;q=chunked\r\n"
                  "Connection: close\r\n\r\n" + cut);
    // The first length, 200014, is the package's size and the second is what is actually sent;
    // both headers together must fail.
    failedPackage("package with Content-Lengths 200014 and 1000, cut by the close",
                  "HTTP/1.1 200 OK\r\nContent-Length: 200014\r\nContent-Length: 1000\r\n"
                  "Connection: close\r\n\r\n" + cut);
    // A hexadecimal length is not a valid Content-Length, even when the 16 bytes it would mean are
    // sent.
    failedPackage("package with Content-Length 0x10",
                  "HTTP/1.1 200 OK\r\nContent-Length: 0x10\r\nConnection: close\r\n\r\n"
                      + PackageBytes.left(16));
    // A 200 is required: 204, 304 and 206 each fail, even with a body as with 206.
    failedPackage("package answered 204",
                  "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
    failedPackage("package answered 304",
                  "HTTP/1.1 304 Not Modified\r\nConnection: close\r\n\r\n");
    failedPackage("package answered 206", ScriptedHttpServer::Status("206 Partial Content", "partial"));

    // A version file that never ends is a failed check once it passes its
    // cap, not a check that runs for ever.
    QTest::newRow("endless version file: a failed check")
        << QVector<Answer>{ Answer{ { "HTTP/1.1 200 OK\r\n\r\n" + VersionBody(setup) },
                                    ScriptedHttpServer::Close, 0, QByteArray(4096, ' ') } }
        << setup << package << QString() << int(NoFixture) << QByteArray() << false;
}

void tst_QGkVersionUpdate::hostileServer()
{
    QFETCH(QVector<ScriptedHttpServer::Answer>, versionAnswers);
    QFETCH(QString, package);
    QFETCH(QByteArray, packageResponse);
    QFETCH(QString, cut);
    QFETCH(int, fixture);
    QFETCH(QByteArray, expected);
    QFETCH(bool, packageRequested);

    // The package as the request path, for the request counts below.
    const QByteArray packageUrlPath = "/" + package.toUtf8();
    ScriptedHttpServer scripted;
    PythonHttpServer python;
    // A row without a cut uses the scripted server; a cut row serves real files through the
    // keep-alive server.
    if (cut.isEmpty()) {
        QVERIFY(scripted.Listen());
        scripted.SetAnswers("/version.json", versionAnswers.toList());
        scripted.SetResponse(packageUrlPath, packageResponse);
    } else {
        WriteServerFile("version.json", VersionBody(package));
        WriteServerFile(package, PackageBytes);
        QVERIFY(python.StartKeepAlive(GK_KEEPALIVE_HTTP_SERVER, ServerDir(), { cut }));
    }
    // One lambda for counting, so the checks below work with either server.
    const auto requests = [&](const QByteArray& path) {
        return cut.isEmpty() ? scripted.Requests(path) : python.Requests(path);
    };
    // A cut row needs many tries, and failed tries wait longer and longer
    // from one interval on: a short one keeps them quick.
    WriteConfig({ { "id", "demo" }, { "version", "2.0" },
                  { "http", cut.isEmpty() ? scripted.BaseUrl() : python.BaseUrl() },
                  { "interval", cut.isEmpty() ? 50 : 5 } });

    // Both folders exist before the fixtures, which may create links into them.
    QVERIFY(QDir().mkpath(UpdateDir()));
    QVERIFY(QDir().mkpath(OutsideDir()));
    const QString target = UpdateDir() + package;
    // The content of the file a link points to, checked afterwards to be unchanged.
    const QByteArray untouched("not to be touched");
    switch (fixture) {
    case LeftoverPackage: {
        QFile older(target);
        QVERIFY(older.open(QIODevice::WriteOnly));
        // "older package" is 13 bytes.
        QCOMPARE(older.write("older package"), qint64(13));
        break;
    }
    case LinkedSubfolder:
        // update/sub becomes a link to outside/, so a package named sub/evil.exe would land
        // outside the application folder.
        QVERIFY(QFile::link(OutsideDir(), UpdateDir() + "sub"));
        break;
    case LinkedPackage: {
        QFile victim(OutsideDir() + "victim");
        QVERIFY(victim.open(QIODevice::WriteOnly));
        QCOMPARE(victim.write(untouched), qint64(untouched.size()));
        victim.close();
        // The package's name in the update folder becomes a link to outside/victim.
        QVERIFY(QFile::link(OutsideDir() + "victim", target));
        break;
    }
    default:
        break;
    }

    QGkVersionUpdate* poller = MakePoller(nullptr);
    QCOMPARE(poller->Init(AppDir()), QGkVersionUpdate::InitPolling);
    std::unique_ptr<QGkVersionUpdate> second;
    if (fixture == SecondPoller) {
        // The second poller shares the holder but gets no record.
        second.reset(new QGkVersionUpdate(&m_holder, nullptr, nullptr));
        // It polls only once the first one is gone.
        QCOMPARE(second->Init(AppDir()), QGkVersionUpdate::InitPolling);
    }

    if (!expected.isEmpty()) {
        // Success means a record appears; 10 s allows for the slower keep-alive server.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(AppDir() + "tmp_setup.bin"), 10000);
        // The recorded size is that of the expected file, and the file id that of the target as it
        // is now.
        QCOMPARE(Pending(), (QJsonObject{ { "version", "2.1" }, { "package", package },
                                          { "count", 0 }, { "size", expected.size() },
                                          { "file_id", FileId(target) } }));
        // A link at the target must have been replaced, not written through.
        QVERIFY(!QFileInfo(target).isSymLink());
        QCOMPARE(GkReadFile(target).size(), expected.size());
        QVERIFY(GkReadFile(target) == expected);
        const int checks = requests("/version.json");
        QTRY_VERIFY(requests("/version.json") >= checks + 2);
        // The package was fetched once only, also when a second poller ran.
        QCOMPARE(requests(packageUrlPath), 1);
    } else if (packageRequested) {
        // A failed download restores the installed version, so each check
        // tries again. A cut from a server that keeps its connections gets
        // several tries, as a client may take such a body for complete only
        // on some of them; the others fail the same way every time, and
        // back off.
        QTRY_VERIFY_WITH_TIMEOUT(requests(packageUrlPath) >= (cut.isEmpty() ? 3 : 8), 10000);
        QTRY_COMPARE(poller->CurrentStage(), int(QGkVersionUpdate::StageIdle));
        QCOMPARE(poller->Version(), QStringLiteral("2.0"));
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(requests("/version.json") >= 3, 10000);
        QTRY_COMPARE(poller->CurrentStage(), int(QGkVersionUpdate::StageIdle));
        QCOMPARE(poller->Version(), QStringLiteral("2.0"));
        // A failed check must never ask for the package.
        QCOMPARE(requests(packageUrlPath), 0);
    }
    // The second poller never took the lock, so it stays at 2.0 and idle.
    if (fixture == SecondPoller) {
        QCOMPARE(second->Version(), QStringLiteral("2.0"));
        QCOMPARE(second->CurrentStage(), int(QGkVersionUpdate::StageIdle));
    }
    // The second poller is destroyed before the first, while the first still holds the lock.
    second.reset();
    m_poller.reset();

    QVERIFY(!QFile::exists(target + ".part"));
    // outside/ holds only what the fixture put there: the victim for the link row, nothing
    // otherwise.
    QCOMPARE(QDir(OutsideDir()).entryList(QDir::Files | QDir::NoDotAndDotDot),
             fixture == LinkedPackage ? QStringList{ "victim" } : QStringList());
    QCOMPARE(GkReadFile(OutsideDir() + "victim"),
             fixture == LinkedPackage ? untouched : QByteArray());
    // A failed row has neither a record nor a package, and nothing more to check.
    if (expected.isEmpty()) {
        QVERIFY(!QFile::exists(AppDir() + "tmp_setup.bin"));
        QVERIFY(!QFile::exists(UpdateDir() + "setup.exe"));
        return;
    }
    // The next start queues what was downloaded.
    QVERIFY(QFile(AppDir() + "update.quaven").open(QIODevice::WriteOnly));
    QGkDataToUpdate record("/opt/demo/demo", nullptr);
    QCOMPARE(MakePoller(&record)->Init(AppDir()), QGkVersionUpdate::InitPackageQueued);
    QCOMPARE(record.Packages(), QStringList{ target });
}

void tst_QGkVersionUpdate::oversizedLocalFile_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("size");
    QTest::addColumn<QGkVersionUpdate::InitResult>("result");

    const auto queued = QGkVersionUpdate::InitPackageQueued;
    // Exactly 1 MiB is read; one byte more and the file counts as absent.
    QTest::newRow("configuration of 1 MiB") << "update.json" << 1024 * 1024 << queued;
    QTest::newRow("configuration over 1 MiB: missing")
        << "update.json" << 1024 * 1024 + 1 << QGkVersionUpdate::InitNoConfiguration;
    QTest::newRow("pending record of 1 MiB") << "tmp_setup.json" << 1024 * 1024 << queued;
    // A record that is too large is ignored, so the start polls instead of queueing.
    QTest::newRow("pending record over 1 MiB: missing")
        << "tmp_setup.json" << 1024 * 1024 + 1 << QGkVersionUpdate::InitPolling;
}

// The configuration and the pending-package record are small; one that is
// not is not read at all.
void tst_QGkVersionUpdate::oversizedLocalFile()
{
    QFETCH(QString, file);
    QFETCH(int, size);
    QFETCH(QGkVersionUpdate::InitResult, result);

    const QJsonObject config{ { "id", "demo" }, { "version", "2.0" }, { "interval", 60000 } };
    const QJsonObject pending{ { "version", "2.1" }, { "package", "setup.exe" }, { "count", 0 } };
    // Text files: blanks after the object keep them valid at any size.
    const auto writePadded = [&](const QString& name, const QJsonObject& object) {
        QByteArray bytes = QJsonDocument(object).toJson();
        if (name == file)
            bytes += QByteArray(size - bytes.size(), ' ');
        QFile out(AppDir() + name);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QCOMPARE(out.write(bytes), qint64(bytes.size()));
    };
    writePadded("update.json", config);
    writePadded("tmp_setup.json", pending);
    QVERIFY(QDir().mkpath(UpdateDir()));
    // An empty package file is enough, since the record gives no size.
    QVERIFY(QFile(UpdateDir() + "setup.exe").open(QIODevice::WriteOnly));
    // The marker makes a readable record lead to a queued package.
    QVERIFY(QFile(AppDir() + "update.quaven").open(QIODevice::WriteOnly));

    QGkDataToUpdate record("/opt/demo/demo", nullptr);
    QCOMPARE(MakePoller(&record)->Init(AppDir()), result);
    QCOMPARE(record.Packages(),
             result == QGkVersionUpdate::InitPackageQueued ? QStringList{ UpdateDir() + "setup.exe" }
                                                           : QStringList());
}

void tst_QGkVersionUpdate::destroyedMidDownload()
{
    ScriptedHttpServer server;
    QVERIFY(server.Listen());
    ServeVersion(&server);
    // The same cut answer as in droppedConnection, given through SetStalledResponse, so the
    // download is caught before it ends.
    server.SetStalledResponse("/setup.exe", ScriptedHttpServer::Truncated(PackageBytes.left(65536),
                                                                          PackageBytes.size()));

    // An earlier package of the same name, which a start could queue: a
    // process that dies in the middle of the download must find it whole.
    QVERIFY(QDir().mkpath(UpdateDir()));
    // The older package's 13 bytes must survive an interrupted download of the same name.
    QFile older(UpdateDir() + "setup.exe");
    QVERIFY(older.open(QIODevice::WriteOnly));
    QCOMPARE(older.write("older package"), qint64(13));
    older.close();

    QGkVersionUpdate* poller = MakePoller(nullptr);
    QCOMPARE(poller->Init(AppDir()), QGkVersionUpdate::InitPolling);
    // The partial file appears once the first bytes are written; the poller is then in the package
    // download stage.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(UpdateDir() + "setup.exe.part"), 10000);
    QCOMPARE(poller->CurrentStage(), int(QGkVersionUpdate::StagePackageDownload));
    // The download goes to the .part file, never to the package's own name.
    QCOMPARE(GkReadFile(UpdateDir() + "setup.exe"), QByteArray("older package"));

    // The request is dropped with its connector, and the partial file goes.
    m_poller.reset();
    // Destroying the poller mid-download removes the partial file and writes no record.
    QVERIFY(!QFile::exists(UpdateDir() + "setup.exe.part"));
    QCOMPARE(GkReadFile(UpdateDir() + "setup.exe"), QByteArray("older package"));
    QVERIFY(!QFile::exists(AppDir() + "tmp_setup.bin"));
}

void tst_QGkVersionUpdate::helpers()
{
    QString path("C:/app");
    // AppendSlash adds a slash only when none ends the path; a path ending in a backslash is left
    // as it is.
    AppendSlash(path);
    QCOMPARE(path, QStringLiteral("C:/app/"));
    AppendSlash(path);
    QCOMPARE(path, QStringLiteral("C:/app/"));
    path = "C:\\app\\";
    AppendSlash(path);
    QCOMPARE(path, QStringLiteral("C:\\app\\"));

    // With false the marker is reported missing but not created; with true it is created and still
    // reported missing; afterwards it counts as present.
    QVERIFY(UpdateMarkerMissing(AppDir(), false));
    QVERIFY(!QFile::exists(AppDir() + "update.quaven"));
    QVERIFY(UpdateMarkerMissing(AppDir(), true));
    QVERIFY(QFile::exists(AppDir() + "update.quaven"));
    QVERIFY(!UpdateMarkerMissing(AppDir(), false));

    // Both a null holder and a holder that holds nothing yield no connection.
    QVERIFY(!CreateHttpConnection(nullptr));
    VelkorLoader* empty = nullptr;
    QVERIFY(!CreateHttpConnection(&empty));
    // A real connector, which must be freed through the same holder.
    IVelkorConnect* connector = CreateHttpConnection(&m_holder);
    QVERIFY(connector);
    QCOMPARE(connector->ConnectType(), 3);
    QVERIFY(FreeVelkorConnect(&m_holder, connector));

    // The poller's meta-object has its one slot and answers for its
    // callback base.
    QGkVersionUpdate* poller = MakePoller(nullptr);
    // methodCount minus methodOffset counts only the methods declared in QGkVersionUpdate itself.
    QCOMPARE(poller->metaObject()->methodCount() - poller->metaObject()->methodOffset(), 1);
    // qt_metacast must return the pointer adjusted to the IHttpCallback base, not the QObject
    // address.
    QCOMPARE(poller->qt_metacast("IHttpCallback"),
             static_cast<void*>(static_cast<IHttpCallback*>(poller)));
}

void tst_QGkVersionUpdate::pendingPackageChanged_data()
{
    // Keys of the record beside version, package and count.
    QTest::addColumn<QJsonObject>("recorded");
    // The package file as the next start finds it.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("queued");
    QTest::addColumn<QString>("warning");

    // Both warnings below quote the recorded size of 200014 bytes.
    const QJsonObject size{ { "size", PackageBytes.size() } };
    const QJsonObject both{ { "size", PackageBytes.size() }, { "sha256", Sha256(PackageBytes) } };
    QByteArray altered = PackageBytes;
    // Same length, first byte changed, so only the sha256 tells the files apart.
    altered[0] = 'q';

    QTest::newRow("size and sha256 match: queued") << both << PackageBytes << true << "";
    QTest::newRow("size matches, no sha256 given: queued") << size << PackageBytes << true << "";
    // A record without size or sha256 is accepted as it stands.
    QTest::newRow("record without a size, as older pollers wrote it: queued")
        << QJsonObject() << PackageBytes << true << "";
    // An emptied package is refused by its size before any digest is computed.
    QTest::newRow("truncated to 0 bytes after its download: refused")
        << both << QByteArray() << false << "has 0 bytes, not the 200014 recorded";
    QTest::newRow("cut short, no sha256 given: refused")
        << size << PackageBytes.left(1000) << false << "has 1000 bytes, not the 200014 recorded";
    QTest::newRow("same size, other content: refused")
        << both << altered << false << "does not match the sha256";
}

// A package that changed after its download is not handed on: neither
// queued nor taken as installed.
void tst_QGkVersionUpdate::pendingPackageChanged()
{
    QFETCH(QJsonObject, recorded);
    QFETCH(QByteArray, content);
    QFETCH(bool, queued);
    QFETCH(QString, warning);

    WriteConfig({ { "id", "demo" }, { "version", "2.0" }, { "interval", 60000 } });
    QJsonObject pending{ { "version", "2.1" }, { "package", "setup.exe" }, { "count", 0 } };
    // The row's keys are added to the base record, so one row can give size alone, both, or
    // neither.
    for (auto it = recorded.constBegin(); it != recorded.constEnd(); ++it)
        pending.insert(it.key(), it.value());
    QVERIFY(SaveBinaryJsonFile(AppDir() + "tmp_setup.json", pending));
    QVERIFY(QDir().mkpath(UpdateDir()));
    QVERIFY(GkWriteFile(UpdateDir() + "setup.exe", content));
    QVERIFY(QFile(AppDir() + "update.quaven").open(QIODevice::WriteOnly));

    QGkDataToUpdate record("/opt/demo/demo", nullptr);
    QGkVersionUpdate* poller = MakePoller(&record);
    // A refused package leaves the start polling, as if no record were there.
    QCOMPARE(poller->Init(AppDir()),
             queued ? QGkVersionUpdate::InitPackageQueued : QGkVersionUpdate::InitPolling);
    QCOMPARE(record.Packages(), queued ? QStringList{ UpdateDir() + "setup.exe" } : QStringList());
    // Only a queued start raises the count from 0 to 1.
    QCOMPARE(Pending().value("count").toInt(), queued ? 1 : 0);
    // In every row the version stays 2.0: a changed package is neither queued nor adopted.
    QCOMPARE(poller->Version(), QStringLiteral("2.0"));
    // Exactly one package warning when the row expects one, none otherwise.
    QCOMPARE(Warnings("Update package"), warning.isEmpty() ? 0 : 1);
    if (!warning.isEmpty())
        QCOMPARE(Warnings(warning), 1);
}

// Partial files that a killed poller left are removed by the next one that
// gets the lock, not by one that runs beside a poller still downloading.
void tst_QGkVersionUpdate::stalePartialFiles()
{
    WriteConfig({ { "id", "demo" }, { "version", "2.0" }, { "interval", 60000 } });
    // This poller holds the lock, and its lifetime is controlled here, apart from m_poller.
    std::unique_ptr<QGkVersionUpdate> holder(new QGkVersionUpdate(&m_holder, nullptr, nullptr));
    QCOMPARE(holder->Init(AppDir()), QGkVersionUpdate::InitPolling);
    // A partial file in a subfolder is placed too, to show the sweep reaches below the top level.
    QVERIFY(QDir().mkpath(UpdateDir() + "sub"));
    const QStringList partial{ UpdateDir() + "setup.exe.part", UpdateDir() + "sub/setup.exe.part" };
    for (const QString& path : partial)
        QVERIFY(GkWriteFile(path, "half a package"));
    // A finished package beside them must survive every sweep.
    QVERIFY(GkWriteFile(UpdateDir() + "setup.exe", "a whole package"));

    // While the lock is held, the second poller leaves the partial files alone.
    QCOMPARE(MakePoller(nullptr)->Init(AppDir()), QGkVersionUpdate::InitPolling);
    for (const QString& path : partial)
        QVERIFY(QFile::exists(path));

    // With the holder gone, the next start gets the lock and sweeps.
    holder.reset();
    QCOMPARE(MakePoller(nullptr)->Init(AppDir()), QGkVersionUpdate::InitPolling);
    for (const QString& path : partial)
        QVERIFY2(!QFile::exists(path), qPrintable(path));
    QCOMPARE(GkReadFile(UpdateDir() + "setup.exe"), QByteArray("a whole package"));
}

void tst_QGkVersionUpdate::boundedTransfer_data()
{
    // The package's answer; empty for a body that never ends.
    QTest::addColumn<QByteArray>("response");
    // "max_package_bytes", undefined for none.
    QTest::addColumn<QJsonValue>("maxBytes");
    // The process's file size limit while the poller runs, 0 for none: a
    // write past it fails as on a full disk.
    QTest::addColumn<int>("fileSizeLimit");
    // The package file that results; empty for none.
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QString>("warning");

    const QByteArray package = ScriptedHttpServer::Ok(PackageBytes);
    const QJsonValue none(QJsonValue::Undefined);
    // 1024 * 1024 is the 1048576 quoted in the warning; the body is larger, so the transfer is
    // stopped.
    QTest::newRow("endless body past max_package_bytes: stopped at once")
        << QByteArray() << QJsonValue(1024 * 1024) << 0 << QByteArray()
        << "Update failed: the package \"setup.exe\" is larger than 1048576 bytes";
    // A limit equal to the package's 200014 bytes still keeps the package.
    QTest::newRow("body of exactly max_package_bytes: kept")
        << package << QJsonValue(PackageBytes.size()) << 0 << PackageBytes << "";
    // One byte less, 200013, refuses the same package.
    QTest::newRow("body one byte over max_package_bytes: refused")
        << package << QJsonValue(PackageBytes.size() - 1) << 0 << QByteArray()
        << "is larger than 200013 bytes";
    // 0 is refused, and the fallback of 2147483648 bytes, 2 GiB, still lets the package through.
    QTest::newRow("max_package_bytes of 0: refused, 2 GiB hold")
        << package << QJsonValue(0) << 0 << PackageBytes
        << "Update package limit 0 is not a positive whole number; taking 2147483648 bytes";
    // A text limit is refused the same way, and the package is downloaded under the fallback.
    QTest::newRow("max_package_bytes as text: refused")
        << package << QJsonValue("1") << 0 << PackageBytes << "Update package limit \"1\"";
    // 100000 bytes of file size are fewer than the endless body brings, so a write fails.
    QTest::newRow("endless body that cannot be written: stopped at once")
        << QByteArray() << none << 100000 << QByteArray() << "Update failed: cannot write";
}

void tst_QGkVersionUpdate::boundedTransfer()
{
    QFETCH(QByteArray, response);
    QFETCH(QJsonValue, maxBytes);
    QFETCH(int, fileSizeLimit);
    QFETCH(QByteArray, expected);
    QFETCH(QString, warning);

    // Far beyond any bound under test, and small enough for a poller that
    // never stops.
    const qint64 endless = 128 * 1024 * 1024;
    ScriptedHttpServer server;
    QVERIFY(server.Listen());
    ServeVersion(&server);
    // An empty response selects the endless body.
    if (response.isEmpty())
        server.SetEndlessResponse("/setup.exe", endless);
    else
        server.SetResponse("/setup.exe", response);
    QJsonObject config{ { "id", "demo" }, { "version", "2.0" }, { "http", server.BaseUrl() },
                        { "interval", 50 } };
    if (!maxBytes.isUndefined())
        config.insert("max_package_bytes", maxBytes);
    // The configuration is written before the size limit applies, so the test's own writes are not
    // bounded.
    WriteConfig(config);

    // Held until the end of the function, so the poller's writes and the checks below all run
    // under the limit.
    const FileSizeLimit limit{ rlim_t(fileSizeLimit) };
    // A limit that did not take effect would make the unwritable row pass for the wrong reason.
    QCOMPARE(limit.active, fileSizeLimit > 0);

    QGkVersionUpdate* poller = MakePoller(nullptr);
    QCOMPARE(poller->Init(AppDir()), QGkVersionUpdate::InitPolling);
    const QString target = UpdateDir() + "setup.exe";
    if (!expected.isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(AppDir() + "tmp_setup.bin"), 10000);
        QVERIFY(GkReadFile(target) == expected);
    } else {
        if (response.isEmpty()) {
            // The poller drops the connection long before the server's end.
            QTRY_VERIFY_WITH_TIMEOUT(server.EndlessClosedByClient("/setup.exe"), 10000);
            // Under 32 MiB sent, a quarter of the 128 MiB the server would send, shows the stop
            // came early.
            QVERIFY2(server.EndlessSent("/setup.exe") < 32 * 1024 * 1024,
                     qPrintable(QString::number(server.EndlessSent("/setup.exe"))));
        }
        // The partial file goes at once, and a new connection checks again.
        QTRY_VERIFY(!QFile::exists(target + ".part"));
        // A second request shows the next check tried again after the failure.
        QTRY_VERIFY_WITH_TIMEOUT(server.Requests("/setup.exe") >= 2, 10000);
        QTRY_COMPARE(poller->CurrentStage(), int(QGkVersionUpdate::StageIdle));
        QCOMPARE(poller->Version(), QStringLiteral("2.0"));
        QVERIFY(!QFile::exists(AppDir() + "tmp_setup.bin"));
        QVERIFY(!QFile::exists(target));
    }
    m_poller.reset();
    QVERIFY(!QFile::exists(target + ".part"));
    // One warning for the row, apart from the one about the missing sha256.
    QCOMPARE(Warnings("Update") - Warnings("gives no sha256"), warning.isEmpty() ? 0 : 1);
    if (!warning.isEmpty())
        QCOMPARE(Warnings(warning), 1);
}

// A download that keeps failing is tried again after longer and longer
// pauses, and its reason is logged once; the download that succeeds ends
// the pauses.
void tst_QGkVersionUpdate::backOff()
{
    ScriptedHttpServer server;
    QVERIFY(server.Listen());
    // The sha256 lets each wrong body be refused after its download.
    server.SetResponse("/version.json",
                       ScriptedHttpServer::Ok(QJsonDocument(QJsonObject{
                           { "demo", QJsonObject{ { "version", "2.1" }, { "package", "setup.exe" },
                                                  { "sha256", Sha256(PackageBytes) } } } })
                                                  .toJson()));
    QList<ScriptedHttpServer::Answer> answers;
    // Eight connections answer with wrong bytes, the ninth with the package.
    for (int i = 0; i < 8; ++i)
        answers << ScriptedHttpServer::Answer{ { ScriptedHttpServer::Ok("not the package") } };
    answers << ScriptedHttpServer::Answer{ { ScriptedHttpServer::Ok(PackageBytes) } };
    server.SetAnswers("/setup.exe", answers);
    // 5 ms is the base interval the back-off doubles from.
    WriteConfig({ { "id", "demo" }, { "version", "2.0" }, { "http", server.BaseUrl() },
                  { "interval", 5 } });

    QGkVersionUpdate* poller = MakePoller(nullptr);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(poller->Init(AppDir()), QGkVersionUpdate::InitPolling);
    // Pause lengths are sampled every millisecond, for the set checks below.
    QSet<int> pauses;
    while (!QFile::exists(AppDir() + "tmp_setup.bin") && timer.elapsed() < 20000) {
        pauses << poller->PollInterval();
        QTest::qWait(1);
    }
    const qint64 elapsed = timer.elapsed();
    QVERIFY(QFile::exists(AppDir() + "tmp_setup.bin"));
    // Nine requests: eight failures and one success.
    QCOMPARE(server.Requests("/setup.exe"), 9);
    // The pause doubles from one interval up to 64 of them: the eight
    // failures wait 10 + 20 + ... + 320 + 320 + 320 ms between them.
    QVERIFY2(elapsed >= 1270, qPrintable(QString::number(elapsed)));
    QVERIFY(pauses.contains(320));
    QVERIFY(pauses.contains(5));
    // Apart from the base, only doubled pauses up to 320 ms appear.
    QVERIFY(pauses.subtract({ 5, 10, 20, 40, 80, 160, 320 }).isEmpty());
    // The successful download brings the interval back to 5 ms.
    QTRY_COMPARE(poller->PollInterval(), 5);
    // Eight identical failures log the reason once.
    QCOMPARE(Warnings("does not match its sha256"), 1);
}

// A lock file that a poller left behind when it died names a process that
// is alive and has the poller's name: a poller that ran as process 1 of a
// container, started again as process 1. Only a live holder keeps others
// out. Here the test's own process stands for both.
void tst_QGkVersionUpdate::lockOfDeadHolder()
{
    const QString scratchPath = m_dir->path() + "/scratch.lock";
    // QLockFile writes its holder's details into the file; unlock removes the file, but its bytes
    // were read first.
    QLockFile scratch(scratchPath);
    QVERIFY(scratch.tryLock(0));
    const QByteArray left = GkReadFile(scratchPath);
    scratch.unlock();
    QVERIFY(!left.isEmpty());
    QVERIFY(QDir().mkpath(UpdateDir()));
    // The copied bytes name this very process, which is alive, as the holder of update.lock.
    QVERIFY(GkWriteFile(UpdateDir() + "update.lock", left));

    WriteConfig({ { "id", "demo" }, { "version", "2.0" }, { "interval", 60000 } });
    QVERIFY(SaveBinaryJsonFile(AppDir() + "tmp_setup.json",
                               { { "version", "2.1" }, { "package", "setup.exe" }, { "count", 0 } }));
    QVERIFY(GkWriteFile(UpdateDir() + "setup.exe", PackageBytes));
    QVERIFY(QFile(AppDir() + "update.quaven").open(QIODevice::WriteOnly));

    QGkDataToUpdate record("/opt/demo/demo", nullptr);
    // The lock is not held by any running poller, so the start takes it and queues.
    QCOMPARE(MakePoller(&record)->Init(AppDir()), QGkVersionUpdate::InitPackageQueued);
    QCOMPARE(record.Packages(), QStringList{ UpdateDir() + "setup.exe" });

    // Held now: a second poller leaves the package alone until the first
    // one is gone.
    QGkDataToUpdate other("/opt/demo/demo", nullptr);
    // On the stack, so it lives to the end of the function, beside m_poller.
    QGkVersionUpdate second(&m_holder, &other, nullptr);
    // The lock is held, so this poller polls but does not queue.
    QCOMPARE(second.Init(AppDir()), QGkVersionUpdate::InitPolling);
    QVERIFY(other.Packages().isEmpty());
    // Once the first poller is gone, the third start queues again and the count goes from 1 to 2.
    m_poller.reset();
    QGkDataToUpdate third("/opt/demo/demo", nullptr);
    QCOMPARE(MakePoller(&third)->Init(AppDir()), QGkVersionUpdate::InitPackageQueued);
    QCOMPARE(Pending().value("count").toInt(), 2);
}

// A download that cannot be recorded would never be queued: it does not
// count as installed, and a later check fetches it again.
void tst_QGkVersionUpdate::recordNotWritten()
{
    PythonHttpServer server;
    QVERIFY(server.Start(ServerDir()));
    ServeSetup(server);
    // A folder holds the record's name, so the record cannot be written.
    QVERIFY(QDir().mkpath(AppDir() + "tmp_setup.bin"));

    QGkVersionUpdate* poller = MakePoller(nullptr);
    QCOMPARE(poller->Init(AppDir()), QGkVersionUpdate::InitPolling);
    // The second request for the package shows that the download was not counted as done.
    QTRY_VERIFY_WITH_TIMEOUT(server.Requests("/setup.exe") >= 2, 10000);
    QTRY_COMPARE(poller->CurrentStage(), int(QGkVersionUpdate::StageIdle));
    QCOMPARE(poller->Version(), QStringLiteral("2.0"));
    m_poller.reset();
    QCOMPARE(Warnings("cannot write the update record"), 1);
    // Named as the file it writes.
    QCOMPARE(Warnings("cannot write the update record " + AppDir() + "tmp_setup.bin for the package"), 1);
    QVERIFY(QFileInfo(AppDir() + "tmp_setup.bin").isDir());
}

void tst_QGkVersionUpdate::recordNotWrittenAtStart_data()
{
    QTest::addColumn<bool>("marker");
    QTest::addColumn<QString>("blocked");
    QTest::addColumn<QString>("warning");
    // %1 takes the application folder in the test body.
    QTest::newRow("record of a queued package")
        << true << "tmp_setup.bin" << "Cannot write the update record %1tmp_setup.bin";
    // Without the marker the version is adopted, so the configuration is what gets written.
    QTest::newRow("configuration of an adopted version")
        << false << "update.bin" << "Cannot write the update configuration %1update.bin";
}

// A file that cannot be written at start is named as the file written: the
// binary twin, not the text file.
void tst_QGkVersionUpdate::recordNotWrittenAtStart()
{
    QFETCH(bool, marker);
    QFETCH(QString, blocked);
    QFETCH(QString, warning);

    // Text files, read after the binary twin that a folder now blocks.
    QVERIFY(SaveJsonFile(AppDir() + "update.json", { { "id", "demo" }, { "version", "2.0" },
                                                     { "interval", 60000 } }));
    QVERIFY(SaveJsonFile(AppDir() + "tmp_setup.json",
                         { { "version", "2.1" }, { "package", "setup.exe" }, { "count", 0 } }));
    // A folder at the binary name blocks the write, as in recordNotWritten.
    QVERIFY(QDir().mkpath(AppDir() + blocked));
    QVERIFY(QDir().mkpath(UpdateDir()));
    QVERIFY(GkWriteFile(UpdateDir() + "setup.exe", PackageBytes));
    if (marker)
        QVERIFY(QFile(AppDir() + "update.quaven").open(QIODevice::WriteOnly));

    QGkDataToUpdate record("/opt/demo/demo", nullptr);
    // Init's result is not checked here; only the warning matters.
    MakePoller(&record)->Init(AppDir());
    QCOMPARE(Warnings(warning.arg(AppDir())), 1);
    // The text files read must not be named in any warning.
    QCOMPARE(Warnings(".json"), 0);
}

void tst_QGkVersionUpdate::failureReason_data()
{
    // The server of the row: "http" or "https" (nginx), "self-signed"
    // (nginx over https with a certificate nobody trusts).
    QTest::addColumn<QString>("server");
    QTest::addColumn<QJsonObject>("entry");
    QTest::addColumn<QString>("warning");

    const QJsonObject missing{ { "version", "2.1" }, { "package", "missing.exe" } };
    // %1 is the port; the URL keeps the user but not the password.
    QTest::newRow("package not found")
        << "http" << missing
        << "Update failed: the download of \"missing.exe\" from http://user@127.0.0.1:%1/missing.exe "
           "failed: the server answered 404 Not Found";
    // "http-500" selects the second nginx server, which answers 500 for the version file.
    QTest::newRow("version file answered 500")
        << "http-500" << QJsonObject()
        << "Update failed: the request for http://user@127.0.0.1:%1/version.json failed: the "
           "server answered 500 Internal Server Error";
    // A certificate not signed by a trusted authority fails the TLS handshake; libcurl's number
    // and text are expected in the warning.
    QTest::newRow("certificate nobody trusts")
        << "self-signed" << QJsonObject()
        << "Update failed: the request for https://user@127.0.0.1:%1/version.json failed: SSL "
           "certificate problem: self-signed certificate (libcurl error 60)";
}

// Each failed try is logged with the URL, without its password, and the
// reason in words, through real nginx.
void tst_QGkVersionUpdate::failureReason()
{
    QFETCH(QString, server);
    QFETCH(QJsonObject, entry);
    QFETCH(QString, warning);

    // Both binaries are needed; without them the row is skipped, not failed.
    if (NginxServer::Binary().isEmpty())
        QSKIP("nginx is not installed (scripts/install-deps.sh installs it)");
    if (TestCertificates::Binary().isEmpty())
        QSKIP("openssl is not installed (scripts/install-deps.sh installs it)");
    const QString certificates = m_dir->path() + "/certificates";
    QVERIFY(QDir().mkpath(certificates));
    TestCertificates authority;
    // Makes the self-signed certificate and key the third server uses.
    QVERIFY(authority.Make(certificates));
    WriteVersionFile(entry);
    NginxServer nginx;
    // Three servers: 0 serves srv/, 1 answers 500, 2 serves srv/ over TLS; NginxServer replaces
    // @PORT0@ to @PORT2@ with the ports it picked.
    QVERIFY2(nginx.Start(m_dir->path(),
                         QStringLiteral("  server {\n    listen 127.0.0.1:@PORT0@;\n    root %1;\n  }\n"
                                        "  server {\n    listen 127.0.0.1:@PORT1@;\n"
                                        "    location = /version.json { return 500; }\n  }\n"
                                        "  server {\n    listen 127.0.0.1:@PORT2@ ssl;\n    root %1;\n"
                                        "    ssl_certificate %2/selfsigned.pem;\n"
                                        "    ssl_certificate_key %2/selfsigned.key;\n  }\n")
                             .arg(ServerDir(), certificates),
                         3),
             nginx.ErrorLog().constData());
    // The row's server name maps to index 0, 1 or 2.
    const int index = server == "http" ? 0 : server == "http-500" ? 1 : 2;
    const quint16 port = nginx.Port(index);
    // The address carries user:secret, so the log can be checked for the password.
    const QString base = QStringLiteral("%1://user:secret@127.0.0.1:%2/")
                             .arg(index == 2 ? "https" : "http").arg(port);
    WriteConfig({ { "id", "demo" }, { "version", "2.0" }, { "http", base }, { "interval", 50 } });

    QGkVersionUpdate* poller = MakePoller(nullptr);
    QCOMPARE(poller->Init(AppDir()), QGkVersionUpdate::InitPolling);
    const QString expected = warning.arg(port);
    // 20 s for the warning; on failure, every warning collected is shown.
    QTRY_VERIFY2_WITH_TIMEOUT(Warnings(expected) == 1, qPrintable(g_log->warnings.join('\n')), 20000);
    m_poller.reset();
    // Many failed tries at 50 ms, yet one "Update failed" warning in all.
    QCOMPARE(Warnings("Update failed"), 1);
    // The password never appears in any warning.
    QCOMPARE(Warnings("secret"), 0);
}

// Once a newer package is recorded, the packages of earlier records go, in
// the same run as after a restart; files the poller did not write stay,
// also one put at the name of a package it wrote.
void tst_QGkVersionUpdate::earlierPackagesRemoved()
{
    PythonHttpServer server;
    QVERIFY(server.Start(ServerDir()));
    // Each package ends in its version, so the files differ in content.
    for (const char* version : { "2.1", "2.2", "2.3", "2.4" })
        WriteServerFile(QStringLiteral("setup-%1.exe").arg(version), PackageBytes + version);
    // Rewrites the version file to offer the given version.
    const auto offer = [this](const char* version) {
        WriteVersionFile({ { "version", version },
                           { "package", QStringLiteral("setup-%1.exe").arg(version) } });
    };
    const auto recorded = [this](const char* version) {
        return Pending().value("version").toString() == QLatin1String(version);
    };
    WriteConfig({ { "id", "demo" }, { "version", "2.0" }, { "http", server.BaseUrl() },
                  { "interval", 50 } });
    QVERIFY(QDir().mkpath(UpdateDir()));
    // Files the poller did not write, including one named like an older package.
    for (const char* name : { "notes.txt", "zlibtool.exe", "setup-2.0.exe" })
        QVERIFY(GkWriteFile(UpdateDir() + name, "the operator's own"));
    // 200014 + 3 = 200017 bytes, the same size as the 2.3 package, but different bytes.
    const QByteArray mine = QByteArray(PackageBytes.size(), 'm') + "2.3";
    QVERIFY(GkWriteFile(UpdateDir() + "mine.exe", mine));

    offer("2.1");
    // The first offer is 2.1; Init's result is not checked.
    MakePoller(nullptr)->Init(AppDir());
    QTRY_VERIFY_WITH_TIMEOUT(recorded("2.1"), 10000);
    QVERIFY(QFile::exists(UpdateDir() + "setup-2.1.exe"));
    offer("2.2");
    QTRY_VERIFY_WITH_TIMEOUT(recorded("2.2"), 10000);
    // Once 2.2 is recorded, the 2.1 package is gone in the same run.
    QVERIFY(!QFile::exists(UpdateDir() + "setup-2.1.exe"));

    // A restart that takes 2.2 as installed (no marker file), then 2.3.
    m_poller.reset();
    QGkDataToUpdate record("/opt/demo/demo", nullptr);
    // No marker, so the start adopts 2.2 and polls.
    QCOMPARE(MakePoller(&record)->Init(AppDir()), QGkVersionUpdate::InitPolling);
    QCOMPARE(m_poller->Version(), QStringLiteral("2.2"));
    offer("2.3");
    QTRY_VERIFY_WITH_TIMEOUT(recorded("2.3"), 10000);
    // The record from before the restart still leads to removing the 2.2 package.
    QVERIFY(!QFile::exists(UpdateDir() + "setup-2.2.exe"));

    // The operator puts a file of their own, of the same size, at the name
    // of the package.
    QVERIFY(::rename(QFile::encodeName(UpdateDir() + "mine.exe").constData(),
                     QFile::encodeName(UpdateDir() + "setup-2.3.exe").constData())
            == 0);
    offer("2.4");
    QTRY_VERIFY_WITH_TIMEOUT(recorded("2.4"), 10000);
    m_poller.reset();

    // The listing is sorted by name; update.lock is the poller's own lock file.
    QCOMPARE(QDir(UpdateDir()).entryList(QDir::Files, QDir::Name),
             (QStringList{ "notes.txt", "setup-2.0.exe", "setup-2.3.exe", "setup-2.4.exe",
                           "update.lock", "zlibtool.exe" }));
    for (const char* name : { "notes.txt", "zlibtool.exe", "setup-2.0.exe" })
        QCOMPARE(GkReadFile(UpdateDir() + name), QByteArray("the operator's own"));
    QVERIFY(GkReadFile(UpdateDir() + "setup-2.4.exe") == PackageBytes + "2.4");
    // The operator's file at the package's name is kept, untouched.
    QVERIFY(GkReadFile(UpdateDir() + "setup-2.3.exe") == mine);
    // No earlier_packages key remains in the record.
    QVERIFY(!Pending().contains("earlier_packages"));
}

void tst_QGkVersionUpdate::updateFolderRemoved_data()
{
    QTest::addColumn<bool>("second");
    QTest::addColumn<bool>("midDownload");
    // The first poller alone makes the folder again and downloads.
    QTest::newRow("alone: the folder is made again") << false << false;
    QTest::newRow("a second poller started since: it alone downloads") << true << false;
    // The second poller holds the new lock; the first one's download, under way when the folder
    // went, must write nothing.
    QTest::newRow("removed during a download, a second poller started since: the first writes nothing")
        << true << true;
}

// The update folder removed while a poller runs: the poller makes it again
// and locks the new lock file; a poller started in between holds that lock,
// and the first one then writes nothing there.
void tst_QGkVersionUpdate::updateFolderRemoved()
{
    QFETCH(bool, second);
    QFETCH(bool, midDownload);

    ScriptedHttpServer server;
    QVERIFY(server.Listen());
    // A version file equal to the installed version keeps the poller idle until the test switches
    // it.
    const QByteArray upToDate = ScriptedHttpServer::Ok(QJsonDocument(QJsonObject{
        { "demo", QJsonObject{ { "version", "2.0" }, { "package", "setup.exe" } } } }).toJson());
    const QByteArray newer = ScriptedHttpServer::Ok(VersionBody("setup.exe"));
    const QByteArray package = ScriptedHttpServer::Ok(PackageBytes);
    // The end of the headers plus 1000 body bytes: the package's first write.
    const int split = package.indexOf("\r\n\r\n") + 4 + 1000;
    server.SetResponse("/version.json", midDownload ? newer : upToDate);
    // Each connection sends its first part and then waits until the test releases it.
    server.SetAnswers("/setup.exe", { ScriptedHttpServer::Answer{
                                          { package.left(split), package.mid(split) },
                                          ScriptedHttpServer::Close, 0, {}, true } });
    WriteConfig({ { "id", "demo" }, { "version", "2.0" }, { "http", server.BaseUrl() },
                  { "interval", 50 } });

    // The poller under test, reached as m_poller too.
    QGkVersionUpdate* first = MakePoller(nullptr);
    QCOMPARE(first->Init(AppDir()), QGkVersionUpdate::InitPolling);
    // Mid-download: the first bytes have reached the poller, which has made
    // its partial file.
    if (midDownload)
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(UpdateDir() + "setup.exe.part"), 10000);
    else
        QTRY_VERIFY_WITH_TIMEOUT(server.Requests("/version.json") >= 2, 10000);

    // The whole folder goes, including the lock file and any partial file.
    QVERIFY(QDir(UpdateDir()).removeRecursively());
    std::unique_ptr<QGkVersionUpdate> other;
    if (second) {
        // A poller started now makes the folder again and takes the new lock.
        other.reset(new QGkVersionUpdate(&m_holder, nullptr, nullptr));
        QCOMPARE(other->Init(AppDir()), QGkVersionUpdate::InitPolling);
    }
    // From now on every check sees 2.1 offered.
    server.SetResponse("/version.json", newer);
    if (midDownload) {
        // The second poller's download ends first; the first one's then
        // finds its lock lost.
        QTRY_VERIFY_WITH_TIMEOUT(server.Waiting("/setup.exe") == 2, 10000);
        // Waiting connection 1 is let go first, so the second poller's download ends and is
        // recorded.
        server.Release("/setup.exe", 1);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(AppDir() + "tmp_setup.bin"), 10000);
        // The first poller's transfer finishes after that, and it must notice that its lock is
        // gone.
        server.Release("/setup.exe", 0);
        QTRY_COMPARE(first->CurrentStage(), int(QGkVersionUpdate::StageIdle));
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(server.Waiting("/setup.exe") == 1, 10000);
        server.Release("/setup.exe");
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(AppDir() + "tmp_setup.bin"), 10000);
    }
    // Checks go on after the download: the one that downloaded is now up to
    // date, the other one, if any, is idle.
    const int checks = server.Requests("/version.json");
    // Three more checks show polling goes on after the download.
    QTRY_VERIFY(server.Requests("/version.json") >= checks + 3);
    // Two package requests when the first poller was mid-download, one otherwise.
    QCOMPARE(server.Requests("/setup.exe"), midDownload ? 2 : 1);
    QVERIFY(GkReadFile(UpdateDir() + "setup.exe") == PackageBytes);
    QCOMPARE(Pending().value("version").toString(), QStringLiteral("2.1"));
    // The first poller adopts 2.1 only when it was alone.
    QCOMPARE(first->Version(), QString(second ? "2.0" : "2.1"));
    if (other)
        QCOMPARE(other->Version(), QStringLiteral("2.1"));

    // The lock file at that name is held, by the first poller when alone.
    const int fd = ::open(QFile::encodeName(UpdateDir() + "update.lock").constData(), O_RDWR);
    QVERIFY(fd >= 0);
    // A non-blocking exclusive flock fails while any poller holds the lock.
    QVERIFY(::flock(fd, LOCK_EX | LOCK_NB) != 0);
    other.reset();
    if (second) {
        // Once the second poller is gone the lock is free, since the first never holds the new
        // file.
        QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB) == 0, true);
        ::flock(fd, LOCK_UN);
    }
    ::close(fd);
    m_poller.reset();
    // The first poller's lock file was replaced in every row, and it logs that once.
    QCOMPARE(Warnings("no longer the file this poller locked"), 1);
    if (!second)
        QCOMPARE(Warnings("was gone; made it again"), 1);
    if (midDownload)
        QCOMPARE(Warnings("was replaced during the download of \"setup.exe\""), 1);
}

void tst_QGkVersionUpdate::slowServerWritten_data()
{
    QTest::addColumn<bool>("digest");
    QTest::newRow("without sha256") << false;
    QTest::newRow("with sha256") << true;
}

// A server that sends a little and then waits: what arrived reaches the
// partial file within a few seconds, not once a megabyte has come.
void tst_QGkVersionUpdate::slowServerWritten()
{
    QFETCH(bool, digest);

    ScriptedHttpServer server;
    QVERIFY(server.Listen());
    QJsonObject entry{ { "version", "2.1" }, { "package", "setup.exe" } };
    if (digest)
        entry.insert("sha256", Sha256(PackageBytes));
    server.SetResponse("/version.json",
                       ScriptedHttpServer::Ok(QJsonDocument(QJsonObject{ { "demo", entry } }).toJson()));
    const QByteArray package = ScriptedHttpServer::Ok(PackageBytes);
    // The end of the headers, after which the body starts.
    const int headers = package.indexOf("\r\n\r\n") + 4;
    // 100000 of the 200014 bytes arrive before the pause.
    const int first = 100000;
    server.SetAnswers("/setup.exe", { ScriptedHttpServer::Answer{
                                          { package.left(headers + first), package.mid(headers + first) },
                                          ScriptedHttpServer::Close, 0, {}, true } });
    WriteConfig({ { "id", "demo" }, { "version", "2.0" }, { "http", server.BaseUrl() },
                  { "interval", 50 } });

    QGkVersionUpdate* poller = MakePoller(nullptr);
    QCOMPARE(poller->Init(AppDir()), QGkVersionUpdate::InitPolling);
    // Within the connector's 30 s bound on a silent server.
    const QString partial = UpdateDir() + "setup.exe.part";
    // The partial file reaches exactly 100000 bytes while the server waits, within 20 s.
    QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(partial).size(), qint64(first), 20000);
    // Those bytes are the start of the package.
    QVERIFY(GkReadFile(partial) == PackageBytes.left(first));
    // The rest is released, and the download must complete normally.
    server.Release("/setup.exe");
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(AppDir() + "tmp_setup.bin"), 10000);
    QVERIFY(GkReadFile(UpdateDir() + "setup.exe") == PackageBytes);
    // The pause did not count as a failure, with or without sha256.
    QCOMPARE(Warnings("Update failed"), 0);
}

// A QCoreApplication without a GUI runs the tests; the moc include below supplies the meta-object
// of this class.
QTEST_GUILESS_MAIN(tst_QGkVersionUpdate)
#include "tst_qgkversionupdate.moc"

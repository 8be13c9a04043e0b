#pragma once

#include "gksha256thread.h"
#include "ihttpcallback.h"
#include "velkorloader.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

class QGkDataToUpdate;

// The update files, all named inside a folder that ends with a slash.
constexpr char GK_UPDATE_CONFIG_FILE[] = "update.json";
constexpr char GK_UPDATE_VERSION_FILE[] = "version.json";
constexpr char GK_UPDATE_PENDING_FILE[] = "tmp_setup.json";
// What SaveBinaryJsonFile writes for the configuration and the record, and
// what is read first: the configuration the poller wrote back holds the
// installed version, and wins over update.json from then on.
constexpr char GK_UPDATE_CONFIG_BINARY_FILE[] = "update.bin";
constexpr char GK_UPDATE_PENDING_BINARY_FILE[] = "tmp_setup.bin";
constexpr char GK_UPDATE_MARKER_FILE[] = "update.quaven";
// The update folder; a leading "./" stands for the application folder.
constexpr char GK_UPDATE_FOLDER[] = "./update/";
// Locked in the update folder by the one poller that writes there. The lock
// is the kernel's (flock), so it ends with its holder, however that dies;
// the file itself may stay.
constexpr char GK_UPDATE_LOCK_FILE[] = "update.lock";
// A download is written here first and renamed over the package once it has
// finished without error.
constexpr char GK_UPDATE_PARTIAL_SUFFIX[] = ".part";
// The update server used when the configuration names none.
constexpr char GK_UPDATE_DEFAULT_URL[] = "http://localhost/update/";
constexpr int GK_UPDATE_DEFAULT_INTERVAL = 60000;
// How often Init hands one pending package to the update record.
constexpr int GK_UPDATE_MAX_QUEUE_COUNT = 5;
// The version file, the configuration and the pending-package record are
// small. A version file over this size is a failed check; a local file over
// it counts as missing.
constexpr qint64 GK_UPDATE_MAX_JSON_BYTES = 1024 * 1024;
// The largest package a download may write, unless the configuration's
// "max_package_bytes" names another.
constexpr qint64 GK_UPDATE_DEFAULT_MAX_PACKAGE_BYTES = 2LL * 1024 * 1024 * 1024;
// A download writes what arrived at least this often, whatever the pace of
// the server.
constexpr int GK_UPDATE_FLUSH_MS = 2000;
// A download that runs long logs its progress at most this often, unless the
// configuration's "progress_interval" names another time.
constexpr int GK_UPDATE_DEFAULT_PROGRESS_INTERVAL = 60000;
// After a failed try the pause before the next one doubles, up to this many
// intervals and at most an hour (never less than one interval); a round that
// ends well goes back to the interval.
constexpr int GK_UPDATE_BACKOFF_MAX_FACTOR = 64;
constexpr int GK_UPDATE_BACKOFF_MAX_MS = 60 * 60 * 1000;

// Keys of the configuration, the version file and the pending-package record.
constexpr char GK_UPDATE_KEY_ID[] = "id";
constexpr char GK_UPDATE_KEY_VERSION[] = "version";
constexpr char GK_UPDATE_KEY_HTTP[] = "http";
constexpr char GK_UPDATE_KEY_INTERVAL[] = "interval";
constexpr char GK_UPDATE_KEY_PROGRESS_INTERVAL[] = "progress_interval";
constexpr char GK_UPDATE_KEY_MAX_PACKAGE_BYTES[] = "max_package_bytes";
constexpr char GK_UPDATE_KEY_PACKAGE[] = "package";
constexpr char GK_UPDATE_KEY_SHA256[] = "sha256";
constexpr char GK_UPDATE_KEY_COUNT[] = "count";
constexpr char GK_UPDATE_KEY_SIZE[] = "size";
// Which file on the disk the recorded package is (its device, inode and
// change time), and
// the packages of earlier records that could not be removed yet, each with
// its package, size and file identity.
constexpr char GK_UPDATE_KEY_FILE_ID[] = "file_id";
constexpr char GK_UPDATE_KEY_EARLIER[] = "earlier_packages";

// Keeps an installed application up to date from an update server.
//
// Init reads the configuration (update.json in the application folder, read
// through LoadJsonWithFallback) and either hands a package downloaded in an
// earlier run to the update record, or starts polling. At each tick the
// poller fetches the server's version.json through an HTTP connector of the
// connector library; when this application's entry names a version that
// differs from the installed one (a text comparison: an older one counts as
// well), it downloads the entry's package into the update folder and records
// it in tmp_setup.bin. The next Init queues that package with the update
// record, at most five times and only while the marker file update.quaven
// exists; after that it takes the package's version as installed. The
// package reaches the disk before it is renamed into place and recorded; the
// record keeps its size (and its sha256 when the server gave one), and Init
// queues only a package that still matches them. An entry that gives no
// sha256 is downloaded all the same, with one warning per entry: without
// it a package that is still being uploaded, or replaced while it
// downloads, cannot be told from a whole one.
//
// Once a newer package is recorded, the packages of earlier records are
// removed, each only while it is still the file this poller wrote (the
// same device, inode, change time and size): nothing else in the update
// folder is ever removed.
//
// The package path comes from the server, so it must stay inside the update
// folder: an absolute path, one with "..", or one that leaves the folder,
// also through a link, is refused and counts as a failed download, and so
// is a name ending in ".part", which the sweep of unfinished downloads
// would remove. A download streams into "<package>.part", created anew
// (never through a link at that name), which replaces the package only once
// the request finished without error and, when the entry carries "sha256",
// with that digest. A
// download that passes "max_package_bytes" (2 GiB by default) or cannot be
// written is stopped at once: closing the body's device aborts the
// transfer, and the next check makes a new one. ".part" files are removed
// when a download fails and, left by a process that was killed, at Init.
// What has arrived is written at least every GK_UPDATE_FLUSH_MS, and a
// download that runs long logs its progress once each "progress_interval"
// (a minute by default).
//
// A failed try (a request that failed, a version file or package that is
// refused, a package that cannot be written or recorded) makes the poller
// wait longer before the next one, and logs its reason once until a round
// ends well again. Values it refuses from the configuration or the server
// are named in a warning.
//
// One poller per application folder writes: the first one holds the lock
// on update.lock in the update folder for its life. Another one skips the
// pending package at Init and polls only once it gets the lock. The lock is
// looked at again at each tick and before a package is created, renamed or
// recorded: an update folder that was removed is made again, and a lock file
// that is no longer the one locked (another device or inode) is locked
// anew, or leaves this poller idle while another one holds it. A download
// under way when the lock was lost fails without touching the folder.
//
// Everything runs on the poller's thread; the connector library's callback
// contract (no callback during HttpGet, none concurrent, OnHttpFinished last)
// is what lets the state go without a lock. Only the package's sha256 is
// taken on a thread of its own, from pieces of the body handed to it, while
// the download goes on; the result is awaited once the file is synced.
class QGkVersionUpdate : public QObject, public IHttpCallback
{
    Q_OBJECT
    Q_DISABLE_COPY(QGkVersionUpdate)

public:
    enum Stage { StageIdle = 0, StageVersionCheck = 1, StagePackageDownload = 2 };

    // What Init did.
    enum InitResult {
        // No configuration, or no "id" in it: nothing else happened.
        InitNoConfiguration = -1,
        // A pending package went to the update record; no polling.
        InitPackageQueued = 0,
        InitPolling = 1,
    };
    Q_ENUM(InitResult)

    // Neither the holder nor the update record (which may be null) is owned.
    // The destructor frees the connector through the holder, so destroy the
    // poller before the holder is released: a connector left alive then can
    // no longer be freed, and a request it still carries would report to a
    // poller that is gone.
    QGkVersionUpdate(VelkorLoader** holder, QGkDataToUpdate* updateRecord, QObject* parent);
    ~QGkVersionUpdate() override;

    // Prepares the update folder and queues a pending package or starts
    // polling; the folder ends with a slash.
    InitResult Init(const QString& appDir);

    QString Version() const { return m_strVersion; }
    QString UpdateDir() const { return m_strUpdateDir; }
    int CurrentStage() const { return m_nStage; }
    // The pause before the next tick: the interval, or longer after failures.
    int PollInterval() const { return m_timer.interval(); }
    int ProgressInterval() const { return m_nProgressInterval; }
    bool IsPolling() const { return m_timer.isActive(); }

public slots:
    void onMonitorProc();

public:
    void OnHttpNotify(void* notification) override;
    void OnHttpData(QIODevice* reply) override;
    void OnHttpFinished() override;
    void OnHttpError(int code) override;

private:
    // How a round of version check and download ended.
    enum Outcome { RoundFailed, RoundGoesOn, RoundDone };

    QString PackagePath() const;
    bool TakeLock();
    bool HoldLock(bool* replaced);
    bool LockFileIsCurrent() const;
    QString LockLostReason(bool replaced) const;
    bool OpenPackageFile(QString* reason);
    bool WriteBuffered(QString* reason);
    void DiscardBuffers();
    bool CommitPackageFile(QString* reason);
    void DiscardPackageFile();
    bool PendingPackageMatches(const QJsonObject& pending, const QString& packagePath) const;
    void RemoveStalePartialFiles() const;
    bool RecordDownload();
    QJsonArray EarlierPackages() const;
    void FlushArrived();
    void LogProgress(QIODevice* reply);
    void Fail(const QString& reason);
    void EndRound(Outcome outcome);
    void StopTransfer(QIODevice* reply, const QString& reason);

    VelkorLoader** m_ppLoader = nullptr;
    IVelkorConnect* m_pConnect = nullptr;
    QString m_strId;
    QString m_strVersion;
    QString m_strHttp;
    QString m_strUpdateDir;
    QString m_strAppDir;
    // The URL of the request under way, for the log.
    QString m_strRequestUrl;
    QTimer m_timer;
    QString m_strPackage;
    QByteArray m_received;
    QJsonObject m_config;
    bool m_bBusy = false;
    bool m_bError = false;
    int m_nStage = StageIdle;
    QFile m_packageFile;
    QGkDataToUpdate* m_pUpdateRecord = nullptr;
    // The digest the server gave for the package, when it gave one.
    bool m_bCheckDigest = false;
    QByteArray m_expectedDigest;
    GkSha256Thread m_digest;
    // The body on its way to the package file, written a megabyte at a
    // time. While a digest is checked each full buffer goes on to the
    // hashing thread and the next one is filled: one more than can wait
    // there, so that the one filled is never still being hashed.
    QByteArray m_buffers[GkSha256Thread::MaxQueued + 1];
    int m_nBuffer = 0;
    int m_nBuffered = 0;
    // Writes what is buffered when the server is slow to fill a buffer.
    QTimer m_flushTimer;
    QElapsedTimer m_downloadClock;
    qint64 m_nNextProgressMs = GK_UPDATE_DEFAULT_PROGRESS_INTERVAL;
    int m_nProgressInterval = GK_UPDATE_DEFAULT_PROGRESS_INTERVAL;
    // The open lock file, -1 while the poller does not hold the lock.
    int m_nLockFd = -1;
    int m_nInterval = GK_UPDATE_DEFAULT_INTERVAL;
    qint64 m_nMaxPackageBytes = GK_UPDATE_DEFAULT_MAX_PACKAGE_BYTES;
    // The body bytes received, buffered ones included.
    qint64 m_nWritten = 0;
    int m_nFailures = 0;
    // The reasons logged since the last round that ended well.
    QSet<QString> m_loggedReasons;
    // The version entries already named for giving no sha256.
    QSet<QString> m_entriesWithoutDigest;
};

// False when <folder>update.quaven exists. Otherwise true; with create set it
// first makes the file, empty (a failure to make it is not reported).
bool UpdateMarkerMissing(const QString& folder, bool create);

// An HTTP connector from the holder's library; null when there is none.
IVelkorConnect* CreateHttpConnection(VelkorLoader** holder);

// Whether <folder><package> names a file inside the folder: the package is
// not empty, not absolute, holds no "..", is not the poller's lock file, and
// stays below the folder once the path is cleaned and once links are
// resolved (the nearest existing folder on the way to the file must really
// lie inside the real folder).
bool IsPackagePathInside(const QString& folder, const QString& package);

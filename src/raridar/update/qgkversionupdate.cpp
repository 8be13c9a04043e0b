#include "qgkversionupdate.h"

#include "gkpaths.h"
#include "gksha256.h"
#include "gkupdatelogging.h"
#include "qgkdatatoupdate.h"
#include "qgkjson.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <algorithm>
#include <iterator>
#include <cerrno>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// A value as the JSON text that holds it, so that a warning names it
// exactly: a text in quotes with its control characters escaped, a number
// as written.
QString JsonText(const QJsonValue& value)
{
    const QByteArray array = QJsonDocument(QJsonArray{ value }).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// Whether the package can be asked for under its own name: a NUL ends the
// URL early, "?" and "#" start a query or a fragment that a server does not
// take as part of the path.
bool IsRequestableName(const QString& package)
{
    return !package.contains(QChar(0)) && !package.contains(QLatin1Char('?'))
        && !package.contains(QLatin1Char('#'));
}

// Makes the file's content durable before anything that names it (the
// rename, the record) can reach the disk first.
bool SyncFile(QFile& file)
{
    if (!file.flush())
        return false;
#ifdef Q_OS_WIN
    const int fd = file.handle();
    return fd < 0 || _commit(fd) == 0;
#else
    return ::fsync(file.handle()) == 0;
#endif
}

// How often a download starts the disk on what it has written so far.
constexpr qint64 GK_UPDATE_WRITEBACK_BYTES = 8 * 1024 * 1024;
// How much of a download is gathered for one write. The connector hands the
// body over in pieces of a few KiB; a system call for each costs more than
// the copy into this buffer.
constexpr int GK_UPDATE_WRITE_BYTES = 1024 * 1024;

// Starts writing the file's first bytes to the disk without waiting for
// it, so that the sync before the rename finds little left to do: a large
// package would otherwise wait for all of it at the end.
void StartWriteBack(QFile& file, qint64 written)
{
#ifdef Q_OS_LINUX
    ::sync_file_range(file.handle(), 0, written, SYNC_FILE_RANGE_WRITE);
#else
    Q_UNUSED(file);
    Q_UNUSED(written);
#endif
}

// Makes a rename inside the folder durable.
void SyncFolder(const QString& folder)
{
#ifndef Q_OS_WIN
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    Q_UNUSED(folder);
#endif
}

// The SHA-256 of the file in hex, empty when it cannot be read.
QByteArray FileDigest(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    GkSha256 digest;
    while (!file.atEnd()) {
        const QByteArray block = file.read(1024 * 1024);
        if (block.isEmpty())
            return QByteArray();
        digest.AddData(block);
    }
    return digest.Result().toHex();
}

// The URL as a log line may show it: the password of its user information
// left out.
QString UrlForLog(const QString& url)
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

// Which file on the disk the path names, as "<device>:<inode>:<change
// time in ns>": the change time tells a file that was given a freed inode
// number from the one that had it. Empty when the path names no plain
// file, or where the system gives no such identity.
QString FileIdentity(const QString& path)
{
#ifdef Q_OS_WIN
    Q_UNUSED(path);
    return QString();
#else
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return QString();
    return QStringLiteral("%1:%2:%3")
        .arg(quint64(info.st_dev))
        .arg(quint64(info.st_ino))
        .arg(qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec);
#endif
}

// A byte count as a person reads it.
QString Amount(double bytes)
{
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(qint64(bytes));
    if (bytes < 1024 * 1024)
        return QStringLiteral("%1 KiB").arg(bytes / 1024, 0, 'f', 1);
    return QStringLiteral("%1 MiB").arg(bytes / (1024 * 1024), 0, 'f', 1);
}

void CloseLockFile(int fd)
{
#ifdef Q_OS_WIN
    _close(fd);
#else
    ::close(fd);
#endif
}

} // namespace

QGkVersionUpdate::QGkVersionUpdate(VelkorLoader** holder, QGkDataToUpdate* updateRecord,
                                   QObject* parent)
    : QObject(parent)
    , m_ppLoader(holder)
    , m_pUpdateRecord(updateRecord)
{
    // Queued: a tick is handled from the event loop, never inside the
    // timer's own dispatch.
    connect(&m_timer, &QTimer::timeout, this, &QGkVersionUpdate::onMonitorProc,
            Qt::QueuedConnection);
    // A functor, not a slot: the poller's one slot is the tick.
    m_flushTimer.setSingleShot(true);
    connect(&m_flushTimer, &QTimer::timeout, this, [this] { FlushArrived(); });
}

QGkVersionUpdate::~QGkVersionUpdate()
{
    // Freeing the connector drops an outstanding request without a callback.
    if (m_ppLoader && m_pConnect)
        FreeVelkorConnect(m_ppLoader, m_pConnect);
    m_pConnect = nullptr;
    m_ppLoader = nullptr;
    if (m_packageFile.isOpen())
        DiscardPackageFile();
    // Closing the file ends the lock.
    if (m_nLockFd >= 0)
        CloseLockFile(m_nLockFd);
}

QGkVersionUpdate::InitResult QGkVersionUpdate::Init(const QString& appDir)
{
    m_strAppDir = appDir;
    m_config = LoadJsonWithFallback(m_strAppDir + QLatin1String(GK_UPDATE_CONFIG_FILE), nullptr,
                                    GK_UPDATE_MAX_JSON_BYTES);
    if (m_config.isEmpty() || !m_config.contains(QLatin1String(GK_UPDATE_KEY_ID)))
        return InitNoConfiguration;

    m_strId = m_config.value(QLatin1String(GK_UPDATE_KEY_ID)).toString();
    m_strVersion = m_config.value(QLatin1String(GK_UPDATE_KEY_VERSION)).toString();
    m_strHttp = m_config.value(QLatin1String(GK_UPDATE_KEY_HTTP))
                    .toString(QLatin1String(GK_UPDATE_DEFAULT_URL));
    const QJsonValue interval = m_config.value(QLatin1String(GK_UPDATE_KEY_INTERVAL));
    m_nInterval = interval.toInt(GK_UPDATE_DEFAULT_INTERVAL);
    if (m_nInterval <= 0) {
        // Zero would poll without a pause, a negative one not at all.
        qCWarning(lcUpdate, "Update interval %s is not positive; polling every %d ms",
                  qUtf8Printable(JsonText(interval)), GK_UPDATE_DEFAULT_INTERVAL);
        m_nInterval = GK_UPDATE_DEFAULT_INTERVAL;
    }
    const QJsonValue progressInterval = m_config.value(QLatin1String(GK_UPDATE_KEY_PROGRESS_INTERVAL));
    m_nProgressInterval = progressInterval.toInt(GK_UPDATE_DEFAULT_PROGRESS_INTERVAL);
    if (m_nProgressInterval <= 0) {
        qCWarning(lcUpdate, "Update progress interval %s is not positive; logging progress every %d ms",
                  qUtf8Printable(JsonText(progressInterval)), GK_UPDATE_DEFAULT_PROGRESS_INTERVAL);
        m_nProgressInterval = GK_UPDATE_DEFAULT_PROGRESS_INTERVAL;
    }
    const QJsonValue maxBytes = m_config.value(QLatin1String(GK_UPDATE_KEY_MAX_PACKAGE_BYTES));
    m_nMaxPackageBytes = GK_UPDATE_DEFAULT_MAX_PACKAGE_BYTES;
    if (!maxBytes.isUndefined()) {
        const double value = maxBytes.toDouble(-1);
        // Whole numbers up to 2^53 are exact in a JSON number.
        if (value >= 1 && value <= 9007199254740992.0 && value == qint64(value)) {
            m_nMaxPackageBytes = qint64(value);
        } else {
            qCWarning(lcUpdate, "Update package limit %s is not a positive whole number; taking %lld bytes",
                      qUtf8Printable(JsonText(maxBytes)), GK_UPDATE_DEFAULT_MAX_PACKAGE_BYTES);
        }
    }

    m_strUpdateDir = QLatin1String(GK_UPDATE_FOLDER);
    if (m_strUpdateDir.startsWith(QLatin1String("./")))
        m_strUpdateDir.replace(0, 2, m_strAppDir);
    AppendSlash(m_strUpdateDir);
    if (!QDir(m_strUpdateDir).exists())
        QDir().mkpath(m_strUpdateDir);

    if (m_pUpdateRecord) {
        m_pUpdateRecord->SetAppDir(m_strAppDir);
        m_pUpdateRecord->SetUpdateDir(m_strUpdateDir);
    }

    const QString pendingFile = m_strAppDir + QLatin1String(GK_UPDATE_PENDING_FILE);
    // Queueing writes the record, so only the poller holding the lock does it.
    QJsonObject pending = TakeLock()
        ? LoadJsonWithFallback(pendingFile, nullptr, GK_UPDATE_MAX_JSON_BYTES)
        : QJsonObject();
    if (!pending.isEmpty() && m_pUpdateRecord) {
        const QString pendingVersion = pending.value(QLatin1String(GK_UPDATE_KEY_VERSION)).toString();
        const QString package = pending.value(QLatin1String(GK_UPDATE_KEY_PACKAGE)).toString();
        const QString packagePath = m_strUpdateDir + package;
        if (IsPackagePathInside(m_strUpdateDir, package) && QFile::exists(packagePath)
            && pendingVersion != m_strVersion && PendingPackageMatches(pending, packagePath)) {
            const int count = pending.value(QLatin1String(GK_UPDATE_KEY_COUNT)).toInt(0);
            if (count < GK_UPDATE_MAX_QUEUE_COUNT && !UpdateMarkerMissing(m_strAppDir, false)) {
                pending.insert(QLatin1String(GK_UPDATE_KEY_COUNT), count + 1);
                if (!SaveBinaryJsonFile(pendingFile, pending)) {
                    qCWarning(lcUpdate, "Cannot write the update record %s%s", qUtf8Printable(m_strAppDir),
                              GK_UPDATE_PENDING_BINARY_FILE);
                }
                m_pUpdateRecord->AddPackage(packagePath);
                return InitPackageQueued;
            }
            // Queued often enough, or the installer took the marker away:
            // the package's version counts as installed.
            m_strVersion = pendingVersion;
            m_config.insert(QLatin1String(GK_UPDATE_KEY_VERSION), pendingVersion);
            const QString configFile = m_strAppDir + QLatin1String(GK_UPDATE_CONFIG_FILE);
            if (!SaveBinaryJsonFile(configFile, m_config)) {
                qCWarning(lcUpdate, "Cannot write the update configuration %s%s",
                          qUtf8Printable(m_strAppDir), GK_UPDATE_CONFIG_BINARY_FILE);
            }
        }
    }

    m_timer.start(m_nInterval);
    return InitPolling;
}

void QGkVersionUpdate::onMonitorProc()
{
    if (m_bBusy || !HoldLock(nullptr))
        return;
    if (!m_pConnect) {
        m_pConnect = CreateHttpConnection(m_ppLoader);
        if (!m_pConnect)
            return;
    }
    m_received.clear();

    QByteArray url = m_strHttp.toUtf8();
    switch (m_nStage) {
    case StageIdle:
    case StageVersionCheck:
        url += GK_UPDATE_VERSION_FILE;
        m_nStage = StageVersionCheck;
        break;
    case StagePackageDownload:
        url += m_strPackage.toUtf8();
        m_nWritten = 0;
        m_downloadClock.start();
        m_nNextProgressMs = m_nProgressInterval;
        break;
    default:
        return;
    }
    m_strRequestUrl = QString::fromUtf8(url);
    // A request that was not started leaves the stage as it is: the next
    // tick asks again.
    m_bBusy = m_pConnect->HttpGet(url.constData(), this);
}

void QGkVersionUpdate::OnHttpNotify(void* notification)
{
    Q_UNUSED(notification);
}

void QGkVersionUpdate::OnHttpData(QIODevice* reply)
{
    if (m_nStage == StageVersionCheck) {
        // The connector hands over at most its read buffer at a time, so
        // memory stays bounded however large the server makes the file.
        const QByteArray bytes = reply->readAll();
        if (m_bError)
            return;
        if (bytes.size() > GK_UPDATE_MAX_JSON_BYTES - m_received.size()) {
            m_received.clear();
            StopTransfer(reply, QStringLiteral("the version file %1 is larger than %2 bytes")
                             .arg(UrlForLog(m_strRequestUrl))
                             .arg(GK_UPDATE_MAX_JSON_BYTES));
            return;
        }
        m_received += bytes;
        return;
    }
    if (m_nStage != StagePackageDownload)
        return;

    // The body goes to the file as it arrives, so memory stays flat
    // whatever the package's size. Bytes left unread are dropped. A write of
    // the flush timer that failed has its reason logged already: the
    // transfer ends here.
    if (m_bError) {
        reply->close();
        return;
    }
    QString reason;
    if (!m_packageFile.isOpen() && !OpenPackageFile(&reason)) {
        StopTransfer(reply, reason);
        return;
    }
    for (;;) {
        // Read straight into the buffer: no copy of the piece of its own.
        QByteArray& buffer = m_buffers[m_nBuffer];
        if (buffer.size() != GK_UPDATE_WRITE_BYTES)
            buffer.resize(GK_UPDATE_WRITE_BYTES);
        const qint64 count =
            reply->read(buffer.data() + m_nBuffered, GK_UPDATE_WRITE_BYTES - m_nBuffered);
        if (count <= 0)
            break;
        if (count > m_nMaxPackageBytes - m_nWritten) {
            StopTransfer(reply, QStringLiteral("the package %1 is larger than %2 bytes")
                             .arg(JsonText(m_strPackage))
                             .arg(m_nMaxPackageBytes));
            return;
        }
        m_nWritten += count;
        m_nBuffered += int(count);
        if (m_nBuffered == GK_UPDATE_WRITE_BYTES && !WriteBuffered(&reason)) {
            StopTransfer(reply, reason);
            return;
        }
    }
    // A slow server fills the buffer slowly: what it sent reaches the file
    // all the same.
    if (m_nBuffered > 0 && !m_flushTimer.isActive())
        m_flushTimer.start(GK_UPDATE_FLUSH_MS);
    LogProgress(reply);
}

void QGkVersionUpdate::OnHttpFinished()
{
    int nextStage = StageIdle;
    Outcome outcome = RoundDone;
    const QString configuredVersion =
        m_config.value(QLatin1String(GK_UPDATE_KEY_VERSION)).toString();

    if (m_nStage == StageVersionCheck && m_bError) {
        outcome = RoundFailed;
    } else if (m_nStage == StageVersionCheck) {
        const QJsonDocument document = QJsonDocument::fromJson(m_received);
        const QJsonObject entry = document.object().value(m_strId).toObject();
        const QJsonValue version = entry.value(QLatin1String(GK_UPDATE_KEY_VERSION));
        const QJsonValue packageValue = entry.value(QLatin1String(GK_UPDATE_KEY_PACKAGE));
        const QString package = packageValue.toString();
        if (!document.isObject()) {
            Fail(QStringLiteral("the version file %1 is not a JSON object")
                     .arg(UrlForLog(m_strRequestUrl)));
            outcome = RoundFailed;
        } else if (version.isUndefined()) {
            // Nothing offered to this application.
        } else if (!version.isString()) {
            // Taken as empty, it would be installed under no name.
            Fail(QStringLiteral("the version %1 offered for %2 is not a text")
                     .arg(JsonText(version), m_strId));
            outcome = RoundFailed;
        } else if (version.toString() == m_strVersion) {
            // Up to date.
        } else if (!IsRequestableName(package)) {
            Fail(QStringLiteral("the package %1 holds a NUL, \"?\" or \"#\", which a request "
                                "would not carry as part of its name")
                     .arg(JsonText(packageValue)));
            outcome = RoundFailed;
        } else if (package.endsWith(QLatin1String(GK_UPDATE_PARTIAL_SUFFIX), Qt::CaseInsensitive)) {
            // The sweep of unfinished downloads would remove it at the
            // next start, before it is ever installed.
            Fail(QStringLiteral("the package %1 ends in \"%2\", the name of unfinished downloads")
                     .arg(JsonText(packageValue), QLatin1String(GK_UPDATE_PARTIAL_SUFFIX)));
            outcome = RoundFailed;
        } else if (!IsPackagePathInside(m_strUpdateDir, package)) {
            // A package that would land outside the update folder counts
            // as a failed download.
            Fail(QStringLiteral("the package %1 does not name a file inside %2")
                     .arg(JsonText(packageValue), m_strUpdateDir));
            m_strVersion = configuredVersion;
            outcome = RoundFailed;
        } else {
            m_strVersion = version.toString();
            m_strPackage = package;
            // A digest that is there but not text can match nothing, so
            // such a package is refused rather than taken unchecked.
            m_bCheckDigest = entry.contains(QLatin1String(GK_UPDATE_KEY_SHA256));
            m_expectedDigest =
                entry.value(QLatin1String(GK_UPDATE_KEY_SHA256)).toString().toLatin1().toLower();
            const QString entryKey = JsonText(QJsonObject{ { m_strId, entry } });
            if (!m_bCheckDigest && !m_entriesWithoutDigest.contains(entryKey)) {
                m_entriesWithoutDigest.insert(entryKey);
                qCWarning(lcUpdate,
                          "Update entry %s version %s gives no sha256: the package %s is taken "
                          "unchecked, so one still being uploaded or replaced while it downloads "
                          "cannot be told from a whole one",
                          qUtf8Printable(JsonText(m_strId)), qUtf8Printable(JsonText(version)),
                          qUtf8Printable(JsonText(packageValue)));
            }
            nextStage = StagePackageDownload;
            outcome = RoundGoesOn;
        }
    } else if (m_nStage == StagePackageDownload) {
        QString reason;
        if (!m_bError && !CommitPackageFile(&reason)) {
            Fail(reason);
            m_bError = true;
        }
        if (!m_bError && !RecordDownload())
            m_bError = true;
        if (m_bError) {
            DiscardPackageFile();
            m_strVersion = configuredVersion;
            outcome = RoundFailed;
        }
    }

    m_nStage = nextStage;
    m_bError = false;
    m_bBusy = false;
    m_flushTimer.stop();
    m_packageFile.close();
    m_received.clear();
    DiscardBuffers();
    EndRound(outcome);
}

void QGkVersionUpdate::OnHttpError(int code)
{
    // A transfer the poller stopped has its reason logged already.
    if (m_bError)
        return;
    m_bError = true;
    const QString url = UrlForLog(m_strRequestUrl);
    const QString what = m_nStage == StagePackageDownload
        ? QStringLiteral("the download of %1 from %2").arg(JsonText(m_strPackage), url)
        : QStringLiteral("the request for %1").arg(url);
    // The connector says why in words while this call runs; one that does
    // not leaves its number alone.
    const QString words = m_pConnect ? m_pConnect->ErrorString() : QString();
    if (words.isEmpty())
        Fail(QStringLiteral("%1 failed with connector error %2").arg(what).arg(code));
    else
        Fail(QStringLiteral("%1 failed: %2").arg(what, words));
}

QString QGkVersionUpdate::PackagePath() const
{
    return m_strUpdateDir + m_strPackage;
}

bool QGkVersionUpdate::TakeLock()
{
    if (m_nLockFd >= 0)
        return true;
    if (m_strUpdateDir.isEmpty())
        return false;
    const QByteArray path = QFile::encodeName(m_strUpdateDir + QLatin1String(GK_UPDATE_LOCK_FILE));
#ifdef Q_OS_WIN
    // Windows ends the share lock with the last handle, as with a dead holder.
    int fd = -1;
    if (_sopen_s(&fd, path.constData(), _O_RDWR | _O_CREAT | _O_NOINHERIT, _SH_DENYRW,
                 _S_IREAD | _S_IWRITE) != 0) {
        fd = -1;
    }
    const bool taken = fd >= 0;
    const bool heldElsewhere = !taken && errno == EACCES;
#else
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    bool taken = false;
    bool heldElsewhere = false;
    if (fd >= 0) {
        taken = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        heldElsewhere = !taken && errno == EWOULDBLOCK;
        if (!taken)
            CloseLockFile(fd);
    }
#endif
    if (taken) {
        m_nLockFd = fd;
        // No download of this poller can be under way before it holds the
        // lock, so a partial file now is one that a killed holder left.
        RemoveStalePartialFiles();
        return true;
    }
    // Only another poller keeps this one idle. Where no lock can be made at
    // all (an update folder that is missing or not writable), the poller
    // works as it would without one: its writes there fail on their own.
    return !heldElsewhere;
}

bool QGkVersionUpdate::LockFileIsCurrent() const
{
#ifdef Q_OS_WIN
    // A file held open without sharing cannot be removed or replaced.
    return true;
#else
    struct stat held;
    struct stat named;
    const QByteArray path = QFile::encodeName(m_strUpdateDir + QLatin1String(GK_UPDATE_LOCK_FILE));
    return ::fstat(m_nLockFd, &held) == 0 && ::lstat(path.constData(), &named) == 0
        && held.st_dev == named.st_dev && held.st_ino == named.st_ino;
#endif
}

bool QGkVersionUpdate::HoldLock(bool* replaced)
{
    if (m_nLockFd >= 0 && LockFileIsCurrent())
        return true;
    const QString lockPath = m_strUpdateDir + QLatin1String(GK_UPDATE_LOCK_FILE);
    if (m_nLockFd >= 0) {
        // The lock held is on a file that no longer stands at that name: a
        // poller started since then locks the new one, and both would
        // write.
        CloseLockFile(m_nLockFd);
        m_nLockFd = -1;
        if (replaced)
            *replaced = true;
        qCWarning(lcUpdate, "Update lock %s is no longer the file this poller locked; locking it again",
                  qUtf8Printable(lockPath));
    }
    if (!m_strUpdateDir.isEmpty() && !QFileInfo(m_strUpdateDir).isDir()) {
        if (QDir().mkpath(m_strUpdateDir))
            qCWarning(lcUpdate, "Update folder %s was gone; made it again", qUtf8Printable(m_strUpdateDir));
    }
    return TakeLock();
}

QString QGkVersionUpdate::LockLostReason(bool replaced) const
{
    const QString lockPath = m_strUpdateDir + QLatin1String(GK_UPDATE_LOCK_FILE);
    return replaced
        ? QStringLiteral("the update folder or its lock %1 was replaced during the download of %2")
              .arg(lockPath, JsonText(m_strPackage))
        : QStringLiteral("another poller holds the lock %1").arg(lockPath);
}

bool QGkVersionUpdate::OpenPackageFile(QString* reason)
{
    // Nothing of this download is on the disk yet: a lock taken again is
    // as good as the one held before.
    bool replaced = false;
    if (!HoldLock(&replaced)) {
        *reason = LockLostReason(false);
        return false;
    }
    const QString partial = PackagePath() + QLatin1String(GK_UPDATE_PARTIAL_SUFFIX);
    // Checked again here: a link may have appeared since the version check.
    if (!IsPackagePathInside(m_strUpdateDir, m_strPackage)) {
        *reason = QStringLiteral("the package %1 does not name a file inside %2")
                      .arg(JsonText(m_strPackage), m_strUpdateDir);
        return false;
    }
    QFile::remove(partial);
    m_packageFile.setFileName(partial);
    DiscardBuffers();
    if (m_bCheckDigest)
        m_digest.Start();
    // Made anew: whatever stands at that name by now, a link included, is
    // not opened. Unbuffered: the writes are large already.
    if (m_packageFile.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        return true;
    *reason = QStringLiteral("cannot write %1: %2").arg(partial, m_packageFile.errorString());
    return false;
}

bool QGkVersionUpdate::WriteBuffered(QString* reason)
{
    if (m_nBuffered == 0)
        return true;
    const QByteArray& buffer = m_buffers[m_nBuffer];
    if (m_packageFile.write(buffer.constData(), m_nBuffered) != m_nBuffered) {
        // A short write leaves QFile without an error of its own; the
        // system's reason is still in errno.
        const QString why = m_packageFile.error() != QFileDevice::NoError
            ? m_packageFile.errorString()
            : qt_error_string(errno);
        *reason = QStringLiteral("cannot write %1: %2").arg(m_packageFile.fileName(), why);
        return false;
    }
    const qint64 end = m_nWritten;
    const qint64 start = end - m_nBuffered;
    if (start / GK_UPDATE_WRITEBACK_BYTES != end / GK_UPDATE_WRITEBACK_BYTES)
        StartWriteBack(m_packageFile, end);
    if (m_bCheckDigest) {
        m_digest.AddData(m_nBuffered == buffer.size() ? buffer : buffer.left(m_nBuffered));
        m_nBuffer = (m_nBuffer + 1) % int(std::size(m_buffers));
    }
    m_nBuffered = 0;
    return true;
}

void QGkVersionUpdate::DiscardBuffers()
{
    m_flushTimer.stop();
    m_digest.Abandon();
    for (QByteArray& buffer : m_buffers)
        buffer = QByteArray();
    m_nBuffer = 0;
    m_nBuffered = 0;
}

bool QGkVersionUpdate::CommitPackageFile(QString* reason)
{
    // An empty body still makes a package, so that an older file of the
    // same name is never taken for this version.
    if (!m_packageFile.isOpen() && !OpenPackageFile(reason))
        return false;
    if (!WriteBuffered(reason))
        return false;
    // On the disk before the rename: a crash must not leave a short file
    // under the package's name, nor a record of one. The digest is taken
    // meanwhile.
    if (!SyncFile(m_packageFile)) {
        *reason = QStringLiteral("cannot write %1: %2")
                      .arg(m_packageFile.fileName(), m_packageFile.errorString());
        return false;
    }
    if (m_bCheckDigest && m_digest.Result().toHex() != m_expectedDigest) {
        *reason = QStringLiteral("the package %1 does not match its sha256 %2")
                      .arg(JsonText(m_strPackage), QString::fromLatin1(m_expectedDigest));
        return false;
    }
    // The last moment to find the lock lost: a poller that holds it now
    // may be writing this very name, so nothing is renamed or removed.
    bool replaced = false;
    if (!HoldLock(&replaced) || replaced) {
        *reason = LockLostReason(replaced);
        m_packageFile.close();
        m_packageFile.setFileName(QString());
        return false;
    }
    m_packageFile.close();
    const QString target = PackagePath();
    QFile::remove(target);
    if (!QFile::rename(m_packageFile.fileName(), target)) {
        *reason = QStringLiteral("cannot rename %1 to %2")
                      .arg(m_packageFile.fileName(), target);
        return false;
    }
    SyncFolder(QFileInfo(target).path());
    m_packageFile.setFileName(QString());
    return true;
}

void QGkVersionUpdate::DiscardPackageFile()
{
    DiscardBuffers();
    m_packageFile.close();
    if (!m_packageFile.fileName().isEmpty())
        QFile::remove(m_packageFile.fileName());
    m_packageFile.setFileName(QString());
}

bool QGkVersionUpdate::PendingPackageMatches(const QJsonObject& pending,
                                             const QString& packagePath) const
{
    // A record from before sizes were kept names neither; it is taken as
    // it stands.
    const QJsonValue size = pending.value(QLatin1String(GK_UPDATE_KEY_SIZE));
    const qint64 actual = QFileInfo(packagePath).size();
    if (!size.isUndefined() && (!size.isDouble() || qint64(size.toDouble()) != actual)) {
        qCWarning(lcUpdate, "Update package %s has %lld bytes, not the %s recorded; not installed",
                  qUtf8Printable(packagePath), actual, qUtf8Printable(JsonText(size)));
        return false;
    }
    const QJsonValue sha256 = pending.value(QLatin1String(GK_UPDATE_KEY_SHA256));
    if (!sha256.isUndefined()
        && FileDigest(packagePath) != sha256.toString().toLatin1().toLower()) {
        qCWarning(lcUpdate, "Update package %s does not match the sha256 %s recorded; not installed",
                  qUtf8Printable(packagePath), qUtf8Printable(JsonText(sha256)));
        return false;
    }
    return true;
}

void QGkVersionUpdate::RemoveStalePartialFiles() const
{
    // Links to folders are not followed.
    QDirIterator it(m_strUpdateDir, { QLatin1String("*") + QLatin1String(GK_UPDATE_PARTIAL_SUFFIX) },
                    QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        QFile::remove(it.next());
}

bool QGkVersionUpdate::RecordDownload()
{
    const QString pendingFile = m_strAppDir + QLatin1String(GK_UPDATE_PENDING_FILE);
    // Read before the new record replaces the one that names them.
    const QJsonArray earlier = EarlierPackages();
    QJsonObject pending;
    pending.insert(QLatin1String(GK_UPDATE_KEY_VERSION), m_strVersion);
    pending.insert(QLatin1String(GK_UPDATE_KEY_PACKAGE), m_strPackage);
    pending.insert(QLatin1String(GK_UPDATE_KEY_COUNT), 0);
    pending.insert(QLatin1String(GK_UPDATE_KEY_SIZE), double(QFileInfo(PackagePath()).size()));
    if (m_bCheckDigest)
        pending.insert(QLatin1String(GK_UPDATE_KEY_SHA256), QString::fromLatin1(m_expectedDigest));
    const QString fileId = FileIdentity(PackagePath());
    if (!fileId.isEmpty())
        pending.insert(QLatin1String(GK_UPDATE_KEY_FILE_ID), fileId);
    if (!earlier.isEmpty())
        pending.insert(QLatin1String(GK_UPDATE_KEY_EARLIER), earlier);
    if (!SaveBinaryJsonFile(pendingFile, pending)) {
        // Unrecorded, the package would never be queued: the version stays
        // the installed one, so a later check downloads it again.
        Fail(QStringLiteral("cannot write the update record %1%2 for the package %3")
                 .arg(m_strAppDir, QLatin1String(GK_UPDATE_PENDING_BINARY_FILE), JsonText(m_strPackage)));
        return false;
    }
    if (earlier.isEmpty())
        return true;

    // No record names the earlier packages any more. One that cannot be
    // removed stays listed, to be tried again after the next download.
    QJsonArray left;
    for (const QJsonValue& value : earlier) {
        const QJsonObject entry = value.toObject();
        const QString path = m_strUpdateDir + entry.value(QLatin1String(GK_UPDATE_KEY_PACKAGE)).toString();
        if (QFile::remove(path)) {
            qCDebug(lcUpdate, "Removed the earlier update package %s", qUtf8Printable(path));
        } else if (FileIdentity(path) == entry.value(QLatin1String(GK_UPDATE_KEY_FILE_ID)).toString()) {
            qCWarning(lcUpdate, "Cannot remove the earlier update package %s", qUtf8Printable(path));
            left.append(entry);
        }
    }
    if (left.size() != earlier.size()) {
        if (left.isEmpty())
            pending.remove(QLatin1String(GK_UPDATE_KEY_EARLIER));
        else
            pending.insert(QLatin1String(GK_UPDATE_KEY_EARLIER), left);
        // Should this fail, the next download finds the removed ones gone.
        SaveBinaryJsonFile(pendingFile, pending);
    }
    return true;
}

QJsonArray QGkVersionUpdate::EarlierPackages() const
{
    const QJsonObject previous = LoadJsonWithFallback(m_strAppDir + QLatin1String(GK_UPDATE_PENDING_FILE),
                                                      nullptr, GK_UPDATE_MAX_JSON_BYTES);
    QJsonArray candidates = previous.value(QLatin1String(GK_UPDATE_KEY_EARLIER)).toArray();
    candidates.prepend(previous);
    QJsonArray ours;
    QSet<QString> seen;
    for (const QJsonValue& value : qAsConst(candidates)) {
        const QJsonObject entry = value.toObject();
        const QString package = entry.value(QLatin1String(GK_UPDATE_KEY_PACKAGE)).toString();
        const QString fileId = entry.value(QLatin1String(GK_UPDATE_KEY_FILE_ID)).toString();
        const QJsonValue size = entry.value(QLatin1String(GK_UPDATE_KEY_SIZE));
        // The new package took the place of one of the same name.
        if (package.isEmpty() || fileId.isEmpty() || package == m_strPackage || seen.contains(package)
            || !IsPackagePathInside(m_strUpdateDir, package))
            continue;
        // Only a file this poller wrote, still the one it wrote: a file put
        // at that name since then is another file, and a record from before
        // identities were kept names none.
        const QString path = m_strUpdateDir + package;
        if (FileIdentity(path) != fileId || !size.isDouble()
            || qint64(size.toDouble()) != QFileInfo(path).size())
            continue;
        seen.insert(package);
        ours.append(QJsonObject{ { QLatin1String(GK_UPDATE_KEY_PACKAGE), package },
                                 { QLatin1String(GK_UPDATE_KEY_SIZE), size },
                                 { QLatin1String(GK_UPDATE_KEY_FILE_ID), fileId } });
    }
    return ours;
}

void QGkVersionUpdate::FlushArrived()
{
    if (m_nStage != StagePackageDownload || m_bError || !m_packageFile.isOpen())
        return;
    QString reason;
    if (!WriteBuffered(&reason)) {
        // The transfer ends at its next bytes (OnHttpData closes it), or by
        // the connector's speed bound when none come.
        Fail(reason);
        m_bError = true;
        DiscardPackageFile();
    }
}

void QGkVersionUpdate::LogProgress(QIODevice* reply)
{
    const qint64 elapsed = m_downloadClock.elapsed();
    if (elapsed < m_nNextProgressMs)
        return;
    m_nNextProgressMs = elapsed + m_nProgressInterval;
    bool known = false;
    const qint64 length = reply->property(VELKOR_REPLY_CONTENT_LENGTH).toLongLong(&known);
    const QString total = known && length >= 0 ? QStringLiteral("of %1").arg(length)
                                                : QStringLiteral("of a size not announced");
    qCDebug(lcUpdate, "Update download of %s from %s: %lld bytes %s after %lld s, %s/s",
            qUtf8Printable(JsonText(m_strPackage)), qUtf8Printable(UrlForLog(m_strRequestUrl)),
            m_nWritten, qUtf8Printable(total), elapsed / 1000,
            qUtf8Printable(Amount(m_nWritten * 1000.0 / double(qMax<qint64>(elapsed, 1)))));
}

void QGkVersionUpdate::Fail(const QString& reason)
{
    if (m_loggedReasons.contains(reason))
        return;
    m_loggedReasons.insert(reason);
    qCWarning(lcUpdate, "Update failed: %s", qUtf8Printable(reason));
}

void QGkVersionUpdate::EndRound(Outcome outcome)
{
    int pause = m_nInterval;
    if (outcome == RoundFailed) {
        m_nFailures = std::min(m_nFailures + 1, 30);
        const qint64 cap = std::max<qint64>(
            m_nInterval,
            std::min<qint64>(qint64(m_nInterval) * GK_UPDATE_BACKOFF_MAX_FACTOR,
                             GK_UPDATE_BACKOFF_MAX_MS));
        pause = int(std::min<qint64>(qint64(m_nInterval) << std::min(m_nFailures, 20), cap));
    } else if (outcome == RoundDone) {
        m_nFailures = 0;
        m_loggedReasons.clear();
    }
    // A check that leads to a download goes on after one interval, whatever
    // the failures before it.
    if (m_timer.interval() != pause || !m_timer.isActive())
        m_timer.start(pause);
}

void QGkVersionUpdate::StopTransfer(QIODevice* reply, const QString& reason)
{
    Fail(reason);
    m_bError = true;
    DiscardPackageFile();
    // Closing the device aborts the transfer at once; the connector then
    // reports the request failed and finished, which ends the round.
    reply->close();
}

bool UpdateMarkerMissing(const QString& folder, bool create)
{
    const QString path = folder + QLatin1String(GK_UPDATE_MARKER_FILE);
    if (QFile::exists(path))
        return false;
    if (create) {
        QFile marker(path);
        if (marker.open(QIODevice::WriteOnly))
            marker.close();
    }
    return true;
}

IVelkorConnect* CreateHttpConnection(VelkorLoader** holder)
{
    if (!holder)
        return nullptr;
    tagVELKOR_INI_SETTING setting = MakeVelkorSetting(VELKOR_KIND_HTTP, nullptr);
    return NewVelkorConnect(holder, &setting);
}

bool IsPackagePathInside(const QString& folder, const QString& package)
{
    if (package.isEmpty() || package.contains(QLatin1String(".."))
        || QDir::isAbsolutePath(package) || package.startsWith(QLatin1Char('/'))
        || package.startsWith(QLatin1Char('\\'))
        || QDir::cleanPath(package) == QLatin1String(GK_UPDATE_LOCK_FILE))
        return false;
    const QString root = QDir::cleanPath(folder) + QLatin1Char('/');
    const QString path = QDir::cleanPath(folder + package);
    if (!path.startsWith(root))
        return false;

    // A link on the way may lead anywhere: what counts is where the folders
    // really are. The file's own folder may not exist yet (the file then
    // cannot be written); its nearest existing ancestor decides.
    const QString realRoot = QFileInfo(root).canonicalFilePath();
    if (realRoot.isEmpty())
        return false;
    QString existing = QFileInfo(path).path();
    while (!QFileInfo::exists(existing) && existing.size() > root.size())
        existing = QFileInfo(existing).path();
    const QString real = QFileInfo(existing).canonicalFilePath();
    return real == realRoot || real.startsWith(realRoot + QLatin1Char('/'));
}

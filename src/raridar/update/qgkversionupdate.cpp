#include "qgkversionupdate.h"

#include "qgkdatatoupdate.h"
#include "qgkjson.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonValue>
#include <QLockFile>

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

    m_pLock.reset(new QLockFile(m_strUpdateDir + QLatin1String(GK_UPDATE_LOCK_FILE)));
    // Held for the poller's life, which can be far beyond any age Qt takes a
    // lock for stale by; a lock whose process is gone is still taken over.
    m_pLock->setStaleLockTime(0);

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
            && pendingVersion != m_strVersion) {
            const int count = pending.value(QLatin1String(GK_UPDATE_KEY_COUNT)).toInt(0);
            if (count < GK_UPDATE_MAX_QUEUE_COUNT && !UpdateMarkerMissing(m_strAppDir, false)) {
                pending.insert(QLatin1String(GK_UPDATE_KEY_COUNT), count + 1);
                SaveBinaryJsonFile(pendingFile, pending);
                m_pUpdateRecord->AddPackage(packagePath);
                return InitPackageQueued;
            }
            // Queued often enough, or the installer took the marker away:
            // the package's version counts as installed.
            m_strVersion = pendingVersion;
            m_config.insert(QLatin1String(GK_UPDATE_KEY_VERSION), pendingVersion);
            SaveBinaryJsonFile(m_strAppDir + QLatin1String(GK_UPDATE_CONFIG_FILE), m_config);
        }
    }

    m_timer.start(m_config.value(QLatin1String(GK_UPDATE_KEY_INTERVAL))
                      .toInt(GK_UPDATE_DEFAULT_INTERVAL));
    return InitPolling;
}

void QGkVersionUpdate::onMonitorProc()
{
    if (m_bBusy || !TakeLock())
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
        break;
    default:
        return;
    }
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
            m_bError = true;
            m_received.clear();
            // Ends the transfer: a server may stream the file for ever.
            reply->close();
            return;
        }
        m_received += bytes;
        return;
    }
    if (m_nStage != StagePackageDownload)
        return;

    // The body goes to the file as it arrives, so memory stays flat
    // whatever the package's size.
    if (!m_bError && !m_packageFile.isOpen() && !OpenPackageFile())
        m_bError = true;
    const QByteArray bytes = reply->readAll();
    if (m_bError)
        return;
    if (m_packageFile.write(bytes) != bytes.size()) {
        m_bError = true;
        return;
    }
    if (m_bCheckDigest)
        m_digest.AddData(bytes);
}

void QGkVersionUpdate::OnHttpFinished()
{
    int nextStage = StageIdle;
    const QString configuredVersion =
        m_config.value(QLatin1String(GK_UPDATE_KEY_VERSION)).toString();

    if (m_nStage == StageVersionCheck && !m_bError) {
        const QJsonObject entry =
            QJsonDocument::fromJson(m_received).object().value(m_strId).toObject();
        const QString serverVersion = entry.value(QLatin1String(GK_UPDATE_KEY_VERSION)).toString();
        if (entry.contains(QLatin1String(GK_UPDATE_KEY_VERSION)) && serverVersion != m_strVersion) {
            const QString package = entry.value(QLatin1String(GK_UPDATE_KEY_PACKAGE)).toString();
            if (IsPackagePathInside(m_strUpdateDir, package)) {
                m_strVersion = serverVersion;
                m_strPackage = package;
                // A digest that is there but not text can match nothing, so
                // such a package is refused rather than taken unchecked.
                m_bCheckDigest = entry.contains(QLatin1String(GK_UPDATE_KEY_SHA256));
                m_expectedDigest =
                    entry.value(QLatin1String(GK_UPDATE_KEY_SHA256)).toString().toLatin1().toLower();
                nextStage = StagePackageDownload;
            } else {
                // A package that would land outside the update folder counts
                // as a failed download.
                m_strVersion = configuredVersion;
            }
        }
    } else if (m_nStage == StagePackageDownload) {
        if (!m_bError && !CommitPackageFile())
            m_bError = true;
        if (m_bError) {
            DiscardPackageFile();
            m_strVersion = configuredVersion;
        } else {
            QJsonObject pending;
            pending.insert(QLatin1String(GK_UPDATE_KEY_VERSION), m_strVersion);
            pending.insert(QLatin1String(GK_UPDATE_KEY_PACKAGE), m_strPackage);
            pending.insert(QLatin1String(GK_UPDATE_KEY_COUNT), 0);
            SaveBinaryJsonFile(m_strAppDir + QLatin1String(GK_UPDATE_PENDING_FILE), pending);
        }
    }

    m_nStage = nextStage;
    m_bError = false;
    m_bBusy = false;
    m_packageFile.close();
    m_received.clear();
}

void QGkVersionUpdate::OnHttpError(int code)
{
    Q_UNUSED(code);
    m_bError = true;
}

QString QGkVersionUpdate::PackagePath() const
{
    return m_strUpdateDir + m_strPackage;
}

bool QGkVersionUpdate::TakeLock()
{
    if (!m_pLock)
        return false;
    if (m_pLock->isLocked() || m_pLock->tryLock(0))
        return true;
    // Only another poller keeps this one idle. Where no lock can be made at
    // all (an update folder that is missing or not writable), the poller
    // works as it would without one: its writes there fail on their own.
    return m_pLock->error() != QLockFile::LockFailedError;
}

bool QGkVersionUpdate::OpenPackageFile()
{
    // Checked again here: a link may have appeared since the version check.
    if (!IsPackagePathInside(m_strUpdateDir, m_strPackage))
        return false;
    const QString partial = PackagePath() + QLatin1String(GK_UPDATE_PARTIAL_SUFFIX);
    QFile::remove(partial);
    m_packageFile.setFileName(partial);
    m_digest.Reset();
    // Made anew: whatever stands at that name by now, a link included, is
    // not opened.
    return m_packageFile.open(QIODevice::WriteOnly | QIODevice::NewOnly);
}

bool QGkVersionUpdate::CommitPackageFile()
{
    // An empty body still makes a package, so that an older file of the
    // same name is never taken for this version.
    if (!m_packageFile.isOpen() && !OpenPackageFile())
        return false;
    if (!m_packageFile.flush())
        return false;
    if (m_bCheckDigest && m_digest.Result().toHex() != m_expectedDigest)
        return false;
    m_packageFile.close();
    const QString target = PackagePath();
    QFile::remove(target);
    if (!QFile::rename(m_packageFile.fileName(), target))
        return false;
    m_packageFile.setFileName(QString());
    return true;
}

void QGkVersionUpdate::DiscardPackageFile()
{
    m_packageFile.close();
    if (!m_packageFile.fileName().isEmpty())
        QFile::remove(m_packageFile.fileName());
    m_packageFile.setFileName(QString());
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

void AppendSlash(QString& path)
{
    if (!path.endsWith(QLatin1Char('/')) && !path.endsWith(QLatin1Char('\\')))
        path += QLatin1Char('/');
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

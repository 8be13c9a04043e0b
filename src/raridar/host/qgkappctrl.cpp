#include "qgkappctrl.h"

#include "gkhostlogging.h"
#include "wfruntimedir.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QtDebug>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_UNIX
// The user id under which the server at the other end of a connected local
// socket listens, as the kernel recorded it.
bool peerUserId(qintptr descriptor, uid_t* uid)
{
#ifdef SO_PEERCRED
    ucred credentials {};
    socklen_t size = sizeof(credentials);
    if (getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    *uid = credentials.uid;
    return true;
#else
    gid_t gid;
    return getpeereid(int(descriptor), uid, &gid) == 0;
#endif
}
#endif

} // namespace

void APP_INFO::toJson(QJsonObject& out) const
{
    out = QJsonObject();
    out.insert(QLatin1String(GK_CTRL_KEY_CMD), cmd);
    out.insert(QLatin1String(GK_CTRL_KEY_APP_NAME), app_name);
    out.insert(QLatin1String(GK_CTRL_KEY_TIME), time);
}

QGkAppCtrl::QGkAppCtrl()
{
    m_decoder.reset();
    m_stallTimer.setSingleShot(true);
}

QGkAppCtrl::~QGkAppCtrl()
{
    // The socket is destroyed after this body; it must not call back into a
    // half-destroyed link when it closes.
    m_socket.disconnect(this);
    m_socket.abort();
}

void QGkAppCtrl::Destroy()
{
    Release();
}

QGkAppCtrl::Times QGkAppCtrl::TimesFromConfig(const QJsonObject& appConfig)
{
    Times times;
    const QJsonValue section = appConfig.value(QLatin1String(GK_CTRL_CONFIG_KEY));
    if (!section.isUndefined() && !section.isObject())
        qCWarning(lcHost, "QGkAppCtrl: \"%s\" is not an object; keeping the link's default times",
                  GK_CTRL_CONFIG_KEY);
    const QJsonObject config = section.toObject();
    const auto read = [&config](const char* key, int* value) {
        const QJsonValue given = config.value(QLatin1String(key));
        if (given.isUndefined())
            return;
        const double ms = given.toDouble(-1);
        if (given.isDouble() && ms >= 1 && ms <= MaxTimeMs && ms == double(qint64(ms))) {
            *value = int(ms);
            return;
        }
        const QByteArray text = QJsonDocument(QJsonArray{given}).toJson(QJsonDocument::Compact);
        qCWarning(lcHost, "QGkAppCtrl: \"%s\".\"%s\" is not a whole number of milliseconds from 1 to %d: %s; "
                  "keeping %d",
                  GK_CTRL_CONFIG_KEY, key, MaxTimeMs, text.mid(1, text.size() - 2).constData(), *value);
    };
    read(GK_CTRL_CONFIG_RECONNECT_INTERVAL_MS, &times.reconnectIntervalMs);
    read(GK_CTRL_CONFIG_STALLED_FRAME_MS, &times.stalledFrameMs);
    read(GK_CTRL_CONFIG_STALLED_WRITE_MS, &times.stalledWriteMs);
    return times;
}

void QGkAppCtrl::setTimes(const Times& times)
{
    QMutexLocker locker(&m_startLock);
    if (!m_started)
        m_times = times;
}

void QGkAppCtrl::init()
{
    QMutexLocker locker(&m_startLock);
    if (m_started)
        return;

    m_serverName = QCoreApplication::applicationName();
    m_serverPath = WfLocalSocketPath(m_serverName);
    if (m_serverPath.isEmpty()) {
        qCWarning(lcHost, "QGkAppCtrl: no private runtime folder for the controller's socket; "
                  "the link waits for one");
    }
    m_socket.abort();
    // The first attempt is made before the slots are connected: where it
    // completes inside connectToServer, its signals do not reach them, so the
    // server is checked here.
    connectToController();
    if (m_socket.state() == QLocalSocket::ConnectedState)
        acceptPeer();

    connect(&m_socket, &QLocalSocket::connected, this, &QGkAppCtrl::slotConnected);
    connect(&m_socket, &QLocalSocket::disconnected, this, &QGkAppCtrl::slotDisconnected);
    connect(&m_socket, &QLocalSocket::errorOccurred, this, &QGkAppCtrl::slotErrorHandler);
    connect(&m_socket, &QLocalSocket::readyRead, this, &QGkAppCtrl::slotDataReceived);
    connect(&m_reconnectTimer, &QTimer::timeout, this, &QGkAppCtrl::slotReconnect);
    connect(&m_infoTimer, &QTimer::timeout, this, &QGkAppCtrl::slotSendAppInfo);
    connect(&m_stallTimer, &QTimer::timeout, this, &QGkAppCtrl::slotFrameStalled);
    connect(&m_socket, &QLocalSocket::bytesWritten, this, [this] { m_writeProgress.start(); });

    m_reconnectTimer.start(m_times.reconnectIntervalMs);
    m_infoTimer.start(AppInfoIntervalMs);
    m_started = true;
}

void QGkAppCtrl::sendMessage(GK_PROTOCOL_MESSAGE& msg)
{
    if (m_socket.state() != QLocalSocket::ConnectedState)
        return;
    // The bytes leave as the controller reads them. Many bytes waiting say
    // nothing on their own: a burst sent without returning to the event loop
    // has had no chance to leave. A controller that has also taken nothing
    // for the stalled-write time has stopped reading. Past HardMaxUnsentBytes even a
    // reading controller is too slow for what the plug-in sends.
    if (m_socket.bytesToWrite() > MaxUnsentBytes) {
        m_socket.flush();
        const qint64 unsent = m_socket.bytesToWrite();
        if (unsent > HardMaxUnsentBytes
            || (unsent > MaxUnsentBytes && m_writeProgress.hasExpired(m_times.stalledWriteMs))) {
            dropConnection("QGkAppCtrl: the controller does not read what the shell sends, "
                           "dropping the connection");
            return;
        }
    }
    const QSharedPointer<QByteArray> frame = GkProtocolEnCode::enCode(msg);
    // The controller refuses such a frame and the link would be dropped with
    // whatever follows it: the message goes no further.
    if (msg.length > GkProtocol::MaxBodyLength) {
        qCWarning(lcHost, "QGkAppCtrl: a message body of %u bytes is over the frame limit of %u bytes; not sent",
                  uint(msg.length), uint(GkProtocol::MaxBodyLength));
        msg.length = 0;
        return;
    }
    m_socket.write(*frame);
}

bool QGkAppCtrl::flushMessages(int msecs)
{
    if (m_socket.state() != QLocalSocket::ConnectedState)
        return m_socket.bytesToWrite() == 0;
    const QDeadlineTimer deadline(msecs);
    while (m_socket.bytesToWrite() > 0 && !deadline.hasExpired()) {
        if (!m_socket.waitForBytesWritten(int(deadline.remainingTime())))
            break;
    }
    return m_socket.bytesToWrite() == 0;
}

void QGkAppCtrl::dispatchMessage(QSharedPointer<GK_PROTOCOL_MESSAGE> pmsg)
{
    const QLatin1String cmdKey(GK_CTRL_KEY_CMD);
    if (!pmsg || !pmsg->body.contains(cmdKey))
        return;

    switch (pmsg->body.value(cmdKey).toInt(0)) {
    case CmdQuit:
        emit sigAppQuit();
        break;
    case CmdPlugin:
    case CmdPluginReply:
        emit sigIPCResponse(pmsg);
        break;
    default:
        break;
    }
}

void QGkAppCtrl::slotConnected()
{
    qCDebug(lcHost, "QGkAppCtrl::slotConnected");
    acceptPeer();
}

void QGkAppCtrl::slotDisconnected()
{
    qCDebug(lcHost, "QGkAppCtrl::slotDisconnected");
    m_stallTimer.stop();
}

void QGkAppCtrl::slotErrorHandler(QLocalSocket::LocalSocketError err)
{
    switch (err) {
    case QLocalSocket::ConnectionRefusedError:
    case QLocalSocket::PeerClosedError:
    case QLocalSocket::ServerNotFoundError:
        return;
    default:
        qCCritical(lcHost) << "The following error occurred: " << m_socket.errorString() << " - "
                           << "QGkAppCtrl::slotErrorHandler";
    }
}

void QGkAppCtrl::slotDataReceived()
{
    // A handler that runs a nested event loop (a modal box) leaves the bytes
    // that arrive meanwhile in the socket, which does not signal readyRead
    // again while this slot runs: read on until none are left. A call from
    // within such a loop leaves them to the outer call, so that messages are
    // still handled one after the other, in order.
    if (m_receiving)
        return;
    m_receiving = true;
    for (;;) {
        const QByteArray data = m_socket.readAll();
        if (data.isEmpty())
            break;

        const bool accepted = m_decoder.parserData(data);
        // Bytes arrived: an unfinished frame made progress.
        if (accepted
            && (m_decoder.state() == GkProtocolDeCode::ExpectBody
                || !m_decoder.bufferedData().isEmpty())) {
            m_stallTimer.start(m_times.stalledFrameMs);
        } else {
            m_stallTimer.stop();
        }

        // The messages before a refused frame are still acted on.
        while (!m_decoder.isEmpty()) {
            dispatchMessage(m_decoder.first());
            m_decoder.removeFirst();
        }

        if (!accepted) {
            dropConnection("QGkAppCtrl: refused a frame from the controller, dropping the "
                           "connection");
            break;
        }
    }
    m_receiving = false;
}

void QGkAppCtrl::slotSendAppInfo()
{
    GK_PROTOCOL_MESSAGE msg;
    APP_INFO info;
    info.app_name = m_serverName;
    info.time = QDateTime::currentMSecsSinceEpoch();
    info.toJson(msg.body);
    sendMessage(msg);
}

void QGkAppCtrl::slotReconnect()
{
    const QLocalSocket::LocalSocketState state = m_socket.state();
    if (state == QLocalSocket::ConnectingState || state == QLocalSocket::ConnectedState)
        return;
    m_socket.abort();
    // Bytes left from the previous connection would corrupt the new stream.
    m_decoder.reset();
    m_stallTimer.stop();
    connectToController();
}

void QGkAppCtrl::slotFrameStalled()
{
    // Bytes that wait unread while a handler runs its own event loop are
    // progress all the same.
    if (m_socket.bytesAvailable() > 0) {
        m_stallTimer.start(m_times.stalledFrameMs);
        return;
    }
    dropConnection("QGkAppCtrl: a frame from the controller stopped arriving, dropping the "
                   "connection");
}

void QGkAppCtrl::connectToController()
{
    // A new stream: nothing of it has waited yet.
    m_writeProgress.start();
    // The runtime folder may have come into being since the last attempt.
    if (m_serverPath.isEmpty())
        m_serverPath = WfLocalSocketPath(m_serverName);
    if (!m_serverPath.isEmpty())
        m_socket.connectToServer(m_serverPath, QIODevice::ReadWrite);
}

void QGkAppCtrl::dropConnection(const char* reason)
{
    qCWarning(lcHost, "%s", reason);
    m_stallTimer.stop();
    m_decoder.reset();
    m_socket.abort();
}

// Any local user can create the server socket before the controller does;
// only a server of this process's own user may drive the shell.
bool QGkAppCtrl::acceptPeer()
{
#ifdef Q_OS_UNIX
    uid_t peer = 0;
    if (!peerUserId(m_socket.socketDescriptor(), &peer)) {
        dropConnection("QGkAppCtrl: cannot tell which user runs the controller, dropping the "
                       "connection");
        return false;
    }
    if (peer != getuid()) {
        const QByteArray reason = QStringLiteral("QGkAppCtrl: the controller runs as user %1, not "
                                                 "as this user (%2), dropping the connection")
                                      .arg(uint(peer))
                                      .arg(uint(getuid()))
                                      .toUtf8();
        dropConnection(reason.constData());
        return false;
    }
#endif
    return true;
}

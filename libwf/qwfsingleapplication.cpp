#include "qwfsingleapplication.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>
#include <QWidget>
#include <QtEndian>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

// One message on the channel: a 32-bit big-endian byte count, then the text
// as UTF-8. The receiver answers with one acknowledgement byte once it holds
// the whole text.
constexpr int HeaderSize = 4;
constexpr char AckByte = 0x06;

// How long a sender pauses before it tries to connect again, while the first
// instance holds the lock but does not listen yet.
constexpr int ConnectRetryMs = 20;

QString UserKey()
{
#ifdef Q_OS_UNIX
    return QString::number(uint(::getuid()));
#else
    return qEnvironmentVariable("USERNAME");
#endif
}

int RemainingMs(const QDeadlineTimer& deadline)
{
    const qint64 remaining = deadline.remainingTime();
    return remaining < 0 ? -1 : int(qMin<qint64>(remaining, INT_MAX));
}

} // namespace

QWfSingleApplication::QWfSingleApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
    Init(QCoreApplication::applicationFilePath());
}

QWfSingleApplication::QWfSingleApplication(const QString& id, int& argc, char** argv)
    : QApplication(argc, argv)
{
    Init(id);
}

QWfSingleApplication::~QWfSingleApplication()
{
    // Stop listening before the lock goes: once the lock is free a new first
    // instance may listen under the same name, and closing a server removes
    // the socket file of that name.
    delete m_pServer;
    m_pServer = nullptr;
    m_pLockFile.reset();
}

void QWfSingleApplication::Init(const QString& id)
{
    // The temporary folder is shared by every user of the machine: the user
    // is part of the identity so that their instances never meet.
    const QString key = id + QLatin1Char('\n') + UserKey();
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
    const QString base = QDir::tempPath() + QLatin1String("/wfsingleapp-") + hash;
    m_strSocketPath = base;

    m_pLockFile = std::make_unique<QLockFile>(base + QLatin1String(".lock"));
    // A lock counts as stale only when its owner is dead, never because of
    // its age: a first instance may run for weeks.
    m_pLockFile->setStaleLockTime(0);

    BecomeFirst();
}

bool QWfSingleApplication::BecomeFirst()
{
    if (m_pLockFile->isLocked())
        return true;

    // tryLock takes over a lock whose owner died, removing it first.
    if (!m_pLockFile->tryLock(0)) {
        if (m_pLockFile->error() == QLockFile::LockFailedError)
            return false;
        // No lock can be made at all (an unwritable temporary folder): run,
        // but without a channel for later starts.
        if (!m_bLockWarned) {
            m_bLockWarned = true;
            qWarning("QWfSingleApplication: cannot create the lock file %s.lock",
                     qUtf8Printable(m_strSocketPath));
        }
        return true;
    }

    // The lock is ours, so a socket file under our name was left by a dead
    // instance.
    QLocalServer::removeServer(m_strSocketPath);
    m_pServer = new QLocalServer(this);
    // Only the same user may talk to the instance.
    m_pServer->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_pServer, &QLocalServer::newConnection, this, &QWfSingleApplication::OnNewConnection);
    if (!m_pServer->listen(m_strSocketPath)) {
        qWarning("QWfSingleApplication: cannot listen on %s: %s",
                 qUtf8Printable(m_strSocketPath), qUtf8Printable(m_pServer->errorString()));
    }
    return true;
}

bool QWfSingleApplication::isRunning()
{
    return !BecomeFirst();
}

bool QWfSingleApplication::sendMessage(const QString& message, int timeout)
{
    if (!isRunning())
        return false;

    const QByteArray body = message.toUtf8();
    if (body.size() > MaxMessageSize)
        return false;

    const QDeadlineTimer deadline(timeout);
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(m_strSocketPath);
        if (socket.waitForConnected(RemainingMs(deadline)))
            break;
        // The first instance takes the lock a moment before it listens.
        if (deadline.hasExpired())
            return false;
        const int pause = RemainingMs(deadline);
        QThread::msleep(pause < 0 ? ConnectRetryMs : qMin(pause, ConnectRetryMs));
    }

    QByteArray frame(HeaderSize, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(body.size()), frame.data());
    frame += body;
    if (socket.write(frame) != frame.size())
        return false;
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(RemainingMs(deadline)))
            return false;
    }
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(RemainingMs(deadline)))
            return false;
    }
    char ack = 0;
    return socket.getChar(&ack) && ack == AckByte;
}

void QWfSingleApplication::setActivationWindow(QWidget* window, bool activateOnMessage)
{
    m_pActivationWindow = window;
    if (activateOnMessage) {
        connect(this, &QWfSingleApplication::messageReceived,
                this, &QWfSingleApplication::activateWindow, Qt::UniqueConnection);
    } else {
        disconnect(this, &QWfSingleApplication::messageReceived,
                   this, &QWfSingleApplication::activateWindow);
    }
}

QWidget* QWfSingleApplication::activationWindow() const
{
    return m_pActivationWindow;
}

void QWfSingleApplication::activateWindow()
{
    QWidget* window = m_pActivationWindow;
    if (!window)
        return;
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

void QWfSingleApplication::OnNewConnection()
{
    while (QLocalSocket* socket = m_pServer->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { ReadMessage(socket); });
        ReadMessage(socket);
    }
}

void QWfSingleApplication::ReadMessage(QLocalSocket* socket)
{
    if (socket->bytesAvailable() < HeaderSize)
        return;
    char header[HeaderSize];
    socket->peek(header, HeaderSize);
    const quint32 length = qFromBigEndian<quint32>(header);
    if (length > quint32(MaxMessageSize)) {
        socket->abort();
        return;
    }
    if (socket->bytesAvailable() < HeaderSize + qint64(length))
        return;

    // One message per connection: whatever else arrives is ignored.
    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
    socket->skip(HeaderSize);
    const QByteArray body = socket->read(length);

    // Acknowledge before announcing, and announce only when the
    // acknowledgement left: a sender whose time ran out has closed its end,
    // has reported the message as not delivered, and the write now fails.
    socket->putChar(AckByte);
    if (!socket->flush() || socket->state() != QLocalSocket::ConnectedState)
        return;
    socket->disconnectFromServer();
    emit messageReceived(QString::fromUtf8(body));
}

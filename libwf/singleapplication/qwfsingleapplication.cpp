#include "qwfsingleapplication.h"

#include "wffileidentity.h"
#include "wflogging.h"
#include "wfruntimedir.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QWidget>
#include <QtEndian>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// One message on the channel: a 32-bit big-endian byte count, then the text
// as UTF-8. The receiver answers with one acknowledgement byte once it holds
// the whole text.
constexpr int HeaderSize = 4;
constexpr char AckByte = 0x06;

// How long a sender pauses before it tries to connect again, while the first
// instance holds the lock but does not listen yet.
constexpr int ConnectRetryMs = 20;

constexpr char SocketPrefix[] = "wfsingleapp-";
constexpr char LockSuffix[] = ".lock";

QString UserKey()
{
    return QString::number(uint(::getuid()));
}

// The running executable file, whatever name, link or mount it was started
// through. The path stands in where the file cannot be examined.
QString ExecutableIdentity()
{
    const QString identity = WfFileIdentity(QStringLiteral("/proc/self/exe"));
    return identity.isEmpty() ? QCoreApplication::applicationFilePath() : identity;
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
    Init(ExecutableIdentity());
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
    // The file stays: removing it would let one start lock the old file
    // while another creates and locks a new one.
    if (m_nLockFd >= 0)
        ::close(m_nLockFd);
    m_nLockFd = -1;
}

void QWfSingleApplication::Init(const QString& id)
{
    // The user is part of the identity as well as of the folder, so that
    // instances of different users never meet.
    const QString key = id + QLatin1Char('\n') + UserKey();
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
    m_strSocketPath = WfLocalSocketPath(QLatin1String(SocketPrefix) + hash);
    if (m_strSocketPath.isEmpty()) {
        qCWarning(lcWf, "QWfSingleApplication: no private runtime folder for the single-instance lock; "
                  "running without it");
        m_bLockWarned = true;
        return;
    }
    m_strLockPath = m_strSocketPath + QLatin1String(LockSuffix);

    BecomeFirst();
}

bool QWfSingleApplication::BecomeFirst()
{
    if (m_nLockFd >= 0 || m_strLockPath.isEmpty())
        return true;

    const QByteArray path = QFile::encodeName(m_strLockPath);
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        if (fd >= 0 && error == EWOULDBLOCK)
            return false;
        // No lock can be had at all: run, but without a channel for later
        // starts.
        if (!m_bLockWarned) {
            m_bLockWarned = true;
            qCWarning(lcWf, "QWfSingleApplication: cannot lock %s: %s", path.constData(),
                      qUtf8Printable(qt_error_string(error)));
        }
        return true;
    }
    m_nLockFd = fd;
    // For the reader: who holds the lock. The lock itself is the kernel's.
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    if (::ftruncate(fd, 0) == 0) {
        const ssize_t written = ::write(fd, pid.constData(), size_t(pid.size()));
        Q_UNUSED(written) // without it only the note is lost
    }

    // The lock is ours, so a socket file under our name was left by a dead
    // instance.
    QLocalServer::removeServer(m_strSocketPath);
    m_pServer = new QLocalServer(this);
    // Only the same user may talk to the instance.
    m_pServer->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_pServer, &QLocalServer::newConnection, this, &QWfSingleApplication::OnNewConnection);
    if (!m_pServer->listen(m_strSocketPath)) {
        qCWarning(lcWf, "QWfSingleApplication: cannot listen on %s: %s",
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

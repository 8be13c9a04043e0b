/*
 * Runs a local socket server that shells connect to, prints the framed messages each shell sends,
 * and sends commands back. listen chooses the socket path and clears a socket file nobody answers
 * at. onNewConnection gives each connection its own decoder in m_decoders and writes the greeting.
 * onReadyRead and onDisconnected look the connection up there and drop it when it ends.
 * commandBytes turns one command line into bytes, both for the greeting built from the command
 * line and for runCommand, whose bytes sendToAll writes to every connection present.
 */
#include "qgkcontroller.h"

#include "wfruntimedir.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLocalSocket>
#include <QFile>
#include <QTextStream>

#include <vector>

#include <sys/stat.h>

namespace {

constexpr int AppInfoCmd = 1;
// Sent as "cmd" in the quit frame, while AppInfoCmd picks which received messages print as
// app-info.
constexpr int QuitCmd = 4;
// How long a server at the name has to answer before it counts as gone.
constexpr int ProbeTimeoutMs = 1000;

bool IsSocketFile(const QString& path)
{
    // lstat, so a symlink at the path is not taken for the socket it points to.
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISSOCK(info.st_mode);
}

} // namespace

QGkController::QGkController(QTextStream& out, QObject* parent)
    : QObject(parent)
    , m_out(out)
{
    connect(&m_server, &QLocalServer::newConnection, this, &QGkController::onNewConnection);
}

QGkController::~QGkController()
{
    // The sockets are children of m_server, which is destroyed after this body and may make them
    // signal. Cutting them loose first keeps handlers from running on a controller that is being
    // torn down.
    for (auto& entry : m_decoders)
        entry.first->disconnect(this);
}

bool QGkController::listen(const QString& name)
{
    // A name with a slash is used as a full path, and any other name goes in the runtime folder;
    // an empty result means no such folder exists.
    const QString path = name.contains(QLatin1Char('/')) ? name : WfLocalSocketPath(name);
    if (path.isEmpty()) {
        print(QStringLiteral("error: no private runtime folder to listen in"));
        return false;
    }

    // Only a socket nobody answers at is left over; a live controller keeps
    // its shells.
    if (IsSocketFile(path)) {
        QLocalSocket probe;
        probe.connectToServer(path);
        // An answer means a live controller owns the name. Otherwise the stale file is removed so
        // that listen can bind.
        if (probe.waitForConnected(ProbeTimeoutMs)) {
            print(QStringLiteral("error: a controller already listens on %1").arg(path));
            return false;
        }
        QLocalServer::removeServer(path);
    }
    if (!m_server.listen(path)) {
        print(QStringLiteral("error: cannot listen on %1: %2").arg(path, m_server.errorString()));
        return false;
    }
    print(QStringLiteral("listening ") + m_server.fullServerName());
    return true;
}

void QGkController::setGreeting(const QByteArray& bytes)
{
    m_greeting = bytes;
}

QByteArray QGkController::frame(const QJsonObject& body)
{
    GK_PROTOCOL_MESSAGE msg;
    msg.body = body;
    return *GkProtocolEnCode::enCode(msg);
}

bool QGkController::commandBytes(const QString& line, QByteArray* bytes, QString* error)
{
    // SectionSkipEmpty ignores repeated spaces, so a line with several spaces after "send" still
    // yields "send" and the JSON.
    const QString command = line.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
    const QString argument = line.section(QLatin1Char(' '), 1, -1, QString::SectionSkipEmpty);

    // "quit" followed by anything falls through to unknown command.
    if (command == QLatin1String("quit") && argument.isEmpty()) {
        *bytes = frame(QJsonObject{{QStringLiteral("cmd"), QuitCmd}});
        return true;
    }
    if (command == QLatin1String("send")) {
        QJsonParseError parseError;
        const QJsonDocument doc = QJsonDocument::fromJson(argument.toUtf8(), &parseError);
        // Arrays, scalars and text that does not parse are all refused alike.
        if (!doc.isObject()) {
            *error = QStringLiteral("send needs a JSON object: ") + argument;
            return false;
        }
        *bytes = frame(doc.object());
        return true;
    }
    if (command == QLatin1String("raw")) {
        QString hex = argument;
        hex.remove(QLatin1Char(' '));
        const QByteArray raw = QByteArray::fromHex(hex.toLatin1());
        // fromHex skips characters it cannot read, so re-encoding and comparing with the
        // lowercased input catches any non-hex character or odd digit count, and empty input is
        // refused too.
        if (raw.isEmpty() || raw.toHex() != hex.toLatin1().toLower()) {
            *error = QStringLiteral("raw needs hex bytes: ") + argument;
            return false;
        }
        *bytes = raw;
        return true;
    }
    *error = QStringLiteral("unknown command: ") + line;
    return false;
}

bool QGkController::runCommand(const QString& line, QString* error)
{
    const QString command = line.trimmed();
    // drop and exit are handled here because commandBytes does not know them.
    if (command == QLatin1String("drop")) {
        // A connection with nothing left to write closes at once, and
        // onDisconnected then removes it from m_decoders: walk a copy.
        std::vector<QLocalSocket*> sockets;
        for (const auto& entry : m_decoders)
            sockets.push_back(entry.first);
        for (QLocalSocket* socket : sockets)
            socket->disconnectFromServer();
        return true;
    }
    if (command == QLatin1String("exit")) {
        // Stops the event loop, which ends main's exec.
        QCoreApplication::quit();
        return true;
    }
    QByteArray bytes;
    if (!commandBytes(command, &bytes, error))
        return false;
    // With no shell connected nothing is sent, and this still returns true.
    sendToAll(bytes);
    return true;
}

void QGkController::onNewConnection()
{
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        // Each socket has its own decoder, so partial frames from two shells never mix.
        m_decoders.emplace(socket, std::make_unique<GkProtocolDeCode>());
        connect(socket, &QLocalSocket::readyRead, this, &QGkController::onReadyRead);
        connect(socket, &QLocalSocket::disconnected, this, &QGkController::onDisconnected);
        print(QStringLiteral("connected"));
        // Everything queued for a new shell goes out in one write.
        if (!m_greeting.isEmpty())
            socket->write(m_greeting);
    }
}

void QGkController::onReadyRead()
{
    auto* socket = qobject_cast<QLocalSocket*>(sender());
    const auto found = m_decoders.find(socket);
    // Signals from a socket no longer tracked are ignored.
    if (found == m_decoders.end())
        return;
    GkProtocolDeCode& decoder = *found->second;

    const QByteArray data = socket->readAll();
    if (data.isEmpty())
        return;
    // Frames decoded before any bad data are still printed before the connection is refused.
    const bool accepted = decoder.parserData(data);
    while (!decoder.isEmpty()) {
        const QJsonObject body = decoder.first()->body;
        decoder.removeFirst();
        const QString text = QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact));
        const QJsonValue cmd = body.value(QLatin1String("cmd"));
        // JSON numbers arrive as doubles, so the check is isDouble and not an integer type.
        print((cmd.isDouble() && cmd.toInt(0) == AppInfoCmd ? QStringLiteral("app-info ")
                                                            : QStringLiteral("message "))
              + text);
    }
    if (!accepted) {
        print(QStringLiteral("refused"));
        // abort closes at once and drops anything still waiting to be written.
        socket->abort();
    }
}

void QGkController::onDisconnected()
{
    auto* socket = qobject_cast<QLocalSocket*>(sender());
    // erase returns 0 for a socket already removed, which then prints nothing.
    if (m_decoders.erase(socket) == 0)
        return;
    print(QStringLiteral("disconnected"));
    // deleteLater because this runs inside the socket's own signal.
    socket->deleteLater();
}

void QGkController::print(const QString& line)
{
    m_out << line << '\n';
    // Flushes each line so it shows at once when output goes to a pipe.
    m_out.flush();
}

void QGkController::sendToAll(const QByteArray& bytes)
{
    for (auto& entry : m_decoders)
        entry.first->write(bytes);
}

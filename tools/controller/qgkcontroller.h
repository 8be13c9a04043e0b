#pragma once

#include "gkprotocol.h"

#include <QByteArray>
#include <QJsonObject>
#include <QLocalServer>
#include <QObject>
#include <QString>

#include <map>
#include <memory>

class QLocalSocket;
class QTextStream;

// A controller for the shell's controller link: a local server on a given
// name that speaks the frame protocol with every shell that connects. It
// listens where the link connects, in the user's own runtime folder
// (WfLocalSocketPath); a name holding a "/" is taken as the socket's path.
//
// It prints one line per event on its output, flushed at once, so that a
// person or a test can follow it:
//   listening <full server name>
//   connected | disconnected
//   app-info <body>       an application-info message ("cmd" 1)
//   message <body>        any other message
//   refused               a frame it could not decode; that shell is dropped
// Bodies are printed as compact JSON.
//
// Commands (from the command line or one per line on standard input) go to
// every connected shell: "quit", "send <JSON object>", "raw <hex bytes>",
// "drop" (close the connections) and "exit".
class QGkController : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(QGkController)

public:
    explicit QGkController(QTextStream& out, QObject* parent = nullptr);
    ~QGkController() override;

    // Takes over a name left by a controller that did not close cleanly, and
    // fails, saying so, when a live server answers at it.
    bool listen(const QString& name);

    // Bytes written to each shell as soon as it connects.
    void setGreeting(const QByteArray& bytes);

    // Runs one command; false, with the reason in error, when it is not one.
    bool runCommand(const QString& line, QString* error);

    static QByteArray frame(const QJsonObject& body);
    // The bytes that "quit", "send ..." or "raw ..." sends; false, with the
    // reason in error, for anything else.
    static bool commandBytes(const QString& line, QByteArray* bytes, QString* error);

private slots:
    void onNewConnection();
    void onReadyRead();
    void onDisconnected();

private:
    void print(const QString& line);
    void sendToAll(const QByteArray& bytes);

    QTextStream& m_out;
    QLocalServer m_server;
    QByteArray m_greeting;
    std::map<QLocalSocket*, std::unique_ptr<GkProtocolDeCode>> m_decoders;
};

#pragma once

#include "csingletonbase.h"
#include "gkprotocol.h"

#include <QJsonObject>
#include <QLocalSocket>
#include <QMutex>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QTimer>

// Members of the controller messages' bodies.
constexpr char GK_CTRL_KEY_CMD[] = "cmd";
constexpr char GK_CTRL_KEY_APP_NAME[] = "app_name";
constexpr char GK_CTRL_KEY_TIME[] = "time";

// The application-info message, the link's heartbeat to the controller.
struct APP_INFO
{
    int cmd = 1;
    QString app_name;
    qint64 time = 0; // milliseconds since the epoch

    // Replaces out by a body holding exactly "cmd", "app_name" and "time".
    void toJson(QJsonObject& out) const;
};

// The shell's link to the controller process: a local-socket client of the
// server named after the application. Once started with init it retries the
// connection every ReconnectIntervalMs while it is not connected, sends an
// APP_INFO every AppInfoIntervalMs while it is, and acts on the "cmd" of each
// message received: CmdQuit asks the application to quit, CmdPlugin and
// CmdPluginReply go to the plug-in host through sigIPCResponse. The plug-in
// sends its own messages through sendMessage.
//
// Two guards that the wire protocol itself lacks:
// - the server must run under this process's user id, since any local user
//   can take the name first; a server of another user is dropped with a
//   warning and the link keeps retrying;
// - a frame that the decoder refuses drops the connection (with a warning)
//   and resets the decoder, so that the next connection starts a clean
//   stream and the buffer never holds more than one frame's worth.
//
// One per process, created on the GUI thread through GetInstance and used
// only there; the start-up connects sigAppQuit to the application's quit().
class QGkAppCtrl : public QObject, public CSingletonBase<QGkAppCtrl>
{
    Q_OBJECT
    Q_DISABLE_COPY(QGkAppCtrl)

public:
    enum Command {
        CmdAppInfo = 1,
        CmdPlugin = 2,
        CmdQuit = 4,
        CmdPluginReply = 5,
    };
    static constexpr int ReconnectIntervalMs = 5000;
    static constexpr int AppInfoIntervalMs = 500;

    QGkAppCtrl();
    ~QGkAppCtrl() override;

    virtual void Destroy();

    // Starts the link once; later calls do nothing.
    void init();
    // Writes one frame while connected, else drops the message. Sets
    // msg.length.
    void sendMessage(GK_PROTOCOL_MESSAGE& msg);
    void dispatchMessage(QSharedPointer<GK_PROTOCOL_MESSAGE> pmsg);

signals:
    void sigAppQuit();
    void sigIPCResponse(QSharedPointer<GK_PROTOCOL_MESSAGE> pmsg);

private slots:
    void slotConnected();
    void slotDisconnected();
    void slotErrorHandler(QLocalSocket::LocalSocketError err);
    void slotDataReceived();
    void slotSendAppInfo();
    void slotReconnect();

private:
    bool acceptPeer();

    QMutex m_startLock;
    QLocalSocket m_socket;
    QString m_serverName;
    bool m_started = false;
    QTimer m_infoTimer;
    QTimer m_reconnectTimer;
    GkProtocolDeCode m_decoder;
};

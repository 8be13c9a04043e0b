#pragma once

#include "csingletonbase.h"
#include "gkprotocol.h"

#include <QElapsedTimer>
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

// The link's times in the application JSON file: an object under
// GK_CTRL_CONFIG_KEY with any of the three keys below, in milliseconds.
constexpr char GK_CTRL_CONFIG_KEY[] = "controller";
constexpr char GK_CTRL_CONFIG_RECONNECT_INTERVAL_MS[] = "reconnect_interval_ms";
constexpr char GK_CTRL_CONFIG_STALLED_FRAME_MS[] = "stalled_frame_ms";
constexpr char GK_CTRL_CONFIG_STALLED_WRITE_MS[] = "stalled_write_ms";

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
// server named after the application, in the user's own runtime folder
// (WfLocalSocketPath), where the controller program listens. Once started
// with init it retries the connection every reconnect interval while it is
// not connected, sends an APP_INFO every AppInfoIntervalMs while it is, and
// acts on the "cmd" of each message received: CmdQuit asks the application to
// quit, CmdPlugin and CmdPluginReply go to the plug-in host through
// sigIPCResponse. The plug-in sends its own messages through sendMessage.
//
// Guards that the wire protocol itself lacks. Each drops the connection with
// a warning and resets the decoder, so that the reconnection starts a clean
// stream:
// - the server must run under this process's user id; a server of another
//   user is dropped before anything is read or written;
// - a frame that the decoder refuses;
// - more than MaxUnsentBytes waiting to be written when a message is sent,
//   while the controller has taken no byte for the stalled-write time: it does not
//   read, and the shell's memory would grow without end; and more than
//   HardMaxUnsentBytes waiting, however the controller reads: room for one
//   frame of the largest size beyond the bound, so that a burst of large
//   messages passes while a controller slower than the plug-in cannot make
//   the queue grow for ever;
// - an unfinished frame that gets no further byte for the stalled-frame
//   time: the link would wait for its body for ever.
//
// The reconnect interval and the two stall times are Times, set before init
// (the start-up reads them from the "controller" object of the application
// JSON file through TimesFromConfig); the defaults are ReconnectIntervalMs,
// StalledFrameMs and StalledWriteMs.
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
    static constexpr qint64 MaxUnsentBytes = 16 * 1024 * 1024;
    static constexpr int StalledFrameMs = 10000;
    static constexpr int StalledWriteMs = 10000;
    static constexpr int MaxTimeMs = 24 * 60 * 60 * 1000;
    static constexpr qint64 HardMaxUnsentBytes =
        MaxUnsentBytes + GkProtocol::HeaderSize + GkProtocol::MaxBodyLength;

    struct Times
    {
        int reconnectIntervalMs = ReconnectIntervalMs;
        int stalledFrameMs = StalledFrameMs;
        int stalledWriteMs = StalledWriteMs;
    };
    // The times of the "controller" object of an application configuration:
    // "reconnect_interval_ms", "stalled_frame_ms", "stalled_write_ms". A key
    // that is missing keeps its default; one that is not a whole number of
    // milliseconds from 1 up to a day keeps it with a warning.
    static Times TimesFromConfig(const QJsonObject& appConfig);

    QGkAppCtrl();
    ~QGkAppCtrl() override;

    virtual void Destroy();

    // Takes effect at init; later calls do nothing.
    void setTimes(const Times& times);
    Times times() const { return m_times; }
    // Starts the link once; later calls do nothing.
    void init();
    // Writes one frame while connected, else drops the message. Sets
    // msg.length; a body over the frame limit is refused with a warning and
    // a length of 0, and the link stays as it is.
    void sendMessage(GK_PROTOCOL_MESSAGE& msg);
    // Writes what waits to be written while connected, waiting up to msecs
    // for the controller to take it: the bytes that sendMessage accepted
    // leave only from the event loop, which no longer runs at shut-down.
    // True when nothing is left waiting.
    bool flushMessages(int msecs);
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
    void slotFrameStalled();

private:
    bool acceptPeer();
    void connectToController();
    void dropConnection(const char* reason);

    QMutex m_startLock;
    Times m_times;
    QLocalSocket m_socket;
    QString m_serverName;
    bool m_started = false;
    QTimer m_infoTimer;
    QTimer m_reconnectTimer;
    GkProtocolDeCode m_decoder;
    // Where the server listens: m_serverName in the user's runtime folder.
    QString m_serverPath;
    QTimer m_stallTimer;
    bool m_receiving = false;
    // Since the controller last took bytes, or since the connection attempt.
    QElapsedTimer m_writeProgress;
};

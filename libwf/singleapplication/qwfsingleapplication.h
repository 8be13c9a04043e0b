#pragma once

#include <QApplication>
#include <QPointer>
#include <QString>

class QLocalServer;
class QLocalSocket;
class QWidget;

// A QApplication that knows whether another instance of the same program
// already runs for the same user, and lets a later start pass a text to it.
//
// The instance that holds the lock on a lock file in the user's own runtime
// folder (WfUserRuntimeDir) is the first one; it listens on a local socket
// beside it and emits messageReceived for each text a later start sends. The
// identity defaults to the running executable file (its device and inode)
// and the user, so two starts of one file meet whatever name, link or mount
// they were started through, while copies of the file, or starts of other
// users, stay apart; an explicit id replaces the file.
//
// The lock is the kernel's lock on the open file, which ends with the process
// that holds it: whatever the file holds, or whoever left it behind, only a
// live instance keeps later starts out. The next start after a crash takes
// the lock and removes the dead socket before it listens. Only the lock
// holder ever touches the socket file, so a live first instance keeps its
// channel whatever later starts do. Without a runtime folder the instance
// runs alone, without lock or channel, and says so.
//
// The application shell derives its application object from this class.
class QWfSingleApplication : public QApplication
{
    Q_OBJECT
    Q_DISABLE_COPY(QWfSingleApplication)

public:
    QWfSingleApplication(int& argc, char** argv);
    QWfSingleApplication(const QString& id, int& argc, char** argv);
    ~QWfSingleApplication() override;

    // True when another live instance owns the channel. Asked again after
    // that instance has ended, the call makes this one the first instance.
    bool isRunning();

    // Sends a text to the first instance and waits, at most timeout ms in
    // all (connecting, writing and the receiver's acknowledgement; -1 waits
    // without limit), until it confirms that it received the whole text.
    // False when this is the first instance, when nobody took the text in
    // time or when the text exceeds MaxMessageSize bytes as UTF-8.
    bool sendMessage(const QString& message, int timeout = 5000);

    // With activateOnMessage, every received message brings the window to
    // the front (activateWindow).
    void setActivationWindow(QWidget* window, bool activateOnMessage = true);
    QWidget* activationWindow() const;

    // Largest message, in UTF-8 bytes, that one send carries.
    static constexpr int MaxMessageSize = 1024 * 1024;

public slots:
    // Shows the activation window out of the minimised state, raises and
    // activates it.
    void activateWindow();

signals:
    void messageReceived(const QString& message);

private slots:
    void OnNewConnection();

private:
    void Init(const QString& id);
    bool BecomeFirst();
    void ReadMessage(QLocalSocket* socket);

    QString m_strSocketPath;
    QString m_strLockPath;
    int m_nLockFd = -1;
    QLocalServer* m_pServer = nullptr;
    QPointer<QWidget> m_pActivationWindow;
    bool m_bLockWarned = false;
};

#pragma once

#include <QList>
#include <QObject>

class QSocketNotifier;

// Makes SIGTERM, SIGINT (Ctrl-C in the terminal) and SIGHUP (the terminal
// closed) a normal quit of the application: the event loop ends and the shell
// shuts down as it does when the user or the controller quits it, saving what
// was typed and closing the controller link on the way. A later start ends
// the running copy this way before it forces it. SIGINT and SIGHUP that the
// process was started with ignored (nohup, a background job) stay ignored.
//
// The signal handler only writes the signal's number into a pipe; the
// application reads it from the event loop and quits there. One object at a
// time; destroying it gives the signals their default action back.
class GkQuitSignal : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(GkQuitSignal)

public:
    explicit GkQuitSignal(QObject* parent = nullptr);
    ~GkQuitSignal() override;

    // False when the pipe or the handler could not be set up; the signals
    // then keep their default action and end the process at once.
    bool IsInstalled() const { return m_pNotifier != nullptr; }

private slots:
    void OnSignal();

private:
    int m_fds[2] = {-1, -1};
    QSocketNotifier* m_pNotifier = nullptr;
    // The signals whose handler this object installed.
    QList<int> m_handled;
};

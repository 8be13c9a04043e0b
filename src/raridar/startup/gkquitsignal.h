#pragma once

#include <QObject>

class QSocketNotifier;

// Makes SIGTERM a normal quit of the application: the event loop ends and
// the shell shuts down as it does when the user or the controller quits it,
// saving what was typed and closing the controller link on the way. A later
// start ends the running copy this way before it forces it.
//
// The signal handler only writes a byte into a pipe; the application reads
// it from the event loop and quits there. One object at a time; destroying it
// gives SIGTERM its default action back.
class GkQuitSignal : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(GkQuitSignal)

public:
    explicit GkQuitSignal(QObject* parent = nullptr);
    ~GkQuitSignal() override;

    // False when the pipe or the handler could not be set up; SIGTERM then
    // keeps its default action and ends the process at once.
    bool IsInstalled() const { return m_pNotifier != nullptr; }

private slots:
    void OnSignal();

private:
    int m_fds[2] = {-1, -1};
    QSocketNotifier* m_pNotifier = nullptr;
};

#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QPointer>
#include <QSet>
#include <QWaitCondition>

#include <functional>

class QObject;
class QWidget;

// A callback that belongs on the GUI thread, called from another one.
constexpr char GK_EXE_LOG_WRONG_THREAD[] = "IMainCallback::%s called outside the GUI thread; refused";
// The same refusals past the first few, counted since the last line.
constexpr char GK_EXE_LOG_WRONG_THREAD_COUNT[] =
    "IMainCallback::%s called outside the GUI thread %lld more times; refused";

// How the plug-in host serves the plug-in's threads: the callbacks that may
// come from any thread hand their work to the GUI thread through Run and
// PostRepaint; the others ask OnGuiThread, which refuses a call from another
// thread with a warning, the first RefusalWarnings times per callback, then
// as a count at most once every RefusalCountMs.
//
// The calls handed to the GUI thread push back: a thread that has
// MaxPendingCalls calls waiting for the GUI thread waits until one of them is
// done, so that a plug-in that calls faster than the GUI thread can follow
// neither grows the queue without end nor starves the windows. Repaint
// requests for a widget whose repaint is still waiting merge with it. The GUI
// thread itself never waits. Release wakes the waiting threads and drops
// their calls and all later ones from other threads, so that a plug-in may
// join its threads in "Main_Delete", which comes after it.
//
// The calls run in the event loop of the GUI object given to the
// constructor, which must live in the GUI thread and outlive this object.
class GkGuiThreadCalls
{
    Q_DISABLE_COPY(GkGuiThreadCalls)

public:
    static constexpr int MaxPendingCalls = 256;
    static constexpr int RefusalWarnings = 5;
    static constexpr int RefusalCountMs = 1000;

    explicit GkGuiThreadCalls(QObject* guiObject);

    // Whether this runs on the GUI thread; warns, naming the callback, when
    // it does not.
    bool OnGuiThread(const char* callback) const;
    // Runs the call on the GUI thread: at once when called there, else from
    // its event loop once a place among the pending calls is free; dropped
    // once releasing.
    void Run(std::function<void()> call);
    // Asks the GUI thread to repaint the widget through the given call, which
    // gets the widget guarded; a request for a widget whose repaint still
    // waits merges with it.
    void PostRepaint(QWidget* widget, std::function<void(const QPointer<QWidget>&)> repaint);
    // Wakes the waiting threads and drops the calls of other threads from
    // now on, for good.
    void Release();
    // Logs the refusals counted since the last line of each callback.
    void LogUnloggedRefusals() const;

private:
    // Refused calls of one callback from other threads.
    struct Refusals
    {
        int warned = 0;
        qint64 unlogged = 0;
        QElapsedTimer sinceLogged;
    };

    bool IsGuiThread() const;
    // With m_pendingLock held: waits for a free place; false when releasing.
    bool WaitForPendingPlace();
    void FreePendingPlace();

    QObject* m_pGuiObject;

    QMutex m_pendingLock;
    QWaitCondition m_pendingFreed;
    int m_nPending = 0;
    bool m_bReleasing = false;
    QSet<QWidget*> m_pendingRepaints;

    mutable QMutex m_refusalLock;
    mutable QHash<QByteArray, Refusals> m_refusals;
};

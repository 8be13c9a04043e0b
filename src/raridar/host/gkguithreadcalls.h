#pragma once

#include "gkrepeatedlog.h"

#include <QMutex>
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
// A repaint asked for a widget that no longer exists, and the count of the
// same past the first few.
constexpr char GK_EXE_LOG_GONE_WIDGET[] = "IMainCallback::%s asked to repaint a widget that is gone; dropped";
constexpr char GK_EXE_LOG_GONE_WIDGET_COUNT[] =
    "IMainCallback::%s asked to repaint a widget that is gone %lld more times; dropped";

// How the plug-in host serves the plug-in's threads: the callbacks that may
// come from any thread hand their work to the GUI thread through Run and
// Repaint; the others ask OnGuiThread, which refuses a call from another
// thread with a warning, counted past the first few (GkRepeatedLog).
//
// A repaint may be asked for a widget that is gone by then: a worker thread
// cannot know that the operator closed a window. The pointer is never used
// off the GUI thread, and there it is repainted only when it still is a live
// widget; a stale one is dropped with a warning, counted as refusals are.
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

    explicit GkGuiThreadCalls(QObject* guiObject);

    // Whether this runs on the GUI thread; warns, naming the callback, when
    // it does not.
    bool OnGuiThread(const char* callback) const;
    // Runs the call on the GUI thread: at once when called there, else from
    // its event loop once a place among the pending calls is free; dropped
    // once releasing.
    void Run(std::function<void()> call);
    // Repaints the widget through the given call on the GUI thread, at once
    // when called there, when it is null or a live widget; a request from
    // another thread for a widget whose repaint still waits merges with it.
    void Repaint(QWidget* widget, std::function<void(QWidget*)> repaint);
    // Wakes the waiting threads and drops the calls of other threads from
    // now on, for good.
    void Release();
    // Logs the refusals and dropped repaints counted since their last line.
    void LogUnloggedCounts();

private:
    bool IsGuiThread() const;
    void RepaintIfLive(QWidget* widget, const std::function<void(QWidget*)>& repaint);
    // With m_pendingLock held: waits for a free place; false when releasing.
    bool WaitForPendingPlace();
    void FreePendingPlace();

    QObject* m_pGuiObject;

    QMutex m_pendingLock;
    QWaitCondition m_pendingFreed;
    int m_nPending = 0;
    bool m_bReleasing = false;
    QSet<QWidget*> m_pendingRepaints;

    mutable GkRepeatedLog m_refusals{GK_EXE_LOG_WRONG_THREAD_COUNT, false};
    GkRepeatedLog m_goneWidgets{GK_EXE_LOG_GONE_WIDGET_COUNT, false};
};

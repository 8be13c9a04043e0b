#include "gkguithreadcalls.h"

#include "gkhostlogging.h"

#include <QApplication>
#include <QMetaObject>
#include <QMutexLocker>
#include <QObject>
#include <QThread>
#include <QWidget>

#include <utility>

namespace {

// The callback whose stale widgets Repaint counts.
constexpr char kRepaintCallback[] = "UpdateWidget";

} // namespace

GkGuiThreadCalls::GkGuiThreadCalls(QObject* guiObject)
    : m_pGuiObject(guiObject)
{
}

bool GkGuiThreadCalls::IsGuiThread() const
{
    return QThread::currentThread() == m_pGuiObject->thread();
}

bool GkGuiThreadCalls::OnGuiThread(const char* callback) const
{
    if (IsGuiThread())
        return true;
    if (m_refusals.Note(callback))
        qCWarning(lcHost, GK_EXE_LOG_WRONG_THREAD, callback);
    return false;
}

void GkGuiThreadCalls::LogUnloggedCounts()
{
    m_refusals.Flush();
    m_goneWidgets.Flush();
}

void GkGuiThreadCalls::Release()
{
    QMutexLocker locker(&m_pendingLock);
    m_bReleasing = true;
    m_pendingFreed.wakeAll();
}

bool GkGuiThreadCalls::WaitForPendingPlace()
{
    while (m_nPending >= MaxPendingCalls && !m_bReleasing)
        m_pendingFreed.wait(&m_pendingLock);
    return !m_bReleasing;
}

void GkGuiThreadCalls::FreePendingPlace()
{
    QMutexLocker locker(&m_pendingLock);
    --m_nPending;
    // A repaint request that finds its widget already waiting gives its
    // turn up: wake them all, those that need the place take it.
    m_pendingFreed.wakeAll();
}

void GkGuiThreadCalls::Run(std::function<void()> call)
{
    if (IsGuiThread()) {
        call();
        return;
    }
    {
        QMutexLocker locker(&m_pendingLock);
        if (!WaitForPendingPlace())
            return;
        ++m_nPending;
    }
    QMetaObject::invokeMethod(
        m_pGuiObject,
        [this, call = std::move(call)] {
            FreePendingPlace();
            call();
        },
        Qt::QueuedConnection);
}

void GkGuiThreadCalls::Repaint(QWidget* widget, std::function<void(QWidget*)> repaint)
{
    if (IsGuiThread()) {
        RepaintIfLive(widget, repaint);
        return;
    }
    // Here the pointer is a key and nothing else: the widget may be gone.
    {
        QMutexLocker locker(&m_pendingLock);
        if (m_pendingRepaints.contains(widget))
            return;
        if (!WaitForPendingPlace() || m_pendingRepaints.contains(widget))
            return;
        ++m_nPending;
        m_pendingRepaints.insert(widget);
    }
    QMetaObject::invokeMethod(
        m_pGuiObject,
        [this, widget, repaint = std::move(repaint)] {
            {
                QMutexLocker locker(&m_pendingLock);
                m_pendingRepaints.remove(widget);
            }
            FreePendingPlace();
            RepaintIfLive(widget, repaint);
        },
        Qt::QueuedConnection);
}

// Widgets are made and deleted on the GUI thread alone, so the application's
// list of widgets cannot change while this looks at it. An address that a
// new widget took over since gets a repaint it did not need, and nothing
// worse.
void GkGuiThreadCalls::RepaintIfLive(QWidget* widget, const std::function<void(QWidget*)>& repaint)
{
    if (!widget || QApplication::allWidgets().contains(widget)) {
        repaint(widget);
        return;
    }
    if (m_goneWidgets.Note(kRepaintCallback))
        qCWarning(lcHost, GK_EXE_LOG_GONE_WIDGET, kRepaintCallback);
}

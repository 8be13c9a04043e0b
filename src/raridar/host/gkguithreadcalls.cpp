#include "gkguithreadcalls.h"

#include "gkhostlogging.h"

#include <QMetaObject>
#include <QMutexLocker>
#include <QObject>
#include <QThread>
#include <QWidget>

#include <utility>

GkGuiThreadCalls::GkGuiThreadCalls(QObject* guiObject)
    : m_pGuiObject(guiObject)
{
}

bool GkGuiThreadCalls::IsGuiThread() const
{
    return QThread::currentThread() == m_pGuiObject->thread();
}

// A plug-in that keeps calling from the wrong thread would otherwise fill the
// log and rotate the start-up lines out of it.
bool GkGuiThreadCalls::OnGuiThread(const char* callback) const
{
    if (IsGuiThread())
        return true;
    QMutexLocker locker(&m_refusalLock);
    Refusals& refusals = m_refusals[QByteArray(callback)];
    if (refusals.warned < RefusalWarnings) {
        ++refusals.warned;
        refusals.sinceLogged.start();
        qCWarning(lcHost, GK_EXE_LOG_WRONG_THREAD, callback);
        return false;
    }
    ++refusals.unlogged;
    if (refusals.sinceLogged.hasExpired(RefusalCountMs)) {
        qCWarning(lcHost, GK_EXE_LOG_WRONG_THREAD_COUNT, callback, refusals.unlogged);
        refusals.unlogged = 0;
        refusals.sinceLogged.start();
    }
    return false;
}

void GkGuiThreadCalls::LogUnloggedRefusals() const
{
    QMutexLocker locker(&m_refusalLock);
    for (auto it = m_refusals.begin(); it != m_refusals.end(); ++it) {
        if (it->unlogged > 0) {
            qCWarning(lcHost, GK_EXE_LOG_WRONG_THREAD_COUNT, it.key().constData(), it->unlogged);
            it->unlogged = 0;
            it->sinceLogged.start();
        }
    }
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

void GkGuiThreadCalls::PostRepaint(QWidget* widget, std::function<void(const QPointer<QWidget>&)> repaint)
{
    {
        QMutexLocker locker(&m_pendingLock);
        if (m_pendingRepaints.contains(widget))
            return;
        if (!WaitForPendingPlace() || m_pendingRepaints.contains(widget))
            return;
        ++m_nPending;
        m_pendingRepaints.insert(widget);
    }
    // The widget may be gone by the time the GUI thread gets to it.
    const QPointer<QWidget> guarded(widget);
    QMetaObject::invokeMethod(
        m_pGuiObject,
        [this, widget, guarded, repaint = std::move(repaint)] {
            {
                QMutexLocker locker(&m_pendingLock);
                m_pendingRepaints.remove(widget);
            }
            FreePendingPlace();
            repaint(guarded);
        },
        Qt::QueuedConnection);
}

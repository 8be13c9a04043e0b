#include "gksha256thread.h"

#include "gksha256.h"

GkSha256Thread::~GkSha256Thread()
{
    Abandon();
}

void GkSha256Thread::Start()
{
    Abandon();
    m_queue.clear();
    m_nHashing = 0;
    m_bEnd = false;
    m_result.clear();
    m_thread = std::thread(&GkSha256Thread::Run, this);
}

void GkSha256Thread::AddData(const QByteArray& piece)
{
    if (!m_thread.joinable() || piece.isEmpty())
        return;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_queue.size() + m_nHashing < MaxQueued; });
    m_queue.enqueue(piece);
    m_changed.notify_all();
}

QByteArray GkSha256Thread::Result()
{
    if (!m_thread.joinable())
        return QByteArray();
    Finish(false);
    return m_result;
}

void GkSha256Thread::Abandon()
{
    if (m_thread.joinable())
        Finish(true);
    m_result.clear();
}

void GkSha256Thread::Finish(bool dropQueued)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (dropQueued)
            m_queue.clear();
        m_bEnd = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void GkSha256Thread::Run()
{
    GkSha256 digest;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_bEnd || !m_queue.isEmpty(); });
        if (m_queue.isEmpty())
            break;
        QByteArray piece = m_queue.dequeue();
        ++m_nHashing;
        lock.unlock();
        digest.AddData(piece);
        // Released before it counts as done, so that the caller finds the
        // piece unshared and can fill it again without a copy.
        piece = QByteArray();
        lock.lock();
        --m_nHashing;
        m_changed.notify_all();
    }
    // An abandoned digest drops its queue before the end is set, so only a
    // finished one reaches here with every piece hashed.
    m_result = digest.Result();
}

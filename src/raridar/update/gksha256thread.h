#pragma once

#include <QByteArray>
#include <QQueue>

#include <condition_variable>
#include <mutex>
#include <thread>

// SHA-256 of a stream of pieces, computed on a thread of its own while the
// caller goes on with its work: a download hashed as it arrives then costs
// its thread only the handing over, not the hash.
//
// The pieces are implicitly shared, never copied; the caller must not write
// to a piece it has handed over (a write through QByteArray detaches, so it
// cannot change what is hashed). At most MaxQueued pieces wait: AddData
// blocks while that many are unhashed, which bounds the memory held to that
// many pieces. Result waits for the last piece; Abandon drops what waits
// and ends the thread without a result. Start, AddData, Result and Abandon
// are called from one thread.
class GkSha256Thread
{
    Q_DISABLE_COPY(GkSha256Thread)

public:
    static constexpr int MaxQueued = 4;

    GkSha256Thread() = default;
    // Abandons a digest in progress.
    ~GkSha256Thread();

    // Starts a new digest, abandoning the one in progress.
    void Start();
    // Queues the piece; without a digest in progress it is ignored.
    void AddData(const QByteArray& piece);
    // The 32-byte digest of every piece added since Start, once the last
    // one is hashed; empty without a digest in progress or when the library
    // failed, which matches no expected digest.
    QByteArray Result();
    // Ends the digest in progress at once, hashing nothing more.
    void Abandon();

    bool IsRunning() const { return m_thread.joinable(); }

private:
    void Run();
    // Tells the thread that no more pieces come and waits for it.
    void Finish(bool dropQueued);

    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Guarded by m_mutex.
    QQueue<QByteArray> m_queue;
    // Pieces taken off the queue and not yet hashed, guarded by m_mutex.
    int m_nHashing = 0;
    bool m_bEnd = false;
    QByteArray m_result;
};

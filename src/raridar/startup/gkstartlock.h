#pragma once

#include <QString>
#include <QtGlobal>

// How long a start waits for another start of the same program to let go of
// the start lock. A start holds it for its first steps only (ending copies,
// building the application, taking the single-instance channel); one that
// holds it longer is hung, and, being a copy, is ended like any other.
constexpr int GK_START_LOCK_WAIT_MS = 5000;
constexpr char GK_START_LOCK_PREFIX[] = "raridar-start-";
constexpr char GK_START_LOCK_SUFFIX[] = ".lock";

// Serialises the starts of one executable file by one user: each start ends
// the other copies of its file, so two starts that scan at the same moment
// would end each other and leave nothing running. Holding this lock from
// the first scan until the single-instance channel is owned makes each
// start see the previous one either not begun or complete.
//
// The lock is the kernel's lock on a file in the user's runtime folder,
// named after the program file (its device and inode, whatever name it was
// started through) and the user, so it ends with the process
// that holds it. The holder removes the file when it lets go, so that none
// is left behind; a start that locked a file whose name was removed
// meanwhile tries again on a new one.
class GkStartLock
{
    Q_DISABLE_COPY(GkStartLock)

public:
    explicit GkStartLock(const QString& programPath);
    ~GkStartLock();

    enum Result {
        Held,        // this start holds the lock
        Busy,        // another start held it for the whole time-out
        Unavailable, // no runtime folder, or the file cannot be opened or locked
    };

    // Waits at most timeoutMs for the lock. ErrorString says why it was not
    // had.
    Result Acquire(int timeoutMs);
    void Release();

    bool IsHeld() const { return m_nFd >= 0; }
    QString FilePath() const { return m_strPath; }
    QString ErrorString() const { return m_strError; }

private:
    QString m_strPath;
    QString m_strError;
    int m_nFd = -1;
};

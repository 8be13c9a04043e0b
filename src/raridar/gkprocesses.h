#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

// The process table, read from /proc. A process's executable name and path
// are those of its /proc/<pid>/exe link; a process whose link cannot be read
// (one of another user, a kernel thread, a zombie) matches nothing.
//
// Names and paths are compared as the file system does: exactly. Two paths
// that differ only in letter case name two different files here, and the
// start-up must never end a program that merely looks like ours.

// A process whose executable file was replaced while it ran reports its old
// path with this mark appended; it is still a copy of the file at that path.
constexpr char GK_PROCESS_DELETED_MARK[] = " (deleted)";

// How long the start-up waits for the copies it ended to leave the process
// table before it looks for survivors.
constexpr int GK_PROCESS_END_WAIT_MS = 2000;

// The ids of the processes whose executable has the file name exeName and
// the absolute path exePath (both UTF-8), in ascending id order.
QList<qint64> findProcessIds(const char* exeName, const char* exePath);

// The absolute path of the process's executable, without the mark of a
// replaced file; a null string when it cannot be read.
QString getProcessPath(qint64 pid);

// Ends every process that findProcessIds matches, except ownPid, with
// SIGKILL, and returns the ids it signalled. It does not wait for them.
QList<qint64> killOtherInstances(const char* exeName, const char* exePath, qint64 ownPid);

// Waits at most timeoutMs for every process of findProcessIds other than
// ownPid to end (a zombie has ended); true when none is left.
bool waitForOtherInstancesToEnd(const char* exeName, const char* exePath, qint64 ownPid,
                                int timeoutMs);

// Whether any process's executable has the file name exeName.
bool isProcessRunning(const char* exeName);

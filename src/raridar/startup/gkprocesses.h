#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <csignal>

// The process table, read from /proc, as the start-up uses it to find the
// other running copies of its own executable file.
//
// A copy is a process of this user (the same real user id) whose executable
// is the same file: the same file system object as the file at the path
// (whatever name or link it was started through), or a file that was
// replaced while the copy ran and that the kernel reports at that path with
// its mark of a replaced file. Processes of other users, and processes whose
// executable cannot be read (kernel threads, zombies), are never copies.
//
// Names and paths are compared as the file system does: exactly. Two paths
// that differ only in letter case name two different files here, and the
// start-up must never end a program that merely looks like ours.

// The kernel appends this mark to the executable path of a process whose
// file was removed or replaced while it ran. A file may carry the same text
// in its own name; only the kernel's mark counts.
constexpr char GK_PROCESS_DELETED_MARK[] = " (deleted)";

// How long the start-up waits for the copies it asked to quit (SIGTERM) to
// shut down, saving their edits, before it forces them (SIGKILL).
constexpr int GK_PROCESS_QUIT_WAIT_MS = 3000;

// How long the start-up waits for the copies it ended to leave the process
// table before it looks for survivors.
constexpr int GK_PROCESS_END_WAIT_MS = 2000;

// Whether two files, each given by its device and inode numbers as stat
// reports them, are the same file system object. Inode numbers repeat from
// one file system to the next: a program with our inode number on another
// device is another program.
bool isSameFileObject(quint64 device, quint64 inode, quint64 otherDevice, quint64 otherInode);

// The ids of this user's processes whose executable is the file with the
// name exeName at the absolute path exePath (both UTF-8), in ascending id
// order. A name that is not the path's file name matches nothing.
QList<qint64> findProcessIds(const char* exeName, const char* exePath);

// The absolute path of the process's executable, without the kernel's mark
// of a replaced file; a null string when it cannot be read.
QString getProcessPath(qint64 pid);

// The absolute path of this process's own executable file, with every link
// resolved: the program path of the start-up. Unlike argv[0], which the
// starter chooses freely, it names the file that runs. A null string when
// /proc cannot tell.
QString currentExecutablePath();

// Whether the file the process was started from (/proc/self/exe) is the
// program's own file, the one mapped as its main program. It is not when a
// program that loads others ran it, such as the dynamic loader run as a
// command ("ld-linux-x86-64.so.2 <program>"): the process then bears the
// loader's name and path. ownFile gets the mapped file's path when it can be
// told; true also when the mapping cannot be read.
bool startedAsItself(QString* ownFile);

// Sends signalNumber (SIGKILL unless given) to every process that
// findProcessIds matches, except ownPid, and returns the ids it signalled. It
// does not wait for them. Any other signal than SIGKILL is followed by
// SIGCONT: a stopped process would only take it once continued, and would
// be forced before it could quit as asked.
QList<qint64> killOtherInstances(const char* exeName, const char* exePath, qint64 ownPid,
                                 int signalNumber = SIGKILL);

// Waits at most timeoutMs for every process of findProcessIds other than
// ownPid to end (a zombie has ended); true when none is left.
bool waitForOtherInstancesToEnd(const char* exeName, const char* exePath, qint64 ownPid,
                                int timeoutMs);

// Whether any process's executable has the file name exeName.
bool isProcessRunning(const char* exeName);

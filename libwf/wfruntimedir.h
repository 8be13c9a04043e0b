#pragma once

#include <QString>

// The user's own runtime folder: where the single-instance lock and channel
// and the controller link's socket live, out of reach of the machine's other
// users.
//
// It is $XDG_RUNTIME_DIR when that names a folder of this user that nobody
// else may enter; otherwise "wf-runtime-<uid>" under the temporary folder,
// made with mode 0700 on first use, or under "/tmp" when the temporary
// folder's path is too long for a local socket. A folder in a shared place
// that is not ours, not private or not a real folder is never used: someone
// else may have made it to catch our sockets. Peers that run under the same
// user and environment find the same folder.
//
// Empty when no such folder can be had (the fallback name taken by another
// user, an unwritable temporary folder); callers then run without the
// sockets and say so.
QString WfUserRuntimeDir();

// The path of the local socket called name (a file name, no folder) in the
// user's runtime folder, as QLocalServer::listen and
// QLocalSocket::connectToServer take it. A path that would exceed the
// system's limit for socket paths gets, in place of the name, as much of the
// name's SHA-256 in hex as fits, so that it still works and both peers still
// meet. Empty when WfUserRuntimeDir is.
QString WfLocalSocketPath(const QString& name);

// The longest socket path the system takes, in bytes of the file system's
// encoding.
int WfMaxLocalSocketPathBytes();

#pragma once

#include <QString>

// The file at path as the file system knows it, whatever name, link or mount
// reaches it: "file <device>:<inode>", so that keys made from it meet for
// every start of one executable file and stay apart for its copies. Empty
// when the file cannot be examined; callers then use the path itself.
QString WfFileIdentity(const QString& path);

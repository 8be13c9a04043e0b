#pragma once

#include <QByteArray>
#include <QList>

// The fields of /proc/<pid>/stat that follow the process's name: its state
// letter first ('R', 'S', 'T' once stopped, 'Z' once ended and not reaped),
// then its parent's id, and so on. Empty when the process is gone. The name
// may hold anything, spaces and parentheses included, but ends at the last
// parenthesis.
QList<QByteArray> GkProcessStatFields(qint64 pid);

// The state letter; 0 when the process is gone.
char GkProcessState(qint64 pid);

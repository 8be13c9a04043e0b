/*
 * Reads /proc/<pid>/stat and splits the text that follows the process name into fields.
 */
#include "gkprocessstat.h"

#include "gktestfiles.h"

#include <QString>

QList<QByteArray> GkProcessStatFields(qint64 pid)
{
    const QByteArray stat = GkReadFile(QStringLiteral("/proc/%1/stat").arg(pid));
    // The last ')' ends the name: "12 (a) b) S 1" has nameEnd at the second ')', and mid(nameEnd +
    // 2) gives "S 1", which splits into "S" and "1".
    const int nameEnd = stat.lastIndexOf(')');
    if (nameEnd < 0 || nameEnd + 2 >= stat.size())
        return {};
    return stat.mid(nameEnd + 2).split(' ');
}

char GkProcessState(qint64 pid)
{
    const QList<QByteArray> fields = GkProcessStatFields(pid);
    return fields.isEmpty() || fields.first().isEmpty() ? 0 : fields.first().at(0);
}

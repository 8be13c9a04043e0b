// Stands in for a downloaded installer or the unpacker: appends one line to
// the file named by GK_ARG_RECORD, a JSON array of the program path it was
// started as followed by its arguments, and ends.
#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

int main(int argc, char* argv[])
{
    QJsonArray line;
    for (int i = 0; i < argc; ++i)
        line.append(QString::fromLocal8Bit(argv[i]));
    QFile record(QFile::decodeName(qgetenv("GK_ARG_RECORD")));
    if (!record.open(QIODevice::Append))
        return 1;
    record.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
    return 0;
}

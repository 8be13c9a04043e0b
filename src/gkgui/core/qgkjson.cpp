#include "qgkjson.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QSaveFile>
#include <QtGlobal>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

const QLatin1String JsonSuffix(".json");
const QLatin1String BinarySuffix(".bin");
const QLatin1String FallbackSuffix(".dat");

// Qt keeps its binary JSON format only as a deprecated API; the shell's
// binary files are in that format, so this is the one place that uses it.
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
QByteArray ToBinaryJson(const QJsonObject& obj)
{
    return QJsonDocument(obj).toBinaryData();
}

QJsonObject FromBinaryJson(const QByteArray& bytes)
{
    return QJsonDocument::fromBinaryData(bytes, QJsonDocument::Validate).object();
}
QT_WARNING_POP

// The writer and the reader form the binary name differently; they agree
// for every path that ends in ".json".
QString BinaryNameForWriting(const QString& path)
{
    if (path.endsWith(JsonSuffix)) {
        QString name = path;
        return name.replace(JsonSuffix, BinarySuffix);
    }
    if (!path.endsWith(BinarySuffix))
        return path + BinarySuffix;
    return path;
}

QString BinaryNameForReading(const QString& path)
{
    QString name = path;
    return name.replace(JsonSuffix, BinarySuffix);
}

// A file over maxBytes (when that is not negative) is not read at all. The
// bound is taken from what the file yields, not from its size, which a
// device or a growing file does not tell.
bool ReadWhole(const QString& path, QIODevice::OpenMode mode, QByteArray* bytes,
               qint64 maxBytes = -1)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | mode))
        return false;
    if (maxBytes < 0) {
        *bytes = file.readAll();
        return true;
    }
    if (file.size() > maxBytes)
        return false;
    *bytes = file.read(maxBytes + 1);
    if (bytes->size() > maxBytes) {
        bytes->clear();
        return false;
    }
    return true;
}

QJsonObject ParseJsonText(const QByteArray& bytes, int* error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (error)
        *error = parseError.error;
    return document.object();
}

QJsonObject LoadBoundedJsonFile(const QString& path, int* error, qint64 maxBytes)
{
    QByteArray bytes;
    if (!ReadWhole(path, QIODevice::Text, &bytes, maxBytes))
        return QJsonObject();
    return ParseJsonText(bytes, error);
}

QJsonObject LoadBoundedBinaryJsonFile(const QString& path, qint64 maxBytes)
{
    QByteArray bytes;
    if (!ReadWhole(path, QIODevice::NotOpen, &bytes, maxBytes))
        return QJsonObject();
    return FromBinaryJson(bytes);
}

// The content reaches the target only through the rename in commit(), so
// the old file survives any failure before it, a crash included.
bool WriteWhole(const QString& path, const QByteArray& bytes, QIODevice::OpenMode mode,
                QString* errorString = nullptr)
{
    QSaveFile file(path);
    const auto fail = [&file, errorString] {
        if (errorString)
            *errorString = file.errorString();
        return false;
    };
    if (!file.open(QIODevice::WriteOnly | mode))
        return fail();
    // Flush before commit(): Qt 5's commit() flushes the write buffer too,
    // but goes on to the rename even when that flush fails.
    errno = 0;
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        // A write cut short by a full disk leaves Qt with no reason of its
        // own ("Unknown error"); the system's is in errno.
        const int error = errno;
        if (errorString)
            *errorString = error ? QString::fromLocal8Bit(std::strerror(error)) : file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit())
        return fail();
    return true;
}

constexpr QFileDevice::Permissions OwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

} // namespace

QJsonObject LoadJsonFile(const QString& path, int* error)
{
    return LoadBoundedJsonFile(path, error, -1);
}

bool SaveJsonFile(const QString& path, const QJsonObject& obj, QString* errorString)
{
    return WriteWhole(path, JsonToBytes(obj), QIODevice::Text, errorString);
}

bool SaveOwnerOnlyJsonFile(const QString& path, const QJsonObject& obj, QString* errorString)
{
    // The rename that replaces the file asks nothing of the file itself, and
    // making it owner-only below would make it writable again: a file its
    // owner made read-only is refused here, for root as for anyone.
    const QFileInfo before(path);
    const bool existed = before.exists();
    if (existed && !(before.permissions() & QFileDevice::WriteOwner)) {
        if (errorString)
            *errorString = QLatin1String(GK_JSON_READ_ONLY_FILE);
        return false;
    }
    // QSaveFile makes its temporary file readable by the owner alone only
    // when the target exists, and then gives the result the target's
    // permissions: so the target is made to exist, owner-only, first. The
    // content only ever reaches the temporary file, never this empty one.
    if (!CreateOwnerOnlyFile(path, errorString))
        return false;
    QFile target(path);
    if (!target.setPermissions(OwnerOnly)) {
        if (errorString)
            *errorString = target.errorString();
        return false;
    }
    if (SaveJsonFile(path, obj, errorString))
        return true;
    if (!existed)
        QFile::remove(path);
    return false;
}

bool CreateOwnerOnlyFile(const QString& path, QString* errorString)
{
#ifdef Q_OS_UNIX
    // Created with its final permissions: no moment in which another user
    // could open it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                          S_IRUSR | S_IWUSR);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    const int error = errno;
    if (QFileInfo::exists(path))
        return true;
    if (errorString)
        *errorString = QString::fromLocal8Bit(std::strerror(error));
    return false;
#else
    if (QFileInfo::exists(path))
        return true;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly) && file.setPermissions(OwnerOnly))
        return true;
    if (errorString)
        *errorString = file.errorString();
    return false;
#endif
}

QJsonObject LoadBinaryJsonFile(const QString& path)
{
    return LoadBoundedBinaryJsonFile(path, -1);
}

bool SaveBinaryJsonFile(const QString& path, const QJsonObject& obj)
{
    return WriteWhole(BinaryNameForWriting(path), ToBinaryJson(obj), QIODevice::NotOpen);
}

QJsonObject LoadJsonWithFallback(const QString& path, int* error, qint64 maxBytes)
{
    // An empty object counts as missing: an unreadable, corrupt, empty or
    // oversized candidate passes the turn to the next one.
    QJsonObject obj = LoadBoundedBinaryJsonFile(BinaryNameForReading(path), maxBytes);
    if (!obj.isEmpty())
        return obj;
    obj = LoadBoundedJsonFile(path + FallbackSuffix, nullptr, maxBytes);
    if (!obj.isEmpty())
        return obj;
    return LoadBoundedJsonFile(path, error, maxBytes);
}

QByteArray JsonToBytes(const QJsonObject& obj)
{
    return QJsonDocument(obj).toJson(QJsonDocument::Indented);
}

QJsonObject BytesToJson(QByteArray bytes)
{
    return QJsonDocument::fromJson(bytes).object();
}

QStringList JsonArrayToStringList(const QJsonArray& array)
{
    QStringList list;
    list.reserve(array.size());
    for (const QJsonValue& value : array)
        list.append(value.toString());
    return list;
}

QJsonArray StringListToJsonArray(const QStringList& list)
{
    return QJsonArray::fromStringList(list);
}

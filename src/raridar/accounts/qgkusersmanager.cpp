#include "qgkusersmanager.h"

#include "gkaccountslogging.h"
#include "qgkjson.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFile>
#include <QJsonObject>
#include <QJsonValue>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

namespace {

const char kCreateTable[] =
    "CREATE TABLE IF NOT EXISTS user(id VARCHAR(255) , salt BLOB , password BLOB , "
    "level INT(32) , stamp TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP , PRIMARY KEY(id))";
const char kSaveUser[] =
    "REPLACE INTO user(id, salt, password, level) "
    "VALUES(:data_id, :data_salt, :data_password, :data_level)";
const char kSelectAllUsers[] = "SELECT id, level FROM user";
const char kSelectUsersFromLevel[] = "SELECT id, level FROM user WHERE level >= :data_level";
const char kSelectUser[] = "SELECT id, level, salt, password FROM user WHERE id = :data_id";
const char kDeleteUser[] = "DELETE FROM user WHERE id = :data_id";
const char kSelectLevel[] = "SELECT level FROM user WHERE id = :data_id";

const int kSaltUuidCount = 10;

QByteArray makeSalt()
{
    QByteArray salt;
    salt.reserve(kSaltUuidCount * 16);
    for (int i = 0; i < kSaltUuidCount; ++i)
        salt += QUuid::createUuid().toRfc4122();
    return salt;
}

QByteArray passwordDigest(const QString& password, const QByteArray& salt)
{
    return QCryptographicHash::hash(password.toUtf8() + salt, QCryptographicHash::Sha3_512);
}

// Looks at every byte whatever the first difference, so the time taken does
// not tell how much of a guessed digest was right.
bool digestsEqual(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (int i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return diff == 0;
}

// A null QString binds as SQL NULL, which no id equals; an empty id is text.
QVariant idValue(const QString& id)
{
    return id.isNull() ? QVariant(QStringLiteral("")) : QVariant(id);
}

// The statement's error, for the caller to show and log: the store itself
// says nothing. Always false.
bool failed(const QSqlQuery& query, QString* errorString)
{
    if (errorString)
        *errorString = query.lastError().text().trimmed();
    return false;
}

QString textSetting(const QJsonObject& object, const char* key, const char* fallback)
{
    const QString value = object.value(QLatin1String(key)).toString();
    return value.isEmpty() ? QString::fromLatin1(fallback) : value;
}

} // namespace

QGkUsersManager::QGkUsersManager(const QString& dataFolder, const QString& connectionPassword)
    : QWfDbSqlite(dataFolder + QLatin1String(GK_USERS_DB_FILE_NAME),
                  QString::fromLatin1(GK_USERS_DB_USER_NAME), connectionPassword)
    , m_newUserPassword(QString::fromLatin1(GK_USERS_DEFAULT_NEW_USER_PASSWORD))
{
}

QGkUsersManager::~QGkUsersManager()
{
    close();
}

void QGkUsersManager::ApplyUserSettings(const QJsonObject& user)
{
    setPassword(textSetting(user, GK_USERS_KEY_DB_PASSWORD, GK_USERS_DB_DEFAULT_PASSWORD));
    m_newUserPassword = textSetting(user, GK_USERS_KEY_NEW_USER_PASSWORD,
                                    GK_USERS_DEFAULT_NEW_USER_PASSWORD);
}

QString QGkUsersManager::NewUserPassword() const
{
    return m_newUserPassword;
}

void QGkUsersManager::SetNewUserPassword(const QString& password)
{
    m_newUserPassword = password;
}

bool QGkUsersManager::Open()
{
    // The file holds every password digest: SQLite would create it readable
    // by everyone, and its journals take the file's permissions. A file
    // that others can read already (an older store's, one made by hand) is
    // made the owner's alone before anything is written into it. The
    // owner's own bits stay: a file its owner made read-only stays so, and
    // the writes it refuses are reported where they are asked for.
    if (!isOpen()) {
        if (!CreateOwnerOnlyFile(databaseName()))
            return false;
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
            | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
        const QFile::Permissions current = QFile::permissions(databaseName());
        if ((current & others)
            && !QFile::setPermissions(databaseName(), current & (QFile::ReadOwner | QFile::WriteOwner))) {
            qCWarning(lcAccounts, "QGkUsersManager: cannot make %s readable by its owner alone",
                      qUtf8Printable(databaseName()));
        }
        if (!open())
            return false;
    }
    QSqlQuery query(*this);
    return query.exec(QLatin1String(kCreateTable));
}

bool QGkUsersManager::SaveUser(const QString& id, const QString& password, int level, QString* errorString)
{
    const QByteArray salt = makeSalt();
    const QByteArray digest = passwordDigest(password, salt);

    QSqlQuery query(*this);
    if (!query.prepare(QLatin1String(kSaveUser)))
        return failed(query, errorString);
    query.bindValue(QStringLiteral(":data_id"), idValue(id));
    query.bindValue(QStringLiteral(":data_salt"), salt);
    query.bindValue(QStringLiteral(":data_password"), digest);
    query.bindValue(QStringLiteral(":data_level"), level);
    return query.exec() || failed(query, errorString);
}

QStringList QGkUsersManager::GetUsers(int minLevel) const
{
    QSqlQuery query(*this);
    if (minLevel < 0) {
        query.exec(QLatin1String(kSelectAllUsers));
    } else if (query.prepare(QLatin1String(kSelectUsersFromLevel))) {
        query.bindValue(QStringLiteral(":data_level"), minLevel);
        query.exec();
    }
    QStringList ids;
    while (query.next())
        ids << query.value(0).toString();
    return ids;
}

bool QGkUsersManager::CheckPassword(const QString& id, const QString& password, int& level) const
{
    QSqlQuery query(*this);
    if (!query.prepare(QLatin1String(kSelectUser)))
        return false;
    query.bindValue(QStringLiteral(":data_id"), idValue(id));
    if (!query.exec() || !query.next())
        return false;

    const QByteArray salt = query.value(2).toByteArray();
    const QByteArray stored = query.value(3).toByteArray();
    if (!digestsEqual(passwordDigest(password, salt), stored))
        return false;
    level = query.value(1).toInt();
    return true;
}

bool QGkUsersManager::DeleteUser(const QString& id, QString* errorString)
{
    QSqlQuery query(*this);
    if (!query.prepare(QLatin1String(kDeleteUser)))
        return failed(query, errorString);
    query.bindValue(QStringLiteral(":data_id"), idValue(id));
    return query.exec() || failed(query, errorString);
}

int QGkUsersManager::GetLevel(const QString& id) const
{
    QSqlQuery query(*this);
    if (!query.prepare(QLatin1String(kSelectLevel)))
        return GK_USERS_LEVEL_SQL_ERROR;
    query.bindValue(QStringLiteral(":data_id"), idValue(id));
    if (!query.exec())
        return GK_USERS_LEVEL_SQL_ERROR;
    return query.next() ? query.value(0).toInt() : GK_USERS_LEVEL_NO_SUCH_USER;
}

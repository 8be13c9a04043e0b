#pragma once

#include "qwfdbsqlite.h"

#include <QString>
#include <QStringList>

class QJsonObject;

constexpr char GK_USERS_DB_FILE_NAME[] = "users.db";
constexpr char GK_USERS_DB_USER_NAME[] = "user";

// Defaults of the store's two passwords. Both can be replaced through the
// "user" object of the application JSON file, under the keys below.
constexpr char GK_USERS_DB_DEFAULT_PASSWORD[] = "rmpewezb_zyqrxiucdagnx";
constexpr char GK_USERS_DEFAULT_NEW_USER_PASSWORD[] = "804719";
constexpr char GK_USERS_KEY_DB_PASSWORD[] = "users_db_password";
constexpr char GK_USERS_KEY_NEW_USER_PASSWORD[] = "new_user_password";

// GetUsers from this lowest level (any below 0 does the same) lists every
// user, whatever its level.
constexpr int GK_USERS_ALL_LEVELS = -1;
// What GetLevel gives for an id the store does not hold, and on an SQL
// error.
constexpr int GK_USERS_LEVEL_NO_SUCH_USER = -1;
constexpr int GK_USERS_LEVEL_SQL_ERROR = 0;

// The accounts that may log in to the shell: one SQLite file "users.db" in a
// data folder, one row per login name with a salted SHA3-512 digest of the
// password and a numeric user level. The users control owns the one store
// of the process, opens it once and keeps it; the store keeps nothing in
// memory besides the connection, shows nothing and logs nothing.
//
// The file layout is shared with every other copy of the shell: the salt is
// ten random version-4 UUIDs in their 16-byte form, the digest is SHA3-512
// over the password's UTF-8 bytes followed by the salt. Ids are bound as
// values, so any text is a valid id.
class QGkUsersManager : public QWfDbSqlite
{
    Q_DISABLE_COPY(QGkUsersManager)

public:
    // The store on dataFolder + "users.db" (dataFolder ends in "/"); not open.
    explicit QGkUsersManager(const QString& dataFolder,
                             const QString& connectionPassword
                             = QString::fromLatin1(GK_USERS_DB_DEFAULT_PASSWORD));
    ~QGkUsersManager() override;

    // Takes both passwords from the application's "user" settings object; a
    // key that is absent, not a string or empty keeps the default. Call it
    // before Open: the connection password counts only when the connection
    // opens.
    void ApplyUserSettings(const QJsonObject& user);

    // The password that a user added by an administrator starts with.
    QString NewUserPassword() const;
    void SetNewUserPassword(const QString& password);

    bool Open();
    // A write that fails gives the database's reason in errorString, when
    // one is given.
    bool SaveUser(const QString& id, const QString& password, int level, QString* errorString = nullptr);
    QStringList GetUsers(int minLevel) const;
    bool CheckPassword(const QString& id, const QString& password, int& level) const;
    bool DeleteUser(const QString& id, QString* errorString = nullptr);
    int GetLevel(const QString& id) const;

private:
    QString m_newUserPassword;
};

/*
 * Sets up each store's SQLite connection: its file name, plus credentials only when a user name is
 * given.
 */
#include "qwfdbsqlite.h"

QWfDbSqlite::QWfDbSqlite(const QString& databaseName, const QString& userName,
                         const QString& password)
    : QSqlDatabase(QString::fromLatin1(WF_SQLITE_DRIVER))
{
    setDatabaseName(databaseName);
    if (!userName.isEmpty()) {
        setUserName(userName);
        setPassword(password);
    }
}

QWfDbSqlite::~QWfDbSqlite() = default;

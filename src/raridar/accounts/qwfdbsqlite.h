#pragma once

#include <QSqlDatabase>
#include <QString>

constexpr char WF_SQLITE_DRIVER[] = "QSQLITE";

// The database object of one SQLite file, base of the shell's stores.
//
// Each object is a connection of its own: it is made through QSqlDatabase's
// driver-type constructor, so it is registered under no connection name and
// never meets Qt's list of named connections. The connection closes when the
// object and its last copy are gone.
class QWfDbSqlite : public QSqlDatabase
{
public:
    // Sets the user name and the password only when userName is not empty.
    // The connection is not opened here.
    QWfDbSqlite(const QString& databaseName, const QString& userName, const QString& password);
    virtual ~QWfDbSqlite();
};

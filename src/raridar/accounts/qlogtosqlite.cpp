/*
 * Builds the log database object on "shell_log.db" in the current folder, with no user name or
 * password.
 */
#include "qlogtosqlite.h"

QLogToSqlite::QLogToSqlite()
    : QWfDbSqlite(QString::fromLatin1(GK_LOG_DB_FILE_NAME), QString(), QString())
{
}

QLogToSqlite::~QLogToSqlite() = default;

#pragma once

#include "qwfdbsqlite.h"

constexpr char GK_LOG_DB_FILE_NAME[] = "shell_log.db";

// A database object on "shell_log.db" in the current folder, kept for a log
// store that has no table yet. The shell does not create one.
class QLogToSqlite : public QWfDbSqlite
{
public:
    QLogToSqlite();
    ~QLogToSqlite() override;
};

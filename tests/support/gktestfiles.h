#pragma once

#include <QByteArray>
#include <QString>

// Whole-file reads and writes for the tests' fixtures and results.

// Creates or truncates the file and writes all of content; false when any
// of it could not be written.
bool GkWriteFile(const QString& path, const QByteArray& content);

// The whole file; empty when it cannot be read.
QByteArray GkReadFile(const QString& path);

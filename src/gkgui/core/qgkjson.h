#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

// Reading and writing the shell's JSON files. Every configuration and state
// file holds one JSON object at the top level, and every reader wants that
// object, or an empty one when there is none: the readers never report an
// error other than through an empty result (and, for text files, the
// optional parse error code, the value of QJsonParseError::ParseError).
//
// The writers replace a file atomically: the new content goes to a
// temporary file beside the target, which is renamed over it only once it
// is complete, so a failed or interrupted save leaves the previous file as
// it was.
//
// Binary files use Qt's binary JSON representation. The update poller saves
// its files in that form and reads them back with LoadJsonWithFallback,
// which looks for the binary twin of a ".json" path (update.json ->
// update.bin) before the text file itself.

// Reads a JSON text file. When the file opens, *error (if given) receives
// the parse error code, 0 on success; when it does not open, *error is left
// untouched.
QJsonObject LoadJsonFile(const QString& path, int* error = nullptr);

// Writes the object as indented JSON text. False when the file could not be
// written in full; the previous content then stays in place, and
// *errorString (if given) receives the reason.
bool SaveJsonFile(const QString& path, const QJsonObject& obj, QString* errorString = nullptr);

// SaveJsonFile for a file that other local users must not read: the file
// ends up readable and writable by its owner alone, and so is the temporary
// file that the content is written to, from the moment it is created. An
// existing file that its owner may not write (read-only, 0444) is not
// replaced: the save fails with the reason GK_JSON_READ_ONLY_FILE.
constexpr char GK_JSON_READ_ONLY_FILE[] = "the file is read-only";
bool SaveOwnerOnlyJsonFile(const QString& path, const QJsonObject& obj,
                           QString* errorString = nullptr);

// Creates an empty file readable and writable by its owner alone where the
// path names none; an existing file is left as it is. True when the file
// exists afterwards; otherwise *errorString (if given) receives the reason.
bool CreateOwnerOnlyFile(const QString& path, QString* errorString = nullptr);

// Reads a binary JSON file, the path taken as it stands.
QJsonObject LoadBinaryJsonFile(const QString& path);

// Writes the object's binary JSON form under its binary name: a path ending
// in ".json" has every ".json" in it replaced by ".bin", any other path gets
// ".bin" appended unless it already ends in ".bin" (all case-sensitive).
bool SaveBinaryJsonFile(const QString& path, const QJsonObject& obj);

// Returns the first non-empty object of: the binary twin of the path (every
// ".json" in it replaced by ".bin"), the path with ".dat" appended read as
// text, and the path itself read as text. Only the last step writes *error.
// With maxBytes not negative, a candidate larger than that counts as
// missing and is not read.
QJsonObject LoadJsonWithFallback(const QString& path, int* error = nullptr, qint64 maxBytes = -1);

QByteArray JsonToBytes(const QJsonObject& obj);
QJsonObject BytesToJson(QByteArray bytes);
QStringList JsonArrayToStringList(const QJsonArray& array);
QJsonArray StringListToJsonArray(const QStringList& list);

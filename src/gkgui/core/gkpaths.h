#pragma once

#include <QString>

// Path and file-name rules that the UI framework, the start-up and the
// update service share, so that each is written once.

// The absolute folder of a file path, with a final "/".
QString getAppDirPath(const QString& filePath);

// Appends "/" unless the path ends with "/" or "\".
void AppendSlash(QString& path);

// Drops one final lower-case "d", the mark of a debug build, so that
// monitord finds the files of monitor. Any other final letter, an
// upper-case "D" included, stays.
void DropDebugSuffix(QString& name);

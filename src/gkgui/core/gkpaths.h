#pragma once

#include <QString>

// Path and file-name rules that the UI framework, the start-up and the
// update service share, so that each is written once.

// The absolute folder of a file path, with a final "/".
QString getAppDirPath(const QString& filePath);

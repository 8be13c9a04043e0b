#pragma once

#include <QProcessEnvironment>
#include <QString>

// Installs the shell with the demo in a folder of a test or benchmark's own,
// as scripts/run.sh stages it beside the executable: the program, the "ui"
// folder, the log configuration (named after the program), the translation
// and, unless left out, the demo's plug-in, all taken from the build tree.
// Returns the program path, empty on failure. A target that calls it
// depends on raridar_shell and demo, so that they are built first.
QString GkInstallDemo(const QString& dir, const QString& programName, bool withPlugin = true);

// An environment of the root's own: HOME (and with it the settings store),
// a private runtime folder for the sockets and locks, which it makes, and
// the offscreen platform. Null on failure.
QProcessEnvironment GkDemoEnvironment(const QString& root);

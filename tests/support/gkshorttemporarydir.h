#pragma once

#include <QString>

// The template for a QTemporaryDir whose path is short enough for what the
// tests put in it: local sockets, whose paths the system limits to 107
// bytes, runtime folders that must leave room for them, and folders padded to
// a given length. It lies in the user's temporary folder ($TMPDIR) when that
// path is short, else under /tmp, which every Linux system has: a test's
// fixtures fit whatever temporary folder its user has.
QString GkShortTemporaryTemplate(const QString& name);

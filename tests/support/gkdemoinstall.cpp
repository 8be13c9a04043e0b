#include "gkdemoinstall.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

// Stages the shell and its demo in a folder, and builds a separate environment to run them in.
// GkInstallDemo makes the ui and i18n folders, then copies every file of the demo's ui folder, the
// shell program, its log configuration, the translation and, if asked, the plug-in. Any failed
// step returns an empty path. GkDemoEnvironment puts HOME, the runtime folder and TMPDIR under the
// given root.
QString GkInstallDemo(const QString& dir, const QString& programName, bool withPlugin)
{
    const QString program = dir + QLatin1Char('/') + programName;
    // mkpath also succeeds when the folder already exists, but QFile::copy does not overwrite, so
    // staging into a folder that was already staged fails at the first copy.
    if (!QDir().mkpath(dir + QStringLiteral("/ui")) || !QDir().mkpath(dir + QStringLiteral("/i18n")))
        return QString();
    for (const QFileInfo& entry : QDir(QStringLiteral(GK_DEMO_UI_DIR)).entryInfoList(QDir::Files)) {
        if (!QFile::copy(entry.absoluteFilePath(), dir + QStringLiteral("/ui/") + entry.fileName()))
            return QString();
    }
    // The log configuration takes the program's name, so a programName of "shell" gives
    // "<dir>/shell_log4cplus.properties".
    if (!QFile::copy(QStringLiteral(GK_SHELL_PATH), program)
        || !QFile::copy(QStringLiteral(GK_DEMO_LOG_CONFIG),
                        program + QStringLiteral("_log4cplus.properties"))
        || !QFile::copy(QStringLiteral(GK_DEMO_QM), dir + QStringLiteral("/i18n/raridar_zh_CN.qm")))
        return QString();
    if (withPlugin && !QFile::copy(QStringLiteral(GK_DEMO_PLUGIN), dir + QStringLiteral("/viVuvod.so")))
        return QString();
    return program;
}

QProcessEnvironment GkDemoEnvironment(const QString& root)
{
    const QString run = root + QStringLiteral("/run");
    // The runtime folder is made owner-only (0700), and it also serves as TMPDIR.
    if (!QDir().mkpath(root + QStringLiteral("/home")) || !QDir().mkpath(run)
        || !QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return QProcessEnvironment();
    // Starts from the test's own environment and replaces only the variables below.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), run);
    env.insert(QStringLiteral("TMPDIR"), run);
    // With XDG_CONFIG_HOME unset, configuration paths fall back to the new HOME.
    env.remove(QStringLiteral("XDG_CONFIG_HOME"));
    // The offscreen platform lets the GUI run without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

#pragma once

#include <QString>

// What the shell publishes about itself, for installers and other programs:
// QSettings of this organisation and application, native format, user scope.
constexpr char GK_SETTINGS_ORGANIZATION[] = "quaven";
constexpr char GK_SETTINGS_APPLICATION[] = "raridar";
constexpr char GK_SETTINGS_KEY_VERSION[] = "version";
constexpr char GK_SETTINGS_KEY_APP_DIR[] = "app_dir";
constexpr char GK_SETTINGS_VERSION[] = "2.0.1";

// Beside the executable: Qt plug-ins the shell brings with it.
constexpr char GK_PLUGINS_FOLDER[] = "plugins";

// What a second start sends to the running instance.
constexpr char GK_ACTIVATE_MESSAGE[] = "active window";
constexpr int GK_ACTIVATE_TIMEOUT_MS = 5000;

// Texts of the start-up, in UTF-8.
constexpr char GK_STARTUP_ERROR_TITLE[] = "错误";
constexpr char GK_STARTUP_SURVIVOR_TEXT[] = "程序检测检测到一个无法恢复的错误，建议重启电脑";
constexpr char GK_STARTUP_SURVIVOR_LOG[] = "存在一个无法杀死的僵尸进程，建议重启电脑";
constexpr char GK_STARTUP_SETTINGS_LOG[] = "App内部设置初始化";

// Writes "version" and "app_dir" (the application's folder in Qt's form)
// to the settings store. Needs the application object.
void initAppInsideSettings();

// Adds the "plugins" folder beside the program path argv0 (in the local
// 8-bit encoding) to Qt's library paths, so that Qt's own plug-ins, such as
// the SQLite driver, are also looked for there. Qt takes only folders that
// exist.
void addPluginsPath(const char* argv0);

// The global thread pool's size for a machine whose pool starts at
// maxThreadCount: half of it, and 1 when that is 2 or less. The plug-in's
// background work then leaves room for the GUI thread.
int threadPoolSizeFor(int maxThreadCount);

// Sizes QThreadPool::globalInstance() by threadPoolSizeFor.
void sizeGlobalThreadPool();

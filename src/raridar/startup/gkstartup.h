#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

// What the shell publishes about itself, for installers and other programs:
// QSettings of this organisation and application, native format, user scope.
constexpr char GK_SETTINGS_ORGANIZATION[] = "quaven";
constexpr char GK_SETTINGS_APPLICATION[] = "raridar";
constexpr char GK_SETTINGS_KEY_VERSION[] = "version";
constexpr char GK_SETTINGS_KEY_APP_DIR[] = "app_dir";
constexpr char GK_SETTINGS_VERSION[] = "2.0.1";

// Beside the executable: Qt plug-ins the shell brings with it.
constexpr char GK_PLUGINS_FOLDER[] = "plugins";

// The exit code of a start that ends without ever running its main window,
// having said on standard error and in the log what failed and why. A
// refused login at start and a hand-over to a running instance are choices,
// not failures: they exit with 0.
constexpr int GK_EXIT_START_FAILED = 1;
// The exit code of a run whose last save of the edit contents failed: what
// was typed since the last save that worked is lost.
constexpr int GK_EXIT_EDITS_NOT_SAVED = 2;

// How long a quit waits for the tasks of the global thread pool, once the
// plug-in has been released, before it ends the process without them.
constexpr int GK_THREAD_POOL_QUIT_WAIT_MS = 5000;

// The exit code of a quit that ended with tasks of the global thread pool
// still running after GK_THREAD_POOL_QUIT_WAIT_MS. What was typed had been
// saved when the event loop ended; the log says what was still running.
constexpr int GK_EXIT_TASKS_RUNNING = 3;

// What a second start sends to the running instance.
constexpr char GK_ACTIVATE_MESSAGE[] = "active window";
constexpr int GK_ACTIVATE_TIMEOUT_MS = 5000;

// Texts of the start-up, in UTF-8.
constexpr char GK_STARTUP_ERROR_TITLE[] = "错误";
constexpr char GK_STARTUP_SURVIVOR_TEXT[] = "程序检测检测到一个无法恢复的错误，建议重启电脑";
constexpr char GK_STARTUP_SURVIVOR_LOG[] = "存在一个无法杀死的僵尸进程，建议重启电脑";
constexpr char GK_STARTUP_SETTINGS_LOG[] = "App内部设置初始化";

class GkStartLock;

// Writes "version" and "app_dir" (the application's folder in Qt's form)
// to the settings store, each only when the store holds another value: an
// unchanged store is neither rewritten nor synced. Needs the application
// object.
void initAppInsideSettings();

// Adds the "plugins" folder beside the program (the executable's own path)
// to Qt's library paths, so that Qt's own plug-ins, such as the SQLite
// driver, are also looked for there. Qt takes only folders that exist.
void addPluginsPath(const QString& programPath);

// The first step of a start of the program at programPath: takes the start
// lock, waiting for a start that holds it, and ends the other copies of the
// program. They are asked to quit first (SIGTERM, which a running shell takes
// as a normal quit: it saves what was typed and closes its link; SIGCONT
// follows, so that a stopped copy quits too); those still there after
// GK_PROCESS_QUIT_WAIT_MS are forced (SIGKILL). A holder that does not let
// go in time is one of the copies ended; the lock is then taken once they
// are gone. Returns the ids of the copies it signalled; lock tells whether
// it is held.
QList<qint64> endOtherCopies(const QString& programPath, GkStartLock* lock);

// Whether a copy of the program other than this process still runs, after
// the copies that endOtherCopies ended (endedAny) had time to go.
bool otherCopySurvives(const QString& programPath, bool endedAny);

// Tells the user and the log that a copy of the program at programPath could
// not be ended: an error box, then the critical log line, and the failure
// as reportStartFailure says it.
void reportSurvivingCopy(const QString& programPath);

// Says on standard error and in the log why this start ends without its
// main window.
void reportStartFailure(const QString& reason);

// The global thread pool's size for a machine whose pool starts at
// maxThreadCount: half of it, and 1 when that is 2 or less. The plug-in's
// background work then leaves room for the GUI thread.
int threadPoolSizeFor(int maxThreadCount);

// Sizes QThreadPool::globalInstance() by threadPoolSizeFor.
void sizeGlobalThreadPool();

// Waits at most timeoutMs for every task of the global thread pool to end.
// True when they all did; otherwise logs how many of the pool's threads are
// still busy and names every other thread of the process that still runs,
// and returns false.
bool waitForGlobalThreadPool(int timeoutMs);

// Ends the process at once with the exit code, after flushing standard
// output and error: no destructor runs and no exit handler, for those of
// the application and of the thread pool would wait for the pool's tasks
// again, without a bound.
[[noreturn]] void endWithoutWaiting(int exitCode);

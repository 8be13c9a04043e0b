#pragma once

#include <QString>
#include <QtGlobal>

#include <csignal>

class QMessageLogContext;

// Log configuration files, looked up in the folder handed to InitTrace: the
// program's own file first, the common one when the program has none.
constexpr char GK_LOG_CONFIG_SUFFIX[] = "_log4cplus.properties";
constexpr char GK_LOG_COMMON_CONFIG[] = "log4cplus.properties";
constexpr char GK_LOGGER_NAME[] = "root";
// The layout of the log on standard error, when no configuration gives the
// logger an appender.
constexpr char GK_LOG_FALLBACK_PATTERN[] = "%D{%Y-%m-%d %H:%M:%S.%q} %-5p %m%n";

// Crash dumps are written into the current folder as
// "<milliseconds since the epoch>.dmp".
constexpr char GK_CRASH_DUMP_SUFFIX[] = ".dmp";
constexpr char GK_CRASH_BOX_TITLE[] = "error";
// The crashed process starts its own executable again with this argument
// (followed by the dump file name) to show the crash box from a sound
// process.
constexpr char GK_CRASH_BOX_ARG[] = "--gk-crash-box";
// Setting this environment variable closes the shell's error boxes (the
// crash box and the start-up's) at once and reports their title and text on
// standard error, for unattended runs.
constexpr char GK_ERROR_BOX_AUTOCLOSE_ENV[] = "GK_ERROR_BOX_AUTOCLOSE";

// Routes every Qt message of the process to the log4cplus logger "root" and
// turns a fatal signal into a dump file and an error box.
//
// log4cplus::initialize() must have run. dir is the folder of the program,
// appName its base name; a final ".exe" (any case) and then a final
// lower-case "d" are dropped from it to find "<name>_log4cplus.properties",
// else "log4cplus.properties" is used and a warning saying so is logged. A
// file that gives the logger no appender (empty, unreadable, not a
// configuration, not a plain file), or a log file that cannot be opened or
// stands but is not a plain file (a FIFO, a device), counts as no file;
// when neither file gives it one, warnings and errors go to standard error
// and a warning says why. A log file that fails a write later on gives way
// to standard error in the same way.
void InitTrace(const QString& dir, const QString& appName);

// The process-wide Qt message handler: the text alone, as UTF-8, at DEBUG,
// WARN, ERROR or FATAL; info messages are not logged. Serialised by one
// process-wide mutex, so it may be called from any thread.
void outputMessage(QtMsgType type, const QMessageLogContext& context, const QString& msg);

// Restores Qt's default message output, where the shell's messages read as
// in the log, without their category's name. Every return from main
// after InitTrace calls it, before the handler's mutex and logger are
// destroyed.
void UnInitTrace();

// The fatal-signal handler that InitTrace installs for SIGSEGV, SIGBUS,
// SIGFPE, SIGILL and SIGABRT (which std::terminate raises for an exception
// that nothing caught), on whichever thread fails. It writes the signal,
// the fault address and a backtrace into the dump file, which it creates new
// (a name that is taken, by a link or anything else, leaves no dump), using
// async-signal-safe calls only. Then it stops every other thread of the
// process where it stands (they take SIGRTMAX, whose handler it installs
// then), so that nothing else of the crashed process runs on: no event, no
// save, no quit. It waits for the crash box (a new process of the same
// executable), then lets the signal end the process, whose wait status shows
// it.
void crashDumpFilter(int signo, siginfo_t* info, void* context);

// Shows a critical message box without parent, with the single button Ok,
// and waits until the user closes it. Needs the application object.
void ShowCriticalBox(const QString& title, const QString& text);

// Call first thing in main: when this process was started as the crash box
// of a crashed copy, shows the box naming the dump file and returns true, and
// main returns at once. Otherwise returns false and does nothing.
bool RunCrashBoxIfRequested(int argc, char* argv[]);

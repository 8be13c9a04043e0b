#include "qgkexetrace.h"

#include "gkpaths.h"
#include "gkstartuplogging.h"

#include <QApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QMutex>
#include <QMutexLocker>
#include <QTimer>

#include <log4cplus/configurator.h>
#include <log4cplus/consoleappender.h>
#include <log4cplus/fileappender.h>
#include <log4cplus/hierarchy.h>
#include <log4cplus/layout.h>
#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>
#include <log4cplus/spi/loggingevent.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <type_traits>
#include <unistd.h>
#include <vector>

// Text goes to log4cplus as UTF-8 bytes, which the narrow-character build
// writes out unchanged.
static_assert(std::is_same<log4cplus::tchar, char>::value,
              "the message handler expects log4cplus's narrow-character build");

namespace {

// Serialises the whole message handler: log4cplus is entered by one thread at
// a time. Constructed before main, destroyed after it; main removes the
// handler first.
QMutex s_logMutex;

const int kFatalSignals[] = { SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT };
const char kSelfExe[] = "/proc/self/exe";

std::atomic_flag s_crashing = ATOMIC_FLAG_INIT;

// The threads the crashed one has stopped, so that a thread started
// meanwhile is found by a later pass over /proc. Only the crashing thread
// writes it.
pid_t s_stoppedThreads[1024];
size_t s_stoppedCount = 0;

// The file appenders that reach the handler's logger, watched for writes
// that fail, and whether standard error has taken over from one of them.
// Guarded by the log mutex.
std::vector<log4cplus::SharedAppenderPtr> s_fileAppenders;
bool s_writeFallback = false;

// Qt's default output names a message's category before its text. The
// shell's own categories are there to switch a subsystem's lines on and off,
// not to be read: outside InitTrace and UnInitTrace its lines read as they
// did before it had categories, and every other category's as Qt writes it.
constexpr char kShellCategoryPrefix[] = "raridar.";
std::atomic<QtMessageHandler> s_qtOutput {nullptr};

void outputUncategorised(QtMsgType type, const QMessageLogContext& context, const QString& msg)
{
    const QtMessageHandler qtOutput = s_qtOutput.load();
    if (context.category
        && std::strncmp(context.category, kShellCategoryPrefix, sizeof kShellCategoryPrefix - 1) == 0) {
        const QMessageLogContext uncategorised(context.file, context.line, context.function, "default");
        qtOutput(type, uncategorised, msg);
        return;
    }
    qtOutput(type, context, msg);
}

// Room for the handler to run on when the main thread dies of a stack
// overflow.
alignas(16) char s_alternateStack[64 * 1024];

// Everything below up to crashDumpFilter runs inside the signal handler:
// no allocation, no locks, no stdio, only async-signal-safe system calls.

class SignalSafeText
{
public:
    SignalSafeText(char* buffer, size_t capacity) : m_buffer(buffer), m_capacity(capacity)
    {
        m_buffer[0] = '\0';
    }

    SignalSafeText& operator<<(const char* text)
    {
        while (*text && m_size + 1 < m_capacity)
            m_buffer[m_size++] = *text++;
        m_buffer[m_size] = '\0';
        return *this;
    }

    SignalSafeText& AppendNumber(unsigned long long value, unsigned base)
    {
        char digits[24];
        int count = 0;
        do {
            digits[count++] = "0123456789abcdef"[value % base];
            value /= base;
        } while (value != 0);
        char reversed[24];
        for (int i = 0; i < count; ++i)
            reversed[i] = digits[count - 1 - i];
        reversed[count] = '\0';
        return *this << reversed;
    }

    const char* Text() const { return m_buffer; }
    size_t Size() const { return m_size; }

private:
    char* m_buffer;
    size_t m_capacity;
    size_t m_size = 0;
};

const char* signalName(int signo)
{
    switch (signo) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "?";
    }
}

void writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
}

void writeDump(int fd, int signo, const siginfo_t* info)
{
    char line[128];
    SignalSafeText text(line, sizeof line);
    text << "signal: ";
    text.AppendNumber(static_cast<unsigned>(signo), 10) << " (" << signalName(signo) << ")\n";
    // A positive code means the kernel raised the signal for a fault, and only
    // then does si_addr hold the faulting address.
    text << "fault address: ";
    if (info && info->si_code > 0) {
        text << "0x";
        text.AppendNumber(reinterpret_cast<unsigned long long>(info->si_addr), 16);
    } else {
        text << "none";
    }
    text << "\nbacktrace:\n";
    writeAll(fd, text.Text(), text.Size());

    void* frames[128];
    const int count = backtrace(frames, 128);
    backtrace_symbols_fd(frames, count, fd);
}

// Holds the thread for good: every signal blocked, so that no handler of
// the shell (a quit request) runs on it either. The process ends with it.
void stayStopped()
{
    sigset_t all;
    sigfillset(&all);
    for (;;)
        sigsuspend(&all);
}

void onStopSignal(int)
{
    stayStopped();
}

bool alreadyStopped(pid_t tid)
{
    for (size_t i = 0; i < s_stoppedCount; ++i) {
        if (s_stoppedThreads[i] == tid)
            return true;
    }
    return false;
}

// Sends the stop signal to each thread of /proc/self/task not yet sent one;
// returns how many it sent it to.
int stopThreadsOnce(int stopSignal)
{
    const int dir = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return 0;
    const pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
    const pid_t process = getpid();
    int sent = 0;
    alignas(8) char entries[4096];
    for (;;) {
        const long size = syscall(SYS_getdents64, dir, entries, sizeof entries);
        if (size <= 0)
            break;
        for (long offset = 0; offset < size;) {
            // struct linux_dirent64: inode, offset, record length, type, name.
            const char* entry = entries + offset;
            unsigned short length = 0;
            std::memcpy(&length, entry + 16, sizeof length);
            const char* name = entry + 19;
            offset += length;
            pid_t tid = 0;
            bool number = *name != '\0';
            for (const char* c = name; *c; ++c) {
                if (*c < '0' || *c > '9') {
                    number = false;
                    break;
                }
                tid = tid * 10 + (*c - '0');
            }
            if (!number || tid == self || alreadyStopped(tid))
                continue;
            if (s_stoppedCount < sizeof s_stoppedThreads / sizeof s_stoppedThreads[0])
                s_stoppedThreads[s_stoppedCount++] = tid;
            if (syscall(SYS_tgkill, process, tid, stopSignal) == 0)
                ++sent;
        }
    }
    close(dir);
    return sent;
}

// Nothing else of the crashed process may run on: not the GUI thread, which
// would handle events and save state that may be corrupted, nor the
// plug-in's threads, nor a quit that would end the process with a code of
// success. Every other thread is sent a signal whose handler, installed
// here over whatever held it, keeps the thread where it is; passes over
// /proc repeat until they find no thread left to stop.
void stopOtherThreads()
{
    const int stopSignal = SIGRTMAX;
    struct sigaction stop {};
    stop.sa_handler = onStopSignal;
    sigfillset(&stop.sa_mask);
    sigaction(stopSignal, &stop, nullptr);
    for (int pass = 0; pass < 64 && stopThreadsOnce(stopSignal) > 0; ++pass) {
    }
}

// Qt cannot be trusted inside a crashed process, so the box is shown by a new
// process of the same executable; this one waits for the user to close it.
void showCrashBox(char* dumpFile)
{
    char arg0[] = "raridar";
    char arg1[sizeof GK_CRASH_BOX_ARG];
    std::memcpy(arg1, GK_CRASH_BOX_ARG, sizeof GK_CRASH_BOX_ARG);
    char* const argv[] = { arg0, arg1, dumpFile, nullptr };

    // _Fork, unlike fork, runs no atfork handlers, which may wait for locks
    // (the allocator's among them) that the crashed thread holds.
    const pid_t child = _Fork();
    if (child == 0) {
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execve(kSelfExe, argv, environ);
        _exit(127);
    }
    if (child < 0)
        return;
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

void installCrashHandlers()
{
    // The first backtrace loads the unwinder, which allocates; do it now so
    // that the handler does not.
    void* frame[1];
    backtrace(frame, 1);

    stack_t stack {};
    stack.ss_sp = s_alternateStack;
    stack.ss_size = sizeof s_alternateStack;
    sigaltstack(&stack, nullptr);

    struct sigaction action {};
    action.sa_sigaction = crashDumpFilter;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signo : kFatalSignals)
        sigaddset(&action.sa_mask, signo);
    for (int signo : kFatalSignals)
        sigaction(signo, &action, nullptr);
}

log4cplus::LogLevel levelOf(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return log4cplus::DEBUG_LOG_LEVEL;
    case QtWarningMsg:
        return log4cplus::WARN_LOG_LEVEL;
    case QtCriticalMsg:
        return log4cplus::ERROR_LOG_LEVEL;
    case QtFatalMsg:
        return log4cplus::FATAL_LOG_LEVEL;
    case QtInfoMsg:
        break;
    }
    return log4cplus::OFF_LOG_LEVEL;
}

void logAt(const log4cplus::Logger& logger, QtMsgType type, const QString& msg)
{
    // The macros test isEnabledFor before the text is converted.
    switch (type) {
    case QtDebugMsg:
        LOG4CPLUS_DEBUG(logger, msg.toStdString());
        break;
    case QtWarningMsg:
        LOG4CPLUS_WARN(logger, msg.toStdString());
        break;
    case QtCriticalMsg:
        LOG4CPLUS_ERROR(logger, msg.toStdString());
        break;
    case QtFatalMsg:
        LOG4CPLUS_FATAL(logger, msg.toStdString());
        break;
    case QtInfoMsg:
        break;
    }
}

// FileAppenderBase keeps its stream and file name to itself, and log4cplus
// only reports a file it cannot open on its own diagnostic output. A derived
// class may name the protected members, and a pointer to them reaches them
// in any file appender. Never instantiated.
class FileAppenderState : public log4cplus::FileAppenderBase
{
public:
    FileAppenderState() = delete;

    // The absolute path of the appender's file when it failed to open it,
    // else a null string.
    static QString UnopenedFile(log4cplus::Appender* appender)
    {
        auto* file = dynamic_cast<log4cplus::FileAppenderBase*>(appender);
        if (!file || (file->*(&FileAppenderState::out)).is_open())
            return QString();
        return FileName(file);
    }

    // The absolute path of the appender's file when a write to it failed,
    // else a null string.
    static QString FailedFile(log4cplus::Appender* appender)
    {
        auto* file = dynamic_cast<log4cplus::FileAppenderBase*>(appender);
        if (!file || (file->*(&FileAppenderState::out)).good())
            return QString();
        return FileName(file);
    }

private:
    static QString FileName(log4cplus::FileAppenderBase* file)
    {
        const log4cplus::tstring& name = file->*(&FileAppenderState::filename);
        return QFileInfo(QFile::decodeName(QByteArray(name.data(), int(name.size())))).absoluteFilePath();
    }
};

// The content of the file when it is a regular file. A FIFO would block the
// start-up until some writer came, and a device such as /dev/zero never
// ends: neither is a configuration.
bool readRegularFile(const QString& file, QByteArray* content)
{
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    QFile in;
    if (!in.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    *content = in.readAll();
    return in.error() == QFileDevice::NoError;
}

// The first log file of the configuration that stands but is no regular
// file, else a null string. log4cplus would open it as it is: a FIFO blocks
// until a reader comes, a device takes or loses the lines unseen.
QString unsafeLogFile(const log4cplus::helpers::Properties& properties)
{
    for (const log4cplus::tstring& key : properties.propertyNames()) {
        const QByteArray name = QByteArray::fromStdString(key);
        if (!name.startsWith("appender.") || !name.endsWith(".File"))
            continue;
        const log4cplus::tstring& value = properties.getProperty(key);
        const QFileInfo info(QFile::decodeName(QByteArray(value.data(), int(value.size()))).trimmed());
        if (info.exists() && !info.isFile())
            return info.absoluteFilePath();
    }
    return QString();
}

// Configures log4cplus from the file, and tells whether that reaches the
// handler's logger: the logger or, through its additivity, the root logger
// has an appender, or the file switches the logger off on purpose; and every
// log file of those appenders could be opened. Anything else (an empty
// file, one that is not a configuration or cannot be read, a log file in a
// folder that cannot be written) is undone, and false is returned; for a log
// file that could not be opened, *unopened names it.
bool configureFrom(const QString& file, QString* unopened)
{
    log4cplus::Hierarchy& hierarchy = log4cplus::Logger::getDefaultHierarchy();
    QByteArray content;
    if (!readRegularFile(file, &content))
        return false;
    std::istringstream stream(content.toStdString());
    const log4cplus::helpers::Properties properties(stream);
    log4cplus::PropertyConfigurator configurator(properties, hierarchy, 0);
    // The properties as the configurator reads them: without the prefix and
    // with the environment's variables put in.
    const QString unsafe = unsafeLogFile(configurator.getProperties());
    if (!unsafe.isNull()) {
        *unopened = unsafe;
        return false;
    }
    configurator.configure();

    // The logger's name has no dot, so the root logger is its parent.
    log4cplus::Logger logger = log4cplus::Logger::getInstance(log4cplus::tstring(GK_LOGGER_NAME));
    log4cplus::SharedAppenderPtrList appenders = logger.getAllAppenders();
    if (logger.getAdditivity()) {
        const log4cplus::SharedAppenderPtrList rootAppenders = log4cplus::Logger::getRoot().getAllAppenders();
        appenders.insert(appenders.end(), rootAppenders.begin(), rootAppenders.end());
    }
    const bool off = logger.getChainedLogLevel() == log4cplus::OFF_LOG_LEVEL;
    bool usable = off || !appenders.empty();
    for (const log4cplus::SharedAppenderPtr& appender : appenders) {
        const QString name = FileAppenderState::UnopenedFile(appender.get());
        if (!off && !name.isNull()) {
            *unopened = name;
            usable = false;
            break;
        }
    }
    if (!usable) {
        hierarchy.resetConfiguration();
        return false;
    }
    QMutexLocker locker(&s_logMutex);
    s_fileAppenders.clear();
    for (const log4cplus::SharedAppenderPtr& appender : appenders) {
        if (dynamic_cast<log4cplus::FileAppenderBase*>(appender.get()))
            s_fileAppenders.push_back(appender);
    }
    return true;
}

log4cplus::SharedAppenderPtr standardErrorAppender()
{
    log4cplus::SharedAppenderPtr console(new log4cplus::ConsoleAppender(true, true));
    console->setLayout(std::make_unique<log4cplus::PatternLayout>(GK_LOG_FALLBACK_PATTERN));
    return console;
}

// A log file whose write failed (a full disk, a file size limit) would lose
// every later line unseen: its appender gives way to standard error, for
// warnings and errors, and the line that failed is written there too.
// Called with the log mutex held, so it logs through log4cplus directly.
void replaceFailedFiles(const log4cplus::Logger& logger, QtMsgType type, const QString& msg)
{
    QStringList failed;
    for (auto it = s_fileAppenders.begin(); it != s_fileAppenders.end();) {
        const QString name = FileAppenderState::FailedFile(it->get());
        if (name.isNull()) {
            ++it;
            continue;
        }
        failed << name;
        log4cplus::Logger(logger).removeAppender(*it);
        log4cplus::Logger::getRoot().removeAppender(*it);
        it = s_fileAppenders.erase(it);
    }
    if (failed.isEmpty())
        return;

    // Once standard error has taken over, the line that failed has already
    // reached it through the logger.
    log4cplus::SharedAppenderPtr console;
    if (!s_writeFallback) {
        console = standardErrorAppender();
        console->setThreshold(log4cplus::WARN_LOG_LEVEL);
        log4cplus::Logger(logger).addAppender(console);
        s_writeFallback = true;
    }
    for (const QString& name : failed) {
        logAt(logger, QtWarningMsg,
              QStringLiteral("\"Log file (%1) cannot be written. Will log warnings and errors to "
                             "standard error\"")
                  .arg(name));
    }
    if (console && type != QtInfoMsg && logger.isEnabledFor(levelOf(type))) {
        console->doAppend(log4cplus::spi::InternalLoggingEvent(
            logger.getName(), levelOf(type), msg.toStdString(), __FILE__, __LINE__));
    }
}

// The last resort, so that problems are not lost with the configuration.
void logToStandardError()
{
    log4cplus::SharedAppenderPtr console = standardErrorAppender();
    log4cplus::Logger root = log4cplus::Logger::getRoot();
    root.addAppender(console);
    root.setLogLevel(log4cplus::WARN_LOG_LEVEL);
}

} // namespace

void InitTrace(const QString& dir, const QString& appName)
{
    installCrashHandlers();
    {
        QMutexLocker locker(&s_logMutex);
        s_fileAppenders.clear();
        s_writeFallback = false;
    }

    const QString prefix = dir + QLatin1Char('/');
    QString name = appName;
    if (name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
        name.chop(4);
    DropDebugSuffix(name);

    const QString ownConfig = prefix + name + QLatin1String(GK_LOG_CONFIG_SUFFIX);
    const QString commonConfig = prefix + QLatin1String(GK_LOG_COMMON_CONFIG);
    const bool ownExists = QFile::exists(ownConfig);

    // An own file that gives the logger nowhere to write is passed over like
    // a missing one; when the common file does no better, warnings and errors
    // still reach standard error.
    QString ownUnopened;
    QString commonUnopened;
    const bool ownUsed = ownExists && configureFrom(ownConfig, &ownUnopened);
    const bool commonUsed = !ownUsed && configureFrom(commonConfig, &commonUnopened);
    if (!ownUsed && !commonUsed)
        logToStandardError();
    qInstallMessageHandler(outputMessage);

    const QString unopened = !ownUnopened.isNull() ? ownUnopened : commonUnopened;
    const QString unopenedConfig = !ownUnopened.isNull() ? ownConfig : commonConfig;
    if (!ownUsed && !commonUsed && !unopened.isNull()) {
        qCWarning(lcStartup) << QStringLiteral("Log file (%1) of log config file (%2) cannot be opened. "
                                               "Will log warnings and errors to standard error")
                                    .arg(unopened, unopenedConfig);
    } else if (!ownUsed && !commonUsed) {
        qCWarning(lcStartup) << QStringLiteral("No usable log config file (%1, %2). Will log warnings and "
                                               "errors to standard error")
                                    .arg(ownConfig, commonConfig);
    } else if (commonUsed && !ownUnopened.isNull()) {
        qCWarning(lcStartup) << QStringLiteral("Log file (%1) of log config file (%2) cannot be opened. "
                                               "Will use default log config file(%3)")
                                    .arg(ownUnopened, ownConfig, commonConfig);
    } else if (commonUsed && ownExists) {
        qCWarning(lcStartup) << QStringLiteral("Log config file (%1) for this app not usable. "
                                               "Will use default log config file(%2)")
                                    .arg(ownConfig, commonConfig);
    } else if (commonUsed) {
        qCWarning(lcStartup) << QStringLiteral("Log4cpp config file (%1) for this app not exist. "
                                               "Will use default log config file(%2)")
                                    .arg(ownConfig, commonConfig);
    }
}

void outputMessage(QtMsgType type, const QMessageLogContext& context, const QString& msg)
{
    Q_UNUSED(context)
    static const log4cplus::Logger logger
        = log4cplus::Logger::getInstance(log4cplus::tstring(GK_LOGGER_NAME));
    QMutexLocker locker(&s_logMutex);
    logAt(logger, type, msg);
    if (!s_fileAppenders.empty())
        replaceFailedFiles(logger, type, msg);
}

void UnInitTrace()
{
    // With no handler installed, Qt answers its default output for the one
    // replaced; that is where outputUncategorised sends each message.
    qInstallMessageHandler(nullptr);
    s_qtOutput = qInstallMessageHandler(nullptr);
    qInstallMessageHandler(outputUncategorised);
    QMutexLocker locker(&s_logMutex);
    s_fileAppenders.clear();
    s_writeFallback = false;
}

void crashDumpFilter(int signo, siginfo_t* info, void* context)
{
    Q_UNUSED(context)
    // A second thread that fails meanwhile waits here until the first one
    // ends the process.
    if (s_crashing.test_and_set())
        stayStopped();

    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    const unsigned long long msecs = static_cast<unsigned long long>(now.tv_sec) * 1000ULL
        + static_cast<unsigned long long>(now.tv_nsec) / 1000000ULL;
    char dumpFile[32];
    SignalSafeText name(dumpFile, sizeof dumpFile);
    name.AppendNumber(msecs, 10) << GK_CRASH_DUMP_SUFFIX;

    // A new file only: whatever already stands at the name, a link above
    // all, is left alone, and the dump is lost.
    const int fd = open(dumpFile, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        writeDump(fd, signo, info);
        close(fd);
    }

    // Only now: the backtrace's symbols take the dynamic loader's lock,
    // which a thread stopped in the middle of loading a module would hold
    // for good. Writing the dump is a matter of a moment.
    stopOtherThreads();
    showCrashBox(dumpFile);

    // Die of the signal itself, so that whoever started the process sees how
    // it ended.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signo, &fallback, nullptr);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signo);
    pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(signo);
    _exit(128 + signo);
}

bool RunCrashBoxIfRequested(int argc, char* argv[])
{
    if (argc < 3 || std::strcmp(argv[1], GK_CRASH_BOX_ARG) != 0)
        return false;

    const QString dumpFile = QString::fromLocal8Bit(argv[2]);
    QApplication app(argc, argv);
    ShowCriticalBox(QString::fromLatin1(GK_CRASH_BOX_TITLE), dumpFile);
    return true;
}

void ShowCriticalBox(const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok);
    if (qEnvironmentVariableIsSet(GK_ERROR_BOX_AUTOCLOSE_ENV)) {
        // Straight to standard error: the message handler may be routing
        // Qt's messages to a log by now.
        std::fprintf(stderr, "%s %s\n", qUtf8Printable(title), qUtf8Printable(text));
        std::fflush(stderr);
        QTimer::singleShot(0, &box, &QDialog::accept);
    }
    box.exec();
}

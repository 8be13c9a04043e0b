// A program that crashes on request, for the crash-dump tests, and logs on
// request, for the tests of what logging does without a configuration.
//
//   gkcrashhelper -crash   sets up logging and dereferences null
//   gkcrashhelper -abort   sets up logging and aborts
//   gkcrashhelper -log     sets up logging, writes a debug, an info, a warning
//                          and a critical message and returns 0
//   gkcrashhelper -log-small-files
//                          the same, allowed to write files of 40 bytes at
//                          most
//
// When logging, the helper may use 1 GiB of memory at most, so that a
// configuration read without end fails quickly, and it returns 4 instead of
// 0 when it used more than 256 MiB at some time.
//
// Started again by its own crash handler with the crash-box argument, it
// shows the box and returns, as the shell does.

#include "qgkexetrace.h"

#include <QDir>
#include <QFileInfo>
#include <QString>

#include <log4cplus/initializer.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>

int main(int argc, char* argv[])
{
    if (RunCrashBoxIfRequested(argc, argv))
        return 0;
    if (argc < 2)
        return 2;

    // No core file: the dump is what the test looks for.
    const rlimit noCore { 0, 0 };
    setrlimit(RLIMIT_CORE, &noCore);

    const bool smallFiles = std::strcmp(argv[1], "-log-small-files") == 0;
    if (smallFiles || std::strcmp(argv[1], "-log") == 0) {
        const rlimit memory { 1UL << 30, 1UL << 30 };
        setrlimit(RLIMIT_AS, &memory);
    }
    if (smallFiles) {
        // A write past the limit then fails with EFBIG, as on a full disk.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit fileSize { 40, 40 };
        setrlimit(RLIMIT_FSIZE, &fileSize);
    }

    log4cplus::Initializer initializer;
    // The log configuration comes from the current folder, which the test
    // prepares.
    InitTrace(QDir::currentPath(), QFileInfo(QString::fromLocal8Bit(argv[0])).baseName());

    if (std::strcmp(argv[1], "-crash") == 0) {
        volatile int* nowhere = nullptr;
        *nowhere = 1;
    } else if (std::strcmp(argv[1], "-abort") == 0) {
        std::abort();
    } else if (smallFiles || std::strcmp(argv[1], "-log") == 0) {
        qDebug("debug message");
        qInfo("info message");
        qWarning("warning message");
        qCritical("critical message");
        UnInitTrace();
        rusage usage {};
        getrusage(RUSAGE_SELF, &usage);
        return usage.ru_maxrss > 256 * 1024 ? 4 : 0;
    }
    UnInitTrace();
    return 3;
}

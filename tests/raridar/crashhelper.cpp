// A program that crashes on request, for the crash-dump tests, and logs on
// request, for the tests of what logging does without a configuration.
//
//   gkcrashhelper -crash   sets up logging and dereferences null
//   gkcrashhelper -abort   sets up logging and aborts
//   gkcrashhelper -log     sets up logging, writes a debug, an info, a warning
//                          and a critical message and returns 0
//
// Started again by its own crash handler with the crash-box argument, it
// shows the box and returns, as the shell does.

#include "qgkexetrace.h"

#include <QDir>
#include <QFileInfo>
#include <QString>

#include <log4cplus/initializer.h>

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

    log4cplus::Initializer initializer;
    // The log configuration comes from the current folder, which the test
    // prepares.
    InitTrace(QDir::currentPath(), QFileInfo(QString::fromLocal8Bit(argv[0])).baseName());

    if (std::strcmp(argv[1], "-crash") == 0) {
        volatile int* nowhere = nullptr;
        *nowhere = 1;
    } else if (std::strcmp(argv[1], "-abort") == 0) {
        std::abort();
    } else if (std::strcmp(argv[1], "-log") == 0) {
        qDebug("debug message");
        qInfo("info message");
        qWarning("warning message");
        qCritical("critical message");
        UnInitTrace();
        return 0;
    }
    UnInitTrace();
    return 3;
}

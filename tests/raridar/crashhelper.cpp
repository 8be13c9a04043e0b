// A program that crashes on request, for the crash-dump tests.
//
//   gkcrashhelper -crash   sets up logging and dereferences null
//   gkcrashhelper -abort   sets up logging and aborts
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
    }
    UnInitTrace();
    return 3;
}

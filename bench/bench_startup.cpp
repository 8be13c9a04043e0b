// Start-up of the shell, as whole processes, against a bare Qt program.
//
// Each round starts, in turn, the bare program (bench_startup_bare: a
// QApplication that installs the demo's Chinese translation, takes the
// demo's style sheet through Qt's own -stylesheet option, loads the demo's
// main form with QUiLoader and shows it, so that its window shows the same
// texts in the same style) and the shell on the demo, copied with its plug-in into a temporary folder,
// and measures the time from the start of the process until its main window
// is shown: the bare program's "shown" line, the shell's "App exec" log line,
// which follows the main window's show(). The shell adds the process scans,
// logging, the plug-in, the users store, the translator, the controller link
// and the shell's widget classes. Both run on the offscreen platform and are
// killed after each round. Prints the median of each and the ratio, in wall
// time and in the CPU time the process (all its threads) had used by then,
// which a busy machine disturbs less.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <vector>

#include "benchstats.h"
#include "gkdemoinstall.h"

namespace {

constexpr int kRounds = 21;
constexpr int kTimeoutMs = 20000;

struct Timing
{
    double wallMs = 0;
    double cpuMs = 0;
};

// CPU time of every thread of the process so far, from /proc.
double cpuMs(qint64 pid)
{
    double total = 0;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks + QLatin1Char('/') + task + QStringLiteral("/schedstat"));
        if (stat.open(QIODevice::ReadOnly))
            total += stat.readAll().split(' ').value(0).toDouble() / 1e6;
    }
    return total;
}

void stop(QProcess& process)
{
    process.kill();
    process.waitForFinished(5000);
}

// Until the bare program says its window is shown.
Timing timeBare(const QString& form, const QString& translation, const QString& styleSheet,
                 const QProcessEnvironment& env)
{
    QProcess process;
    process.setProcessEnvironment(env);
    QElapsedTimer timer;
    timer.start();
    process.start(QStringLiteral(GK_BENCH_BARE),
                  {QStringLiteral("-stylesheet"), styleSheet, form, translation});
    while (!process.canReadLine()) {
        if (!process.waitForReadyRead(kTimeoutMs))
            qFatal("the bare program did not show its window");
    }
    const Timing timing {timer.nsecsElapsed() / 1e6, cpuMs(process.processId())};
    stop(process);
    return timing;
}

// Until the shell logs that its event loop starts, which follows the main
// window's show().
Timing timeShell(const QString& program, const QString& log, const QProcessEnvironment& env)
{
    QFile::remove(log);
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(QFileInfo(log).absolutePath());
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start(program, QStringList());
    const QDeadlineTimer deadline(kTimeoutMs);
    for (;;) {
        QFile file(log);
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(" App exec\n"))
            break;
        if (deadline.hasExpired())
            qFatal("the shell did not show its main window");
        QThread::usleep(200);
    }
    const Timing timing {timer.nsecsElapsed() / 1e6, cpuMs(process.processId())};
    stop(process);
    return timing;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString root = dir.path();
    const QProcessEnvironment env = GkDemoEnvironment(root);
    const QString program = GkInstallDemo(root + QStringLiteral("/app"), QStringLiteral("raridar"));
    if (!dir.isValid() || env.isEmpty() || program.isEmpty() || !QDir(root).mkpath(QStringLiteral("work")))
        qFatal("cannot stage the demo");
    const QString form = root + QStringLiteral("/app/ui/main.ui");
    const QString log = root + QStringLiteral("/work/raridar.log");
    const QString translation = root + QStringLiteral("/app/i18n/raridar_zh_CN.qm");
    const QString styleSheet = root + QStringLiteral("/app/ui/app.css");

    // One unmeasured round of each fills the file system cache.
    timeBare(form, translation, styleSheet, env);
    timeShell(program, log, env);

    std::vector<double> bareWall, bareCpu, shellWall, shellCpu;
    for (int round = 0; round < kRounds; ++round) {
        const Timing bare = timeBare(form, translation, styleSheet, env);
        const Timing shell = timeShell(program, log, env);
        bareWall.push_back(bare.wallMs);
        bareCpu.push_back(bare.cpuMs);
        shellWall.push_back(shell.wallMs);
        shellCpu.push_back(shell.cpuMs);
    }
    std::printf("start-up to the main window shown, median of %d runs as whole processes\n", kRounds);
    std::printf("                                                        wall time   CPU time\n");
    std::printf("  bare Qt program, QUiLoader on the demo's main form: %8.1f ms %8.1f ms  (baseline)\n",
                Median(bareWall), Median(bareCpu));
    std::printf("  raridar on the demo with its plug-in:               %8.1f ms %8.1f ms\n",
                Median(shellWall), Median(shellCpu));
    std::printf("  ratio                                               %8.2fx   %8.2fx\n",
                Median(shellWall) / Median(bareWall), Median(shellCpu) / Median(bareCpu));
    return 0;
}

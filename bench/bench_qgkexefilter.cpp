// What the plug-in host adds to event delivery over the base filter.
//
// Sends the same events to a widget under QGkFilter alone (the baseline) and
// to one under QGkExeFilter with a loaded plug-in whose hooks answer false
// at once, for a type outside the filter's table and for mouse presses,
// which reach the plug-in, and prints the cost per event and the difference.

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdio>
#include <vector>

#include "benchstats.h"
#include "qgkexefilter.h"
#include "qgkfilter.h"

namespace {

constexpr int kEvents = 1000000;
constexpr int kRounds = 7;

double nsPerEvent(QWidget* target, QEvent* event)
{
    return NsPerEvent(target, event, kEvents, kRounds);
}

void measure(const char* label, QEvent* event, QGkFilter* base, QGkExeFilter* host)
{
    QWidget underBase;
    underBase.installEventFilter(base);
    QWidget underHost;
    underHost.installEventFilter(host);

    // Warm both up first, so that both sides see the same machine state.
    nsPerEvent(&underBase, event);
    nsPerEvent(&underHost, event);
    const double baseNs = nsPerEvent(&underBase, event);
    const double hostNs = nsPerEvent(&underHost, event);
    std::printf("%-30s QGkFilter %7.1f ns/event   QGkExeFilter %7.1f ns/event   added %6.1f ns (%.3fx)\n",
                label, baseNs, hostNs, hostNs - baseNs, hostNs / baseNs);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    // The host loads "viVuvod" from its first plug-in folder, which also
    // receives the user database: a folder of this run's own.
    QTemporaryDir folder;
    const QString dllPath = folder.path() + QLatin1Char('/');
    if (!folder.isValid() || !QFile::copy(QStringLiteral(GK_BENCH_PLUGIN), dllPath + QStringLiteral("viVuvod.so"))) {
        std::fprintf(stderr, "cannot install the plug-in\n");
        return 1;
    }
    QGkFilter base;
    QGkExeFilter host(nullptr);
    // The start-up steps log themselves; only the figures are printed here.
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    const bool started = host.InitFilter({dllPath}) != 0;
    qInstallMessageHandler(previous);
    if (!started) {
        std::fprintf(stderr, "the plug-in did not start\n");
        return 1;
    }

    std::printf("%d events per round, median of %d rounds\n", kEvents, kRounds);
    QEvent outside(QEvent::User);
    measure("type outside the table (User)", &outside, &base, &host);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    measure("mouse press, plug-in false", &press, &base, &host);
    std::printf("target: the host adds at most 10 ns per event\n");

    host.ReleaseFilter();
    return 0;
}

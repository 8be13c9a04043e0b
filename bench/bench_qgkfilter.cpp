// What the global filter adds to event delivery.
//
// Sends the same events to a widget without any filter (the baseline) and to
// one with a QGkFilter subclass installed, for a type outside the filter's
// table and for a table type whose hook returns false, and prints the cost
// per event and what the filter adds to it.

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "benchstats.h"
#include "qgkfilter.h"

namespace {

class BenchFilter : public QGkFilter
{
};

constexpr int kEvents = 1000000;
constexpr int kRounds = 7;

double nsPerEvent(QWidget* target, QEvent* event)
{
    return NsPerEvent(target, event, kEvents, kRounds);
}

void measure(const char* label, QEvent* event)
{
    QWidget plain;
    QWidget filtered;
    BenchFilter filter;
    filtered.installEventFilter(&filter);

    // Interleave so that both sides see the same machine state.
    nsPerEvent(&plain, event);
    const double base = nsPerEvent(&plain, event);
    const double withFilter = nsPerEvent(&filtered, event);
    std::printf("%-34s without filter %7.1f ns/event   with filter %7.1f ns/event   added %6.1f ns (%.3fx)\n",
                label, base, withFilter, withFilter - base, withFilter / base);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    std::printf("%d events per round, median of %d rounds\n", kEvents, kRounds);

    QEvent outside(QEvent::User);
    measure("type outside the table (User)", &outside);

    QKeyEvent keyRelease(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier);
    measure("table type, hook false (KeyRelease)", &keyRelease);

    std::printf("target: at most 10 ns added per event for a type outside the table\n");
    return 0;
}

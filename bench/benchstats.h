#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <vector>

// The middle of a set of timings: steadier than the mean on a shared machine.
inline double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Nanoseconds per delivery of the event to the target: the median of the
// given number of rounds of that many sends each.
inline double NsPerEvent(QObject* target, QEvent* event, int events, int rounds)
{
    std::vector<double> perRound;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < events; ++i)
            QCoreApplication::sendEvent(target, event);
        perRound.push_back(double(timer.nsecsElapsed()) / events);
    }
    return Median(perRound);
}

#pragma once

#include <algorithm>
#include <vector>

// The middle of a set of timings: steadier than the mean on a shared machine.
inline double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

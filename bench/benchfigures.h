#pragma once
// What the benchmarks share: sizes from the environment, rounds measured as a median with the
// spread, and one line per figure beside its baseline.
#include <QByteArray>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace TovoBench {

// A positive integer from the environment, or fallback.
inline int setting(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

struct Figure
{
    double median;
    double low;
    double high;
};

// Runs round `rounds` times; each returns its own measurement.
inline Figure measure(int rounds, const std::function<double()> &round)
{
    std::vector<double> values;
    for (int i = 0; i < rounds; ++i) {
        values.push_back(round());
    }
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.front(), values.back()};
}

inline double msSince(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

inline void print(const char *what, const Figure &tovo, const char *baselineName, const Figure &baseline,
                  const char *unit = "ms")
{
    std::printf("%-36s tovo %8.2f %s (%.2f-%.2f)   %s %8.2f %s (%.2f-%.2f)   ratio %.2f\n", what, tovo.median, unit,
                tovo.low, tovo.high, baselineName, baseline.median, unit, baseline.low, baseline.high,
                tovo.median / baseline.median);
}

} // namespace TovoBench

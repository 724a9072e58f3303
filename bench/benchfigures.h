#pragma once
// The figures a benchmark prints: the median of its rounds with their spread, beside the median
// of a baseline measured in the same run, and the ratio of the two medians.
#include <QByteArray>

#include <algorithm>
#include <cstdio>
#include <vector>

struct BenchFigures
{
    double median = 0;
    double min = 0;
    double max = 0;
};

inline BenchFigures benchFigures(std::vector<double> rounds)
{
    BenchFigures figures;
    if (rounds.empty()) {
        return figures;
    }
    std::sort(rounds.begin(), rounds.end());
    const size_t n = rounds.size();
    figures.median = n % 2 ? rounds[n / 2] : (rounds[n / 2 - 1] + rounds[n / 2]) / 2;
    figures.min = rounds.front();
    figures.max = rounds.back();
    return figures;
}

// "what   tovo 1.2 us (1.1-1.4)   baseline-name 0.9 us (0.9-1.0)   ratio 1.33"
inline void printBenchFigures(const char *what, const char *unit, const std::vector<double> &tovo,
                              const char *baselineName, const std::vector<double> &baseline)
{
    const BenchFigures t = benchFigures(tovo);
    const BenchFigures b = benchFigures(baseline);
    std::printf("%-44s tovo %.2f %s (%.2f-%.2f)   %s %.2f %s (%.2f-%.2f)   ratio %.2f\n", what, t.median, unit, t.min,
                t.max, baselineName, b.median, unit, b.min, b.max, b.median > 0 ? t.median / b.median : 0.0);
    std::fflush(stdout);
}

// A count from the environment, so a longer run needs no rebuild.
inline int benchCount(const char *variable, int defaultValue)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(variable, &ok);
    return ok && value > 0 ? value : defaultValue;
}

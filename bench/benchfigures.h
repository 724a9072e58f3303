#pragma once
// What the benchmarks share: sizes from the environment, rounds summed up as their median and
// spread, one line for a figure beside its baseline, and running a job to its end.
#include "mjob.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QtGlobal>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace Bench {

// The positive number in the environment variable, else the fallback.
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

inline Figure figureOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.front(), values.back()};
}

// Each round returns its own time in milliseconds.
inline Figure measure(int rounds, const std::function<double()> &round)
{
    std::vector<double> values;
    for (int i = 0; i < rounds; ++i) {
        values.push_back(round());
    }
    return figureOf(std::move(values));
}

// Rounds of several contenders taken in turn, so that a noisy machine weighs on each alike.
inline std::vector<Figure> measureInTurn(int rounds, const std::vector<std::function<double()>> &contenders)
{
    std::vector<std::vector<double>> values(contenders.size());
    for (int i = 0; i < rounds; ++i) {
        for (size_t c = 0; c < contenders.size(); ++c) {
            values[c].push_back(contenders[c]());
        }
    }
    std::vector<Figure> figures;
    for (std::vector<double> &contender : values) {
        figures.push_back(figureOf(std::move(contender)));
    }
    return figures;
}

inline double msSince(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

inline Figure scaled(const Figure &figure, double factor)
{
    return {figure.median * factor, figure.low * factor, figure.high * factor};
}

// Both figures in `unit` ("ms", or "us" for figures per file).
inline void print(const char *what, const Figure &tovo, const char *baselineName, const Figure &baseline,
                  const char *unit = "ms")
{
    std::printf("%-36s tovo %8.1f %s (%.1f-%.1f)   %s %8.1f %s (%.1f-%.1f)   ratio %.2f\n", what, tovo.median, unit,
                tovo.low, tovo.high, baselineName, baseline.median, unit, baseline.low, baseline.high,
                tovo.median / baseline.median);
}

// Turns the event loop until the job's result; its error code.
inline int runJob(MJob *job)
{
    int error = -1;
    QEventLoop loop;
    QObject::connect(job, &MJob::result, &loop, [&](MJob *finished) {
        error = finished->error();
        loop.quit();
    });
    loop.exec();
    return error;
}

} // namespace Bench

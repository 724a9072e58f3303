#pragma once
// What the job tests share: a recorder of a job's result and a way to keep a job after it.
#include "job.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace TovoTest {

// Records every result of one job: how often it came, with which error and text; and the
// warnings the job gave before it.
struct ResultRecorder
{
    int count = 0;
    int error = -1;
    QString errorText;
    QString errorString;
    QStringList warnings;

    void watch(MJob *job);
    // Watches the job and waits for its first result; false when none came in time.
    bool waitFor(MJob *job, int timeoutMs = 30000);
    // The same for a job that waits for start(): watches it, starts it and waits; the result may
    // come inside start().
    bool startAndWaitFor(MJob *job, int timeoutMs = 30000);

private:
    bool watchAndWait(MJob *job, int timeoutMs, bool start);
};

// Keeps a job after its result (no auto-delete), so the test can still read it; the job is
// deleted with the returned pointer.
template<typename J>
std::unique_ptr<J> keep(J *job)
{
    job->setAutoDelete(false);
    return std::unique_ptr<J>(job);
}

} // namespace TovoTest

/*
 * Connects to a job's signals, copies its outcome into plain fields, and runs a local event loop
 * until a result or the timeout comes.
 */
#include "jobtesthelpers.h"

#include <QEventLoop>
#include <QTimer>

namespace TovoTest {

void ResultRecorder::watch(MJob *job)
{
    // The job is the context object, so these connections end with the job, not with the recorder,
    // which has to outlive the job's signals.
    QObject::connect(job, &MJob::result, job, [this](MJob *finished) {
        ++count;
        error = finished->error();
        errorText = finished->errorText();
        errorString = finished->errorString();
    });
    QObject::connect(job, &MJob::warning, job, [this](MJob *, const QString &text) { warnings.append(text); });
}

bool ResultRecorder::waitFor(MJob *job, int timeoutMs)
{
    return watchAndWait(job, timeoutMs, false);
}

bool ResultRecorder::startAndWaitFor(MJob *job, int timeoutMs)
{
    return watchAndWait(job, timeoutMs, true);
}

bool ResultRecorder::watchAndWait(MJob *job, int timeoutMs, bool start)
{
    watch(job);
    // An event loop of its own, not QTest::qWaitFor, whose 10 ms naps would dominate jobs that
    // take many round trips.
    QEventLoop loop;
    // Connected after watch(), and queued, so the result is already recorded when the loop quits.
    QObject::connect(job, &MJob::result, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (start) {
        job->start();
    }
    // A result that came inside start() must skip the loop, which could otherwise wait for a
    // signal that has already passed.
    if (count == 0) {
        loop.exec();
    }
    return count > 0;
}

} // namespace TovoTest

/*
 * Connects to a copy job's signals, then waits for its result inside the constructor, so the lists
 * are filled by the time a test sees the object. The counting methods work on the sub-job list
 * copied when the job finished.
 */
#include "copyrun.h"

#include "copyjob.h"
#include "workercommands.h"

#include <algorithm>

namespace TovoTest {

// The handlers capture this, so the object must stay in place for as long as the job can emit.
CopyRun::CopyRun(Tovo::CopyJob *job)
    : recorder(new SubJobRecorder(job))
{
    using Tovo::CopyJob;
    QObject::connect(
        job, &CopyJob::copyingDone, job,
        [this](Tovo::Job *, const QUrl &from, const QUrl &to, const QDateTime &mtime, bool directory, bool renamed) {
            done.append({from, to, mtime, directory, renamed});
        });
    QObject::connect(job, &CopyJob::copyingLinkDone, job,
                     [this](Tovo::Job *, const QUrl &from, const QString &target, const QUrl &to) {
                         links.append({from, target, to});
                     });
    QObject::connect(job, &CopyJob::renamed, job, [this](Tovo::Job *, const QUrl &from, const QUrl &to) {
        renamed.append({from, to});
    });
    QObject::connect(job, &MJob::finished, job, [this, job] {
        subJobs = recorder->subJobs;
        processedFiles = job->processedAmount(MJob::Files);
    });
    if (!result.waitFor(job)) {
        // After a time-out without finished(), subJobs is still empty and processedFiles 0, so
        // both counts give 0.
        qWarning("the copy job did not end in time");
    }
}

int CopyRun::count(const QString &kind) const
{
    return int(std::count_if(subJobs.cbegin(), subJobs.cend(),
                             [&kind](const SubJobRecorder::SubJob &job) { return job.kind == kind; }));
}

int CopyRun::renames() const
{
    return int(std::count_if(subJobs.cbegin(), subJobs.cend(),
                             [](const SubJobRecorder::SubJob &job) { return job.command == Tovo::CMD_RENAME; }));
}

} // namespace TovoTest

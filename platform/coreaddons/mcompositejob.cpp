#include "mcompositejob.h"
#include "mcompositejob_p.h"

MCompositeJob::MCompositeJob(QObject *parent)
    : MCompositeJob(*new MCompositeJobPrivate, parent)
{ }

MCompositeJob::MCompositeJob(MCompositeJobPrivate &dd, QObject *parent)
    : MJob(dd, parent)
{ }

MCompositeJob::~MCompositeJob()
{
    // The sub-jobs are children and die with this job; their destroyed() must not reach a
    // half-destroyed list.
    Q_D(MCompositeJob);
    for (MJob *job : std::as_const(d->subjobs)) {
        disconnect(job, nullptr, this, nullptr);
    }
    d->subjobs.clear();
}

bool MCompositeJob::addSubjob(MJob *job)
{
    Q_D(MCompositeJob);
    if (!job || d->subjobs.contains(job)) {
        return false;
    }
    // Taking this job or one of its ancestors as a child would make a cycle of owners.
    for (QObject *ancestor = this; ancestor; ancestor = ancestor->parent()) {
        if (ancestor == job) {
            return false;
        }
    }
    job->setParent(this);
    d->subjobs.append(job);
    connect(job, &MJob::result, this, &MCompositeJob::slotResult);
    connect(job, &MJob::infoMessage, this, &MCompositeJob::slotInfoMessage);
    // A sub-job deleted behind our back (killed quietly elsewhere, deleted by its owner) must
    // not stay in the list as a dangling pointer.
    connect(job, &QObject::destroyed, this, [d, job] { d->subjobs.removeAll(job); });
    return true;
}

bool MCompositeJob::removeSubjob(MJob *job)
{
    Q_D(MCompositeJob);
    if (!job || d->subjobs.removeAll(job) == 0) {
        return false;
    }
    detach(job);
    return true;
}

bool MCompositeJob::hasSubjobs() const
{
    Q_D(const MCompositeJob);
    return !d->subjobs.isEmpty();
}

const QList<MJob *> &MCompositeJob::subjobs() const
{
    Q_D(const MCompositeJob);
    return d->subjobs;
}

void MCompositeJob::clearSubjobs()
{
    Q_D(MCompositeJob);
    const QList<MJob *> jobs = std::exchange(d->subjobs, {});
    for (MJob *job : jobs) {
        detach(job);
    }
}

void MCompositeJob::detach(MJob *job)
{
    disconnect(job, nullptr, this, nullptr);
    job->setParent(nullptr);
}

void MCompositeJob::slotResult(MJob *job)
{
    // Only the first failure counts: later sub-jobs must not overwrite the reported error.
    if (job->error() != NoError && error() == NoError) {
        setError(job->error());
        setErrorText(job->errorText());
        emitResult();
    }
    removeSubjob(job);
}

void MCompositeJob::slotInfoMessage(MJob *job, const QString &message)
{
    Q_UNUSED(job)
    Q_EMIT infoMessage(this, message);
}

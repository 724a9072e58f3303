/*
 * Looks up which UI delegate answers for a job, trying the job, its parent job and then its chain
 * of composite QObject parents.
 */
#include "interactioninterface_p.h"
#include "job.h"
#include "mcompositejob.h"

namespace Tovo {

MJobUiDelegate *interactionDelegate(const MJob *job)
{
    if (!job) {
        return nullptr;
    }
    MJobUiDelegate *delegate = job->uiDelegate();
    if (!delegate) {
        if (const auto *tovoJob = qobject_cast<const Job *>(job); tovoJob && tovoJob->parentJob()) {
            delegate = tovoJob->parentJob()->uiDelegate();
        }
    }
    // A null parent fails the cast too, so the walk ends before parent->parent() could dereference
    // null.
    for (QObject *parent = job->parent(); !delegate; parent = parent->parent()) {
        auto *composite = qobject_cast<MCompositeJob *>(parent);
        if (!composite) {
            return nullptr;
        }
        delegate = composite->uiDelegate();
    }
    return delegate;
}

} // namespace Tovo

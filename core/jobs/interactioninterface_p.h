#pragma once
// How a job finds the objects through which it asks the user (the ask-user, untrusted-program,
// open-with and open-or-execute interfaces): direct children of the UI delegate that answers for
// the job.
#include "mjobuidelegate.h"
#include "tovocore_export.h"
#include <QString>

class MJob;

namespace Tovo {

// The job's UI delegate; without one, its parent job's (Tovo::Job::parentJob); without that, the
// delegate of the nearest composite job among its QObject parents, walking up only as long as
// each parent is a composite job. Null when none has one.
TOVOCORE_EXPORT MJobUiDelegate *interactionDelegate(const MJob *job);

// The first direct child of type T of that delegate; a grandchild is not found.
template<typename T>
T *findInteractionInterface(const MJob *job)
{
    MJobUiDelegate *delegate = interactionDelegate(job);
    return delegate ? delegate->findChild<T *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

} // namespace Tovo

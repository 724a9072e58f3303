#pragma once
// Where a job finds the interface through which it asks the user.
#include "askuseractioninterface.h"

namespace Tovo {
class Job;

// The ask-user interface of the job: a direct child of the job's UI delegate, else of its
// parent job's, else of the nearest composite job above it (its QObject parents) that has a
// delegate. Null when that delegate has none, or when no delegate is found.
AskUserActionInterface *askUserActionInterface(const Job *job);
} // namespace Tovo

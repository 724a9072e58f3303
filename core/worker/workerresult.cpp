/*
 * Keeps each outcome in a heap block of its own, which copies duplicate and moves hand over, so
 * two results never share state.
 */
#include "workerresult.h"

namespace Tovo {

class WorkerResultPrivate
{
public:
    bool success;
    int error;
    QString errorString;
};

WorkerResult::WorkerResult(bool success, int error, const QString &errorString)
    : d(new WorkerResultPrivate{success, error, errorString})
{ }

WorkerResult WorkerResult::pass()
{
    return WorkerResult(true, 0, QString());
}

WorkerResult WorkerResult::fail(int error, const QString &errorString)
{
    return WorkerResult(false, error, errorString);
}

WorkerResult::WorkerResult(const WorkerResult &other)
    : d(new WorkerResultPrivate(*other.d))
{ }

WorkerResult &WorkerResult::operator=(const WorkerResult &other)
{
    if (this != &other) {
        // The copy is built before the old block is freed, and reset() also refills the null
        // pointer of a moved-from target.
        d.reset(new WorkerResultPrivate(*other.d));
    }
    return *this;
}

// Defaulted here, not in the header, because the unique_ptr can only delete a complete
// WorkerResultPrivate.
WorkerResult::WorkerResult(WorkerResult &&other) noexcept = default;
WorkerResult &WorkerResult::operator=(WorkerResult &&other) noexcept = default;
WorkerResult::~WorkerResult() = default;

bool WorkerResult::success() const
{
    return d->success;
}

int WorkerResult::error() const
{
    return d->error;
}

QString WorkerResult::errorString() const
{
    return d->errorString;
}

} // namespace Tovo

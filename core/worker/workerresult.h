#pragma once
// The outcome of one worker operation.
#include "tovocore_export.h"
#include <QString>
#include <memory>

namespace Tovo {
class WorkerResultPrivate;

// What a worker operation returns: pass(), or fail() with an error code and its text. The
// engine turns it into the finished or error message, so every command ends with exactly one.
class TOVOCORE_EXPORT WorkerResult
{
public:
    static WorkerResult pass();
    static WorkerResult fail(int error, const QString &errorString = QString());

    WorkerResult(const WorkerResult &other);
    WorkerResult &operator=(const WorkerResult &other);
    // A moved-from result may only be destroyed or assigned to.
    WorkerResult(WorkerResult &&other) noexcept;
    WorkerResult &operator=(WorkerResult &&other) noexcept;
    ~WorkerResult();

    bool success() const;
    int error() const;
    QString errorString() const;

private:
    WorkerResult(bool success, int error, const QString &errorString);

    std::unique_ptr<WorkerResultPrivate> d;
};
} // namespace Tovo

#pragma once
// The copy of one file done by a single worker (CMD_COPY), for the file copy job. Internal to
// the library.
#include "simplejob.h"
#include "simplejob_p.h"
#include "tovoglobal.h"

namespace Tovo {
class DirectCopyJobPrivate;

class DirectCopyJob : public SimpleJob
{
    Q_OBJECT
public:
    ~DirectCopyJob() override;

    // Copies src to dest on the worker of workerUrl; overwrite replaces an existing destination.
    // The job gets the default UI delegate, no tracker and no privilege execution.
    static DirectCopyJob *create(const QUrl &workerUrl, const QUrl &src, const QUrl &dest, int permissions,
                                 bool overwrite);

Q_SIGNALS:
    // The worker offers to continue a partial destination of offset bytes; it waits for
    // Tovo::WorkerInterface::sendResumeAnswer unless offset is 0.
    void canResume(Tovo::Job *job, Tovo::filesize_t offset);

private:
    explicit DirectCopyJob(DirectCopyJobPrivate &dd);
    Q_DECLARE_PRIVATE(DirectCopyJob)
};

class DirectCopyJobPrivate : public SimpleJobPrivate
{
public:
    using SimpleJobPrivate::SimpleJobPrivate;

    void start(Worker *worker) override;

    Q_DECLARE_PUBLIC(DirectCopyJob)
};
} // namespace Tovo

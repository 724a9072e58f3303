/*
 * Runs a one-worker file copy as a simple job: create() packs the request and start() adds the
 * relay of the worker's resume offers to the usual start.
 */
#include "directcopyjob_p.h"

#include "jobuidelegatefactory.h"
#include "packing_p.h"
#include "worker.h"
#include "workercommands.h"

namespace Tovo {

void DirectCopyJobPrivate::start(Worker *worker)
{
    Q_Q(DirectCopyJob);
    // Connected before the base class starts the command, so an early offer already finds its
    // receiver. With q as context object, the connection ends when the job is destroyed.
    QObject::connect(worker, &WorkerInterface::canResume, q,
                     [q](filesize_t offset) { Q_EMIT q->canResume(q, offset); });
    SimpleJobPrivate::start(worker);
}

DirectCopyJob::DirectCopyJob(DirectCopyJobPrivate &dd)
    : SimpleJob(dd)
{ }

DirectCopyJob::~DirectCopyJob() = default;

DirectCopyJob *DirectCopyJob::create(const QUrl &workerUrl, const QUrl &src, const QUrl &dest, int permissions,
                                     bool overwrite)
{
    const QByteArray args = pack(src, dest, qint32(permissions), qint8(overwrite ? Overwrite : 0));
    auto *job = new DirectCopyJob(*new DirectCopyJobPrivate(workerUrl, CMD_COPY, args));
    job->setUiDelegate(createDefaultJobUiDelegate());
    return job;
}

} // namespace Tovo

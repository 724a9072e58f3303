/*
 * Sends the packed URL to the worker and decides in slotFinished() what the answer means: a type,
 * an error or another round at a redirected address. A round ends in the base class unless a
 * redirection is pending without an error.
 */
#include "mimetypejob.h"
#include "mimetypejob_p.h"

#include "errorcodes.h"
#include "jobtracker.h"
#include "jobuidelegatefactory.h"
#include "packing_p.h"
#include "workercommands.h"

namespace Tovo {

MimetypeJobPrivate::~MimetypeJobPrivate() = default;

MimetypeJob::MimetypeJob(MimetypeJobPrivate &dd)
    : TransferJob(dd)
{ }

MimetypeJob::~MimetypeJob() = default;

void MimetypeJob::slotFinished()
{
    Q_D(MimetypeJob);
    // For this question a folder is an answer, not a failure. The error is cleared before the test
    // below, so that the job does not finish as failed.
    if (error() == ERR_IS_FOLDER) {
        d->m_mimetype = QStringLiteral("inode/directory");
        Q_EMIT TransferJob::mimeTypeFound(this, d->m_mimetype);
        setError(0);
    }
    if (!d->hasPendingRedirection() || error()) {
        TransferJob::slotFinished();
        return;
    }
    if (queryMetaData(QStringLiteral("permanent-redirect")) == QLatin1String("true")) {
        Q_EMIT permanentRedirection(this, d->m_url, d->m_redirectionUrl);
    }
    if (!d->m_redirectionHandlingEnabled) {
        // Reported once: the transfer job's finish is skipped, it would report it again.
        SimpleJob::slotFinished();
        return;
    }
    // The packed arguments still hold the old URL, so they are rebuilt before the job is queued
    // again.
    d->m_staticData.clear();
    d->m_internalSuspended = false;
    d->m_packedArgs = pack(d->m_redirectionUrl);
    d->requeueAfterRedirection(d->m_redirectionUrl);
}

MimetypeJob *MimetypeJobPrivate::newJob(const QUrl &url, JobFlags flags)
{
    auto *job = new MimetypeJob(*new MimetypeJobPrivate(url, CMD_MIMETYPE, pack(url), QByteArray()));
    job->setUiDelegate(createDefaultJobUiDelegate());
    if (!(flags & HideProgressInfo)) {
        job->setFinishedNotificationHidden(true);
        getJobTracker()->registerJob(job);
        JobPrivate::emitStating(job, url);
    }
    return job;
}

MimetypeJob *mimetype(const QUrl &url, JobFlags flags)
{
    return MimetypeJobPrivate::newJob(url, flags);
}

} // namespace Tovo

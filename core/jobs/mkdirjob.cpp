/*
 * Packs URL and permissions into one worker command and repeats it at a new address when the
 * worker redirects. A redirection is recorded in slotRedirection() while the worker runs, but
 * acted on in slotFinished(), once that run is over.
 */
#include "mkdirjob.h"

#include "errorcodes.h"
#include "jobuidelegatefactory.h"
#include "packing_p.h"
#include "simplejob_p.h"
#include "tovocorelogging.h"
#include "worker.h"
#include "workercommands.h"

#include <QDataStream>

namespace Tovo {

class MkdirJobPrivate : public SimpleJobPrivate
{
public:
    MkdirJobPrivate(const QUrl &url, int permissions)
        : SimpleJobPrivate(url, CMD_MKDIR, pack(url, qint32(permissions)))
    { }

    static MkdirJob *newJob(const QUrl &url, int permissions)
    {
        auto *job = new MkdirJob(*new MkdirJobPrivate(url, permissions));
        job->setUiDelegate(createDefaultJobUiDelegate());
        return job;
    }

    void start(Worker *worker) override
    {
        Q_Q(MkdirJob);
        // Connected before the base class starts the job, so that no redirection announced during
        // the run is missed.
        QObject::connect(worker, &WorkerInterface::redirection, q, [this](const QUrl &url) { slotRedirection(url); });
        SimpleJobPrivate::start(worker);
    }

    void slotRedirection(const QUrl &url)
    {
        Q_Q(MkdirJob);
        if (isRedirectionAllowed(url)) {
            m_redirectionUrl = url;
            Q_EMIT q->redirection(q, m_redirectionUrl);
            return;
        }
        // Sets the error without ending the job here; slotFinished() sees it and skips the
        // redirection.
        q->setError(ERR_ACCESS_DENIED);
        q->setErrorText(url.toDisplayString());
    }

    QUrl m_redirectionUrl;

    Q_DECLARE_PUBLIC(MkdirJob)
};

MkdirJob::MkdirJob(MkdirJobPrivate &dd)
    : SimpleJob(dd)
{ }

MkdirJob::~MkdirJob() = default;

void MkdirJob::slotFinished()
{
    Q_D(MkdirJob);
    // An error ends the job, even after a redirection was announced.
    if (!error() && !d->m_redirectionUrl.isEmpty() && d->m_redirectionUrl.isValid()) {
        if (queryMetaData(QStringLiteral("permanent-redirect")) == QLatin1String("true")) {
            Q_EMIT permanentRedirection(this, d->m_url, d->m_redirectionUrl);
        }
        if (d->m_redirectionHandlingEnabled) {
            // Must read the fields in the order and width the constructor packed them: URL, then
            // qint32. Permissions 0755 are stored as 493 and go unchanged into the command for the
            // new URL.
            QDataStream stream(d->m_packedArgs);
            QUrl oldUrl;
            qint32 permissions = -1;
            stream >> oldUrl >> permissions;
            d->m_packedArgs = pack(d->m_redirectionUrl, permissions);
            d->requeueAfterRedirection(d->m_redirectionUrl);
            return;
        }
    }
    SimpleJob::slotFinished();
}

MkdirJob *mkdir(const QUrl &url, int permissions)
{
    return MkdirJobPrivate::newJob(url, permissions);
}

} // namespace Tovo

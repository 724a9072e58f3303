/*
 * Works through a list of trashed URLs with one subjob at a time: start() launches a special
 * command for the current URL, and slotResult() moves the position on and calls start() again
 * until the list is used up. The position is kept in the private object and changes only after a
 * success.
 */
#include "restorejob.h"

#include "job_p.h"
#include "jobtracker.h"
#include "jobuidelegatefactory.h"
#include "packing_p.h"
#include "simplejob.h"
#include "tovocorelogging.h"

#include <QTimer>

namespace Tovo {

namespace {
// The special command of the "trash" worker that restores one item.
constexpr qint32 RestoreCommand = 3;
} // namespace

class RestoreJobPrivate : public JobPrivate
{
public:
    RestoreJobPrivate(const QList<QUrl> &urls, JobFlags flags)
        : m_urls(urls),
          m_flags(flags)
    { }

    static RestoreJob *newJob(const QList<QUrl> &urls, JobFlags flags)
    {
        auto *job = new RestoreJob(*new RestoreJobPrivate(urls, flags));
        job->setUiDelegate(createDefaultJobUiDelegate());
        if (!(flags & HideProgressInfo)) {
            getJobTracker()->registerJob(job);
        }
        return job;
    }

    void start();

    QList<QUrl> m_urls;
    qsizetype m_urlsIterator = 0;
    int m_progress = 0;
    JobFlags m_flags;

    Q_DECLARE_PUBLIC(RestoreJob)
};

void RestoreJobPrivate::start()
{
    Q_Q(RestoreJob);
    if (m_urlsIterator == 0) {
        q->setTotalAmount(MJob::Files, qulonglong(m_urls.size()));
    }
    // An empty list ends here in the first round, with a total of 0 and no error.
    if (m_urlsIterator >= m_urls.size()) {
        q->emitResult();
        return;
    }
    const QUrl &url = m_urls.at(m_urlsIterator);
    q->addSubjob(Tovo::special(url, pack(RestoreCommand, url), m_flags));
    // Counted at launch: while the first of three items runs, the processed files already read 1
    // but the percentage is still based on 0.
    q->setProcessedAmount(MJob::Files, q->processedAmount(MJob::Files) + 1);
}

RestoreJob::RestoreJob(RestoreJobPrivate &dd)
    : Job(dd)
{
    // Deferred to the event loop, so the caller can connect to the job before an empty list emits
    // its result.
    QTimer::singleShot(0, this, [this] { d_func()->start(); });
}

RestoreJob::~RestoreJob() = default;

void RestoreJob::slotResult(MJob *job)
{
    Q_D(RestoreJob);
    if (job->error()) {
        qCDebug(logCategoryCore) << job->errorString();
        Job::slotResult(job);
        return;
    }
    removeSubjob(job);
    ++d->m_urlsIterator;
    ++d->m_progress;
    emitPercent(qulonglong(d->m_progress), qulonglong(d->m_urls.size()));
    d->start();
}

RestoreJob *restoreFromTrash(const QList<QUrl> &urls, JobFlags flags)
{
    return RestoreJobPrivate::newJob(urls, flags);
}

} // namespace Tovo

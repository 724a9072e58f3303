/*
 * Runs CMD_STAT for one URL and keeps the entry the worker answers with. Creation goes through
 * newJob(); start() later adds the side and the details to the metadata and connects the worker's
 * signals before the command is sent. A redirection is only remembered when it is reported, and
 * slotFinished() then decides whether the job goes round again on the new URL or ends. The free
 * function mostLocalUrl() also uses slotFinished() to end a job that needs no worker.
 */
#include "statjob.h"
#include "statjob_p.h"

#include "errorcodes.h"
#include "jobtracker.h"
#include "jobuidelegatefactory.h"
#include "mprotocolinfo.h"
#include "murlauthorized.h"
#include "packing_p.h"
#include "scheduler_p.h"
#include "tovocorelogging.h"
#include "worker.h"
#include "workercommands.h"

#include <QTimer>

namespace Tovo {

namespace {
const QString LocalProtocolClass = QStringLiteral(":local");
}

StatJobPrivate::StatJobPrivate(const QUrl &url, int command, const QByteArray &packedArgs)
    : SimpleJobPrivate(url, command, packedArgs)
{ }

StatJobPrivate::~StatJobPrivate() = default;

StatJob *StatJobPrivate::newJob(const QUrl &url, StatJob::StatSide side, StatDetails details, JobFlags flags)
{
    auto *job = new StatJob(*new StatJobPrivate(url, CMD_STAT, pack(url)));
    job->setTotalAmount(MJob::Items, 1);
    job->setUiDelegate(createDefaultJobUiDelegate());
    if (!(flags & HideProgressInfo)) {
        job->setFinishedNotificationHidden(true);
        getJobTracker()->registerJob(job);
        emitStating(job, url);
    }
    job->setDetails(details);
    job->setSide(side);
    return job;
}

void StatJobPrivate::start(Worker *worker)
{
    Q_Q(StatJob);
    // Side and details travel as metadata rather than in the packed arguments, so they must be
    // inserted before SimpleJobPrivate::start() sends both. Reading them only here is what lets
    // setSide() and setDetails() work after creation.
    m_outgoingMetaData.insert(QStringLiteral("statSide"),
                              m_isSource ? QStringLiteral("source") : QStringLiteral("dest"));
    m_outgoingMetaData.insert(QStringLiteral("details"), QString::number(int(m_details)));

    // Connected before the command is sent, so no answer can be missed. With q as the context, the
    // lambdas are never called on a deleted job.
    QObject::connect(worker, &WorkerInterface::statEntry, q, [this](const UDSEntry &entry) { m_statResult = entry; });
    QObject::connect(worker, &WorkerInterface::redirection, q, [this](const QUrl &url) { slotRedirection(url); });
    SimpleJobPrivate::start(worker);
}

// Only records the target: the worker is still busy with the old command, so the requeue waits for
// slotFinished(). If several redirections are allowed, the last one wins. A refused one sets the
// error, which makes slotFinished() end the job even if an earlier target is still stored.
void StatJobPrivate::slotRedirection(const QUrl &url)
{
    Q_Q(StatJob);
    if (isRedirectionAllowed(url)) {
        m_redirectionUrl = url;
        Q_EMIT q->redirection(q, m_redirectionUrl);
        return;
    }
    q->setError(ERR_ACCESS_DENIED);
    q->setErrorText(url.toDisplayString());
}

StatJob::StatJob(StatJobPrivate &dd)
    : SimpleJob(dd)
{ }

StatJob::~StatJob() = default;

void StatJob::setSide(StatSide side)
{
    d_func()->m_isSource = side == SourceSide;
}

void StatJob::setDetails(StatDetails details)
{
    d_func()->m_details = details;
}

const UDSEntry &StatJob::statResult() const
{
    return d_func()->m_statResult;
}

QUrl StatJob::mostLocalUrl() const
{
    Q_D(const StatJob);
    if (d->m_url.isLocalFile()) {
        return d->m_url;
    }
    const QString path = d->m_statResult.stringValue(UDSEntry::UDS_LOCAL_PATH);
    if (path.isEmpty()) {
        return d->m_url;
    }
    const QString protocolClass = MProtocolInfo::protocolClass(d->m_url.scheme());
    if (protocolClass == LocalProtocolClass) {
        return QUrl::fromLocalFile(path);
    }
    qCWarning(logCategoryCore) << "The protocol Class of the url that was being stat'ed" << d->m_url.toDisplayString()
                               << ", is" << protocolClass
                               << ", however UDS_LOCAL_PATH was set; if you use UDS_LOCAL_PATH, the protocolClass "
                                  "should be :local, see MProtocolInfo API docs for more details.";
    return d->m_url;
}

void StatJob::slotFinished()
{
    Q_D(StatJob);
    // An error ends the job even when a redirection was announced before it.
    if (!error() && !d->m_redirectionUrl.isEmpty() && d->m_redirectionUrl.isValid()) {
        // Emitted before the requeue, which replaces m_url and clears m_redirectionUrl, and also
        // when redirection handling is off.
        if (queryMetaData(QStringLiteral("permanent-redirect")) == QLatin1String("true")) {
            Q_EMIT permanentRedirection(this, d->m_url, d->m_redirectionUrl);
        }
        if (d->m_redirectionHandlingEnabled) {
            // The arguments still name the old URL and must be packed again before the requeue.
            // Returning afterwards skips SimpleJob::slotFinished(), so the job stays alive for its
            // second round; as the stored target is cleared, that round ends normally unless a new
            // redirection arrives.
            d->m_packedArgs = pack(d->m_redirectionUrl);
            // The entry of the old URL says nothing about the new one.
            d->m_statResult = UDSEntry();
            d->requeueAfterRedirection(d->m_redirectionUrl);
            return;
        }
    }
    SimpleJob::slotFinished();
}

StatJob *stat(const QUrl &url, JobFlags flags)
{
    return StatJobPrivate::newJob(url, StatJob::SourceSide, StatDefaultDetails, flags);
}

StatJob *stat(const QUrl &url, StatJob::StatSide side, StatDetails details, JobFlags flags)
{
    return StatJobPrivate::newJob(url, side, details, flags);
}

StatJob *mostLocalUrl(const QUrl &url, JobFlags flags)
{
    StatJob *job = StatJobPrivate::newJob(url, StatJob::SourceSide, StatDefaultDetails, flags);
    // A URL the job refused at construction already ends, with error 105, on the next turn;
    // asking for a second finish would report it twice.
    if (!SimpleJobPrivate::get(job)->m_schedSerial) {
        if (!url.isValid()) {
            qCWarning(logCategoryCore) << "Invalid url:" << url.toString(QUrl::RemovePassword) << ", cancelling job.";
        }
        return job;
    }
    if (url.isLocalFile()) {
        qCWarning(logCategoryCore) << "Url" << url.toDisplayString()
                                   << "already represents a local file, cancelling job.";
    } else if (MProtocolInfo::protocolClass(url.scheme()) != LocalProtocolClass) {
        qCWarning(logCategoryCore) << "Protocol Class of url" << url.toDisplayString()
                                   << ", isn't ':local', cancelling job.";
    } else {
        return job;
    }
    // Delayed by one turn so that the caller can connect to the job first; the timer is dropped if
    // the job is deleted before. The job is then taken from the scheduler, since no worker is
    // needed for the result: no entry was received, so the method mostLocalUrl() returns the URL
    // unchanged.
    QTimer::singleShot(0, job, &StatJob::slotFinished);
    if (SchedulerPrivate *scheduler = currentSchedulerPrivate()) {
        scheduler->abortJob(job);
    }
    return job;
}

} // namespace Tovo

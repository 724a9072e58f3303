/*
 * Watches a job's child events and copies the details of a SimpleJob at the moment it becomes a
 * child, so the list does not depend on the sub-job living on. The recorder is itself a child of
 * the job and is deleted with it.
 */
#include "subjobrecorder.h"

#include "mjob.h"
#include "simplejob_p.h"

#include <QChildEvent>

namespace TovoTest {

SubJobRecorder::SubJobRecorder(MJob *job)
    : QObject(job)
{
    job->installEventFilter(this);
}

int SubJobRecorder::count(const QString &kind) const
{
    return int(
        std::count_if(subJobs.cbegin(), subJobs.cend(), [&kind](const SubJob &job) { return job.kind == kind; }));
}

bool SubJobRecorder::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ChildAdded) {
        // A child parented by its QObject constructor is not yet a SimpleJob when this event
        // comes, so the cast matches only jobs parented later.
        if (auto *job = qobject_cast<Tovo::SimpleJob *>(static_cast<QChildEvent *>(event)->child())) {
            Tovo::SimpleJobPrivate *d = Tovo::SimpleJobPrivate::get(job);
            SubJob record;
            // Keeps the part after the last "::", so "Tovo::StatJob" becomes "StatJob".
            record.kind = QString::fromLatin1(job->metaObject()->className()).section(QLatin1String("::"), -1);
            record.command = d->m_command;
            record.url = job->url();
            record.metaData = job->outgoingMetaData();
            record.hasParentJob = job->parentJob() != nullptr;
            subJobs.append(record);
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace TovoTest

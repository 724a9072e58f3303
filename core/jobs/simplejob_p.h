#pragma once
// The private part of every single-command job.
#include "job_p.h"
#include "simplejob.h"
#include "tovocore_export.h"
#include "tovoglobal.h"
#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QUrl>

namespace Tovo {
class Worker;

class TOVOCORE_EXPORT SimpleJobPrivate : public JobPrivate
{
public:
    SimpleJobPrivate(const QUrl &url, int command, const QByteArray &packedArgs);
    ~SimpleJobPrivate() override;

    // Builds a plain simple job, gives it the default UI delegate, registers it with the job
    // tracker unless HideProgressInfo is set, and enables privilege execution unless
    // NoPrivilegeExecution is set.
    static SimpleJob *createJob(const QUrl &url, int command, const QByteArray &packedArgs, JobFlags flags);

    // A plain simple job: no UI delegate, no tracker, no privilege execution.
    static SimpleJob *newJob(const QUrl &url, int command, const QByteArray &packedArgs);

    static SimpleJobPrivate *get(SimpleJob *job) { return job->d_func(); }

    // Run by the scheduler with the worker it chose and attached: wires the worker to the job,
    // then sends the metadata (when there is any) and the command. Job kinds override it and
    // call it.
    virtual void start(Worker *worker);

    // True for the transfer job: the scheduler lets only a transfer from the start take over a
    // worker held by a get that was stopped early.
    virtual bool isTransferJob() const;

    // Detaches the job from its worker and tells the scheduler.
    void releaseWorker();
    // Hands a job whose worker reported a redirection back to the scheduler on the new URL;
    // the caller has packed the arguments for it already. Clears redirectionUrl.
    void requeueAfterRedirection(QUrl &redirectionUrl);

    // Whether the URL-action rules let the job follow a redirection to url; a refused one is
    // logged.
    bool isRedirectionAllowed(const QUrl &url) const;

    void slotTotalSize(Tovo::filesize_t size);
    void slotProcessedSize(Tovo::filesize_t size);
    void slotSpeed(unsigned long bytesPerSecond);

    // Scheduling state: read anywhere, written only by the scheduler (SchedulerPrivate).
    // The worker serving the job; null while queued and after release.
    QPointer<Worker> m_worker;
    QByteArray m_packedArgs;
    QUrl m_url;
    int m_command;
    // The URL's scheme, set when the job is queued.
    QString m_protocol;
    // The job's serial in its protocol queue; 0 while not scheduled. Scheduling state, as
    // m_worker.
    int m_schedSerial = 0;
    bool m_redirectionHandlingEnabled = true;
    // Set once the job has ended (result emitted or killed), so a late second finishing
    // path cannot report it again.
    bool m_ended = false;

    Q_DECLARE_PUBLIC(SimpleJob)

private:
    // Checks the URL and queues the job, or schedules its error 105 for the next turn.
    void init();
    friend class SimpleJob;
};
} // namespace Tovo

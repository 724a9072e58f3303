/*
 * Ties a delegate to one job and reacts to that job's result and warnings when the matching flag
 * is on. MJob calls setJob() first and connectJob() only if that agreed; the two handlers then
 * call the virtual methods, which do nothing here.
 */
#include "mjobuidelegate.h"
#include "mjob.h"

class MJobUiDelegatePrivate
{
public:
    MJob *job = nullptr;
    bool autoErrorHandling = false;
    bool autoWarningHandling = false;
};

MJobUiDelegate::MJobUiDelegate(Flags flags)
    : d_ptr(std::make_unique<MJobUiDelegatePrivate>())
{
    Q_D(MJobUiDelegate);
    d->autoErrorHandling = flags.testFlag(AutoErrorHandlingEnabled);
    d->autoWarningHandling = flags.testFlag(AutoWarningHandlingEnabled);
}

MJobUiDelegate::~MJobUiDelegate() = default;

MJob *MJobUiDelegate::job() const
{
    Q_D(const MJobUiDelegate);
    return d->job;
}

void MJobUiDelegate::showErrorMessage() { }

bool MJobUiDelegate::isAutoErrorHandlingEnabled() const
{
    Q_D(const MJobUiDelegate);
    return d->autoErrorHandling;
}

void MJobUiDelegate::setAutoErrorHandlingEnabled(bool enable)
{
    Q_D(MJobUiDelegate);
    d->autoErrorHandling = enable;
}

bool MJobUiDelegate::isAutoWarningHandlingEnabled() const
{
    Q_D(const MJobUiDelegate);
    return d->autoWarningHandling;
}

void MJobUiDelegate::setAutoWarningHandlingEnabled(bool enable)
{
    Q_D(MJobUiDelegate);
    d->autoWarningHandling = enable;
}

void MJobUiDelegate::slotWarning(MJob *job, const QString &message)
{
    Q_UNUSED(job)
    Q_UNUSED(message)
}

bool MJobUiDelegate::setJob(MJob *job)
{
    Q_D(MJobUiDelegate);
    // Nothing here clears the job again, so a delegate serves one job for life, and even the same
    // job is refused a second time.
    if (d->job) {
        return false;
    }
    d->job = job;
    return true;
}

void MJobUiDelegate::connectJob(MJob *job)
{
    // The flags are read when the signal arrives, so they may change while the job runs.
    connect(job, &MJob::result, this, [this](MJob *job) {
        // A quiet kill emits no result() and never gets here; kill(EmitResult) does, and its
        // KilledJobError is handled like any other error.
        if (job->error() != MJob::NoError && isAutoErrorHandlingEnabled()) {
            showErrorMessage();
        }
    });
    connect(job, &MJob::warning, this, [this](MJob *job, const QString &message) {
        if (isAutoWarningHandlingEnabled()) {
            slotWarning(job, message);
        }
    });
}

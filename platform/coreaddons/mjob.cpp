/*
 * Keeps the state of an asynchronous job and turns changes into signals. A subclass reports
 * amounts, which are stored first and then announced; those of the progress unit also pass through
 * emitPercent() to setPercent(). A job ends through emitResult() or kill(), and both meet in
 * finishJob(), where isFinished is set so that later attempts change nothing. The state sits in
 * one MJobPrivate shared by the methods, and the UI delegate held there is deleted with the job.
 */
#include "mjob.h"
#include "mjob_p.h"
#include "mjobuidelegate.h"

#include <QLoggingCategory>

#include <limits>

Q_LOGGING_CATEGORY(logCategoryJob, "wv.coreaddons.job", QtWarningMsg)

MJobPrivate::~MJobPrivate() = default;

MJob::MJob(QObject *parent)
    : MJob(*new MJobPrivate, parent)
{ }

// Takes ownership of dd through d_ptr, so it must come from new and belong to nobody else. A
// subclass can pass its own data class derived from MJobPrivate, whose virtual destructor lets
// d_ptr delete it correctly.
MJob::MJob(MJobPrivate &dd, QObject *parent)
    : QObject(parent),
      d_ptr(&dd)
{
    d_ptr->q_ptr = this;
}

MJob::~MJob()
{
    Q_D(MJob);
    delete d->uiDelegate;
}

void MJob::setUiDelegate(MJobUiDelegate *delegate)
{
    Q_D(MJob);
    if (delegate == d->uiDelegate) {
        return;
    }
    // The new delegate is asked before the old one is deleted, so a refusal leaves the job with
    // the delegate it had. Null skips this check and just removes the old one.
    if (delegate && !delegate->setJob(this)) {
        qCWarning(logCategoryJob) << "The UI delegate" << delegate << "belongs to another job already";
        return;
    }
    delete d->uiDelegate;
    d->uiDelegate = delegate;
    if (delegate) {
        delegate->connectJob(this);
    }
}

MJobUiDelegate *MJob::uiDelegate() const
{
    Q_D(const MJob);
    return d->uiDelegate;
}

MJob::Capabilities MJob::capabilities() const
{
    Q_D(const MJob);
    return d->capabilities;
}

void MJob::setCapabilities(Capabilities capabilities)
{
    Q_D(MJob);
    d->capabilities = capabilities;
}

bool MJob::isSuspended() const
{
    Q_D(const MJob);
    return d->suspended;
}

int MJob::error() const
{
    Q_D(const MJob);
    return d->error;
}

QString MJob::errorText() const
{
    Q_D(const MJob);
    return d->errorText;
}

QString MJob::errorString() const
{
    Q_D(const MJob);
    return d->errorText;
}

void MJob::setError(int errorCode)
{
    Q_D(MJob);
    d->error = errorCode;
}

void MJob::setErrorText(const QString &errorText)
{
    Q_D(MJob);
    d->errorText = errorText;
}

bool MJob::isAutoDelete() const
{
    Q_D(const MJob);
    return d->isAutoDelete;
}

void MJob::setAutoDelete(bool autoDelete)
{
    Q_D(MJob);
    d->isAutoDelete = autoDelete;
}

bool MJob::isFinishedNotificationHidden() const
{
    Q_D(const MJob);
    return d->isFinishedNotificationHidden;
}

void MJob::setFinishedNotificationHidden(bool hide)
{
    Q_D(MJob);
    d->isFinishedNotificationHidden = hide;
}

qulonglong MJob::totalAmount(Unit unit) const
{
    Q_D(const MJob);
    // The unit is used as an array index; a value cast from outside 0 to 3 gives 0 instead of
    // reading past the end.
    return MJobPrivate::isValidUnit(unit) ? d->totalAmount[unit] : 0;
}

qulonglong MJob::processedAmount(Unit unit) const
{
    Q_D(const MJob);
    return MJobPrivate::isValidUnit(unit) ? d->processedAmount[unit] : 0;
}

MJob::Unit MJob::progressUnit() const
{
    Q_D(const MJob);
    return d->progressUnit;
}

unsigned long MJob::percent() const
{
    Q_D(const MJob);
    return d->percentage;
}

void MJob::setTotalAmount(Unit unit, qulonglong amount)
{
    Q_D(MJob);
    if (!MJobPrivate::isValidUnit(unit) || d->totalAmount[unit] == amount) {
        return;
    }
    d->totalAmount[unit] = amount;
    Q_EMIT totalAmountChanged(this, unit, amount);
    if (unit == d->progressUnit) {
        Q_EMIT totalSize(this, amount);
        // With 50 already processed, a total set to 200 gives 25 percent.
        emitPercent(d->processedAmount[unit], amount);
    }
}

void MJob::setProcessedAmount(Unit unit, qulonglong amount)
{
    Q_D(MJob);
    if (!MJobPrivate::isValidUnit(unit) || d->processedAmount[unit] == amount) {
        return;
    }
    d->processedAmount[unit] = amount;
    Q_EMIT processedAmountChanged(this, unit, amount);
    if (unit == d->progressUnit) {
        Q_EMIT processedSize(this, amount);
        emitPercent(amount, d->totalAmount[unit]);
    }
}

void MJob::setProgressUnit(Unit unit)
{
    Q_D(MJob);
    if (!MJobPrivate::isValidUnit(unit) || unit == d->progressUnit) {
        return;
    }
    d->progressUnit = unit;
    // The new unit's amounts may give another percent, even a lower one; with a total of 0 the old
    // percent stays.
    emitPercent(d->processedAmount[unit], d->totalAmount[unit]);
}

void MJob::setPercent(unsigned long percent)
{
    Q_D(MJob);
    percent = qMin(percent, 100UL);
    if (d->percentage != percent) {
        d->percentage = percent;
        Q_EMIT percentChanged(this, percent);
    }
}

void MJob::emitPercent(qulonglong processedAmount, qulonglong totalAmount)
{
    if (totalAmount == 0) {
        return;
    }
    // More done than planned counts as complete, not as 120 %.
    const qulonglong done = qMin(processedAmount, totalAmount);
    // A done amount above this limit implies a total at least as large, so total / 100 cannot be 0
    // in the division below.
    constexpr qulonglong MaxExactAmount = std::numeric_limits<qulonglong>::max() / 100;
    // Beyond MaxExactAmount, done * 100 would overflow; total / 100 is then large enough that
    // dividing by it first loses nothing visible.
    const qulonglong percent = done <= MaxExactAmount ? done * 100 / totalAmount : done / (totalAmount / 100);
    setPercent(static_cast<unsigned long>(qMin<qulonglong>(percent, 100)));
}

void MJob::emitSpeed(unsigned long bytesPerSecond)
{
    Q_EMIT speed(this, bytesPerSecond);
}

bool MJob::kill(KillVerbosity verbosity)
{
    Q_D(MJob);
    if (d->isFinished) {
        return true;
    }
    if (!doKill()) {
        return false;
    }
    // doKill() may have ended the job itself (emitResult or a nested kill).
    if (!d->isFinished) {
        // Set before the signals go out, so that slots of finished() see KilledJobError even after
        // a quiet kill.
        setError(KilledJobError);
        finishJob(verbosity == EmitResult);
    }
    return true;
}

bool MJob::suspend()
{
    Q_D(MJob);
    if (d->suspended || d->isFinished || !doSuspend()) {
        return false;
    }
    d->suspended = true;
    Q_EMIT suspended(this, QPrivateSignal());
    return true;
}

bool MJob::resume()
{
    Q_D(MJob);
    if (!d->suspended || d->isFinished || !doResume()) {
        return false;
    }
    d->suspended = false;
    Q_EMIT resumed(this, QPrivateSignal());
    return true;
}

bool MJob::doKill()
{
    return false;
}

bool MJob::doSuspend()
{
    return false;
}

bool MJob::doResume()
{
    return false;
}

void MJob::emitResult()
{
    Q_D(MJob);
    if (d->isFinished) {
        qCWarning(logCategoryJob) << this << "emitted its result a second time; ignored";
        return;
    }
    finishJob(true);
}

void MJob::finishJob(bool withResult)
{
    Q_D(MJob);
    // Set before any signal, so a slot that calls kill() or emitResult() again cannot end the job
    // twice.
    d->isFinished = true;
    Q_EMIT finished(this, QPrivateSignal());
    if (withResult) {
        Q_EMIT result(this, QPrivateSignal());
    }
    // Read after the signals, so a slot may still turn auto-delete off. deleteLater() keeps the
    // job alive for the slots and callers still on the stack.
    if (d->isAutoDelete) {
        deleteLater();
    }
}

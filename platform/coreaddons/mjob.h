#pragma once
// The base of every asynchronous job.
//
// A job is started with start(), reports progress through its signals and ends exactly once:
// emitResult() (or kill(EmitResult)) emits finished() and then result(); kill(Quietly) emits
// only finished(). After that the job deletes itself on the next turn of the event loop unless
// auto-delete was turned off. Errors are codes (error(), 0 = none) plus a text (errorText()).
//
// Signals, each with one exact signature (connect with member pointers or lambdas):
//   finished(MJob *job)             the job ended, killed quietly or not; emitted once
//   result(MJob *job)               the job ended and reports its outcome (error() tells which);
//                                   emitted once, right after finished(), never after a quiet kill
//   suspended(MJob *job)            suspend() succeeded
//   resumed(MJob *job)              resume() succeeded
//   description(MJob *job, const QString &title, const QPair<QString, QString> &field1,
//               const QPair<QString, QString> &field2)
//                                   what the job is doing, for a progress display; a field is a
//                                   (label, value) pair, an absent field two empty strings
//   infoMessage(MJob *job, const QString &message)   a transient status text
//   warning(MJob *job, const QString &message)       a problem that does not end the job
//   totalAmountChanged(MJob *job, MJob::Unit unit, qulonglong amount)
//   processedAmountChanged(MJob *job, MJob::Unit unit, qulonglong amount)
//                                   an amount of one unit changed
//   totalSize(MJob *job, qulonglong size)
//   processedSize(MJob *job, qulonglong size)
//                                   the amount in the progress unit (progressUnit()) changed
//   percentChanged(MJob *job, unsigned long percent)  the percent changed (0 to 100)
//   speed(MJob *job, unsigned long speed)             bytes per second, as reported
#include "mcoreaddons_export.h"
#include <QObject>
#include <QPair>
#include <QString>
#include <memory>

class MJobUiDelegate;
class MJobPrivate;

class MCOREADDONS_EXPORT MJob : public QObject
{
    Q_OBJECT
public:
    // The units in which a job counts its work. The progress unit drives totalSize(),
    // processedSize() and the percent.
    enum Unit {
        Bytes = 0,
        Files = 1,
        Folders = 2,
        Items = 3,
    };
    Q_ENUM(Unit)
    static constexpr int UnitCount = 4;

    enum Capability {
        NoCapabilities = 0x0,
        Killable = 0x1,
        Suspendable = 0x2,
    };
    Q_DECLARE_FLAGS(Capabilities, Capability)

    enum KillVerbosity {
        Quietly, // finished() only, no result()
        EmitResult, // finished() and result(), with error() == KilledJobError
    };

    enum {
        NoError = 0,
        KilledJobError = 1,
        UserDefinedError = 100, // first code subclasses may use for their own errors
    };

    explicit MJob(QObject *parent = nullptr);
    ~MJob() override;

    // Starts the work; called once by whoever created the job. Must return quickly: the work
    // runs asynchronously.
    virtual void start() = 0;

    // The job takes ownership of the delegate (and deletes the previous one). A delegate that
    // already belongs to another job is refused and stays with its owner.
    void setUiDelegate(MJobUiDelegate *delegate);
    MJobUiDelegate *uiDelegate() const;

    // What a progress display may offer; kill(), suspend() and resume() do not check it.
    Capabilities capabilities() const;

    bool isSuspended() const;

    int error() const;
    QString errorText() const;
    // The error as a sentence for the user; the base class returns errorText().
    virtual QString errorString() const;

    qulonglong totalAmount(Unit unit) const;
    qulonglong processedAmount(Unit unit) const;
    Unit progressUnit() const;
    unsigned long percent() const;

    // Auto-delete is on by default: the job deletes itself (deleteLater) after it ended.
    bool isAutoDelete() const;
    void setAutoDelete(bool autoDelete);

    // Asks the progress display not to keep a notification once the job has finished.
    bool isFinishedNotificationHidden() const;
    void setFinishedNotificationHidden(bool hide);

public Q_SLOTS:
    // Ends the job if doKill() agrees; returns false when it refused. On a job that already
    // ended it does nothing and returns true.
    bool kill(MJob::KillVerbosity verbosity = MJob::Quietly);
    // Change the state only when doSuspend()/doResume() agree; false when refused, already in
    // that state, or the job has ended.
    bool suspend();
    bool resume();

Q_SIGNALS:
    void finished(MJob *job, QPrivateSignal);
    void result(MJob *job, QPrivateSignal);
    void suspended(MJob *job, QPrivateSignal);
    void resumed(MJob *job, QPrivateSignal);
    void description(MJob *job, const QString &title, const QPair<QString, QString> &field1,
                     const QPair<QString, QString> &field2);
    void infoMessage(MJob *job, const QString &message);
    void warning(MJob *job, const QString &message);
    void totalAmountChanged(MJob *job, MJob::Unit unit, qulonglong amount);
    void processedAmountChanged(MJob *job, MJob::Unit unit, qulonglong amount);
    void totalSize(MJob *job, qulonglong size);
    void processedSize(MJob *job, qulonglong size);
    void percentChanged(MJob *job, unsigned long percent);
    void speed(MJob *job, unsigned long speed);

protected:
    // Subclasses override these to do the work; the defaults refuse (return false).
    virtual bool doKill();
    virtual bool doSuspend();
    virtual bool doResume();

    void setCapabilities(Capabilities capabilities);
    void setError(int errorCode);
    void setErrorText(const QString &errorText);

    void setTotalAmount(Unit unit, qulonglong amount);
    void setProcessedAmount(Unit unit, qulonglong amount);
    void setProgressUnit(Unit unit);
    void setPercent(unsigned long percent);

    // Percent from two amounts (nothing when total is 0; at most 100).
    void emitPercent(qulonglong processedAmount, qulonglong totalAmount);
    void emitSpeed(unsigned long speed);

    // Ends the job: finished(), result(), then deleteLater() unless auto-delete is off.
    // Only the first call of emitResult() or kill() on a job has an effect.
    void emitResult();

    MJob(MJobPrivate &dd, QObject *parent);
    const std::unique_ptr<MJobPrivate> d_ptr;

private:
    void finishJob(bool emitResult);
    Q_DECLARE_PRIVATE(MJob)
};

Q_DECLARE_OPERATORS_FOR_FLAGS(MJob::Capabilities)

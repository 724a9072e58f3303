/*
 * Relays a job's signals to virtual slots that do nothing here, so a display overrides just those
 * it wants. registerJob() sets up the connections and unregisterJob() removes them; no list of
 * jobs is kept, so the connections are the only record. Every slot gets the job as its first
 * argument, which lets one tracker serve several jobs at once.
 */
#include "mjobtrackerinterface.h"

// Holds no data; defined here so that the unique_ptr can create and delete a complete type.
class MJobTrackerInterfacePrivate
{ };

MJobTrackerInterface::MJobTrackerInterface(QObject *parent)
    : QObject(parent),
      d_ptr(std::make_unique<MJobTrackerInterfacePrivate>())
{ }

MJobTrackerInterface::~MJobTrackerInterface() = default;

void MJobTrackerInterface::registerJob(MJob *job)
{
    if (!job) {
        return;
    }
    // Unique connections: registering a job twice must not report everything twice.
    constexpr auto Unique = Qt::UniqueConnection;
    // finished() is used rather than result(), because a quiet kill emits no result() and the
    // display would not learn of the end.
    connect(job, &MJob::finished, this, &MJobTrackerInterface::finished, Unique);
    connect(job, &MJob::suspended, this, &MJobTrackerInterface::suspended, Unique);
    connect(job, &MJob::resumed, this, &MJobTrackerInterface::resumed, Unique);
    connect(job, &MJob::description, this, &MJobTrackerInterface::description, Unique);
    connect(job, &MJob::infoMessage, this, &MJobTrackerInterface::infoMessage, Unique);
    connect(job, &MJob::warning, this, &MJobTrackerInterface::warning, Unique);
    connect(job, &MJob::totalAmountChanged, this, &MJobTrackerInterface::totalAmount, Unique);
    connect(job, &MJob::processedAmountChanged, this, &MJobTrackerInterface::processedAmount, Unique);
    connect(job, &MJob::percentChanged, this, &MJobTrackerInterface::percent, Unique);
    connect(job, &MJob::speed, this, &MJobTrackerInterface::speed, Unique);
}

void MJobTrackerInterface::unregisterJob(MJob *job)
{
    if (job) {
        // The null signal and null method are wildcards: this cuts every connection from the job
        // to this tracker, including those a subclass added.
        disconnect(job, nullptr, this, nullptr);
    }
}

void MJobTrackerInterface::finished(MJob *job)
{
    Q_UNUSED(job)
}

void MJobTrackerInterface::suspended(MJob *job)
{
    Q_UNUSED(job)
}

void MJobTrackerInterface::resumed(MJob *job)
{
    Q_UNUSED(job)
}

void MJobTrackerInterface::description(MJob *job, const QString &title, const QPair<QString, QString> &field1,
                                       const QPair<QString, QString> &field2)
{
    Q_UNUSED(job)
    Q_UNUSED(title)
    Q_UNUSED(field1)
    Q_UNUSED(field2)
}

void MJobTrackerInterface::infoMessage(MJob *job, const QString &message)
{
    Q_UNUSED(job)
    Q_UNUSED(message)
}

void MJobTrackerInterface::warning(MJob *job, const QString &message)
{
    Q_UNUSED(job)
    Q_UNUSED(message)
}

// Comes for every unit, not just the progress unit, so an override has to look at unit.
void MJobTrackerInterface::totalAmount(MJob *job, MJob::Unit unit, qulonglong amount)
{
    Q_UNUSED(job)
    Q_UNUSED(unit)
    Q_UNUSED(amount)
}

void MJobTrackerInterface::processedAmount(MJob *job, MJob::Unit unit, qulonglong amount)
{
    Q_UNUSED(job)
    Q_UNUSED(unit)
    Q_UNUSED(amount)
}

void MJobTrackerInterface::percent(MJob *job, unsigned long percent)
{
    Q_UNUSED(job)
    Q_UNUSED(percent)
}

void MJobTrackerInterface::speed(MJob *job, unsigned long value)
{
    Q_UNUSED(job)
    Q_UNUSED(value)
}

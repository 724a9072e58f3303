#pragma once
// Where jobs report their progress for display. registerJob() connects the job's signals to
// the protected slots below, unregisterJob() cuts them; the base class shows nothing, so a
// progress display subclasses it and overrides the slots it needs. A job that is destroyed
// drops its connections by itself.
#include "mcoreaddons_export.h"
#include "mjob.h"
#include <QObject>
#include <QPair>
#include <memory>

class MJobTrackerInterfacePrivate;

class MCOREADDONS_EXPORT MJobTrackerInterface : public QObject
{
    Q_OBJECT
public:
    explicit MJobTrackerInterface(QObject *parent = nullptr);
    ~MJobTrackerInterface() override;

public Q_SLOTS:
    virtual void registerJob(MJob *job);
    virtual void unregisterJob(MJob *job);

protected Q_SLOTS:
    virtual void finished(MJob *job);
    virtual void suspended(MJob *job);
    virtual void resumed(MJob *job);
    virtual void description(MJob *job, const QString &title, const QPair<QString, QString> &field1,
                             const QPair<QString, QString> &field2);
    virtual void infoMessage(MJob *job, const QString &message);
    virtual void warning(MJob *job, const QString &message);
    virtual void totalAmount(MJob *job, MJob::Unit unit, qulonglong amount);
    virtual void processedAmount(MJob *job, MJob::Unit unit, qulonglong amount);
    virtual void percent(MJob *job, unsigned long percent);
    virtual void speed(MJob *job, unsigned long value);

private:
    const std::unique_ptr<MJobTrackerInterfacePrivate> d_ptr;
    Q_DECLARE_PRIVATE(MJobTrackerInterface)
};

#pragma once
// A job made of sub-jobs.
//
// addSubjob() makes the sub-job a QObject child of this job and connects its result() to
// slotResult() and its infoMessage() to this job's infoMessage(). The default slotResult()
// takes over the error code and text of the first failed sub-job and ends this job with its
// result; a successful sub-job is only removed, so the subclass can start the next one.
// Besides the signals of MJob, it declares none.
#include "mcoreaddons_export.h"
#include "mjob.h"
#include <QList>

class MCompositeJobPrivate;

class MCOREADDONS_EXPORT MCompositeJob : public MJob
{
    Q_OBJECT
public:
    explicit MCompositeJob(QObject *parent = nullptr);
    ~MCompositeJob() override;

protected:
    // false for a null job or one that is a sub-job of this job already.
    virtual bool addSubjob(MJob *job);
    // Detaches the sub-job (no parent, no connections to this job); false when it was none.
    virtual bool removeSubjob(MJob *job);

    bool hasSubjobs() const;
    const QList<MJob *> &subjobs() const;
    // Detaches every sub-job, like removeSubjob() on each.
    void clearSubjobs();

protected Q_SLOTS:
    virtual void slotResult(MJob *job);
    virtual void slotInfoMessage(MJob *job, const QString &message);

protected:
    MCompositeJob(MCompositeJobPrivate &dd, QObject *parent);

private:
    void detach(MJob *job);
    Q_DECLARE_PRIVATE(MCompositeJob)
};

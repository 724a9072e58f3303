#pragma once
// How a job talks to the user. A job owns its delegate (MJob::setUiDelegate); user-interface
// libraries subclass it to show errors and warnings and to hold the objects through which a job
// asks questions (children of the delegate).
#include "mcoreaddons_export.h"
#include <QObject>
#include <memory>

class MJob;
class MJobUiDelegatePrivate;

class MCOREADDONS_EXPORT MJobUiDelegate : public QObject
{
    Q_OBJECT
public:
    enum Flag {
        AutoHandlingDisabled = 0x0,
        AutoErrorHandlingEnabled = 0x1, // showErrorMessage() when the job fails
        AutoWarningHandlingEnabled = 0x2, // slotWarning() for the job's warnings
        AutoHandlingEnabled = AutoErrorHandlingEnabled | AutoWarningHandlingEnabled,
    };
    Q_DECLARE_FLAGS(Flags, Flag)

    explicit MJobUiDelegate(Flags flags = AutoHandlingDisabled);
    ~MJobUiDelegate() override;

    // The job that owns this delegate, or null.
    MJob *job() const;

    // Shows the job's errorString() to the user; the base class has no user interface and
    // does nothing.
    virtual void showErrorMessage();

    bool isAutoErrorHandlingEnabled() const;
    void setAutoErrorHandlingEnabled(bool enable);
    bool isAutoWarningHandlingEnabled() const;
    void setAutoWarningHandlingEnabled(bool enable);

protected Q_SLOTS:
    // A warning of the job, when automatic warning handling is on; the base does nothing.
    virtual void slotWarning(MJob *job, const QString &message);

protected:
    friend class MJob;
    // Called by MJob::setUiDelegate. Refuses (false) when the delegate has a job already.
    virtual bool setJob(MJob *job);
    // Called once the job owns the delegate; connects the automatic handling. Overrides
    // call the base.
    virtual void connectJob(MJob *job);

private:
    const std::unique_ptr<MJobUiDelegatePrivate> d_ptr;
    Q_DECLARE_PRIVATE(MJobUiDelegate)
};

Q_DECLARE_OPERATORS_FOR_FLAGS(MJobUiDelegate::Flags)

#pragma once
// The base class of every Tovo job.
//
// A job carries the metadata it exchanges with a worker, a parent job on whose behalf it runs,
// the UI delegate extension through which it reaches the clipboard, and what a worker needs to
// ask the user for raised privileges. It is created killable and suspendable; killing,
// suspending or resuming it does the same to its sub-jobs.
//
// Signals, besides those of MJob:
//   connected(Tovo::Job *job)   the job's worker reported that it has connected
#include "mcompositejob.h"
#include "metadata.h"
#include "tovocore_export.h"
#include <QStringList>
#include <QUrl>
#include <memory>

namespace Tovo {
class JobPrivate;
class JobUiDelegateExtension;

class TOVOCORE_EXPORT Job : public MCompositeJob
{
    Q_OBJECT
public:
    ~Job() override;

    // Jobs start themselves (through the scheduler or from their constructor); this does nothing.
    void start() override;

    // The short message of error() and errorText() (Tovo::buildErrorString).
    QString errorString() const override;

    // Three texts for an error dialog: the error's name, a short rich-text message and a long
    // rich-text report with causes and solutions. requestUrl may be null; method is ignored.
    QStringList detailedErrorStrings(const QUrl *requestUrl = nullptr, int method = -1) const;

    // Makes the job a sub-job: also hands it this job's outgoing metadata (without replacing
    // values the sub-job has), its speed, the properties "widget", "window" and
    // "userTimestamp", and the UI delegate extension.
    bool addSubjob(MJob *job) override;
    bool removeSubjob(MJob *job) override;

    // The job on whose behalf this one runs (not owned, not a sub-job relation). A parent
    // that would make a cycle is refused.
    void setParentJob(Job *parentJob);
    Job *parentJob() const;

    // What the worker sent (keys of internal metadata excluded).
    MetaData metaData() const;
    // The received value of key, or an empty string.
    QString queryMetaData(const QString &key) const;

    // The metadata sent to the worker before the command.
    void setMetaData(const Tovo::MetaData &metaData);
    void addMetaData(const QString &key, const QString &value);
    void addMetaData(const QMap<QString, QString> &values);
    // Adds only the keys the outgoing metadata does not hold yet.
    void mergeMetaData(const QMap<QString, QString> &values);
    MetaData outgoingMetaData() const;

    // Not owned; the default extension at construction time, null allowed.
    JobUiDelegateExtension *uiDelegateExtension() const;
    void setUiDelegateExtension(JobUiDelegateExtension *extension);

Q_SIGNALS:
    void connected(Tovo::Job *job);

protected:
    Job();
    explicit Job(JobPrivate &dd);

    bool doKill() override;
    bool doSuspend() override;
    bool doResume() override;

    const std::unique_ptr<JobPrivate> d_ptr;

private:
    Q_DECLARE_PRIVATE(Job)
};

} // namespace Tovo

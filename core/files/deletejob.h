#pragma once
// Deletes a list of URLs, folders with everything in them.
//
// The job first examines every source (through the folder-lister cache, the local file system
// or a stat), lists the folders whose protocol cannot delete a tree by itself, then deletes
// every file and link, then every folder, deepest first. Local items are removed in a thread of
// the job's own, so the caller's thread never waits on the file system; a local removal that
// fails, and every remote item, goes to a worker, whose error ends the job. A symbolic link is
// only ever removed itself: a linked folder is neither entered nor emptied.
//
// Signals, besides those of Tovo::Job:
//   totalFiles(MJob *job, unsigned long files)          declared, never emitted
//   totalDirs(MJob *job, unsigned long dirs)            declared, never emitted
//   processedFiles(Tovo::Job *job, unsigned long files) declared, never emitted
//   processedDirs(Tovo::Job *job, unsigned long dirs)   declared, never emitted
//   deleting(Tovo::Job *job, const QUrl &file)          every progress report (200 ms), with
//                                                       the URL in work
#include "job.h"
#include "tovocore_export.h"
#include "tovoglobal.h"
#include <QList>
#include <QUrl>

// When true (the default), the copy job replaces URLs by the local paths that stat results and
// listings give, and the delete job examines local sources through the lister cache or a stat.
// When false, the copy job keeps the URLs as given and the delete job reads local sources from
// the file system. A plain process-wide switch: set it before jobs run.
extern TOVOCORE_EXPORT bool tovo_resolve_local_urls;

namespace Tovo {
class DeleteJobPrivate;

class TOVOCORE_EXPORT DeleteJob : public Job
{
    Q_OBJECT
public:
    ~DeleteJob() override;

    // The sources as given.
    QList<QUrl> urls() const;

Q_SIGNALS:
    void totalFiles(MJob *job, unsigned long files);
    void totalDirs(MJob *job, unsigned long dirs);
    void processedFiles(Tovo::Job *job, unsigned long files);
    void processedDirs(Tovo::Job *job, unsigned long dirs);
    void deleting(Tovo::Job *job, const QUrl &file);

protected Q_SLOTS:
    void slotResult(MJob *job) override;

protected:
    explicit DeleteJob(DeleteJobPrivate &dd);

private:
    Q_DECLARE_PRIVATE(DeleteJob)
};

TOVOCORE_EXPORT DeleteJob *del(const QUrl &url, JobFlags flags = DefaultFlags);
TOVOCORE_EXPORT DeleteJob *del(const QList<QUrl> &urls, JobFlags flags = DefaultFlags);
} // namespace Tovo

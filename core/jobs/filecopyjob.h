#pragma once
// Copies or moves one file between any two URLs, the cheapest way the workers allow: a rename
// inside one worker (moves only), a copy done by one worker, or else the source's bytes pumped
// from a get job into a put job. A partial destination left by an earlier attempt is offered
// for resuming. A move deletes its source only once the copy is whole.
//
// The job carries the dynamic property "destUrl": the destination as text, without password.
//
// Signals, besides those of Tovo::Job:
//   mimeTypeFound(Tovo::Job *job, const QString &mimeType)   the get reported the source's type
#include "job.h"
#include "tovocore_export.h"
#include "tovoglobal.h"
#include <QDateTime>
#include <QString>
#include <QUrl>

namespace Tovo {
class FileCopyJobPrivate;
class SimpleJob;

class TOVOCORE_EXPORT FileCopyJob : public Job
{
    Q_OBJECT
public:
    ~FileCopyJob() override;

    // The source's size when the caller knows it; -1 (unknown) leaves the total alone.
    void setSourceSize(Tovo::filesize_t size);
    // The time the destination gets; an invalid time leaves it to the worker.
    void setModificationTime(const QDateTime &mtime);

    QUrl srcUrl() const;
    QUrl destUrl() const;

Q_SIGNALS:
    void mimeTypeFound(Tovo::Job *job, const QString &mimeType);

protected Q_SLOTS:
    void slotResult(MJob *job) override;

protected:
    bool doKill() override;
    bool doSuspend() override;
    bool doResume() override;

    explicit FileCopyJob(FileCopyJobPrivate &dd);

private:
    Q_DECLARE_PRIVATE(FileCopyJob)
};

// permissions: the destination's permission bits, or -1 to leave them to the worker. Overwrite
// replaces an existing destination; Resume lets a put append to what the destination holds.
TOVOCORE_EXPORT FileCopyJob *file_copy(const QUrl &src, const QUrl &dest, int permissions = -1,
                                       JobFlags flags = DefaultFlags);
TOVOCORE_EXPORT FileCopyJob *file_move(const QUrl &src, const QUrl &dest, int permissions = -1,
                                       JobFlags flags = DefaultFlags);
// Deletes one file (not a folder).
TOVOCORE_EXPORT SimpleJob *file_delete(const QUrl &src, JobFlags flags = DefaultFlags);
} // namespace Tovo

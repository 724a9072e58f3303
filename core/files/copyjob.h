#pragma once
// Copies, moves, links or trashes a list of URLs into one destination.
//
// The job finds out what the destination is, examines every source (folders recursively),
// builds the list of folders to create and the list of files and links to transfer, and works
// through them one sub-job at a time. A move within one server (or to and from local files,
// where the protocol can) is first tried as one rename per source. Conflicts go to the
// ask-user interface of the job's UI delegate; answers that apply to all remaining items are
// remembered for the rest of the job. Nothing is moved into itself, and a source is never
// overwritten with itself.
//
// The job carries the dynamic property "destUrl": the destination as text.
//
// Signals, besides those of Tovo::Job:
//   processedFiles(Tovo::Job *job, unsigned long files)   declared, never emitted
//   processedDirs(Tovo::Job *job, unsigned long dirs)     declared, never emitted
//   copying(Tovo::Job *job, const QUrl &src, const QUrl &dest)      Copy mode: a transfer began
//   linking(Tovo::Job *job, const QString &target, const QUrl &to)  Link mode: a link is made
//   moving(Tovo::Job *job, const QUrl &from, const QUrl &to)        Move mode: a rename or
//                                                                   transfer began
//   creatingDir(Tovo::Job *job, const QUrl &dir)          a folder is being created
//   renamed(Tovo::Job *job, const QUrl &from, const QUrl &to)       a destination was renamed
//   copyingDone(Tovo::Job *job, const QUrl &from, const QUrl &to, const QDateTime &mtime,
//               bool directory, bool renamed)             one item is finished; `to` is where
//                                                         it ended up ("trash:/..." for trash)
//   copyingLinkDone(Tovo::Job *job, const QUrl &from, const QString &target, const QUrl &to)
//                                                         a link item is finished
#include "job.h"
#include "tovocore_export.h"
#include "tovoglobal.h"
#include <QDateTime>
#include <QList>
#include <QUrl>

namespace Tovo {
class CopyJobPrivate;

class TOVOCORE_EXPORT CopyJob : public Job
{
    Q_OBJECT
public:
    enum OperationMode {
        Copy = 0,
        Move = 1,
        Link = 2,
    };
    Q_ENUM(OperationMode)

    ~CopyJob() override;

    QList<QUrl> srcUrls() const;
    // The current destination: after a local-path resolution or a rename answer, the new one.
    QUrl destUrl() const;
    OperationMode operationMode() const;

    // These four are meant to be called before the job starts.
    // Transferred files get default permissions instead of the source's.
    void setDefaultPermissions(bool defaultPermissions);
    void setAutoSkip(bool autoSkip);
    void setAutoRename(bool autoRename);
    // Existing folders are used as they are, without a question.
    void setWriteIntoExistingDirectories(bool overwriteAll);

    // Ends the job: folders paused for a move are watched again, then the result goes out.
    void emitResult();

Q_SIGNALS:
    void processedFiles(Tovo::Job *job, unsigned long files);
    void processedDirs(Tovo::Job *job, unsigned long dirs);
    void copying(Tovo::Job *job, const QUrl &src, const QUrl &dest);
    void linking(Tovo::Job *job, const QString &target, const QUrl &to);
    void moving(Tovo::Job *job, const QUrl &from, const QUrl &to);
    void creatingDir(Tovo::Job *job, const QUrl &dir);
    void renamed(Tovo::Job *job, const QUrl &from, const QUrl &to);
    void copyingDone(Tovo::Job *job, const QUrl &from, const QUrl &to, const QDateTime &mtime, bool directory,
                     bool renamed);
    void copyingLinkDone(Tovo::Job *job, const QUrl &from, const QString &target, const QUrl &to);

protected:
    bool doSuspend() override;
    bool doResume() override;

protected Q_SLOTS:
    void slotResult(MJob *job) override;

protected:
    explicit CopyJob(CopyJobPrivate &dd);

private:
    Q_DECLARE_PRIVATE(CopyJob)
};

TOVOCORE_EXPORT CopyJob *copy(const QUrl &src, const QUrl &dest, JobFlags flags = DefaultFlags);
TOVOCORE_EXPORT CopyJob *copyAs(const QUrl &src, const QUrl &dest, JobFlags flags = DefaultFlags);
TOVOCORE_EXPORT CopyJob *copy(const QList<QUrl> &src, const QUrl &dest, JobFlags flags = DefaultFlags);
TOVOCORE_EXPORT CopyJob *move(const QUrl &src, const QUrl &dest, JobFlags flags = DefaultFlags);
TOVOCORE_EXPORT CopyJob *moveAs(const QUrl &src, const QUrl &dest, JobFlags flags = DefaultFlags);
TOVOCORE_EXPORT CopyJob *move(const QList<QUrl> &src, const QUrl &dest, JobFlags flags = DefaultFlags);
TOVOCORE_EXPORT CopyJob *link(const QUrl &src, const QUrl &destDir, JobFlags flags = DefaultFlags);
TOVOCORE_EXPORT CopyJob *link(const QList<QUrl> &src, const QUrl &destDir, JobFlags flags = DefaultFlags);
TOVOCORE_EXPORT CopyJob *linkAs(const QUrl &src, const QUrl &dest, JobFlags flags = DefaultFlags);
// Moves into "trash:/".
TOVOCORE_EXPORT CopyJob *trash(const QUrl &src, JobFlags flags = DefaultFlags);
TOVOCORE_EXPORT CopyJob *trash(const QList<QUrl> &src, JobFlags flags = DefaultFlags);
} // namespace Tovo

#pragma once
// Lists one folder, or a whole tree, through the worker of its URL.
#include "simplejob.h"
#include "tovocore_export.h"
#include "udsentry.h"
#include <QFlags>
#include <QUrl>

namespace Tovo {
class ListJobPrivate;

// Entries arrive in batches as the worker sends them. Without IncludeHidden, names beginning
// with "." are dropped and every entry carries a UDS_DISPLAY_NAME. A recursive job lists each
// sub-folder through a sub-job of its own and names their entries by their path below the
// listed folder ("a/b/name"); it never enters symbolic links, never enters a folder whose
// UDS_URL is the listed folder or one above it, and drops entries whose name holds "/" or NUL,
// so no name it reports points outside the tree. A sub-folder that fails is reported through
// subError and does not fail the listing.
class TOVOCORE_EXPORT ListJob : public SimpleJob
{
    Q_OBJECT
public:
    enum ListFlag {
        IncludeHidden = 0x1, // keep names beginning with "." and enter such folders
    };
    Q_DECLARE_FLAGS(ListFlags, ListFlag)

    ~ListJob() override;

    // Lists even when the URL-action rules do not allow "list" for the URL.
    void setUnrestricted(bool unrestricted);
    // The target of the last redirection the job accepted.
    const QUrl &redirectionUrl() const;

Q_SIGNALS:
    // `job` is always the emitting job, also for batches of its sub-jobs.
    void entries(Tovo::Job *job, const Tovo::UDSEntryList &list);
    // A sub-job, at any depth, ended with an error.
    void subError(Tovo::ListJob *job, Tovo::ListJob *subJob);
    void redirection(Tovo::Job *job, const QUrl &url);
    void permanentRedirection(Tovo::Job *job, const QUrl &fromUrl, const QUrl &toUrl);

public Q_SLOTS:
    void slotFinished() override;

protected Q_SLOTS:
    void slotResult(MJob *job) override;

protected:
    explicit ListJob(ListJobPrivate &dd);

private:
    Q_DECLARE_PRIVATE(ListJob)
    friend class ListJobPrivate;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(ListJob::ListFlags)
using ListFlags = ListJob::ListFlags;

// Lists the folder itself.
TOVOCORE_EXPORT ListJob *listDir(const QUrl &url, JobFlags flags = DefaultFlags, ListFlags listFlags = {});
// Lists the folder and every folder below it.
TOVOCORE_EXPORT ListJob *listRecursive(const QUrl &url, JobFlags flags = DefaultFlags, ListFlags listFlags = {});
} // namespace Tovo

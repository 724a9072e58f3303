#pragma once
// Changes the permission bits, and on request the owner and group, of file items, recursively
// into folders on request.
#include "job.h"
#include "mfileitemlist.h"
#include "tovocore_export.h"
#include "tovoglobal.h"

namespace Tovo {
class ChmodJobPrivate;

// Only the bits of the mask change: each file gets (permissions AND mask) OR (its old bits AND
// NOT mask), the set-user-id, set-group-id and sticky bits included. Inside folders a file that
// had no execute bit gains none (only the group's, with set-group-id). Symbolic links are never
// changed. Permissions go through the worker's chmod command, one command per file, with the
// metadata set on this job (such as "ACL_STRING"); owner and group are changed on the local
// file system only.
//
// Files whose owner or group this job changed never get back a set-user-id or set-group-id bit
// that the change cleared. An ownership change that fails asks the ask-user interface whether
// to skip, skip all, retry or cancel; without one the job warns and goes on. A file whose
// permissions nobody reports is left as it is, with a warning, and so are the contents of
// sub-folders that cannot be listed.
class TOVOCORE_EXPORT ChmodJob : public Job
{
    Q_OBJECT
public:
    ~ChmodJob() override;

protected Q_SLOTS:
    void slotResult(MJob *job) override;

protected:
    explicit ChmodJob(ChmodJobPrivate &dd);

private:
    Q_DECLARE_PRIVATE(ChmodJob)
    friend class ChmodJobPrivate;
};

// Permissions and mask are cut to 07777. An empty or unknown owner or group name changes
// nothing. An item without a valid URL ends the job with ERR_MALFORMED_URL before anything
// changes.
TOVOCORE_EXPORT ChmodJob *chmod(const MFileItemList &items, int permissions, int mask, const QString &newOwner,
                                const QString &newGroup, bool recursive, JobFlags flags = DefaultFlags);
} // namespace Tovo

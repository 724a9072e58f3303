#pragma once
// Restores trashed items to where they came from, one at a time.
#include "job.h"
#include "tovocore_export.h"
#include "tovoglobal.h"
#include <QList>
#include <QUrl>

namespace Tovo {
class RestoreJobPrivate;

// Sends the "trash" worker's restore command for each URL in order; the first failure ends the
// job with its error, and the items after it stay in the trash.
class TOVOCORE_EXPORT RestoreJob : public Job
{
    Q_OBJECT
public:
    ~RestoreJob() override;

protected Q_SLOTS:
    void slotResult(MJob *job) override;

protected:
    explicit RestoreJob(RestoreJobPrivate &dd);

private:
    Q_DECLARE_PRIVATE(RestoreJob)
    friend class RestoreJobPrivate;
};

TOVOCORE_EXPORT RestoreJob *restoreFromTrash(const QList<QUrl> &urls, JobFlags flags = DefaultFlags);
} // namespace Tovo

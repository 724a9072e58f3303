#pragma once
// Creates every missing folder of a path, one mkdir job at a time.
#include "job.h"
#include "tovocore_export.h"
#include "tovoglobal.h"
#include <QUrl>

namespace Tovo {
class MkpathJobPrivate;

// The folders of the base URL are taken to exist; below it, local folders that exist are
// skipped without asking a worker. A folder that exists already counts as made.
class TOVOCORE_EXPORT MkpathJob : public Job
{
    Q_OBJECT
public:
    ~MkpathJob() override;

Q_SIGNALS:
    // After each folder the job made or found existing.
    void directoryCreated(const QUrl &url);

protected Q_SLOTS:
    void slotResult(MJob *job) override;

protected:
    explicit MkpathJob(MkpathJobPrivate &dd);

private:
    Q_DECLARE_PRIVATE(MkpathJob)
    friend class MkpathJobPrivate;
};

TOVOCORE_EXPORT MkpathJob *mkpath(const QUrl &url, const QUrl &baseUrl = QUrl(), JobFlags flags = DefaultFlags);
} // namespace Tovo

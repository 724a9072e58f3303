/*
 * Adds to the transfer job's private state the factory behind mimetype(), which creates the job
 * and optionally registers it.
 */
#pragma once
#include "mimetypejob.h"
#include "tovocore_export.h"
#include "transferjob_p.h"

namespace Tovo {

class TOVOCORE_TESTS_EXPORT MimetypeJobPrivate : public TransferJobPrivate
{
public:
    using TransferJobPrivate::TransferJobPrivate;
    ~MimetypeJobPrivate() override;

    static MimetypeJob *newJob(const QUrl &url, JobFlags flags);

    Q_DECLARE_PUBLIC(MimetypeJob)
};
} // namespace Tovo

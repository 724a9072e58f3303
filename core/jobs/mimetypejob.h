#pragma once
// Asks the worker for the MIME type of a URL (CMD_MIMETYPE); a folder gives "inode/directory".
#include "tovocore_export.h"
#include "transferjob.h"
#include <QUrl>

namespace Tovo {
class MimetypeJobPrivate;

class TOVOCORE_EXPORT MimetypeJob : public TransferJob
{
    Q_OBJECT
public:
    ~MimetypeJob() override;

public Q_SLOTS:
    void slotFinished() override;

protected:
    explicit MimetypeJob(MimetypeJobPrivate &dd);

private:
    Q_DECLARE_PRIVATE(MimetypeJob)
    friend class MimetypeJobPrivate;
};

// Read mimetype() after the result, or connect to mimeTypeFound().
TOVOCORE_EXPORT MimetypeJob *mimetype(const QUrl &url, JobFlags flags = DefaultFlags);
} // namespace Tovo

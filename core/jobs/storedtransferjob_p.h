#pragma once
#include "storedtransferjob.h"
#include "tovocore_export.h"
#include "transferjob_p.h"
#include <QByteArray>
#include <QList>

namespace Tovo {

class TOVOCORE_EXPORT StoredTransferJobPrivate : public TransferJobPrivate
{
public:
    // The largest piece a stored upload hands out per request.
    static constexpr int UploadPieceSize = 64 * 1024;

    using TransferJobPrivate::TransferJobPrivate;
    ~StoredTransferJobPrivate() override;

    static StoredTransferJob *newJob(const QUrl &url, int command, const QByteArray &packedArgs,
                                     const QByteArray &staticData, JobFlags flags);
    static StoredTransferJob *newJob(const QUrl &url, int command, const QByteArray &packedArgs, QIODevice *ioDevice,
                                     JobFlags flags);

    void storeReceivedData(const QByteArray &bytes);
    void supplyStoredChunk(QByteArray &chunk);

    QByteArray m_data;
    int m_uploadOffset = 0;

    Q_DECLARE_PUBLIC(StoredTransferJob)
};

// The restricted-port check of HTTP posts: 0, ERR_POST_DENIED or ERR_ACCESS_DENIED.
TOVOCORE_TESTS_EXPORT int restrictedPostError(const QUrl &url);
// Ports that posts may use even though they belong to other services ("OverriddenPorts").
TOVOCORE_TESTS_EXPORT const QList<int> &overriddenPostPorts();
} // namespace Tovo

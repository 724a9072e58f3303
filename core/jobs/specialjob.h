#pragma once
// A transfer job for one protocol-specific command, whose arguments the caller packs itself.
#include "tovocore_export.h"
#include "transferjob.h"
#include <QByteArray>
#include <QUrl>

namespace Tovo {

// No tracker registration, no UI delegate and no privilege execution.
class TOVOCORE_EXPORT SpecialJob : public TransferJob
{
    Q_OBJECT
public:
    SpecialJob(const QUrl &url, const QByteArray &data = QByteArray());
    ~SpecialJob() override;

    // Replaces the packed arguments; takes effect when the job starts on a worker.
    void setArguments(const QByteArray &data);
    QByteArray arguments() const;
};
} // namespace Tovo

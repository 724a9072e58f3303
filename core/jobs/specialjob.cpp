/*
 * Builds a transfer job around CMD_SPECIAL and lets the caller read or replace the packed
 * arguments, which are kept only in the private part's m_packedArgs.
 */
#include "specialjob.h"
#include "transferjob_p.h"

#include "workercommands.h"

namespace Tovo {

SpecialJob::SpecialJob(const QUrl &url, const QByteArray &data)
    : TransferJob(*new TransferJobPrivate(url, CMD_SPECIAL, data, QByteArray()))
{ }

SpecialJob::~SpecialJob() = default;

void SpecialJob::setArguments(const QByteArray &data)
{
    TransferJobPrivate::get(this)->m_packedArgs = data;
}

QByteArray SpecialJob::arguments() const
{
    return TransferJobPrivate::get(const_cast<SpecialJob *>(this))->m_packedArgs;
}

} // namespace Tovo

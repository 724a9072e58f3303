/*
 * Declines each question without asking anyone: canceled() is emitted before the prompt returns,
 * so a caller must connect to it first.
 */
#include "openorexecutefileinterface.h"

namespace Tovo {

class OpenOrExecuteFileInterfacePrivate
{ };

OpenOrExecuteFileInterface::OpenOrExecuteFileInterface(QObject *parent)
    : QObject(parent)
{ }

OpenOrExecuteFileInterface::~OpenOrExecuteFileInterface()
{
    delete d;
}

void OpenOrExecuteFileInterface::promptUserOpenOrExecute(MJob *job, const QString &mimeType)
{
    Q_UNUSED(job)
    Q_UNUSED(mimeType)
    Q_EMIT canceled();
}

} // namespace Tovo

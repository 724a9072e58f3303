#include "openwithhandlerinterface.h"

namespace Tovo {

class OpenWithHandlerInterfacePrivate
{ };

OpenWithHandlerInterface::OpenWithHandlerInterface(QObject *parent)
    : QObject(parent)
{
    // Answers may travel through queued connections, which look the type up by this name.
    qRegisterMetaType<MService::Ptr>("MService::Ptr");
}

OpenWithHandlerInterface::~OpenWithHandlerInterface()
{
    delete d;
}

void OpenWithHandlerInterface::promptUserForApplication(MJob *job, const QList<QUrl> &urls, const QString &mimeType)
{
    Q_UNUSED(job)
    Q_UNUSED(urls)
    Q_UNUSED(mimeType)
    Q_EMIT canceled();
}

} // namespace Tovo

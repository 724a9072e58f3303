#include "askuseractioninterface.h"
#include "askuseractioninterface_p.h"

#include "job.h"
#include "mjobuidelegate.h"

namespace Tovo {

class AskUserActionInterfacePrivate
{ };

AskUserActionInterface::AskUserActionInterface(QObject *parent)
    : QObject(parent),
      d_ptr(std::make_unique<AskUserActionInterfacePrivate>())
{ }

AskUserActionInterface::~AskUserActionInterface() = default;

AskUserActionInterface *askUserActionInterface(const Job *job)
{
    if (!job) {
        return nullptr;
    }
    MJobUiDelegate *delegate = job->uiDelegate();
    if (!delegate && job->parentJob()) {
        delegate = job->parentJob()->uiDelegate();
    }
    for (QObject *parent = job->parent(); !delegate; parent = parent->parent()) {
        auto *composite = qobject_cast<MCompositeJob *>(parent);
        if (!composite) {
            return nullptr;
        }
        delegate = composite->uiDelegate();
    }
    return delegate->findChild<AskUserActionInterface *>(QString(), Qt::FindDirectChildrenOnly);
}

} // namespace Tovo

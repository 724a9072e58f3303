/*
 * Constructs the ask-user interface and finds it for a job by handing its type to the
 * findInteractionInterface() template, which does the actual search.
 */
#include "askuseractioninterface.h"
#include "askuseractioninterface_p.h"

#include "interactioninterface_p.h"
#include "job.h"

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
    return findInteractionInterface<AskUserActionInterface>(job);
}

} // namespace Tovo

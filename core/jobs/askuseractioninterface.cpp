#include "askuseractioninterface.h"

namespace Tovo {

class AskUserActionInterfacePrivate
{ };

AskUserActionInterface::AskUserActionInterface(QObject *parent)
    : QObject(parent),
      d_ptr(std::make_unique<AskUserActionInterfacePrivate>())
{ }

AskUserActionInterface::~AskUserActionInterface() = default;

} // namespace Tovo

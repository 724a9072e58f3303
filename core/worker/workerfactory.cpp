/*
 * Gives the abstract plug-in root its plain QObject construction and destruction.
 */
#include "workerfactory.h"
#include "workerbase.h"

namespace Tovo {

WorkerFactory::WorkerFactory(QObject *parent)
    : QObject(parent)
{ }

WorkerFactory::~WorkerFactory() = default;

} // namespace Tovo

#pragma once
// The per-thread job scheduler. It has no public operations: the job classes queue themselves
// when they are created, and the scheduler hands each one a worker when its turn comes.
#include "tovocore_export.h"
#include <QObject>

namespace Tovo {
class SchedulerPrivate;

class Scheduler : public QObject
{
    Q_OBJECT
public:
    ~Scheduler() override;

Q_SIGNALS:
    void reparseSlaveConfiguration(const QString &protocol);

private:
    Scheduler();
    friend class SchedulerPrivate;
};
} // namespace Tovo

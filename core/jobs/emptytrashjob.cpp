/*
 * Builds a special-command job for the trash worker with a fixed URL and argument; emptyTrash() is
 * the public way in and newJob() adds the UI delegate.
 */
#include "emptytrashjob.h"

#include "jobuidelegatefactory.h"
#include "packing_p.h"
#include "simplejob_p.h"
#include "workercommands.h"

namespace Tovo {

namespace {
// The special command of the "trash" worker that empties the whole trash.
constexpr qint32 EmptyTrashCommand = 1;
} // namespace

class EmptyTrashJobPrivate : public SimpleJobPrivate
{
public:
    // The packed argument is nothing but the command number. Its qint32 type is part of what the
    // worker reads, so it must not change on this side alone.
    EmptyTrashJobPrivate()
        : SimpleJobPrivate(QUrl(QStringLiteral("trash:/"), QUrl::TolerantMode), CMD_SPECIAL, pack(EmptyTrashCommand))
    { }

    static EmptyTrashJob *newJob()
    {
        auto *job = new EmptyTrashJob(*new EmptyTrashJobPrivate);
        job->setUiDelegate(createDefaultJobUiDelegate());
        return job;
    }
};

EmptyTrashJob::EmptyTrashJob(EmptyTrashJobPrivate &dd)
    : SimpleJob(dd)
{ }

EmptyTrashJob::~EmptyTrashJob() = default;

void EmptyTrashJob::slotFinished()
{
    SimpleJob::slotFinished();
}

EmptyTrashJob *emptyTrash()
{
    return EmptyTrashJobPrivate::newJob();
}

} // namespace Tovo

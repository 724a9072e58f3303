#pragma once
// Empties the trash through the "trash" worker.
#include "simplejob.h"
#include "tovocore_export.h"

namespace Tovo {
class EmptyTrashJobPrivate;

class TOVOCORE_EXPORT EmptyTrashJob : public SimpleJob
{
    Q_OBJECT
public:
    ~EmptyTrashJob() override;

public Q_SLOTS:
    void slotFinished() override;

protected:
    explicit EmptyTrashJob(EmptyTrashJobPrivate &dd);

private:
    Q_DECLARE_PRIVATE(EmptyTrashJob)
    friend class EmptyTrashJobPrivate;
};

// Sends the special command 1 to "trash:/".
TOVOCORE_EXPORT EmptyTrashJob *emptyTrash();
} // namespace Tovo

// The copy job from StateCreatingFolders on: the examination hands over its lists of folders
// and files here.
//
// Creating the folders, transferring the files and links, removing moved source folders and
// setting folder times are not built yet: a job that gets this far ends with
// ERR_UNSUPPORTED_ACTION before it creates anything. Moves settled by direct renames, and
// examinations that fail, never get here.
#include "copyjob.h"
#include "copyjob_p.h"

#include "mlocalizedstring.h"

namespace Tovo {

void CopyJobPrivate::createNextFolder()
{
    fail(ERR_UNSUPPORTED_ACTION, i18n("Creating folders and copying files item by item"));
}

void CopyJobPrivate::slotResultCopying(MJob *job)
{
    Q_Q(CopyJob);
    q->removeSubjob(job);
}

} // namespace Tovo

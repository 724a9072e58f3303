// The copy job from StateCreatingFolders on: the examination hands over its lists of folders
// and files here.
//
// Creating the folders, transferring the files and links, removing moved source folders and
// setting folder times are not built yet: a job that gets this far with anything to create
// ends with ERR_UNSUPPORTED_ACTION before it creates it. Moves settled wholly by direct
// renames, and empty source lists, have nothing to create and end here without error.
#include "copyjob.h"
#include "copyjob_p.h"

#include "mlocalizedstring.h"

namespace Tovo {

void CopyJobPrivate::createNextFolder()
{
    Q_Q(CopyJob);
    if (m_folders.isEmpty() && m_files.isEmpty()) {
        q->setProcessedAmount(MJob::Files, qulonglong(m_processedFiles));
        q->emitResult();
        return;
    }
    fail(ERR_UNSUPPORTED_ACTION, i18n("Creating folders and copying files item by item"));
}

void CopyJobPrivate::slotResultCopying(MJob *job)
{
    Q_Q(CopyJob);
    q->removeSubjob(job);
}

} // namespace Tovo

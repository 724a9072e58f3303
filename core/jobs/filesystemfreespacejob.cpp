/*
 * Sends a single free-space command and reads the answer from the job's received metadata, where
 * the figures arrive as decimal text under "total" and "available". Everything is decided in
 * slotFinished: it stores both numbers, turns an absent or unreadable answer into an error, and
 * then hands over to the base class.
 */
#include "filesystemfreespacejob.h"

#include "errorcodes.h"
#include "jobuidelegatefactory.h"
#include "mlocalizedstring.h"
#include "packing_p.h"
#include "simplejob_p.h"
#include "workercommands.h"

#include <limits>

namespace Tovo {

class FileSystemFreeSpaceJobPrivate : public SimpleJobPrivate
{
public:
    explicit FileSystemFreeSpaceJobPrivate(const QUrl &url)
        : SimpleJobPrivate(url, CMD_FILE_SYSTEM_FREE_SPACE, pack(url))
    { }

    static FileSystemFreeSpaceJob *newJob(const QUrl &url)
    {
        auto *job = new FileSystemFreeSpaceJob(*new FileSystemFreeSpaceJobPrivate(url));
        job->setUiDelegate(createDefaultJobUiDelegate());
        return job;
    }

    filesize_t m_size = std::numeric_limits<filesize_t>::max();
    filesize_t m_availableSize = std::numeric_limits<filesize_t>::max();
};

FileSystemFreeSpaceJob::FileSystemFreeSpaceJob(FileSystemFreeSpaceJobPrivate &dd)
    : SimpleJob(dd)
{ }

FileSystemFreeSpaceJob::~FileSystemFreeSpaceJob() = default;

filesize_t FileSystemFreeSpaceJob::size() const
{
    return d_func()->m_size;
}

filesize_t FileSystemFreeSpaceJob::availableSize() const
{
    return d_func()->m_availableSize;
}

void FileSystemFreeSpaceJob::slotFinished()
{
    Q_D(FileSystemFreeSpaceJob);
    const QString total = queryMetaData(QStringLiteral("total"));
    const QString available = queryMetaData(QStringLiteral("available"));
    bool totalOk = false;
    bool availableOk = false;
    // toULongLong() returns 0 for text it can't parse, so only the flags tell a real 0 from a
    // failure. Text such as "12x" gives 0 and false.
    d->m_size = total.toULongLong(&totalOk);
    d->m_availableSize = available.toULongLong(&availableOk);
    // A worker's own error says more than any figure it left behind.
    if (!error()) {
        // Only "available" is required: an absent "total" is no error and leaves size() at 0.
        if (available.isEmpty()) {
            setError(ERR_UNSUPPORTED_ACTION);
        } else if (!availableOk || (!total.isEmpty() && !totalOk)) {
            // Garbage must not read as "0 bytes free".
            setError(ERR_UNSUPPORTED_ACTION);
            setErrorText(i18n("The free space reported for %1 is not a number.", d->m_url.toDisplayString()));
        }
    }
    // Called last so that the base class finds the error and both figures already set.
    SimpleJob::slotFinished();
}

FileSystemFreeSpaceJob *fileSystemFreeSpace(const QUrl &url)
{
    return FileSystemFreeSpaceJobPrivate::newJob(url);
}

} // namespace Tovo

#pragma once
// Asks a worker for the entry that describes one URL.
#include "simplejob.h"
#include "tovocore_export.h"
#include "udsentry.h"
#include <QFlags>
#include <QUrl>

namespace Tovo {
class StatJobPrivate;

// What a stat should fill in. The worker decides which entry fields each bit brings; the job
// passes the mask on unchanged as the "details" metadata.
enum StatDetail {
    StatNoDetails = 0x0,
    StatBasic = 0x1, // name, type, size, access bits
    StatUser = 0x2, // owner and group
    StatTime = 0x4, // modification, access and creation times
    StatResolveSymlink = 0x8, // a link's target
    StatAcl = 0x10, // access control lists
    StatInode = 0x20, // device and inode numbers
    StatRecursiveSize = 0x40, // the size of a folder's whole tree
    StatMimeType = 0x80, // the MIME type
    StatDefaultDetails = StatBasic | StatUser | StatTime | StatAcl | StatResolveSymlink,
};
Q_DECLARE_FLAGS(StatDetails, StatDetail)
Q_DECLARE_OPERATORS_FOR_FLAGS(StatDetails)

class TOVOCORE_EXPORT StatJob : public SimpleJob
{
    Q_OBJECT
public:
    enum StatSide {
        SourceSide, // the URL will be read
        DestinationSide, // the URL will be written
    };
    Q_ENUM(StatSide)

    ~StatJob() override;

    // Both take effect when the job starts on a worker: set them right after creation.
    void setSide(StatSide side);
    void setDetails(StatDetails details);

    // The entry the worker sent; empty until it sent one.
    const UDSEntry &statResult() const;

    // After the job finished: the local file URL behind the URL when its protocol is of the
    // ":local" class and the entry names a local path, else the job's URL.
    QUrl mostLocalUrl() const;

Q_SIGNALS:
    void redirection(Tovo::Job *job, const QUrl &url);
    void permanentRedirection(Tovo::Job *job, const QUrl &fromUrl, const QUrl &toUrl);

public Q_SLOTS:
    void slotFinished() override;

protected:
    explicit StatJob(StatJobPrivate &dd);

private:
    Q_DECLARE_PRIVATE(StatJob)
    friend class StatJobPrivate;
};

// Stats the URL as a source with the default details.
TOVOCORE_EXPORT StatJob *stat(const QUrl &url, JobFlags flags = DefaultFlags);
TOVOCORE_EXPORT StatJob *stat(const QUrl &url, StatJob::StatSide side, StatDetails details,
                              JobFlags flags = DefaultFlags);

// A stat that turns a URL of a ":local" protocol into a local file URL (read mostLocalUrl()
// when it finished). For a URL that cannot have one it ends on the next turn of the event loop
// without asking a worker, and mostLocalUrl() is the URL itself.
TOVOCORE_EXPORT StatJob *mostLocalUrl(const QUrl &url, JobFlags flags = DefaultFlags);
} // namespace Tovo

#pragma once
// Asks a worker for the entry that describes one URL.
#include "simplejob.h"
#include "statdetails.h"
#include "tovocore_export.h"
#include "udsentry.h"
#include <QUrl>

namespace Tovo {
class StatJobPrivate;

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

#pragma once
// A job that sends one command to one worker and ends when the worker reports finished or an
// error. Every single-command job kind derives it.
#include "job.h"
#include "metadata.h"
#include "tovocore_export.h"
#include "tovoglobal.h"
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>

namespace Tovo {
class SimpleJobPrivate;

class TOVOCORE_EXPORT SimpleJob : public Job
{
    Q_OBJECT
public:
    ~SimpleJob() override;

    // The URL the job works on; a redirection the job follows replaces it.
    const QUrl &url() const;

    // Hands the job's worker to the scheduler's hold, so that a following job on the same URL
    // can take it over, and kills the job quietly.
    virtual void putOnHold();
    // Kills the worker the calling thread's scheduler holds, if any.
    static void removeOnHold();

    bool isRedirectionHandlingEnabled() const;
    // With handling off, redirections are only reported; the job ends without following them.
    void setRedirectionHandlingEnabled(bool handle);

public Q_SLOTS:
    void slotError(int errorCode, const QString &errorText);
    virtual void slotFinished();
    virtual void slotWarning(const QString &text);
    virtual void slotMetaData(const Tovo::MetaData &metaData);

protected:
    bool doKill() override;
    bool doSuspend() override;
    bool doResume() override;

    // Checks the URL and queues the job in the calling thread's scheduler. Applications use
    // the creation functions instead.
    explicit SimpleJob(SimpleJobPrivate &dd);

private:
    Q_DECLARE_PRIVATE(SimpleJob)
};

// Removes a folder.
TOVOCORE_EXPORT SimpleJob *rmdir(const QUrl &url);
// Sets the permission bits (as for chmod(2)).
TOVOCORE_EXPORT SimpleJob *chmod(const QUrl &url, int permissions);
// Changes owner and group, given by name.
TOVOCORE_EXPORT SimpleJob *chown(const QUrl &url, const QString &owner, const QString &group);
TOVOCORE_EXPORT SimpleJob *setModificationTime(const QUrl &url, const QDateTime &mtime);
// Renames within one protocol; Overwrite allows replacing an existing destination.
TOVOCORE_EXPORT SimpleJob *rename(const QUrl &src, const QUrl &dest, JobFlags flags = DefaultFlags);
// Creates the link dest pointing to target, which is written into the link unchanged.
TOVOCORE_EXPORT SimpleJob *symlink(const QString &target, const QUrl &dest, JobFlags flags = DefaultFlags);
// A protocol-specific command; data is passed to the worker unchanged.
TOVOCORE_EXPORT SimpleJob *special(const QUrl &url, const QByteArray &data, JobFlags flags = DefaultFlags);
// Mounts or unmounts through the "file" worker.
TOVOCORE_EXPORT SimpleJob *mount(bool ro, const QByteArray &fstype, const QString &dev, const QString &point,
                                 JobFlags flags = DefaultFlags);
TOVOCORE_EXPORT SimpleJob *unmount(const QString &point, JobFlags flags = DefaultFlags);
// Tells an HTTP worker to refresh or drop its cache entry for the URL.
TOVOCORE_EXPORT SimpleJob *http_update_cache(const QUrl &url, bool no_cache, const QDateTime &expireDate);
} // namespace Tovo

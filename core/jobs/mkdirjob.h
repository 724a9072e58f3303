#pragma once
// Creates one folder through the worker of its URL.
#include "simplejob.h"
#include "tovocore_export.h"
#include <QUrl>

namespace Tovo {
class MkdirJobPrivate;

// Follows a redirection the worker announces, with the same permissions, unless redirection
// handling is off; a redirection the URL-action rules refuse ends the job with
// ERR_ACCESS_DENIED.
class TOVOCORE_EXPORT MkdirJob : public SimpleJob
{
    Q_OBJECT
public:
    ~MkdirJob() override;

Q_SIGNALS:
    void redirection(Tovo::Job *job, const QUrl &url);
    void permanentRedirection(Tovo::Job *job, const QUrl &fromUrl, const QUrl &toUrl);

public Q_SLOTS:
    void slotFinished() override;

protected:
    explicit MkdirJob(MkdirJobPrivate &dd);

private:
    Q_DECLARE_PRIVATE(MkdirJob)
    friend class MkdirJobPrivate;
};

// permissions -1 leaves them to the worker.
TOVOCORE_EXPORT MkdirJob *mkdir(const QUrl &url, int permissions = -1);
} // namespace Tovo

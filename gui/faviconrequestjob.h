#pragma once
// Makes sure a web site's icon (its favicon) is in the favicon cache and tells its file.
//
// The job downloads the icon, takes the 16 x 16 image of an icon that holds several, scales it to
// 16 x 16 and stores it as PNG where the cache says. A stored icon less than a week old is used as
// it is, unless a reload is asked for. A download that fails, or gives no image, is remembered in
// the cache for the rest of the process, so that the icon is not fetched again and again.
//
// Errors: 111 for an icon whose download failed before in this process, 163 for an icon above
// 64 KiB, 129 when the PNG cannot be written, 105 for an icon URL that names no file of the
// cache, else the download's own. A download that gives no image ends without error and with an
// empty iconFile().
#include "mcompositejob.h"
#include "tovogui_export.h"
#include "transferjob.h"

#include <QString>
#include <QUrl>
#include <memory>

namespace Tovo {
class FavIconRequestJobPrivate;

class TOVOGUI_EXPORT FavIconRequestJob : public MCompositeJob
{
    Q_OBJECT
public:
    // The job begins on the next turn of the event loop.
    explicit FavIconRequestJob(const QUrl &hostUrl, Tovo::LoadType reload = Tovo::NoReload, QObject *parent = nullptr);
    ~FavIconRequestJob() override;

    // The icon the page names (such as its <link rel="icon">); call it before the job begins.
    // The page is then recorded in the cache as using this icon. Without it, the site's
    // "/favicon.ico" or the icon recorded for the page before is fetched.
    void setIconUrl(const QUrl &iconUrl);

    // The local icon file after a successful result.
    QString iconFile() const;
    QUrl hostUrl() const;

    // The job starts itself; this does nothing.
    void start() override;

protected Q_SLOTS:
    void slotResult(MJob *job) override;

private:
    friend class FavIconRequestJobPrivate;
    std::unique_ptr<FavIconRequestJobPrivate> const d;
    Q_PRIVATE_SLOT(d, void doStart())
};
} // namespace Tovo

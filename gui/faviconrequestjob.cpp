#include "faviconrequestjob.h"

#include "errorcodes.h"
#include "faviconscache.h"
#include "mlocalizedstring.h"
#include "tovoguilogging_p.h"

#include <QBuffer>
#include <QDate>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QSaveFile>

namespace Tovo {

namespace {
// An icon is small: a bigger download is no icon and is not read.
constexpr qsizetype MaxIconBytes = 65536;
// A stored icon at most this many days old is used without asking the server again.
constexpr qint64 MaxIconAgeDays = 7;
const QSize IconSize(16, 16);

// The place of the reader's current image. Not every format says it; then the image's size
// at the origin stands for it.
QRect currentImageRect(const QImageReader &reader)
{
    const QRect rect = reader.currentImageRect();
    return rect.isNull() ? QRect(QPoint(0, 0), reader.size()) : rect;
}
} // namespace

class FavIconRequestJobPrivate
{
public:
    FavIconRequestJobPrivate(FavIconRequestJob *qq, const QUrl &url, LoadType load)
        : q(qq),
          hostUrl(url),
          reload(load)
    { }

    void doStart();
    void slotData(Job *job, const QByteArray &data);
    // Reads the downloaded image and stores it as PNG; sets iconFile or the error.
    void storeIcon();
    void fail(int code, const QString &text);

    FavIconRequestJob *const q;
    const QUrl hostUrl;
    QUrl iconUrl;
    QString iconFile;
    QByteArray iconData;
    const LoadType reload;
};

void FavIconRequestJobPrivate::fail(int code, const QString &text)
{
    q->setError(code);
    q->setErrorText(text);
    q->emitResult();
}

void FavIconRequestJobPrivate::doStart()
{
    FavIconsCache *cache = FavIconsCache::instance();
    if (iconUrl.isEmpty()) {
        iconUrl = cache->iconUrlForUrl(hostUrl);
    } else {
        cache->setIconForUrl(hostUrl, iconUrl);
    }
    const QString iconPath = cache->cachePathForIconUrl(iconUrl);
    if (iconPath.isEmpty()) {
        // Nowhere to store it: fetching it would be for nothing.
        qCDebug(logCategoryFavIcons) << "No cache file can be named after" << iconUrl;
        fail(ERR_MALFORMED_URL, buildErrorString(ERR_MALFORMED_URL, iconUrl.toDisplayString()));
        return;
    }
    if (reload == NoReload) {
        const QFileInfo info(iconPath);
        if (info.exists()) {
            qCDebug(logCategoryFavIcons) << "isIconOld" << iconPath << "?";
            // A date in the future counts as new.
            if (info.lastModified().date().daysTo(QDate::currentDate()) <= MaxIconAgeDays) {
                qCDebug(logCategoryFavIcons) << "existing icon not old, reload not requested -> doing nothing";
                iconFile = iconPath;
                q->emitResult();
                return;
            }
        } else {
            qCDebug(logCategoryFavIcons) << "isIconOld" << iconPath << "yes, no such file";
        }
        if (cache->isFailedDownload(iconUrl)) {
            qCDebug(logCategoryFavIcons) << iconUrl << "already in failedDownloads, emitting error";
            fail(ERR_DOES_NOT_EXIST, i18n("No favicon found for %1", hostUrl.host()));
            return;
        }
    }

    qCDebug(logCategoryFavIcons) << "downloading" << iconUrl;
    TransferJob *job = get(iconUrl, reload, HideProgressInfo);
    job->addMetaData({
        {QStringLiteral("ssl_no_client_cert"), QStringLiteral("true")},
        {QStringLiteral("ssl_no_ui"), QStringLiteral("true")},
        {QStringLiteral("UseCache"), QStringLiteral("false")},
        {QStringLiteral("cookies"), QStringLiteral("none")},
        {QStringLiteral("no-www-auth"), QStringLiteral("true")},
    });
    QObject::connect(job, &TransferJob::data, q, [this](Job *job, const QByteArray &data) { slotData(job, data); });
    q->addSubjob(job);
}

void FavIconRequestJobPrivate::slotData(Job *job, const QByteArray &data)
{
    // Every byte counts, the first chunk's too: a single huge chunk is no icon either.
    if (iconData.size() + data.size() > MaxIconBytes) {
        qCDebug(logCategoryFavIcons) << "Favicon too big, aborting download of" << iconUrl;
        FavIconsCache::instance()->addFailedDownload(iconUrl);
        job->kill(MJob::EmitResult);
        return;
    }
    iconData += data;
}

void FavIconRequestJobPrivate::storeIcon()
{
    QBuffer buffer(&iconData);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    if (!reader.canRead()) {
        qCDebug(logCategoryFavIcons) << "QImageReader canRead returned false";
        return;
    }
    const QRect wanted(QPoint(0, 0), IconSize);
    while (reader.imageCount() > 1 && currentImageRect(reader) != wanted && reader.jumpToNextImage()) { }
    reader.setScaledSize(IconSize);
    const QImage image = reader.read();
    if (image.isNull()) {
        qCDebug(logCategoryFavIcons) << "QImageReader read() returned a null image";
        return;
    }
    FavIconsCache *cache = FavIconsCache::instance();
    cache->ensureCacheExists();
    const QString localPath = cache->cachePathForIconUrl(iconUrl);
    qCDebug(logCategoryFavIcons) << "Saving image to" << localPath;
    QSaveFile file(localPath);
    if (!localPath.isEmpty() && file.open(QIODevice::WriteOnly) && image.save(&file, "PNG") && file.commit()) {
        iconFile = localPath;
    } else {
        q->setError(ERR_CANNOT_WRITE);
        q->setErrorText(i18n("Error saving image to %1", localPath));
    }
}

FavIconRequestJob::FavIconRequestJob(const QUrl &hostUrl, LoadType reload, QObject *parent)
    : MCompositeJob(parent),
      d(new FavIconRequestJobPrivate(this, hostUrl, reload))
{
    QMetaObject::invokeMethod(this, "doStart", Qt::QueuedConnection);
}

FavIconRequestJob::~FavIconRequestJob() = default;

void FavIconRequestJob::setIconUrl(const QUrl &iconUrl)
{
    d->iconUrl = iconUrl;
}

QString FavIconRequestJob::iconFile() const
{
    return d->iconFile;
}

QUrl FavIconRequestJob::hostUrl() const
{
    return d->hostUrl;
}

void FavIconRequestJob::start() { }

void FavIconRequestJob::slotResult(MJob *job)
{
    // The icon is stored and remembered under the URL asked for, not under where a redirection
    // led: that is the name the next request and the cache's lookups look for.
    if (!job->error()) {
        d->storeIcon();
    } else if (job->error() == KilledJobError) {
        setError(ERR_WORKER_DEFINED);
        setErrorText(i18n("Icon file too big, download aborted"));
    } else {
        setError(job->error());
        setErrorText(job->errorString());
    }
    d->iconData.clear();
    FavIconsCache *cache = FavIconsCache::instance();
    if (!d->iconFile.isEmpty()) {
        cache->removeFailedDownload(d->iconUrl);
    } else {
        qCDebug(logCategoryFavIcons) << "adding" << d->iconUrl << "to failed downloads due to error:" << errorString();
        cache->addFailedDownload(d->iconUrl);
    }
    removeSubjob(job);
    emitResult();
}

} // namespace Tovo

#include "moc_faviconrequestjob.cpp"

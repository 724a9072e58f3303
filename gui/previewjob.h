#pragma once
// Makes preview images of file items at a requested size.
//
// For each item the job chooses a thumbnailer plug-in by MIME type and URL scheme, looks for a
// valid image in the thumbnail cache shared with other desktop programs ("thumbnails/" in the
// user's cache folder: size folders "normal", "large", "x-large" and "xx-large" of PNG files
// named by the MD5 of the file's URL) and otherwise asks the "thumbnail" worker, then stores
// the image in the cache. Items are done one at a time; each ends in exactly one gotPreview()
// or failed(), unless it was removed first. The job starts itself and never fails.
//
// Settings: group "PreviewSettings" of the application's configuration: "Plugins" (the
// enabled plug-in ids), "MaximumSize" and "MaximumRemoteSize" (bytes; remote files are
// previewed only up to the latter, 0 by default) and "EnableRemoteFolderThumbnail".
#include "job.h"
#include "mfileitemlist.h"
#include "mpluginmetadata.h"
#include "tovogui_export.h"
#include <QPixmap>
#include <QSize>
#include <QStringList>

namespace Tovo {
class PreviewJobPrivate;

class TOVOGUI_EXPORT PreviewJob : public Job
{
    Q_OBJECT
public:
    enum ScaleType {
        Unscaled = 0,
        Scaled = 1,
        ScaledAndCached = 2,
    };

    // enabledPlugins null: the "Plugins" setting, by default "directorythumbnail",
    // "imagethumbnail" and "jpegthumbnail".
    PreviewJob(const MFileItemList &items, const QSize &size, const QStringList *enabledPlugins = nullptr);
    ~PreviewJob() override;

    // Unscaled and Scaled never write the cache. Images larger than the size are always scaled.
    void setScaleType(ScaleType type);
    ScaleType scaleType() const;

    // Previews files above the size limits too.
    void setIgnoreMaximumSize(bool ignoreSize = true);

    // Which image of a sequence (pages, frames) a plug-in that makes sequences is asked for.
    // Images other than the first are never cached.
    void setSequenceIndex(int index);
    int sequenceIndex() const;

    void setDevicePixelRatio(qreal dpr);
    // The ratio of jobs made from now on (1.0 at first).
    static void setDefaultDevicePixelRatio(qreal defaultDevicePixelRatio);

    // Drops the pending item with the URL; the item in work is abandoned (no signal for it) and
    // the next one starts.
    void removeItem(const QUrl &url);

    // From the last reply of the worker.
    bool handlesSequences() const;
    float sequenceIndexWraparoundPoint() const;

    // The plug-ins in "wv6/thumbcreator", looked up once per process.
    static QList<MPluginMetaData> availableThumbnailerPlugins();
    static QStringList availablePlugins();
    // availablePlugins() without the text thumbnailer.
    static QStringList defaultPlugins();
    // The MIME types of all plug-ins, one list after another.
    static QStringList supportedMimeTypes();

Q_SIGNALS:
    void gotPreview(const MFileItem &item, const QPixmap &preview);
    void failed(const MFileItem &item);

protected Q_SLOTS:
    void slotResult(MJob *job) override;

protected:
    bool doKill() override;

private:
    Q_DECLARE_PRIVATE(PreviewJob)
};

TOVOGUI_EXPORT PreviewJob *filePreview(const MFileItemList &items, const QSize &size,
                                       const QStringList *enabledPlugins = nullptr);
} // namespace Tovo

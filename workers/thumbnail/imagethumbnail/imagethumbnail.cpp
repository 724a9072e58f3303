#include "imagethumbnail.h"

#include "mpluginfactory.h"

#include <QImageReader>

namespace Tovo {

namespace {
// Refused whatever the reader's own limit: the application may have turned that off, and this
// plug-in may run in one of its threads. About 1 GiB of 32-bit pixels.
constexpr qint64 MaxPixels = qint64(1) << 28;
} // namespace

ImageThumbnail::ImageThumbnail(QObject *parent, const QVariantList &args)
    : ThumbnailCreator(parent, args)
{ }

ImageThumbnail::~ImageThumbnail() = default;

ThumbnailResult ImageThumbnail::create(const ThumbnailRequest &request)
{
    if (!request.url().isLocalFile()) {
        return ThumbnailResult::fail();
    }
    QImageReader reader(request.url().toLocalFile());
    reader.setAutoTransform(true);
    const double dpr = request.devicePixelRatio();
    const QSize box(int(request.targetSize().width() * dpr), int(request.targetSize().height() * dpr));
    if (box.isEmpty()) {
        return ThumbnailResult::fail();
    }

    const QSize stored = reader.size();
    if (stored.isValid()) {
        if (qint64(stored.width()) * stored.height() > MaxPixels) {
            return ThumbnailResult::fail();
        }
        // The box holds the image as shown, turned upright; the reader scales it as stored.
        const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
        const QSize shown = turned ? stored.transposed() : stored;
        if (shown.width() > box.width() || shown.height() > box.height()) {
            const QSize scaled = shown.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
            reader.setScaledSize(turned ? scaled.transposed() : scaled);
        }
    }
    QImage image = reader.read();
    if (image.isNull()) {
        return ThumbnailResult::fail();
    }
    // Formats that tell no size before reading are scaled afterwards.
    if (image.width() > box.width() || image.height() > box.height()) {
        image = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    image.setDevicePixelRatio(dpr);
    return ThumbnailResult::pass(image);
}

class ImageThumbnailFactory : public MPluginFactory
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID MPluginFactory_iid FILE "imagethumbnail.json")
public:
    ImageThumbnailFactory() { registerPlugin<ImageThumbnail>(); }
};

} // namespace Tovo

#include "imagethumbnail.moc"

#include "thumbnailworker.h"

#include "mlibexec.h"
#include "mlocalizedstring.h"
#include "mpluginfactory.h"
#include "thumbnailcreator.h"
#include "thumbnailreply_p.h"
#include "tovoerror.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>

namespace Tovo {

namespace {
constexpr QLatin1String PluginNamespace("wv6/thumbcreator");
// The largest box side a request may name, in device-independent pixels.
constexpr int MaxSide = 32768;

// The plug-ins found on the plug-in path and beside TovoGui.
QList<MPluginMetaData> thumbnailerPlugins()
{
    return MPluginMetaData::findInstalledPlugins(
        PluginNamespace,
        MLibexec::pathFromAddress(QStringLiteral(TOVO_PLUGINDIR_FROM_LIBDIR),
                                  reinterpret_cast<const void *>(&ThumbnailCreator::staticMetaObject)));
}

// A plug-in file named by its path must lie in a thumbnailer folder.
bool isThumbnailerFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isAbsolute() && info.isFile()
           && QDir::cleanPath(info.absolutePath()).endsWith(QLatin1Char('/') + PluginNamespace);
}
} // namespace

ThumbnailWorker::ThumbnailWorker(const QByteArray &poolSocket, const QByteArray &appSocket)
    : WorkerBase(QByteArrayLiteral("thumbnail"), poolSocket, appSocket)
{ }

ThumbnailWorker::~ThumbnailWorker() = default;

ThumbnailWorker::LoadedCreator *ThumbnailWorker::creator(const QString &plugin)
{
    const auto known = m_creators.find(plugin);
    if (known != m_creators.end()) {
        return known->second.creator ? &known->second : nullptr;
    }
    // A failure is remembered too: a broken plug-in is not loaded again for every file.
    LoadedCreator &loaded = m_creators[plugin];
    if (isThumbnailerFile(plugin)) {
        loaded.metaData = MPluginMetaData(plugin);
    } else {
        const QList<MPluginMetaData> plugins = thumbnailerPlugins();
        for (const MPluginMetaData &candidate : plugins) {
            if (candidate.pluginId() == plugin || QFileInfo(candidate.fileName()).fileName() == plugin) {
                loaded.metaData = candidate;
                break;
            }
        }
    }
    if (loaded.metaData.isValid()) {
        const auto result = MPluginFactory::instantiatePlugin<ThumbnailCreator>(loaded.metaData);
        loaded.creator.reset(result.plugin);
    }
    return loaded.creator ? &loaded : nullptr;
}

WorkerResult ThumbnailWorker::get(const QUrl &url)
{
    bool widthOk = false;
    bool heightOk = false;
    const int width = metaData(QStringLiteral("width")).toInt(&widthOk);
    const int height = metaData(QStringLiteral("height")).toInt(&heightOk);
    if (!widthOk || !heightOk || width <= 0 || height <= 0 || width > MaxSide || height > MaxSide) {
        return WorkerResult::fail(ERR_INTERNAL, i18n("No or invalid size specified"));
    }
    bool ratioOk = false;
    double dpr = metaData(QStringLiteral("devicePixelRatio")).toDouble(&ratioOk);
    if (!ratioOk || !std::isfinite(dpr) || dpr <= 0.0 || dpr > ThumbnailReply::MaxDevicePixelRatio) {
        dpr = 1.0;
    }
    const float sequenceIndex = metaData(QStringLiteral("sequence-index")).toFloat();

    const QString pluginName = metaData(QStringLiteral("plugin"));
    if (pluginName.isEmpty()) {
        return WorkerResult::fail(ERR_INTERNAL, i18n("No plugin specified"));
    }
    LoadedCreator *loaded = creator(pluginName);
    if (!loaded) {
        return WorkerResult::fail(ERR_INTERNAL, i18n("Cannot load the thumbnail plugin %1", pluginName));
    }

    // The path is the file's local path, or a URL the plug-in reads itself.
    const QString path = url.path();
    const QUrl fileUrl = path.startsWith(QLatin1Char('/')) ? QUrl::fromLocalFile(path) : QUrl(path);
    const ThumbnailRequest request(fileUrl, QSize(width, height), metaData(QStringLiteral("mimeType")), dpr,
                                   sequenceIndex);
    const ThumbnailResult result = loaded->creator->create(request);
    if (!result.isValid()) {
        return WorkerResult::fail(ERR_INTERNAL, i18n("Cannot create thumbnail for %1", path));
    }

    // The job shows the image in the box; a plug-in that made a larger one is held to it here,
    // so no more than the box travels.
    QImage image = result.image();
    const QSize box(int(width * dpr), int(height * dpr));
    if (image.width() > box.width() || image.height() > box.height()) {
        image = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    image.setDevicePixelRatio(dpr);

    const bool handlesSequences = loaded->metaData.value(QStringLiteral("HandleSequences"), false);
    setMetaData(QStringLiteral("handlesSequences"), handlesSequences ? QStringLiteral("1") : QStringLiteral("0"));
    setMetaData(QStringLiteral("sequenceIndexWraparoundPoint"), QString::number(result.sequenceIndexWraparoundPoint()));
    mimeType(QStringLiteral("application/octet-stream"));
    data(ThumbnailReply::encode(image));
    data(QByteArray());
    return WorkerResult::pass();
}

} // namespace Tovo

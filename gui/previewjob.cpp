/*
 * Makes preview images for a list of items, one item after another, from the shared thumbnail
 * cache or from a thumbnail worker. A zero timer matches the items to plug-ins, then a chain of
 * sub-jobs handles each item: a stat, a cache lookup, where needed a local copy and stats for
 * device ids, and last the worker's transfer. One sub-job runs at a time; slotResult() picks the
 * next step from the state set before that sub-job started. An item that fails at any step is
 * reported and the chain moves on, so one bad item does not end the job. The current item, its
 * cache key and the reply buffer are shared by the steps and belong to one item at a time.
 */
#include "previewjob.h"
#include "thumbnailreply_p.h"
#include "tovoguilogging_p.h"

#include "device.h"
#include "filecopyjob.h"
#include "job_p.h"
#include "mconfiggroup.h"
#include "mlibexec.h"
#include "mprotocolinfo.h"
#include "msharedconfig.h"
#include "statjob.h"
#include "storageaccess.h"
#include "transferjob.h"
#include "udsentry.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTimer>

#include <atomic>
#include <limits>
#include <list>
#include <memory>
#include <optional>

#include <cerrno>
#include <sys/stat.h>

namespace Tovo {

namespace {
constexpr QLatin1String PluginNamespace("wv6/thumbcreator");
// Written into saved thumbnails and looked for when they are read back. With a changed text,
// thumbnails saved before would no longer have their plug-in version checked.
const QString SoftwarePrefix = QStringLiteral("Mirev Thumbnail Generator");
// The cache folders of the shared thumbnail cache and the longer side of their images.
struct CacheFolder
{
    int size;
    const char *name;
};
// Ascending by size: startPreview() takes the first folder that is large enough.
constexpr CacheFolder CacheFolders[] = {
    {128, "/normal/"},
    {256, "/large/"},
    {512, "/x-large/"},
    {1024, "/xx-large/"},
};
// Stat details 63: basic, user, times, link target, ACLs, device and inode.
constexpr StatDetails ItemDetails = StatDetails(0x3f);
// The largest reply a worker may send: the image reader refuses larger images anyway.
constexpr qsizetype MaxReplySize = 256 * 1024 * 1024;
// A longer suffix does not become part of a temporary file name.
constexpr int MaxTemporarySuffixLength = 64;

// Atomic, so it can be set in one thread while another creates a job.
std::atomic<double> s_defaultDevicePixelRatio{1.0};

// Names the sub-job that is running. slotResult() casts the finished job by it, so it must be set
// before a sub-job is added.
enum State {
    StateStatOrig = 0,
    StateCopyOrig = 1,
    StateCreateThumbnail = 2,
    StateDeviceId = 3,
};

// CacheUnknown has two uses: a device id is still being asked for, or no decision has been
// remembered yet. Neither permits saving.
enum CachePolicy {
    CachePrevented = 0,
    CacheAllowed = 1,
    CacheUnknown = 2,
};

struct PreviewItem
{
    MFileItem item;
    MPluginMetaData plugin;
};

// A plug-in that says nothing about caching counts as cacheable.
bool cacheThumbnail(const MPluginMetaData &plugin)
{
    return plugin.value(QStringLiteral("CacheThumbnail"), true);
}

// Each folder that mkpath would make, made 0700: previews show what the files hold.
bool makePrivatePath(const QString &path)
{
    QStringList missing;
    QString existing = QDir::cleanPath(path);
    // Collects the missing folders, outermost first. If only /home/u/.cache exists, the path
    // /home/u/.cache/thumbnails/large gives .cache/thumbnails and then .cache/thumbnails/large.
    // The walk ends at the root, where the slash is at index 0.
    while (!existing.isEmpty() && !QFileInfo::exists(existing)) {
        missing.prepend(existing);
        const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
        existing = slash > 0 ? existing.left(slash) : QString();
    }
    for (const QString &folder : std::as_const(missing)) {
        // EEXIST is no failure: another program may have made the folder since the check above.
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
    }
    // Catches a plain file that stands where the folder should be, which EEXIST alone would let
    // pass.
    return QFileInfo(path).isDir();
}

// A suffix that cannot change where a temporary file goes.
QString temporarySuffix(const QString &suffix)
{
    // A slash would put the file in another folder, and a null character would cut the name short.
    // The copy then goes without a suffix.
    if (suffix.size() > MaxTemporarySuffixLength || suffix.contains(QLatin1Char('/')) || suffix.contains(QChar(0))) {
        return QString();
    }
    return suffix;
}
} // namespace

class PreviewJobPrivate : public JobPrivate
{
public:
    PreviewJobPrivate(const MFileItemList &items, const QSize &size)
        : initialItems(items),
          width(size.width()),
          height(size.height()),
          thumbRoot(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
                    + QLatin1String("/thumbnails/")),
          devicePixelRatio(s_defaultDevicePixelRatio.load())
    { }
    // Covers a job deleted while a temporary copy still exists.
    ~PreviewJobPrivate() override { cleanupTempFile(); }

    void startPreview();
    void determineNextFile();
    void onStatResult(StatJob *job);
    // The cache lookup; true on a hit, which has gone on to the next item.
    bool statResultThumbnail();
    void getOrCreateThumbnail();
    void createThumbnail(const QString &path);
    void onThumbnailResult(TransferJob *job);
    void onDeviceIdResult(StatJob *job);
    void emitPreview(const QImage &thumb);
    void saveThumbnail(QImage thumb);
    void cleanupTempFile();
    void abandonCurrentItem();

    // The device id of a folder, or none while a stat asks for it.
    std::optional<qint64> deviceId(const QString &path);
    CachePolicy canBeCached(const QString &path);
    bool isInThumbnailCache(const QUrl &url) const;

    // Filled until startPreview() moves the items on to the matched list; empty from then on.
    MFileItemList initialItems;
    std::list<PreviewItem> items;
    PreviewItem currentItem;
    // Whether the current item got its preview. determineNextFile() reports the item as failed
    // when this is still false.
    bool succeeded = false;
    // This time and the size below come from the item's stat; they are compared with a cached
    // thumbnail and stored in a new one.
    QDateTime tOrig;
    qint64 currentDeviceId = 0;
    quint64 currentSize = 0;
    // The URL the cache entry is filed under; empty when the item has no cache key, and then
    // nothing is saved.
    QByteArray origName;
    QString thumbName;
    // The local copy of a remote item, empty when there is none. The job owns the file and must
    // remove it through cleanupTempFile().
    QString tempName;
    QByteArray reply;
    bool replyTooLarge = false;
    int width;
    int height;
    // Side length of cached thumbnails before the device pixel ratio is applied; stays 0 when the
    // cache is not used.
    quint16 cacheSize = 0;
    bool scale = true;
    bool save = true;
    bool ignoreMaximumSize = false;
    int sequenceIndex = 0;
    quint64 maximumLocalSize = std::numeric_limits<quint64>::max();
    quint64 maximumRemoteSize = 0;
    bool enableRemoteFolderThumbnail = false;
    QStringList enabledPlugins;
    // For each URL scheme, the MIME types whose plug-ins take the remote URL itself, so no local
    // copy is made.
    QHash<QString, QStringList> remoteProtocolPlugins;
    QString thumbRoot;
    // The cache folder for the chosen size. Empty when nothing is to be cached, which makes each
    // lookup a miss.
    QString thumbPath;
    MetaData thumbnailWorkerMetaData;
    double devicePixelRatio;
    // Device ids by path, kept for the whole job. A path whose stat failed is kept with 0, so it
    // is not asked for again.
    QHash<QString, qint64> deviceIdMap;
    // The folder whose device id the running stat asks for.
    QString deviceIdPath;
    // The cache decision remembered for each device the items lay on; a decision for one device
    // says nothing about another.
    QHash<qint64, CachePolicy> cachePolicyByDevice;
    // The last decision remembered, which items without a local path go by.
    CachePolicy cachePolicy = CacheUnknown;
    State state = StateStatOrig;
    // Killed, perhaps from a slot of one of its own signals: nothing more starts.
    bool killed = false;

    Q_DECLARE_PUBLIC(PreviewJob)
};

// Gives each item a plug-in, reports those without one as failed, settles the limits and the cache
// folder, and starts the first item. The order of preference is: scheme and exact type, exact
// type, nearest ancestor type, then the type's group.
void PreviewJobPrivate::startPreview()
{
    Q_Q(PreviewJob);
    QHash<QString, QHash<QString, MPluginMetaData>> protocolMap;
    QHash<QString, MPluginMetaData> mimeMap;
    const QList<MPluginMetaData> plugins = PreviewJob::availableThumbnailerPlugins();
    for (const MPluginMetaData &plugin : plugins) {
        QStringList protocols = plugin.value(QStringLiteral("X-Mirev-Protocols"), QStringList());
        const QString protocol = plugin.value(QStringLiteral("X-Mirev-Protocol"));
        if (!protocol.isEmpty()) {
            protocols.append(protocol);
        }
        const QStringList mimeTypes = plugin.mimeTypes();
        for (const QString &scheme : std::as_const(protocols)) {
            QHash<QString, MPluginMetaData> &byType = protocolMap[scheme];
            QStringList &remoteTypes = remoteProtocolPlugins[scheme];
            for (const QString &mimeType : mimeTypes) {
                // Filled from all installed plug-ins, enabled or not; only the general map below
                // keeps to the enabled ones. Where two plug-ins name the same type, the later one
                // wins.
                byType.insert(mimeType, plugin);
                if (!remoteTypes.contains(mimeType)) {
                    remoteTypes.append(mimeType);
                }
            }
        }
        if (enabledPlugins.contains(plugin.pluginId())) {
            for (const QString &mimeType : mimeTypes) {
                mimeMap.insert(mimeType, plugin);
            }
        }
    }

    // An empty box holds no image: nothing can be previewed into it.
    const bool sizeUsable = width > 0 && height > 0;
    const QMimeDatabase db;
    bool needCache = false;
    // Taken out of the member, so the loop runs over a list that slots of failed() cannot change
    // through removeItem().
    const MFileItemList itemsToDo = std::exchange(initialItems, MFileItemList());
    for (const MFileItem &item : itemsToDo) {
        const QString mimeType = item.mimetype();
        std::optional<MPluginMetaData> plugin;
        const auto byProtocol = protocolMap.constFind(item.url().scheme());
        if (byProtocol != protocolMap.cend() && byProtocol->contains(mimeType)) {
            plugin = byProtocol->value(mimeType);
        } else if (mimeMap.contains(mimeType)) {
            plugin = mimeMap.value(mimeType);
        } else {
            const QMimeType type = db.mimeTypeForName(mimeType);
            if (type.isValid()) {
                const QStringList ancestors = type.allAncestors();
                for (const QString &ancestor : ancestors) {
                    if (mimeMap.contains(ancestor)) {
                        plugin = mimeMap.value(ancestor);
                        break;
                    }
                }
            }
            if (!plugin) {
                const qsizetype slash = mimeType.indexOf(QLatin1Char('/'));
                const QString group = mimeType.left(slash) + QLatin1String("/*");
                if (slash > 0 && mimeMap.contains(group)) {
                    plugin = mimeMap.value(group);
                }
            }
        }
        if (!plugin || !sizeUsable) {
            Q_EMIT q->failed(item);
            // A slot of failed() may have killed the job.
            if (killed) {
                return;
            }
            continue;
        }
        items.push_back(PreviewItem{item, *plugin});
        // One cacheable item outside the cache folders is enough to need the cache. Images that
        // are thumbnails in the cache themselves do not count, as they are never saved again.
        if (!needCache && save && cacheThumbnail(*plugin)) {
            needCache = !isInThumbnailCache(item.targetUrl());
        }
    }

    const MConfigGroup settings(MSharedConfig::openConfig(), QStringLiteral("PreviewSettings"));
    // Without settings, local files have no size limit, while the remote limit of 0 turns away a
    // remote file of even one byte.
    maximumLocalSize = settings.readEntry(QStringLiteral("MaximumSize"), std::numeric_limits<quint64>::max());
    maximumRemoteSize = settings.readEntry(QStringLiteral("MaximumRemoteSize"), quint64(0));
    enableRemoteFolderThumbnail = settings.readEntry(QStringLiteral("EnableRemoteFolderThumbnail"), false);

    if (needCache) {
        const int longer = qMax(width, height);
        // A box of 200x150 has the longer side 200 and so the cache size 256. At a device pixel
        // ratio of 2 that is 512 pixels, which selects the x-large folder.
        cacheSize = longer <= 128 ? 128 : longer <= 256 ? 256 : longer <= 512 ? 512 : 1024;
        const int wants = int(devicePixelRatio * cacheSize);
        QString folder;
        for (const CacheFolder &candidate : CacheFolders) {
            if (candidate.size >= wants) {
                folder = QLatin1String(candidate.name);
                break;
            }
        }
        thumbPath = thumbRoot + folder;
        // Only a warning: previews are still made and sent out, they just cannot be stored.
        if (!QFileInfo(thumbPath).isDir() && !makePrivatePath(thumbPath)) {
            qCWarning(logCategoryGui) << "Cannot make the thumbnail cache folder" << thumbPath;
        }
    } else {
        // Without a cache the worker is asked for the size of the box itself.
        save = false;
    }

    determineNextFile();
}

bool PreviewJobPrivate::isInThumbnailCache(const QUrl &url) const
{
    if (!url.isLocalFile()) {
        return false;
    }
    const QFileInfo info(url.toLocalFile());
    // The added slash makes a file directly in the cache root match, and keeps a neighbour such as
    // "thumbnails-old" from matching.
    if (QString(info.absolutePath() + QLatin1Char('/')).startsWith(thumbRoot)) {
        return true;
    }
    // Also when reached through a link.
    const QString canonicalRoot = QFileInfo(thumbRoot).canonicalFilePath();
    // canonicalFilePath() is empty for a path that does not exist; without the checks below, an
    // empty root would match every path.
    const QString canonicalFolder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return !canonicalRoot.isEmpty() && !canonicalFolder.isEmpty()
           && QString(canonicalFolder + QLatin1Char('/')).startsWith(canonicalRoot + QLatin1Char('/'));
}

// Closes the current item and starts the next, or ends the job when none is left. Steps that are
// done with an item call this last, since it replaces currentItem. An item ends with gotPreview()
// or failed(), unless it is removed or the job is killed.
void PreviewJobPrivate::determineNextFile()
{
    Q_Q(PreviewJob);
    // The item is null before the first one and after abandonCurrentItem(); neither case is a
    // failure.
    if (!currentItem.item.isNull() && !succeeded) {
        Q_EMIT q->failed(currentItem.item);
    }
    // Checked after the signal, because a slot may have killed the job; no new stat may start
    // then.
    if (killed) {
        return;
    }
    if (items.empty()) {
        currentItem = PreviewItem();
        q->emitResult();
        return;
    }
    currentItem = std::move(items.front());
    items.pop_front();
    succeeded = false;
    state = StateStatOrig;
    StatJob *job = stat(currentItem.item.targetUrl(), StatJob::SourceSide, ItemDetails, HideProgressInfo);
    job->addMetaData(QStringLiteral("thumbnail"), QStringLiteral("1"));
    job->addMetaData(QStringLiteral("no-auth-prompt"), QStringLiteral("true"));
    q->addSubjob(job);
}

// Stores what the cache check needs, applies the size limits and then tries the cache before any
// thumbnail is made.
void PreviewJobPrivate::onStatResult(StatJob *job)
{
    if (job->error()) {
        determineNextFile();
        return;
    }
    const UDSEntry entry = job->statResult();
    currentDeviceId = entry.numberValue(UDSEntry::UDS_DEVICE_ID, 0);
    tOrig = QDateTime::fromSecsSinceEpoch(entry.numberValue(UDSEntry::UDS_MODIFICATION_TIME, 0));
    // A negative size would turn into a huge unsigned number and exceed any limit.
    currentSize = quint64(qMax<qint64>(0, entry.numberValue(UDSEntry::UDS_SIZE, 0)));

    const MFileItem &item = currentItem.item;
    bool isLocal = false;
    const QUrl localUrl = item.mostLocalUrl(&isLocal);
    // A local path on a slow file system counts as remote. Without a local path, an item counts as
    // local only if its protocol is of the local class and it is not slow.
    const bool isRemote =
        isLocal ? item.isSlow()
                : !(MProtocolInfo::protocolClass(localUrl.scheme()) == QLatin1String(":local") && !item.isSlow());
    if (isRemote) {
        // Ignoring the maximum size does not let remote folders through; they need their own
        // setting.
        if ((!ignoreMaximumSize && currentSize > maximumRemoteSize) || (item.isDir() && !enableRemoteFolderThumbnail)) {
            determineNextFile();
            return;
        }
    } else if (!ignoreMaximumSize && currentSize > maximumLocalSize
               && !currentItem.plugin.value(QStringLiteral("IgnoreMaximumSize"), false)) {
        determineNextFile();
        return;
    }

    const bool handlesSequences = currentItem.plugin.value(QStringLiteral("HandleSequences"), false);
    // The cache holds only the image for index 0, so a plug-in that handles sequences must make
    // the others anew. A plug-in that does not may still answer any index from the cache.
    if (cacheThumbnail(currentItem.plugin) && !(handlesSequences && sequenceIndex != 0)) {
        if (statResultThumbnail()) {
            return;
        }
    }
    getOrCreateThumbnail();
}

// Builds the item's cache key, loads the file of that name and accepts it only if URL,
// modification time, size and plug-in version agree. The key stays set after a miss, and
// saveThumbnail() files the new image under it.
bool PreviewJobPrivate::statResultThumbnail()
{
    // A key left from an earlier item would file this preview under that item's name.
    origName.clear();
    thumbName.clear();
    if (thumbPath.isEmpty()) {
        return false;
    }
    const MFileItem &item = currentItem.item;
    bool isLocal = false;
    const QUrl url = item.mostLocalUrl(&isLocal);
    if (isLocal) {
        // Several links to one file share one cache entry, since the key is made from the resolved
        // path.
        const QString canonical = QFileInfo(url.toLocalFile()).canonicalFilePath();
        if (canonical.isEmpty()) {
            qCWarning(logCategoryGui) << "Failed to convert" << url << "to canonical path";
            return false;
        }
        origName = QUrl::fromLocalFile(canonical).toEncoded(QUrl::RemovePassword | QUrl::FullyEncoded);
    } else {
        origName = item.targetUrl().toEncoded(QUrl::RemovePassword | QUrl::FullyEncoded);
    }
    // The file name is the 32 hex digits of the MD5 of the encoded URL, as the shared cache
    // expects. The password is already removed, so it gets neither into the name nor into the
    // stored text.
    thumbName = QString::fromLatin1(QCryptographicHash::hash(origName, QCryptographicHash::Md5).toHex())
                + QLatin1String(".png");

    QImage thumb;
    if (!thumb.load(thumbPath + thumbName, "PNG")) {
        return false;
    }
    // Texts of other programs, or junk: anything that is not the expected number is a miss.
    bool ok = false;
    // A missing time converts to 0, just what tOrig holds for an item that reports no time; only
    // the flag tells the two apart.
    if (thumb.text(QStringLiteral("Thumb::URI")) != QString::fromUtf8(origName)
        || thumb.text(QStringLiteral("Thumb::MTime")).toLongLong(&ok) != tOrig.toSecsSinceEpoch() || !ok) {
        return false;
    }
    const QString cachedSize = thumb.text(QStringLiteral("Thumb::Size"));
    // The size is optional in a cached file, but must agree when it is there.
    if (!cachedSize.isEmpty() && (cachedSize.toULongLong(&ok) != currentSize || !ok)) {
        return false;
    }

    const QString pluginVersion = currentItem.plugin.value(QStringLiteral("ThumbnailerVersion"));
    const QString software = thumb.text(QStringLiteral("Software"));
    // Versions are compared only for thumbnails made with our prefix; those of other programs are
    // accepted as they are.
    if (!pluginVersion.isEmpty() && software.startsWith(SoftwarePrefix)) {
        const QString rest = software.mid(SoftwarePrefix.size()).trimmed();
        bool outdated = true;
        const qsizetype versionAt = rest.lastIndexOf(QLatin1String("(v"));
        if (versionAt >= 0) {
            // From "Name (v3)" this takes "3)" and chop() leaves "3", which is outdated if the
            // plug-in now says 4. Without any version in the text, the image counts as outdated.
            QString cachedVersion = rest.mid(versionAt + 2);
            cachedVersion.chop(1);
            outdated = cachedVersion.toInt() < pluginVersion.toInt();
        }
        if (outdated) {
            return false;
        }
    }

    thumb.setDevicePixelRatio(devicePixelRatio);
    emitPreview(thumb);
    // Must be set before moving on, or the item would be reported as failed as well.
    succeeded = true;
    determineNextFile();
    return true;
}

// Picks what the worker reads: the local file, the remote URL if a plug-in handles that protocol,
// or else a temporary copy.
void PreviewJobPrivate::getOrCreateThumbnail()
{
    Q_Q(PreviewJob);
    const MFileItem &item = currentItem.item;
    const QString localPath = item.localPath();
    if (!localPath.isEmpty()) {
        createThumbnail(localPath);
        return;
    }
    const QUrl target = item.targetUrl();
    const QString mimeType = item.mimetype();
    if (remoteProtocolPlugins.value(target.scheme()).contains(mimeType)
        || remoteProtocolPlugins.value(QStringLiteral("Tovo")).contains(mimeType)) {
        createThumbnail(target.toString());
        return;
    }
    // A folder cannot be copied into a single file, so without a plug-in for its protocol it
    // fails.
    if (item.isDir()) {
        cleanupTempFile();
        determineNextFile();
        return;
    }

    // A local copy for the plug-in.
    const QString suffix = temporarySuffix(item.suffix());
    QTemporaryFile file(QDir::tempPath() + QLatin1Char('/')
                        + QCoreApplication::applicationName().replace(QLatin1Char('/'), QLatin1Char('_'))
                        + QLatin1String(".XXXXXX") + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix));
    // The object goes out of scope before the copy starts. The file must outlive it to keep the
    // name reserved; cleanupTempFile() removes it later.
    file.setAutoRemove(false);
    if (!file.open()) {
        qCWarning(logCategoryGui) << "Cannot make a temporary copy of" << target << ":" << file.errorString();
        determineNextFile();
        return;
    }
    tempName = file.fileName();
    file.close();
    state = StateCopyOrig;
    FileCopyJob *job = file_copy(item.mostLocalUrl(), QUrl::fromLocalFile(tempName), -1, Overwrite | HideProgressInfo);
    job->addMetaData(QStringLiteral("thumbnail"), QStringLiteral("1"));
    q->addSubjob(job);
}

// Asks the worker for the image. For a local item this may run up to three times: it returns early
// while the device id of the item's folder or of the cache root is unknown, and onDeviceIdResult()
// calls it again.
void PreviewJobPrivate::createThumbnail(const QString &path)
{
    Q_Q(PreviewJob);
    // Set before canBeCached(), which may change it to StateDeviceId for a stat of its own.
    state = StateCreateThumbnail;
    QUrl thumbURL;
    thumbURL.setScheme(QStringLiteral("thumbnail"));
    // Decoded mode takes the path literally, so a file named "a%20b.png" keeps its percent sign.
    thumbURL.setPath(path, QUrl::DecodedMode);

    const bool saveIt = save && cacheThumbnail(currentItem.plugin) && sequenceIndex == 0;
    CachePolicy policy = CachePrevented;
    if (!currentItem.item.localPath().isEmpty()) {
        policy = canBeCached(path);
        if (policy == CacheUnknown) {
            return;
        }
    }

    TransferJob *job = get(thumbURL, NoReload, HideProgressInfo);
    // The buffer is shared by all items, so the rest of an earlier reply must go first.
    reply.clear();
    replyTooLarge = false;
    // Collects the reply piece by piece. Once it exceeds the limit, the data is dropped and later
    // pieces are ignored; onThumbnailResult() then fails the item.
    QObject::connect(job, &TransferJob::data, q, [this](Job *, const QByteArray &data) {
        if (replyTooLarge || reply.size() + data.size() > MaxReplySize) {
            replyTooLarge = true;
            reply.clear();
            return;
        }
        reply.append(data);
    });
    const QString mimeType = currentItem.item.mimetype();
    job->addMetaData(QStringLiteral("mimeType"), mimeType);
    // An image for the cache is requested at the cache size, not the box size: for a box of
    // 200x150 that is 256x256. emitPreview() scales it down for the receiver.
    job->addMetaData(QStringLiteral("width"), QString::number(saveIt ? cacheSize : width));
    job->addMetaData(QStringLiteral("height"), QString::number(saveIt ? cacheSize : height));
    job->addMetaData(QStringLiteral("plugin"), currentItem.plugin.fileName());
    job->addMetaData(QStringLiteral("enabledPlugins"), enabledPlugins.join(QLatin1Char(',')));
    job->addMetaData(QStringLiteral("devicePixelRatio"), QString::number(devicePixelRatio, 'g', 6));
    job->addMetaData(QStringLiteral("cache"), policy == CacheAllowed ? QStringLiteral("1") : QStringLiteral("0"));
    if (sequenceIndex != 0) {
        job->addMetaData(QStringLiteral("sequence-index"), QString::number(sequenceIndex));
    }
    q->addSubjob(job);
}

// Answers from the map or starts a stat. After an empty result the caller must return without
// starting another sub-job; the question is asked again once the stat is done.
std::optional<qint64> PreviewJobPrivate::deviceId(const QString &path)
{
    Q_Q(PreviewJob);
    const auto known = deviceIdMap.constFind(path);
    if (known != deviceIdMap.cend()) {
        return *known;
    }
    const QUrl url = QUrl::fromLocalFile(path);
    if (!url.isValid() || path.isEmpty()) {
        qCWarning(logCategoryGui) << "Could not get device id for file preview, Invalid url" << path;
        return 0;
    }
    state = StateDeviceId;
    deviceIdPath = path;
    StatJob *job = stat(url, StatJob::SourceSide, ItemDetails, HideProgressInfo);
    job->addMetaData(QStringLiteral("no-auth-prompt"), QStringLiteral("true"));
    q->addSubjob(job);
    return std::nullopt;
}

// Decides whether a local item's preview may be stored. Being on the same device as the cache is
// enough; otherwise the storage must not be encrypted, or the cache must be encrypted too. Storage
// that cannot be identified prevents caching.
CachePolicy PreviewJobPrivate::canBeCached(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // "/home/u/a.png" gives "/home/u". For a path directly below the root the path itself is used.
    const QString dir = slash > 0 ? path.left(slash) : path;
    const std::optional<qint64> id = deviceId(dir);
    if (!id) {
        return CacheUnknown;
    }
    QString checkPath = path;
    bool remember = false;
    // The decision is shared through the folder only if item and folder lie on the same device.
    // Otherwise, as with a mount point, the item's own path is checked and nothing is remembered.
    if (*id != 0 && *id == currentDeviceId) {
        const auto known = cachePolicyByDevice.constFind(*id);
        if (known != cachePolicyByDevice.cend()) {
            return *known;
        }
        checkPath = dir;
        remember = true;
    }
    const std::optional<qint64> cacheId = deviceId(thumbRoot);
    if (!cacheId) {
        return CacheUnknown;
    }

    CachePolicy policy = CachePrevented;
    if (currentDeviceId != 0 && currentDeviceId == *cacheId) {
        policy = CacheAllowed;
    } else {
        // Previews of encrypted storage go only to a cache that is encrypted too.
        const Stratum::Device device = Stratum::Device::storageAccessFromPath(checkPath);
        if (device.isValid()) {
            if (!device.storageAccess()->isEncrypted()) {
                policy = CacheAllowed;
            } else {
                const Stratum::Device cacheDevice = Stratum::Device::storageAccessFromPath(thumbRoot);
                if (cacheDevice.isValid() && cacheDevice.storageAccess()->isEncrypted()) {
                    policy = CacheAllowed;
                }
            }
        }
    }
    if (remember) {
        cachePolicyByDevice.insert(*id, policy);
        cachePolicy = policy;
    }
    return policy;
}

void PreviewJobPrivate::onDeviceIdResult(StatJob *job)
{
    const QString path = std::exchange(deviceIdPath, QString());
    if (job->error()) {
        qCWarning(logCategoryGui) << "Cannot read information about filesystem under path" << path;
        // The 0 ends the question: without an entry, createThumbnail() would start the same stat
        // again and again.
        deviceIdMap.insert(path, 0);
    } else {
        deviceIdMap.insert(path, job->statResult().numberValue(UDSEntry::UDS_DEVICE_ID, 0));
    }
    createThumbnail(currentItem.item.localPath());
}

// Decodes the worker's reply, stores it if allowed, and sends it out. A failed, oversized or
// undecodable reply fails only this item.
void PreviewJobPrivate::onThumbnailResult(TransferJob *job)
{
    // The worker has finished reading, so the copy can go, whatever the result.
    cleanupTempFile();
    const QByteArray data = std::exchange(reply, QByteArray());
    if (job->error() || replyTooLarge) {
        if (replyTooLarge) {
            qCWarning(logCategoryGui) << "The thumbnail of" << currentItem.item.url() << "is too large";
        }
        determineNextFile();
        return;
    }
    thumbnailWorkerMetaData = job->metaData();
    QImage thumb = ThumbnailReply::decode(data);
    if (thumb.isNull()) {
        determineNextFile();
        return;
    }

    const bool hasLocalPath = !currentItem.item.localPath().isEmpty();
    // A device without a remembered decision gives CacheUnknown, so the image is shown but not
    // stored.
    const CachePolicy policy = hasLocalPath ? cachePolicyByDevice.value(currentDeviceId, CacheUnknown) : cachePolicy;
    const bool saveIt = save && sequenceIndex == 0 && policy == CacheAllowed && cacheThumbnail(currentItem.plugin)
                        && !isInThumbnailCache(currentItem.item.targetUrl()) && !origName.isEmpty();
    if (saveIt) {
        // The image is stored as the worker made it; scaling to the box happens later, on a copy
        // in emitPreview().
        saveThumbnail(thumb);
    }
    emitPreview(thumb);
    succeeded = true;
    determineNextFile();
}

// Takes its own copy, so the texts added here do not reach the image that is sent out. They are
// the ones statResultThumbnail() compares on the next lookup.
void PreviewJobPrivate::saveThumbnail(QImage thumb)
{
    thumb.setText(QStringLiteral("Thumb::URI"), QString::fromUtf8(origName));
    thumb.setText(QStringLiteral("Thumb::MTime"), QString::number(tOrig.toSecsSinceEpoch()));
    thumb.setText(QStringLiteral("Thumb::Size"), QString::number(currentSize));
    thumb.setText(QStringLiteral("Thumb::Mimetype"), currentItem.item.mimetype());
    QString software = SoftwarePrefix + QLatin1Char(' ') + currentItem.plugin.name();
    const QString version = currentItem.plugin.value(QStringLiteral("ThumbnailerVersion"));
    if (!version.isEmpty()) {
        software += QLatin1String(" (v") + version + QLatin1Char(')');
    }
    thumb.setText(QStringLiteral("Software"), software);

    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        // Encoded in memory first, so an image that cannot be encoded never touches the cache.
        if (!thumb.save(&buffer, "PNG")) {
            return;
        }
    }
    // Written whole or not at all: other programs read the cache at any time. Unbuffered, so
    // that a full disk fails the write itself; a failure met only while the buffer is flushed
    // would let commit() put an empty file in place.
    QSaveFile file(thumbPath + thumbName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        qCWarning(logCategoryGui) << "Cannot write the thumbnail" << file.fileName() << ":" << file.errorString();
        return;
    }
    // Set before the data is written, so the content is at no time readable by others.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(png) != png.size()) {
        qCWarning(logCategoryGui) << "Cannot write the thumbnail" << file.fileName() << ":" << file.errorString();
        file.cancelWriting();
        return;
    }
    if (!file.commit()) {
        qCWarning(logCategoryGui) << "Cannot write the thumbnail" << file.fileName() << ":" << file.errorString();
    }
}

void PreviewJobPrivate::emitPreview(const QImage &thumb)
{
    Q_Q(PreviewJob);
    const double ratio = thumb.devicePixelRatio();
    QImage image = thumb;
    // The box is in logical pixels. For a box of 100x100 at ratio 2, an image of 512x256 becomes
    // 200x100 and shows as 100x50. Smaller images are not enlarged.
    if (image.width() > width * ratio || image.height() > height * ratio) {
        image = image.scaled(int(width * ratio), int(height * ratio), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(ratio);
    Q_EMIT q->gotPreview(currentItem.item, pixmap);
}

void PreviewJobPrivate::cleanupTempFile()
{
    if (!tempName.isEmpty()) {
        // The name is cleared first, so calling this again does nothing.
        const QString name = std::exchange(tempName, QString());
        QFile::remove(name);
        // What a copy cut off midway left behind.
        QFile::remove(name + QLatin1String(".part"));
    }
}

// Stops work on the current item without a signal for it. The caller goes on with
// determineNextFile(), which also resets the state.
void PreviewJobPrivate::abandonCurrentItem()
{
    Q_Q(PreviewJob);
    // A copy of the list, because removeSubjob() changes the original during the loop.
    const QList<MJob *> running = q->subjobs();
    for (MJob *job : running) {
        q->removeSubjob(job);
        job->kill(MJob::Quietly);
    }
    reply.clear();
    deviceIdPath.clear();
    cleanupTempFile();
    // Removed: it gets no signal.
    currentItem = PreviewItem();
}

PreviewJob::PreviewJob(const MFileItemList &items, const QSize &size, const QStringList *enabledPlugins)
    : Job(*new PreviewJobPrivate(items, size))
{
    Q_D(PreviewJob);
    if (enabledPlugins) {
        d->enabledPlugins = *enabledPlugins;
    } else {
        const MConfigGroup settings(MSharedConfig::openConfig(), QStringLiteral("PreviewSettings"));
        d->enabledPlugins = settings.readEntry(
            QStringLiteral("Plugins"), QStringList{QStringLiteral("directorythumbnail"),
                                                   QStringLiteral("imagethumbnail"), QStringLiteral("jpegthumbnail")});
    }
    // Started from the event loop, so the caller can still connect signals and call the setters.
    QTimer::singleShot(0, this, [d]() { d->startPreview(); });
}

PreviewJob::~PreviewJob() = default;

// To be called before the job starts, as startPreview() settles the cache folder and size from
// this. Turning saving off also turns the cache lookup off, since no folder is chosen.
void PreviewJob::setScaleType(ScaleType type)
{
    Q_D(PreviewJob);
    switch (type) {
    case Unscaled:
        d->scale = false;
        d->save = false;
        break;
    case Scaled:
        d->scale = true;
        d->save = false;
        break;
    case ScaledAndCached:
        d->scale = true;
        d->save = true;
        break;
    }
}

// Can change from ScaledAndCached to Scaled once the job runs, because startPreview() turns saving
// off when no item needs the cache.
PreviewJob::ScaleType PreviewJob::scaleType() const
{
    Q_D(const PreviewJob);
    if (!d->scale) {
        return Unscaled;
    }
    return d->save ? ScaledAndCached : Scaled;
}

void PreviewJob::setIgnoreMaximumSize(bool ignoreSize)
{
    Q_D(PreviewJob);
    d->ignoreMaximumSize = ignoreSize;
}

// Index 0 is the ordinary thumbnail and the only one that is stored.
void PreviewJob::setSequenceIndex(int index)
{
    Q_D(PreviewJob);
    d->sequenceIndex = index;
}

int PreviewJob::sequenceIndex() const
{
    Q_D(const PreviewJob);
    return d->sequenceIndex;
}

// Has to be set before the start, when the cache folder is chosen by it.
void PreviewJob::setDevicePixelRatio(qreal dpr)
{
    Q_D(PreviewJob);
    d->devicePixelRatio = dpr;
}

// Affects only jobs created afterwards; each copies the value when it is constructed.
void PreviewJob::setDefaultDevicePixelRatio(qreal defaultDevicePixelRatio)
{
    s_defaultDevicePixelRatio.store(defaultDevicePixelRatio);
}

// Drops an item without any signal for it. Of several waiting entries with the same URL, one goes
// per call; the item in progress is stopped as well.
void PreviewJob::removeItem(const QUrl &url)
{
    Q_D(PreviewJob);
    for (auto it = d->items.begin(); it != d->items.end(); ++it) {
        if (it->item.url() == url) {
            d->items.erase(it);
            break;
        }
    }
    // Before the start the items wait in the initial list.
    for (qsizetype i = 0; i < d->initialItems.size(); ++i) {
        if (d->initialItems.at(i).url() == url) {
            d->initialItems.removeAt(i);
            break;
        }
    }
    // With no sub-job running the current item is done already: nothing to abandon.
    if (!d->currentItem.item.isNull() && d->currentItem.item.url() == url && hasSubjobs()) {
        d->abandonCurrentItem();
        d->determineNextFile();
    }
}

// Known only after a worker has answered; false until then. It describes the last item that got a
// reply.
bool PreviewJob::handlesSequences() const
{
    Q_D(const PreviewJob);
    return d->thumbnailWorkerMetaData.value(QStringLiteral("handlesSequences")) == QLatin1String("1");
}

// Is -1 until a worker has reported a value.
float PreviewJob::sequenceIndexWraparoundPoint() const
{
    Q_D(const PreviewJob);
    return d->thumbnailWorkerMetaData.value(QStringLiteral("sequenceIndexWraparoundPoint"), QStringLiteral("-1.0"))
        .toFloat();
}

// The list is kept for the life of the process, so plug-ins installed later are not seen.
QList<MPluginMetaData> PreviewJob::availableThumbnailerPlugins()
{
    // Filled once, by whichever thread asks first; the others wait for it.
    static const QList<MPluginMetaData> plugins = MPluginMetaData::findInstalledPlugins(
        PluginNamespace, MLibexec::pathFromAddress(QStringLiteral(TOVO_PLUGINDIR_FROM_LIBDIR),
                                                   reinterpret_cast<const void *>(&PreviewJob::availablePlugins)));
    return plugins;
}

QStringList PreviewJob::availablePlugins()
{
    QStringList ids;
    const QList<MPluginMetaData> plugins = availableThumbnailerPlugins();
    for (const MPluginMetaData &plugin : plugins) {
        ids << plugin.pluginId();
    }
    return ids;
}

// The constructor does not use this list: without a setting it enables the three plug-ins named
// there.
QStringList PreviewJob::defaultPlugins()
{
    QStringList ids = availablePlugins();
    ids.removeAll(QStringLiteral("textthumbnail"));
    return ids;
}

// Covers all installed plug-ins, not just the enabled ones. A type that several of them support
// appears several times.
QStringList PreviewJob::supportedMimeTypes()
{
    QStringList types;
    const QList<MPluginMetaData> plugins = availableThumbnailerPlugins();
    for (const MPluginMetaData &plugin : plugins) {
        types += plugin.mimeTypes();
    }
    return types;
}

bool PreviewJob::doKill()
{
    Q_D(PreviewJob);
    // Set before anything is stopped, so that a step still on the stack finds it and starts
    // nothing new.
    d->killed = true;
    const bool done = Job::doKill();
    // Comes after the sub-jobs have been dealt with, as a copy may have been writing to this file.
    d->cleanupTempFile();
    return done;
}

void PreviewJob::slotResult(MJob *job)
{
    Q_D(PreviewJob);
    // Removed before the step runs, so hasSubjobs() is false while its signals are sent;
    // removeItem() relies on that to leave a finished item alone.
    removeSubjob(job);
    switch (d->state) {
    case StateStatOrig:
        d->onStatResult(static_cast<StatJob *>(job));
        break;
    case StateCopyOrig:
        if (job->error() || d->tempName.isEmpty()) {
            d->cleanupTempFile();
            d->determineNextFile();
        } else {
            d->createThumbnail(d->tempName);
        }
        break;
    case StateCreateThumbnail:
        d->onThumbnailResult(static_cast<TransferJob *>(job));
        break;
    case StateDeviceId:
        d->onDeviceIdResult(static_cast<StatJob *>(job));
        break;
    }
}

PreviewJob *filePreview(const MFileItemList &items, const QSize &size, const QStringList *enabledPlugins)
{
    return new PreviewJob(items, size, enabledPlugins);
}

} // namespace Tovo

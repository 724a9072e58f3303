/*
 * Holds what is known of one file, taken from a listing entry or read from the file system, and
 * answers questions about its type, rights, size, icon and description. Facts are gathered late:
 * accessors that need them call init(), which does its work once until refresh() resets it, while
 * MIME type and icon are worked out on demand and kept. Copies share one private object. Const
 * accessors fill its caches in place, so the copies profit too, whereas setters detach first and
 * change only their own item. A null item has no private object, so methods test d before they use
 * it.
 */
#include "mfileitem.h"
#include "fileitemicons_p.h"
#include "mdesktopfile.h"
#include "mfilesystemtype.h"
#include "mlocalizedstring.h"
#include "mnfsshare.h"
#include "mprotocolmanager.h"
#include "msambashare.h"
#include "mshell.h"
#include "muser.h"
#include "musergroup.h"
#include "standardpathicons.h"
#include "tovocorelogging.h"
#include "tovohelpers.h"

#include <QDataStream>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QMimeDatabase>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

using Tovo::UDSEntry;

namespace {
// Means "not known" in fileMode and permissions. It cannot be mistaken for a real value:
// permissions reach 0xFFF at most, and its type bits, 0xF000, are those of no file type.
constexpr quint16 UnknownBits = 0xFFFF;
// The type bits of a dangling link: no real file type has them.
constexpr quint16 DanglingLinkMode = 0xEFFF;
constexpr quint16 TypeMask = 0xF000;
// A link target longer than this is not read (Linux stops at PATH_MAX anyway).
constexpr qsizetype MaxLinkTargetBuffer = 64 * 1024;

// In hiddenState, HiddenAuto leaves the answer to the file name; in hiddenCache it means that the
// name has not been looked at yet. The values must fit the 3-bit fields that store them.
enum HiddenState : quint8 { HiddenAuto = 0, HiddenYes = 1, HiddenNo = 2 };
enum Slowness : quint8 { SlownessUnknown = 0, Fast = 1, Slow = 2 };

const QString &directoryMimeName()
{
    static const QString name = QStringLiteral("inode/directory");
    return name;
}

const QString &desktopMimeName()
{
    static const QString name = QStringLiteral("application/x-desktop");
    return name;
}

const QString &defaultMimeName()
{
    static const QString name = QStringLiteral("application/octet-stream");
    return name;
}

// Owner and group names and the current user's groups, per thread: listings ask for them once
// per item, and the user database is slow (it may go to the network).
struct IdentityCache
{
    QHash<qint64, QString> userNames;
    QHash<qint64, QString> groupNames;
    bool haveGroups = false;
    uid_t groupsOfUser = uid_t(-1);
    QSet<gid_t> currentUserGroups;
};

IdentityCache &identityCache()
{
    thread_local IdentityCache cache;
    return cache;
}

// Whatever the lookup gives is stored, an empty name included, so an id is looked up once per
// thread. Entries stay until the thread ends; a user renamed meanwhile keeps the old name here.
QString cachedUserName(qint64 uid)
{
    IdentityCache &cache = identityCache();
    const auto it = cache.userNames.constFind(uid);
    if (it != cache.userNames.cend()) {
        return *it;
    }
    const QString name = MUser(MUserId(uid_t(uid))).loginName();
    cache.userNames.insert(uid, name);
    return name;
}

QString cachedGroupName(qint64 gid)
{
    IdentityCache &cache = identityCache();
    const auto it = cache.groupNames.constFind(gid);
    if (it != cache.groupNames.cend()) {
        return *it;
    }
    const QString name = MUserGroup(MGroupId(gid_t(gid))).name();
    cache.groupNames.insert(gid, name);
    return name;
}

// Re-read when the effective user changes, so a process that drops rights sees its new groups.
bool currentUserIsInGroup(uid_t currentUser, qint64 gid)
{
    IdentityCache &cache = identityCache();
    // haveGroups covers the first call; the comparison covers a change of user. The set is emptied
    // before it is refilled, so no group of the former user stays behind.
    if (!cache.haveGroups || cache.groupsOfUser != currentUser) {
        cache.currentUserGroups.clear();
        const QList<MUserGroup> groups = MUser(MUserId(currentUser)).groups();
        for (const MUserGroup &group : groups) {
            cache.currentUserGroups.insert(group.groupId().nativeId());
        }
        cache.groupsOfUser = currentUser;
        cache.haveGroups = true;
    }
    return cache.currentUserGroups.contains(gid_t(gid));
}

// Full decoding turns "a%20b" into "a b", the name as it is on disk.
QString nameOf(const QUrl &url)
{
    return url.fileName(QUrl::FullyDecoded);
}

// The slash must go: for a link to a folder, lstat("/x/link/") would describe the folder, and
// init() and linkDest() would miss that it is a link.
QByteArray localPathBytes(const QUrl &url)
{
    return QFile::encodeName(url.adjusted(QUrl::StripTrailingSlash).toLocalFile());
}

bool isHttpOrMail(const QUrl &url)
{
    const QString scheme = url.scheme();
    return scheme.startsWith(QLatin1String("http")) || scheme == QLatin1String("mailto");
}

// "/home/user/x" as "~/x", any other URL as its display string.
QString displayForm(const QUrl &url)
{
    return url.isLocalFile() ? MShell::tildeCollapse(url.toLocalFile()) : url.toDisplayString();
}
} // namespace

class MFileItemPrivate : public QSharedData
{
public:
    MFileItemPrivate(const UDSEntry &entry, const QUrl &url, bool delayedMimeTypes, bool urlIsDirectory, quint16 mode,
                     quint16 permissions, bool skipMimeTypeFromContent)
        : entry(entry),
          url(url),
          fileMode(mode),
          permissions(permissions),
          isLink(false),
          isLocal(url.isLocalFile()),
          mimeTypeKnown(false),
          delayedMimeTypes(delayedMimeTypes),
          useIconNameCache(false),
          hiddenState(HiddenAuto),
          hiddenCache(HiddenAuto),
          slowness(SlownessUnknown),
          skipMimeTypeFromContent(skipMimeTypeFromContent),
          initialised(false)
    {
        // A filled entry overrides the mode and permissions passed in. With an empty one they stay
        // as given, and the name comes from the URL.
        if (entry.count() > 0) {
            readEntry(urlIsDirectory);
        } else {
            name = nameOf(url);
            text = Tovo::decodeFileName(name);
        }
    }

    void readEntry(bool urlIsDirectory);
    // Reads the facts the entry lacks from the file system, once.
    void init();
    // init() stores only the type bits, so a dangling link has fileMode 0xE000, which is 0xEFFF &
    // 0xF000. isLink is tested as well because a mode passed to a constructor could carry the same
    // bits.
    bool isDanglingLink() const { return isLink && (fileMode & TypeMask) == (DanglingLinkMode & TypeMask); }
    // Both ids are required, since rightsClass() compares the owner first and then the group; with
    // one of them absent its answer would mean nothing.
    bool ownerAndGroupKnown() const
    {
        return entry.numberValue(UDSEntry::UDS_LOCAL_USER_ID, -1) != -1
               && entry.numberValue(UDSEntry::UDS_LOCAL_GROUP_ID, -1) != -1;
    }
    // Which of the owner (0), group (1) or others (2) bits apply to the current user.
    int rightsClass() const;
    QMimeType mimeTypeFromUrl(const QUrl &url);
    bool isSlow();
    bool isDir();

    UDSEntry entry;
    QUrl url;
    QString name;
    QString text;
    QString iconName;
    // Null until name(true) is first asked for; setName() clears it.
    QString lowerCaseName;
    QMimeType mimeType;
    quint16 fileMode;
    quint16 permissions;
    bool isLink : 1;
    bool isLocal : 1;
    // True once mimeType is final: given by the entry or a constructor, found by
    // determineMimeType(), or beyond doubt from the name. While it is false, mimeType may hold a
    // guess.
    bool mimeTypeKnown : 1;
    // While set, currentMimeType() goes by the file name alone and iconName() does not look into
    // desktop files or folders. determineMimeType() clears it.
    bool delayedMimeTypes : 1;
    // Set when iconName was worked out with the MIME type known; otherwise the icon is worked out
    // again on the next call.
    bool useIconNameCache : 1;
    // An explicit answer, from the entry or setHidden(). It beats hiddenCache, which only
    // remembers what the name says.
    quint8 hiddenState : 3;
    quint8 hiddenCache : 3;
    quint8 slowness : 3;
    // The MIME type then comes from the name only, and isDir() does not read the disk to find out.
    bool skipMimeTypeFromContent : 1;
    bool initialised : 1;
    // Picks the icon only. Its presence makes isMimeTypeKnown() false, even when mimeType is set.
    QString guessedMimeType;
    // The text permissionsString() built last; null when it must be built. init() clears it before
    // reading new permissions.
    QString permissionsText;
};

void MFileItemPrivate::readEntry(bool urlIsDirectory)
{
    // A field the entry lacks becomes UnknownBits, which init() and the rights checks recognise.
    fileMode = quint16(entry.numberValue(UDSEntry::UDS_FILE_TYPE, UnknownBits));
    permissions = quint16(entry.numberValue(UDSEntry::UDS_ACCESS, UnknownBits));
    name = entry.stringValue(UDSEntry::UDS_NAME);
    const QString displayName = entry.stringValue(UDSEntry::UDS_DISPLAY_NAME);
    text = displayName.isEmpty() ? Tovo::decodeFileName(name) : displayName;

    const QString urlText = entry.stringValue(UDSEntry::UDS_URL);
    const bool hasOwnUrl = !urlText.isEmpty();
    // The entry's own URL replaces the one passed in, and then no name is appended to it further
    // down.
    if (hasOwnUrl) {
        url = QUrl(urlText, QUrl::TolerantMode);
        if (url.isLocalFile()) {
            isLocal = true;
        }
    }

    const QString mimeName = entry.stringValue(UDSEntry::UDS_MIME_TYPE);
    mimeTypeKnown = !mimeName.isEmpty();
    if (mimeTypeKnown) {
        mimeType = QMimeDatabase().mimeTypeForName(mimeName);
    }
    guessedMimeType = entry.stringValue(UDSEntry::UDS_GUESSED_MIME_TYPE);
    isLink = !entry.stringValue(UDSEntry::UDS_LINK_DEST).isEmpty();

    const long long hidden = entry.numberValue(UDSEntry::UDS_HIDDEN, -1);
    // Values other than 0 and 1, and an absent field, leave the decision to the name.
    hiddenState = hidden == 1 ? HiddenYes : hidden == 0 ? HiddenNo : HiddenAuto;
    hiddenCache = HiddenAuto;

    if (!hasOwnUrl && urlIsDirectory && !name.isEmpty() && name != QLatin1String(".")) {
        QString path = url.path(QUrl::FullyDecoded);
        if (path.isEmpty()) {
            path = QStringLiteral("/");
        }
        if (!path.endsWith(QLatin1Char('/'))) {
            path += QLatin1Char('/');
        }
        path += name;
        // Decoded mode only escapes "%" before a tolerant parse: without one, the parse is all.
        url.setPath(path, path.contains(QLatin1Char('%')) ? QUrl::DecodedMode : QUrl::TolerantMode);
        // The URL's file name is the name, so whether a leading dot hides it is known now,
        // while the name is at hand.
        if (!name.contains(QLatin1Char('/'))) {
            hiddenCache = name.size() >= 2 && name.startsWith(QLatin1Char('.')) ? HiddenYes : HiddenNo;
        }
    }

    iconName.clear();
    // An entry that gives the file type counts as complete: init() will not touch the disk for it,
    // which spares a long listing one lstat() per item. Permissions the entry lacks stay unknown
    // until refresh().
    if (fileMode != UnknownBits) {
        initialised = true;
    }
}

void MFileItemPrivate::init()
{
    if (initialised) {
        return;
    }
    permissionsText.clear();
    // Only local files can be read here. For another URL the call just marks the item as
    // initialised and the entry stays as it was delivered.
    if ((fileMode == UnknownBits || permissions == UnknownBits || entry.count() == 0) && url.isLocalFile()) {
        const QByteArray path = localPathBytes(url);
        struct stat buffer;
        if (::lstat(path.constData(), &buffer) == 0) {
            // Room for the nine fields replaced below.
            entry.reserve(9);
            // Device and inode are taken before the link is followed, so they identify the link
            // itself. Size, type, permissions, times and owner below are those of its target.
            entry.replace(UDSEntry::UDS_DEVICE_ID, qint64(buffer.st_dev));
            entry.replace(UDSEntry::UDS_INODE, qint64(buffer.st_ino));
            quint16 mode = quint16(buffer.st_mode);
            if (S_ISLNK(buffer.st_mode)) {
                isLink = true;
                struct stat target;
                if (::stat(path.constData(), &target) == 0) {
                    buffer = target;
                    mode = quint16(target.st_mode);
                } else {
                    // Dangling: a non-folder of no real type, with every permission bit.
                    mode = DanglingLinkMode;
                }
            }
            entry.replace(UDSEntry::UDS_SIZE, qint64(buffer.st_size));
            // The mode is split in two: 0100644 gives type 0100000 and access 0644. The mask 0xFFF
            // is 07777, so setuid, setgid and sticky stay with the access bits.
            entry.replace(UDSEntry::UDS_FILE_TYPE, qint64(mode & TypeMask));
            entry.replace(UDSEntry::UDS_ACCESS, qint64(mode & 0xFFF));
            entry.replace(UDSEntry::UDS_MODIFICATION_TIME, qint64(buffer.st_mtime));
            entry.replace(UDSEntry::UDS_ACCESS_TIME, qint64(buffer.st_atime));
            entry.replace(UDSEntry::UDS_LOCAL_USER_ID, qint64(buffer.st_uid));
            entry.replace(UDSEntry::UDS_LOCAL_GROUP_ID, qint64(buffer.st_gid));
            // A mode or permissions known beforehand win over what was just read; only unknown
            // values are filled in.
            if (fileMode == UnknownBits) {
                fileMode = mode & TypeMask;
            }
            if (permissions == UnknownBits) {
                permissions = mode & 0xFFF;
            }
        } else if (errno != ENOENT) {
            // Copied at once, because the calls that build the message may change errno. A file
            // that does not exist is an ordinary case and is not logged.
            const int error = errno;
            qCDebug(logCategoryCore)
                << QStringLiteral("MFileItem: error %1: %2").arg(error).arg(QString::fromLocal8Bit(strerror(error)))
                << "when refreshing" << url;
        }
    }
    // Set after a failure too, so a file that is gone is not looked up on every call. fileMode
    // then stays UnknownBits unless it was given, which is how exists() sees it.
    initialised = true;
}

// The first class that matches decides, as Unix does it, even if a later one grants more. For a
// file with mode 0060 owned by the user the result is 0, and the owner's bits grant nothing
// although the group could read and write. The result indexes the bit tables in isReadable() and
// isExecutable().
int MFileItemPrivate::rightsClass() const
{
    const uid_t current = MUserId::currentUserId().nativeId();
    if (entry.numberValue(UDSEntry::UDS_LOCAL_USER_ID, -1) == qint64(current)) {
        return 0;
    }
    return currentUserIsInGroup(current, entry.numberValue(UDSEntry::UDS_LOCAL_GROUP_ID, -1)) ? 1 : 2;
}

// Slow means that reading content should be avoided: the file is on NFS or SMB, or has no local
// path at all. The answer is kept, so the file system is asked once per item.
bool MFileItemPrivate::isSlow()
{
    if (slowness == SlownessUnknown) {
        QString path;
        if (isLocal) {
            path = url.toLocalFile();
        } else {
            init();
            path = entry.stringValue(UDSEntry::UDS_LOCAL_PATH);
        }
        if (path.isEmpty()) {
            slowness = Slow;
        } else {
            const MFileSystemType::Type type = MFileSystemType::fileSystemType(path);
            slowness = type == MFileSystemType::Nfs || type == MFileSystemType::Smb ? Slow : Fast;
        }
    }
    return slowness == Slow;
}

QMimeType MFileItemPrivate::mimeTypeFromUrl(const QUrl &from)
{
    QMimeDatabase db;
    if (skipMimeTypeFromContent || isSlow()) {
        // On such URLs the end of the path says little about the content, so they get the general
        // type instead of one matched by extension.
        if (isHttpOrMail(from)) {
            mimeType = db.mimeTypeForName(defaultMimeName());
        } else {
            mimeType = db.mimeTypeForFile(from.path(QUrl::FullyDecoded), QMimeDatabase::MatchExtension);
        }
    } else {
        // Reached only for files with a local path that is not slow, where looking into the
        // content is affordable.
        mimeType = db.mimeTypeForUrl(from);
    }
    return mimeType;
}

// Asks the cheapest source first: known mode, then known MIME type, and only then the disk. With
// skipMimeTypeFromContent the disk is left alone, so an item made from a bare folder URL answers
// false until another accessor, such as mode(), has run init().
bool MFileItemPrivate::isDir()
{
    if (fileMode != UnknownBits) {
        return (fileMode & TypeMask) == S_IFDIR;
    }
    if (mimeTypeKnown && mimeType.isValid()) {
        return mimeType.inherits(directoryMimeName());
    }
    if (skipMimeTypeFromContent) {
        return false;
    }
    init();
    return fileMode != UnknownBits && (fileMode & TypeMask) == S_IFDIR;
}

namespace {
void warnNullItem()
{
    qCWarning(logCategoryCore) << "null item";
}
} // namespace

MFileItem::MFileItem() = default;

MFileItem::MFileItem(const UDSEntry &entry, const QUrl &url, bool delayedMimeTypes, bool urlIsDirectory)
    : d(new MFileItemPrivate(entry, url, delayedMimeTypes, urlIsDirectory, UnknownBits, UnknownBits, false))
{ }

// The mode may be given, but permissions stay unknown, so init() still reads a local file. A mode
// of mode_t(-1) narrows to 0xFFFF, which is UnknownBits.
MFileItem::MFileItem(const QUrl &url, const QString &mimeType, mode_t mode)
    : d(new MFileItemPrivate(UDSEntry(), url, false, false, quint16(mode), UnknownBits, false))
{
    const QString simplified = mimeType.simplified();
    if (!simplified.isEmpty()) {
        // Counts as known even if the database has no such type; determineMimeType() tests
        // validity as well and then looks for itself.
        d->mimeTypeKnown = true;
        d->mimeType = QMimeDatabase().mimeTypeForName(simplified);
    }
}

MFileItem::MFileItem(const QUrl &url, MimeTypeDetermination determination)
    : d(new MFileItemPrivate(UDSEntry(), url, false, false, UnknownBits, UnknownBits,
                             determination == SkipMimeTypeFromContent))
{ }

MFileItem::MFileItem(const MFileItem &other) = default;
MFileItem::MFileItem(MFileItem &&other) noexcept = default;
MFileItem &MFileItem::operator=(const MFileItem &other) = default;
MFileItem &MFileItem::operator=(MFileItem &&other) noexcept = default;
MFileItem::~MFileItem() = default;

bool MFileItem::isNull() const
{
    return !d;
}

void MFileItem::setUrl(const QUrl &url)
{
    if (!d) {
        warnNullItem();
        return;
    }
    d.detach();
    d->url = url;
    // setName() runs init(), which reads by URL, so the new URL must be in place by now. An item
    // read earlier keeps the facts of the former file until refresh().
    setName(url.fileName());
}

void MFileItem::setName(const QString &name)
{
    if (!d) {
        warnNullItem();
        return;
    }
    d.detach();
    d->init();
    d->name = name;
    // An empty name leaves the former display text in place.
    if (!name.isEmpty()) {
        d->text = Tovo::decodeFileName(name);
    }
    // Keeps the entry in step with the name, but adds no name field to an entry that had none.
    if (d->entry.contains(UDSEntry::UDS_NAME)) {
        d->entry.replace(UDSEntry::UDS_NAME, name);
    }
    // Both caches derive from the name and would answer for the old one.
    d->hiddenCache = HiddenAuto;
    d->lowerCaseName.clear();
}

void MFileItem::setLocalPath(const QString &path)
{
    if (!d) {
        warnNullItem();
        return;
    }
    d.detach();
    d->entry.replace(UDSEntry::UDS_LOCAL_PATH, path);
}

// Forgets everything read so far and reads a local file again; URL, name and text stay. For any
// other URL there is nothing to read: the entry's facts are gone, mode and permissions are
// unknown, and exists() returns false.
void MFileItem::refresh()
{
    if (!d) {
        warnNullItem();
        return;
    }
    d.detach();
    d->fileMode = UnknownBits;
    d->permissions = UnknownBits;
    d->hiddenState = HiddenAuto;
    d->hiddenCache = HiddenAuto;
    refreshMimeType();
    d->entry.clear();
    // The file system is the truth for a local file: a former link that is now a plain file
    // must stop reporting itself as a link.
    if (d->url.isLocalFile()) {
        d->isLink = false;
    }
    // Must come before init(), which otherwise returns at once and leaves the item empty.
    d->initialised = false;
    d->init();
}

void MFileItem::refreshMimeType()
{
    if (!d) {
        warnNullItem();
        return;
    }
    d.detach();
    d->mimeType = QMimeType();
    d->mimeTypeKnown = false;
    // Emptying the name is enough, since iconName() does not use its cache while the name is
    // empty.
    d->iconName.clear();
}

void MFileItem::setDelayedMimeTypes(bool delayed)
{
    if (!d) {
        warnNullItem();
        return;
    }
    d.detach();
    d->delayedMimeTypes = delayed;
}

void MFileItem::setHidden()
{
    if (!d) {
        warnNullItem();
        return;
    }
    d.detach();
    // Holds against the name until refresh() resets it.
    d->hiddenState = HiddenYes;
}

QUrl MFileItem::url() const
{
    return d ? d->url : QUrl();
}

QString MFileItem::name(bool lowerCase) const
{
    if (!d) {
        return QString();
    }
    if (!lowerCase) {
        return d->name;
    }
    // Tests for null, the state clear() leaves, and not for empty.
    if (d->lowerCaseName.isNull()) {
        d->lowerCaseName = d->name.toLower();
    }
    return d->lowerCaseName;
}

QString MFileItem::text() const
{
    return d ? d->text : QString();
}

UDSEntry MFileItem::entry() const
{
    if (!d) {
        return UDSEntry();
    }
    d->init();
    return d->entry;
}

QString MFileItem::comment() const
{
    // No init() is needed, as it never adds a comment. The same goes for the target in
    // targetUrl().
    return d ? d->entry.stringValue(UDSEntry::UDS_COMMENT) : QString();
}

QUrl MFileItem::targetUrl() const
{
    if (!d) {
        return QUrl();
    }
    const QString target = d->entry.stringValue(UDSEntry::UDS_TARGET_URL);
    return target.isEmpty() ? d->url : QUrl(target, QUrl::TolerantMode);
}

QString MFileItem::localPath() const
{
    if (!d) {
        return QString();
    }
    if (d->isLocal) {
        return d->url.toLocalFile();
    }
    // For an item that is not local the path can only come from the entry, whose protocol may know
    // one.
    d->init();
    return d->entry.stringValue(UDSEntry::UDS_LOCAL_PATH);
}

bool MFileItem::isLocalFile() const
{
    return d && d->isLocal;
}

MFileItem::MostLocalUrlResult MFileItem::isMostLocalUrl() const
{
    if (!d) {
        return {QUrl(), false};
    }
    const QString path = localPath();
    if (!path.isEmpty()) {
        return {QUrl::fromLocalFile(path), true};
    }
    return {d->url, d->isLocal};
}

QUrl MFileItem::mostLocalUrl(bool *local) const
{
    if (!d) {
        // Returns without writing *local, so a caller has to set it beforehand.
        return QUrl();
    }
    const MostLocalUrlResult result = isMostLocalUrl();
    if (local) {
        *local = result.local;
    }
    return result.url;
}

mode_t MFileItem::mode() const
{
    if (!d) {
        return 0;
    }
    d->init();
    // An unknown mode comes back as 0xFFFF, not as 0, which is the answer of a null item.
    // permissions() does the same.
    return d->fileMode;
}

mode_t MFileItem::permissions() const
{
    if (!d) {
        return 0;
    }
    d->init();
    return d->permissions;
}

bool MFileItem::isDir() const
{
    return d && d->isDir();
}

bool MFileItem::isFile() const
{
    // Everything that is not known to be a folder counts as a file, including devices and files
    // that do not exist. isRegularFile() is the strict test.
    return d && !d->isDir();
}

bool MFileItem::isRegularFile() const
{
    if (!d) {
        return false;
    }
    d->init();
    // For a link this is the target's type, so a link to a regular file passes. Unknown bits give
    // 0xF000 and fail.
    return (d->fileMode & TypeMask) == S_IFREG;
}

bool MFileItem::isLink() const
{
    if (!d) {
        return false;
    }
    d->init();
    return d->isLink;
}

bool MFileItem::isHidden() const
{
    if (!d) {
        return false;
    }
    if (d->hiddenState != HiddenAuto) {
        return d->hiddenState == HiddenYes;
    }
    if (d->hiddenCache != HiddenAuto) {
        return d->hiddenCache == HiddenYes;
    }
    QString fileName = nameOf(d->url);
    // The URL has no file name when its path is empty or ends in a slash; the item's name then
    // decides.
    if (fileName.isEmpty()) {
        fileName = d->name;
    }
    // ".bashrc" is hidden, and so is "..", but a single "." is not.
    const bool hidden = fileName.size() >= 2 && fileName.startsWith(QLatin1Char('.'));
    d->hiddenCache = hidden ? HiddenYes : HiddenNo;
    return hidden;
}

bool MFileItem::exists() const
{
    if (!d) {
        return false;
    }
    // Does not run init() itself, so that the call never reads the disk. Call an accessor that
    // does, such as mode(), first.
    if (!d->initialised) {
        qCWarning(logCategoryCore) << "MFileItem: exists called when not initialised" << d->url;
        return false;
    }
    return d->fileMode != UnknownBits;
}

bool MFileItem::isReadable() const
{
    if (!d) {
        return false;
    }
    d->init();
    const quint16 p = d->permissions;
    if (p != UnknownBits) {
        // These two tests settle most files without asking for the user or the groups. A dangling
        // link read by init() has every bit set and so counts as readable.
        if (!(p & 0444)) {
            return false;
        }
        if ((p & 0444) == 0444) {
            return true;
        }
        if (d->ownerAndGroupKnown()) {
            static constexpr quint16 ReadBits[] = {0400, 0040, 0004};
            // For 0640 the owner has 0400 and the group 0040, but others find 0004 unset and get
            // false.
            return p & ReadBits[d->rightsClass()];
        }
    }
    if (!d->isLocal) {
        // Without usable rights a remote file counts as readable; only trying would tell.
        return true;
    }
    return QFileInfo(d->url.toLocalFile()).isReadable();
}

bool MFileItem::isWritable() const
{
    if (!d) {
        return false;
    }
    d->init();
    // A link to nothing has every bit set, yet nothing can be written through it.
    if (d->isDanglingLink()) {
        return false;
    }
    const quint16 p = d->permissions;
    if (p != UnknownBits) {
        if (!(p & 0222)) {
            return false;
        }
        if (d->ownerAndGroupKnown()) {
            const int rights = d->rightsClass();
            if (rights == 0) {
                return p & 0200;
            }
            if (rights == 1) {
                return p & 0020;
            }
            // Owner and group were answered by their bits alone. For others an unset bit is not
            // the last word: the question goes on to the system or the protocol below, as rights
            // may come from elsewhere, such as an ACL.
            if (p & 0002) {
                return true;
            }
        }
    }
    if (d->isLocal) {
        return QFileInfo(d->url.toLocalFile()).isWritable();
    }
    // This is the protocol's general ability to write, not the right to this one file.
    return MProtocolManager::supportsWriting(d->url);
}

bool MFileItem::isExecutable() const
{
    if (!d) {
        return false;
    }
    d->init();
    const quint16 p = d->permissions;
    // Unlike reading, executing is refused whenever the facts are incomplete, and the system is
    // not asked. With 0750 the owner and the group may execute, others may not.
    if (p == UnknownBits || !(p & 0111) || d->isDanglingLink() || !d->ownerAndGroupKnown()) {
        return false;
    }
    static constexpr quint16 ExecuteBits[] = {0100, 0010, 0001};
    return p & ExecuteBits[d->rightsClass()];
}

quint64 MFileItem::size() const
{
    if (!d) {
        return 0;
    }
    d->init();
    // Tests for the field and not for its value, so an empty file's size of 0 is an answer and
    // needs no second look at the disk.
    if (d->entry.contains(UDSEntry::UDS_SIZE)) {
        return quint64(d->entry.numberValue(UDSEntry::UDS_SIZE));
    }
    if (d->isLocal) {
        return quint64(QFileInfo(d->url.toLocalFile()).size());
    }
    return 0;
}

quint64 MFileItem::recursiveSize() const
{
    if (!d) {
        return 0;
    }
    d->init();
    return quint64(d->entry.numberValue(UDSEntry::UDS_RECURSIVE_SIZE, 0));
}

QString MFileItem::linkDest() const
{
    if (!d) {
        return QString();
    }
    d->init();
    const QString dest = d->entry.stringValue(UDSEntry::UDS_LINK_DEST);
    // The entry's target wins. A remote item has no other source, so its empty target is returned
    // as it is.
    if (!dest.isEmpty() || !d->isLocal) {
        return dest;
    }
    const QByteArray path = localPathBytes(d->url);
    // The link's own size is its target's length; the item's size is that of the file it points
    // to, which may be any size at all.
    struct stat info;
    if (::lstat(path.constData(), &info) != 0 || !S_ISLNK(info.st_mode)) {
        return QString();
    }
    // One byte more than the target needs, because readlink() cuts a long target without an error;
    // a result that fills the buffer may be cut. A target of 300 bytes starts with 301. The
    // minimum of 256 serves links that report size 0, as those under /proc do.
    qsizetype length = std::clamp<qsizetype>(qsizetype(info.st_size) + 1, 256, MaxLinkTargetBuffer);
    QByteArray buffer;
    for (;;) {
        buffer.resize(length);
        const ssize_t got = ::readlink(path.constData(), buffer.data(), size_t(buffer.size()));
        if (got > 0 && got < buffer.size()) {
            buffer.truncate(got);
            return QString::fromUtf8(buffer);
        }
        const bool tooShort = got == buffer.size() || (got < 0 && errno == ERANGE);
        // Only a full buffer is worth another try. From 256, eight doublings reach 65536, where
        // the loop gives up with a warning.
        if (!tooShort || length >= MaxLinkTargetBuffer) {
            qCWarning(logCategoryCore) << "readlink failed!" << QFile::decodeName(path);
            return QString();
        }
        length *= 2;
    }
}

QString MFileItem::user() const
{
    if (!d) {
        return QString();
    }
    d->init();
    // A name in the entry wins, since a remote user need not exist on this machine. Otherwise the
    // id is looked up, with -1 meaning that there is none. group() follows the same rule.
    if (d->entry.contains(UDSEntry::UDS_USER)) {
        return d->entry.stringValue(UDSEntry::UDS_USER);
    }
    const qint64 uid = d->entry.numberValue(UDSEntry::UDS_LOCAL_USER_ID, -1);
    return uid != -1 ? cachedUserName(uid) : QString();
}

int MFileItem::userId() const
{
    if (!d) {
        return -1;
    }
    d->init();
    return int(d->entry.numberValue(UDSEntry::UDS_LOCAL_USER_ID, -1));
}

QString MFileItem::group() const
{
    if (!d) {
        return QString();
    }
    d->init();
    if (d->entry.contains(UDSEntry::UDS_GROUP)) {
        return d->entry.stringValue(UDSEntry::UDS_GROUP);
    }
    const qint64 gid = d->entry.numberValue(UDSEntry::UDS_LOCAL_GROUP_ID, -1);
    return gid != -1 ? cachedGroupName(gid) : QString();
}

int MFileItem::groupId() const
{
    if (!d) {
        return -1;
    }
    d->init();
    return int(d->entry.numberValue(UDSEntry::UDS_LOCAL_GROUP_ID, -1));
}

QDateTime MFileItem::time(FileTimes which) const
{
    if (!d || which < ModificationTime || which > CreationTime) {
        return QDateTime();
    }
    d->init();
    // The time is found by adding which to the first field's number, so the time fields must be
    // numbered in the order of FileTimes. The range check above keeps the sum from reaching
    // another field. A stored -1 counts as no time.
    const long long seconds = d->entry.numberValue(UDSEntry::UDS_MODIFICATION_TIME + uint(which), -1);
    return seconds != -1 ? QDateTime::fromSecsSinceEpoch(seconds) : QDateTime();
}

QString MFileItem::timeString(FileTimes which) const
{
    const QDateTime when = time(which);
    return when.isValid() ? QLocale::system().toString(when, QLocale::LongFormat) : QString();
}

QString MFileItem::permissionsString() const
{
    if (!d) {
        return QString();
    }
    d->init();
    if (d->permissions == UnknownBits) {
        return QString();
    }
    if (!d->permissionsText.isNull()) {
        return d->permissionsText;
    }
    const quint16 p = d->permissions;
    char type = '-';
    // The link is shown as such, while the nine letters after it are the target's permissions.
    if (d->isLink) {
        type = 'l';
    } else if (d->fileMode != UnknownBits) {
        switch (d->fileMode & TypeMask) {
        case S_IFDIR:
            type = 'd';
            break;
        case S_IFSOCK:
            type = 's';
            break;
        case S_IFCHR:
            type = 'c';
            break;
        case S_IFBLK:
            type = 'b';
            break;
        case S_IFIFO:
            type = 'p';
            break;
        default:
            break;
        }
    }
    // Folds a special flag into the execute letter, as ls does: lower case when execute is set
    // too, upper case when it is not. 04755 gives "rwsr-xr-x", 04644 gives "rwSr--r--" and 01777
    // gives "rwxrwxrwt".
    auto special = [p](quint16 execute, quint16 flag, char both, char flagOnly) {
        if (p & flag) {
            return (p & execute) ? both : flagOnly;
        }
        return (p & execute) ? 'x' : '-';
    };
    const char text[] = {type,
                         (p & 0400) ? 'r' : '-',
                         (p & 0200) ? 'w' : '-',
                         special(0100, 04000, 's', 'S'),
                         (p & 0040) ? 'r' : '-',
                         (p & 0020) ? 'w' : '-',
                         special(0010, 02000, 's', 'S'),
                         (p & 0004) ? 'r' : '-',
                         (p & 0002) ? 'w' : '-',
                         special(0001, 01000, 't', 'T'),
                         d->entry.contains(UDSEntry::UDS_EXTENDED_ACL) ? '+' : '\0',
                         '\0'};
    // The text ends at the first zero byte: 10 characters without an extended ACL, 11 with the
    // "+".
    d->permissionsText = QString::fromLatin1(text);
    return d->permissionsText;
}

QString MFileItem::suffix() const
{
    if (!d || isDir()) {
        return QString();
    }
    const qsizetype dot = d->text.lastIndexOf(QLatin1Char('.'));
    // "a.tar.gz" gives "gz". A dot at the start makes no suffix, so ".bashrc" has none.
    return dot > 0 ? d->text.mid(dot + 1) : QString();
}

bool MFileItem::hasExtendedACL() const
{
    if (!d) {
        return false;
    }
    d->init();
    return d->entry.contains(UDSEntry::UDS_EXTENDED_ACL);
}

MACL MFileItem::ACL() const
{
    if (!d) {
        return MACL();
    }
    if (hasExtendedACL()) {
        const QString text = d->entry.stringValue(UDSEntry::UDS_ACL_STRING);
        if (!text.isEmpty()) {
            return MACL(text);
        }
    }
    // Without an extended ACL, or without its text, the plain permission bits are turned into an
    // ACL.
    return MACL(mode_t(permissions()));
}

MACL MFileItem::defaultACL() const
{
    if (!d) {
        return MACL();
    }
    d->init();
    const QString text = d->entry.stringValue(UDSEntry::UDS_DEFAULT_ACL_STRING);
    return text.isEmpty() ? MACL() : MACL(text);
}

bool MFileItem::isSlow() const
{
    return d && d->isSlow();
}

QMimeType MFileItem::determineMimeType() const
{
    if (!d) {
        return QMimeType();
    }
    // Both tests are needed: mimeType may hold a guess by name, or the type may have been declared
    // known under a name the database lacks.
    if (!d->mimeType.isValid() || !d->mimeTypeKnown) {
        if (isDir()) {
            d->mimeType = QMimeDatabase().mimeTypeForName(directoryMimeName());
        } else {
            d->mimeTypeFromUrl(mostLocalUrl());
        }
        d->mimeTypeKnown = true;
    }
    if (d->delayedMimeTypes) {
        // The icon may still be the one for the guessed type. The flag has to be cleared before
        // the call, since iconName() checks it; with the type now known, the new icon is cached
        // for good.
        d->delayedMimeTypes = false;
        d->useIconNameCache = false;
        iconName();
    }
    return d->mimeType;
}

QString MFileItem::mimetype() const
{
    return d ? determineMimeType().name() : QString();
}

QMimeType MFileItem::currentMimeType() const
{
    if (!d || d->url.isEmpty()) {
        return QMimeType();
    }
    // Returns a mere guess as well; only determineMimeType() replaces it by the final type.
    if (d->mimeType.isValid()) {
        return d->mimeType;
    }
    QMimeDatabase db;
    if (isDir()) {
        d->mimeType = db.mimeTypeForName(directoryMimeName());
    } else if (d->delayedMimeTypes) {
        // Goes by name only, without opening the file. One candidate settles the type. With
        // several the first serves as a guess, and with none the general type does; both stay
        // marked as not known, so determineMimeType() looks again.
        const QList<QMimeType> candidates = db.mimeTypesForFileName(mostLocalUrl().fileName());
        if (candidates.isEmpty()) {
            d->mimeType = db.mimeTypeForName(defaultMimeName());
            d->mimeTypeKnown = false;
        } else {
            d->mimeType = candidates.first();
            d->mimeTypeKnown = candidates.size() == 1;
        }
    } else {
        d->mimeTypeFromUrl(mostLocalUrl());
        d->mimeTypeKnown = true;
    }
    return d->mimeType;
}

// False when the entry came with a guessed type, because the real one may differ.
bool MFileItem::isMimeTypeKnown() const
{
    return d && d->mimeTypeKnown && d->guessedMimeType.isEmpty();
}

bool MFileItem::isFinalIconKnown() const
{
    return d && d->mimeTypeKnown && !d->delayedMimeTypes;
}

// Tries sources from the most specific to the most general: the entry's icon, the desktop file's
// own, the folder's own, that of a standard path, and last the MIME type's.
QString MFileItem::iconName() const
{
    if (!d) {
        return QString();
    }
    if (d->useIconNameCache && !d->iconName.isEmpty()) {
        return d->iconName;
    }
    auto cache = [this](const QString &icon) {
        d->iconName = icon;
        // An icon found while the type is a guess is stored but not reused, so a better one can
        // follow once the type is known.
        d->useIconNameCache = d->mimeTypeKnown;
        return icon;
    };
    const QString entryIcon = d->entry.stringValue(UDSEntry::UDS_ICON_NAME);
    if (!entryIcon.isEmpty()) {
        return cache(entryIcon);
    }
    const MostLocalUrlResult mostLocal = isMostLocalUrl();
    const QMimeType type =
        d->guessedMimeType.isEmpty() ? currentMimeType() : QMimeDatabase().mimeTypeForName(d->guessedMimeType);
    // The icons below need a look at the disk, so they wait until delayed types are settled.
    if (mostLocal.local && !d->delayedMimeTypes) {
        const QString path = mostLocal.url.toLocalFile();
        if (type.inherits(desktopMimeName())) {
            const QString icon = FileItemIcons::desktopFileIcon(path);
            if (!icon.isEmpty()) {
                return cache(icon);
            }
        }
        if (isDir()) {
            QString icon;
            if (FileItemIcons::countsAsMounted(path)) {
                icon = FileItemIcons::directoryIcon(path);
            }
            if (icon.isEmpty()) {
                icon = iconForStandardPath(path);
            }
            if (!icon.isEmpty()) {
                return cache(icon);
            }
        }
    }
    return cache(type.iconName());
}

QStringList MFileItem::overlays() const
{
    if (!d) {
        return QStringList();
    }
    d->init();
    QStringList names =
        d->entry.stringValue(UDSEntry::UDS_ICON_OVERLAY_NAMES).split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (d->isLink) {
        names.append(QStringLiteral("emblem-symbolic-link"));
    }
    if (!isReadable()) {
        names.append(QStringLiteral("emblem-locked"));
    }
    const MostLocalUrlResult mostLocal = isMostLocalUrl();
    // The file is opened only after the cheaper tests pass. The test for a regular file matters:
    // opening a pipe for reading could block. The emblem marks desktop files that have a command
    // to run but are not authorised.
    if (mostLocal.local && isRegularFile() && isReadable() && currentMimeType().inherits(desktopMimeName())) {
        const QString path = localPath();
        const MDesktopFile file(path);
        if (file.desktopGroup().hasKey(QStringLiteral("Exec")) && !MDesktopFile::isAuthorizedDesktopFile(path)) {
            names.append(QStringLiteral("emblem-important"));
        }
    }
    if (isHidden()) {
        names.append(QStringLiteral("hidden"));
    }
    if (mostLocal.local && isDir()) {
        const QString path = mostLocal.url.toLocalFile();
        const MSambaShare *samba = MSambaShare::instance();
        const MNFSShare *nfs = MNFSShare::instance();
        // Either instance may be null, so each is tested before it is asked.
        if ((samba && samba->isDirectoryShared(path)) || (nfs && nfs->isDirectoryShared(path))) {
            names.append(QStringLiteral("emblem-shared"));
        }
    }
    return names;
}

QString MFileItem::mimeComment() const
{
    if (!d) {
        return QString();
    }
    // A type text from the entry comes first, before any file is opened. After it come the comment
    // of a desktop file, that of the folder's ".directory", the MIME type's comment and finally
    // its name.
    const QString displayType = d->entry.stringValue(UDSEntry::UDS_DISPLAY_TYPE);
    if (!displayType.isEmpty()) {
        return displayType;
    }
    const MostLocalUrlResult mostLocal = isMostLocalUrl();
    const QMimeType type = currentMimeType();
    if (mostLocal.local) {
        const QString path = mostLocal.url.toLocalFile();
        // Slow files are not opened for a comment, here or for folders below, as this could stall
        // a view on the network.
        if (!isSlow() && type.inherits(desktopMimeName())) {
            const QString comment = MDesktopFile(path).readComment();
            if (!comment.isEmpty()) {
                return comment;
            }
        }
        if (isDir() && !isSlow() && FileItemIcons::countsAsMounted(path)) {
            const QString directoryFile =
                path.isEmpty() ? QStringLiteral(".directory")
                               : path + (path.endsWith(QLatin1Char('/')) ? "" : "/") + QLatin1String(".directory");
            if (QFileInfo(directoryFile).isFile()) {
                const QString comment = MDesktopFile(directoryFile).readComment();
                if (!comment.isEmpty()) {
                    return comment;
                }
            }
        }
    }
    const QString comment = type.comment();
    return comment.isEmpty() ? type.name() : comment;
}

QString MFileItem::getStatusBarInfo() const
{
    if (!d) {
        return QString();
    }
    QString text = d->text;
    const QString comment = mimeComment();
    if (d->isLink) {
        QString target = linkDest();
        // Such targets, found under /proc, are no paths and are shown unchanged.
        if (!target.startsWith(QLatin1String("anon_inode:"))) {
            QUrl targetUrl = QUrl(target, QUrl::TolerantMode).adjusted(QUrl::StripTrailingSlash);
            if (d->url.isLocalFile()) {
                // A plain path such as "/usr/lib" parses as a URL without a scheme; with "file"
                // set, displayForm() treats it as a local path.
                if (targetUrl.scheme().isEmpty()) {
                    targetUrl.setScheme(QStringLiteral("file"));
                }
            } else {
                targetUrl = d->url.resolved(targetUrl);
            }
            target = displayForm(targetUrl);
        }
        text += QLatin1Char(' ');
        if (!comment.isEmpty()) {
            text += i18n("(%1, Link to %2)", comment, target);
        } else {
            text += i18n("(Symbolic Link to %1)", target);
        }
    } else if (targetUrl() != d->url) {
        text += i18n(" (Points to %1)", displayForm(targetUrl()));
    } else if ((mode() & TypeMask) == S_IFREG) {
        // Both values go into one arg() call, so a "%2" inside the comment is not taken for a
        // placeholder. Only regular files show a size.
        text += QStringLiteral(" (%1, %2)").arg(comment, Tovo::convertSize(size()));
    } else {
        text += QStringLiteral(" (%1)").arg(comment);
    }
    return text;
}

bool MFileItem::isDesktopFile() const
{
    if (!d) {
        return false;
    }
    bool local = false;
    mostLocalUrl(&local);
    // Determining the type may read content, so it comes after the cheaper tests.
    return local && isRegularFile() && isReadable() && determineMimeType().inherits(desktopMimeName());
}

// Tells whether two states of a file differ in what a view shows, for instance before and after a
// refresh. URL and MIME type are not compared; operator== is the test for the same file.
bool MFileItem::cmp(const MFileItem &other) const
{
    if (!d || !other.d) {
        return !d && !other.d;
    }
    // An unread item would differ from a read one merely by its unknown fields, so both are
    // brought to the same state first. init() returns at once for the one already read.
    if (d->initialised != other.d->initialised) {
        d->init();
        other.d->init();
    }
    const UDSEntry &a = d->entry;
    const UDSEntry &b = other.d->entry;
    auto sameString = [&](uint field) { return a.stringValue(field) == b.stringValue(field); };
    return d->name == other.d->name && d->isLocal == other.d->isLocal && d->fileMode == other.d->fileMode
           && d->permissions == other.d->permissions
           // By name as the accessors give it: an item re-read from the file system carries the
           // owner's ids only, a listed one also the names.
           && user() == other.user() && group() == other.group()
           && a.numberValue(UDSEntry::UDS_EXTENDED_ACL) == b.numberValue(UDSEntry::UDS_EXTENDED_ACL)
           && sameString(UDSEntry::UDS_ACL_STRING) && sameString(UDSEntry::UDS_DEFAULT_ACL_STRING)
           && d->isLink == other.d->isLink && d->hiddenState == other.d->hiddenState && size() == other.size()
           && a.numberValue(UDSEntry::UDS_MODIFICATION_TIME, 0) == b.numberValue(UDSEntry::UDS_MODIFICATION_TIME, 0)
           && sameString(UDSEntry::UDS_ICON_NAME) && sameString(UDSEntry::UDS_TARGET_URL)
           && sameString(UDSEntry::UDS_LOCAL_PATH);
}

bool MFileItem::operator==(const MFileItem &other) const
{
    if (!d || !other.d) {
        return !d && !other.d;
    }
    // Copies share their data, so the pointer test spares them the URL comparison.
    return d == other.d || d->url == other.d->url;
}

bool MFileItem::operator!=(const MFileItem &other) const
{
    return !(*this == other);
}

bool MFileItem::operator<(const MFileItem &other) const
{
    if (!other.d) {
        return false;
    }
    // A null item sorts before every valid URL, and two null items are equal in order, as sorting
    // requires.
    if (!d) {
        return other.d->url.isValid();
    }
    return d->url < other.d->url;
}

// The same order against a bare URL, so a sorted list can be searched by URL without making an
// item.
bool MFileItem::operator<(const QUrl &other) const
{
    if (!d) {
        return other.isValid();
    }
    return d->url < other;
}

MFileItem::operator QVariant() const
{
    return QVariant::fromValue(*this);
}

QDataStream &operator<<(QDataStream &s, const MFileItem &item)
{
    if (item.isNull()) {
        // A null item writes three fields as well, because the reader always takes three; fewer
        // would shift everything after it. The empty URL marks it as null.
        s << QUrl() << QString() << QString();
    } else {
        s << item.url() << item.name() << item.text();
    }
    return s;
}

QDataStream &operator>>(QDataStream &s, MFileItem &item)
{
    QUrl url;
    QString name;
    QString text;
    s >> url >> name >> text;
    // A damaged stream gives the null item, never one filled from half a record.
    if (s.status() != QDataStream::Ok || url.isEmpty()) {
        item = MFileItem();
        return s;
    }
    if (item.isNull()) {
        item = MFileItem(url);
    }
    // Copies of the target item must not change with it.
    item.d.detach();
    item.d->url = url;
    item.d->name = name;
    item.d->text = text;
    // The URL was assigned directly, so this flag has to follow it by hand.
    item.d->isLocal = url.isLocalFile();
    item.d->mimeTypeKnown = false;
    // Only URL, name and text travel in the stream. The other facts of a local file are read here,
    // on the receiving side, which is why the URL has to be set first.
    item.refresh();
    return s;
}

QDebug operator<<(QDebug stream, const MFileItem &item)
{
    const QDebugStateSaver saver(stream);
    stream.nospace();
    if (item.isNull()) {
        stream << "[null MFileItem]";
    } else {
        stream << "[MFileItem for " << item.url() << "]";
    }
    return stream;
}

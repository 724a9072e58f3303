#include "mrecentdocument.h"
#include "mconfiggroup.h"
#include "mfileutils.h"
#include "mservice.h"
#include "msharedconfig.h"
#include "recentbookmarks_p.h"
#include "tovocorelogging.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMimeDatabase>
#include <QMutex>
#include <QSet>
#include <QStandardPaths>
#include <QVariant>

namespace {
constexpr int LockTimeoutMs = 100;
constexpr int DefaultMaxEntriesForAdd = 300;
constexpr int DefaultMaxItems = 10;
// A trim pass drops other programs' bookmarks too: it runs only for a small excess, which this
// process's own adds can have caused.
constexpr int MaxTrimmedExcess = 10;

const char *groupName(MRecentDocument::RecentDocumentGroup group)
{
    static const char *const names[] = {"Development",  "Office",      "Database",      "Email",
                                        "Presentation", "Spreadsheet", "WordProcessor", "Graphics",
                                        "TextEditor",   "Viewer",      "Archive",       "Multimedia",
                                        "Audio",        "Video",       "Photo",         "Application"};
    const int index = int(group);
    return index >= 0 && index < int(sizeof names / sizeof *names) ? names[index] : nullptr;
}

MConfigGroup settings()
{
    return MConfigGroup(MSharedConfig::openConfig(), QStringLiteral("RecentDocuments"));
}

// A path below (or at) a folder, compared as paths: "/tmpfile" is not below "/tmp".
bool isBelow(const QString &path, const QString &folder)
{
    if (path.isEmpty() || folder.isEmpty()) {
        return false;
    }
    const QString cleanPath = QDir::cleanPath(path);
    QString cleanFolder = QDir::cleanPath(folder);
    if (cleanPath == cleanFolder) {
        return true;
    }
    if (!cleanFolder.endsWith(QLatin1Char('/'))) {
        cleanFolder += QLatin1Char('/');
    }
    return cleanPath.startsWith(cleanFolder);
}

bool isInTemporaryFolder(const QString &localPath)
{
    const QString temp = QDir::tempPath();
    if (isBelow(localPath, temp)) {
        return true;
    }
    // Also through links: a temporary folder reached by another name is still the same folder.
    const QString canonicalTemp = QFileInfo(temp).canonicalFilePath();
    const QString canonicalPath = QFileInfo(QFileInfo(localPath).absolutePath()).canonicalFilePath();
    return !canonicalTemp.isEmpty() && !canonicalPath.isEmpty() && isBelow(canonicalPath, canonicalTemp);
}

enum class ReadOutcome { Read, Missing, Failed };

ReadOutcome readBookmarkFile(const QString &path, QByteArray *content, QString *error)
{
    if (!QFileInfo::exists(path)) {
        return ReadOutcome::Missing;
    }
    // A FIFO would block the reader and a device feed it without end.
    return MFileUtils::readRegularFile(path, RecentBookmarks::MaxFileSize, content, error) ? ReadOutcome::Read
                                                                                           : ReadOutcome::Failed;
}

bool lock(QLockFile &lockFile)
{
    lockFile.setStaleLockTime(0);
    if (!lockFile.tryLock(LockTimeoutMs)) {
        qCWarning(logCategoryCore) << "Failed to lock recently used";
        return false;
    }
    return true;
}

bool saveFile(const QString &path, const QByteArray &content)
{
    // What the user opened is nobody else's business: a new file is the user's alone.
    QString error;
    if (!MFileUtils::replaceFile(path, content, MFileUtils::ReplaceFlag::Durable, &error)) {
        qCWarning(logCategoryCore) << "Failed to recently-used.xbel for writing:" << error;
        return false;
    }
    return true;
}

QString execFor(const QString &desktopEntryName, bool isLocal)
{
    const QString fileArgument = isLocal ? QStringLiteral(" %f") : QStringLiteral(" %u");
    const MService::Ptr service = MService::serviceByDesktopName(desktopEntryName);
    if (!service) {
        return desktopEntryName + fileArgument;
    }
    QString exec = service->exec();
    exec.replace(QLatin1String(" %U"), QLatin1String(" %u"));
    exec.replace(QLatin1String(" %F"), QLatin1String(" %f"));
    if (!exec.contains(QLatin1String(" %u")) && !exec.contains(QLatin1String(" %f"))) {
        exec += fileArgument;
    }
    return exec;
}

// The file as this process last wrote it: while it holds these bytes, an add rewrites only the
// bookmark it changes. Any other writer's change shows as other bytes.
struct LastWritten
{
    QMutex mutex;
    QString path;
    QByteArray content;
    std::optional<RecentBookmarks::KnownFile> known; // made from `content` on first use
};

// Never destroyed: an add during process exit still finds it.
LastWritten &lastWritten()
{
    static LastWritten *instance = new LastWritten;
    return *instance;
}

// Adds the bookmarks in order, reading and writing the file once.
bool addToBookmarkFile(const QList<RecentBookmarks::NewBookmark> &bookmarks, int maxEntries)
{
    const QString path = MRecentDocument::recentDocumentsFile();
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        qCWarning(logCategoryCore) << "Could not create GenericDataLocation";
        return false;
    }
    QLockFile lockFile(path + QLatin1String(".lock"));
    if (!lock(lockFile)) {
        return false;
    }
    QByteArray content;
    QString error;
    switch (readBookmarkFile(path, &content, &error)) {
    case ReadOutcome::Failed:
        qCWarning(logCategoryCore) << "Failed to open existing recently used" << error;
        return false;
    case ReadOutcome::Missing:
        qCDebug(logCategoryCore) << path << "does not exist, creating new";
        break;
    case ReadOutcome::Read:
        break;
    }

    LastWritten &last = lastWritten();
    QMutexLocker locker(&last.mutex);
    std::optional<RecentBookmarks::KnownFile> known;
    if (last.path == path && last.content == content && !content.isEmpty()) {
        known = last.known ? std::move(last.known) : RecentBookmarks::knownFile(content);
    }
    last.path.clear();
    last.content.clear();
    last.known.reset();
    int copied = 0;
    for (const RecentBookmarks::NewBookmark &bookmark : bookmarks) {
        RecentBookmarks::AddResult result =
            RecentBookmarks::addBookmark(content, bookmark, path, known ? &*known : nullptr);
        if (!result.ok) {
            return false;
        }
        content = std::move(result.content);
        known = std::move(result.known);
        copied = result.copiedBookmarks;
    }
    // A small excess, which the adds of this call can have made, is trimmed before the file is
    // written, under the same lock: other programs see the trimmed file only. A larger one is
    // mostly other programs' bookmarks, which are not ours to drop.
    const int excess = copied - maxEntries;
    if (excess > 0 && excess <= MaxTrimmedExcess + int(bookmarks.size()) - 1) {
        const std::optional<QByteArray> trimmedContent = RecentBookmarks::trimmed(content, maxEntries, path);
        if (!trimmedContent) {
            saveFile(path, content);
            return false;
        }
        return saveFile(path, *trimmedContent);
    }
    if (!saveFile(path, content)) {
        return false;
    }
    last.path = path;
    last.content = std::move(content);
    last.known = std::move(known);
    return true;
}

QString defaultDesktopEntryName()
{
    const QString name = qApp ? qApp->property("desktopFileName").toString() : QString();
    return name.isEmpty() ? QCoreApplication::applicationName() : name;
}
} // namespace

QString MRecentDocument::recentDocumentsFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1String("/recently-used.xbel");
}

QList<QUrl> MRecentDocument::recentUrls()
{
    const QString path = recentDocumentsFile();
    QByteArray content;
    QString error;
    if (readBookmarkFile(path, &content, &error) != ReadOutcome::Read) {
        if (error.isEmpty()) {
            error = QStringLiteral("no such file");
        }
        qCWarning(logCategoryCore) << "Failed to open" << path << error;
        return {};
    }
    return RecentBookmarks::urls(content, path);
}

void MRecentDocument::add(const QUrl &url)
{
    add(url, defaultDesktopEntryName(), RecentDocumentGroups());
}

void MRecentDocument::add(const QUrl &url, const RecentDocumentGroups &groups)
{
    add(url, defaultDesktopEntryName(), groups);
}

void MRecentDocument::add(const QUrl &url, const QString &desktopEntryName)
{
    add(url, desktopEntryName, RecentDocumentGroups());
}

void MRecentDocument::add(const QUrl &url, const QString &desktopEntryName, const RecentDocumentGroups &groups)
{
    addAll({url}, desktopEntryName, groups);
}

void MRecentDocument::addAll(const QList<QUrl> &urls, const QString &desktopEntryName,
                             const RecentDocumentGroups &groups)
{
    QList<QUrl> kept;
    for (const QUrl &url : urls) {
        const QString localPath = url.isLocalFile() ? url.toLocalFile() : QString();
        if (localPath.isEmpty() || !isInTemporaryFolder(localPath)) {
            kept << url;
        }
    }
    if (kept.isEmpty()) {
        return;
    }
    const MConfigGroup config = settings();
    const bool useRecent = config.readEntry("UseRecent", true);
    const int maxEntries = config.readEntry("MaxEntries", DefaultMaxEntriesForAdd);
    const bool ignoreHidden = config.readEntry("IgnoreHidden", true);
    if (!useRecent || maxEntries <= 0) {
        clear();
        return;
    }

    const QMimeDatabase mimeDatabase;
    QString exec[2]; // for remote and for local URLs, looked up once
    QList<RecentBookmarks::NewBookmark> bookmarks;
    for (const QUrl &url : std::as_const(kept)) {
        if (ignoreHidden && url.isLocalFile() && url.toLocalFile().contains(QLatin1String("/."))) {
            continue;
        }
        RecentBookmarks::NewBookmark bookmark;
        bookmark.url = url;
        bookmark.mimeType = mimeDatabase.mimeTypeForUrl(url).name();
        bookmark.applicationName = desktopEntryName;
        QString &execLine = exec[url.isLocalFile() ? 1 : 0];
        if (execLine.isEmpty()) {
            execLine = execFor(desktopEntryName, url.isLocalFile());
        }
        bookmark.exec = execLine;
        bookmark.now = RecentBookmarks::stamp();
        bookmark.ignoreHidden = ignoreHidden;
        RecentDocumentGroups effectiveGroups = groups;
        if (effectiveGroups.isEmpty()) {
            if (bookmark.mimeType.startsWith(QLatin1String("image/"))) {
                effectiveGroups << Graphics;
            } else if (bookmark.mimeType.startsWith(QLatin1String("video/"))) {
                effectiveGroups << Video;
            } else if (bookmark.mimeType.startsWith(QLatin1String("audio/"))) {
                effectiveGroups << Audio;
            }
        }
        for (RecentDocumentGroup group : std::as_const(effectiveGroups)) {
            if (const char *name = groupName(group)) {
                bookmark.groups << QString::fromLatin1(name);
            }
        }
        bookmarks << bookmark;
    }
    // Adding them one by one, the trims would leave only the newest maxEntries of them: the older
    // ones need no pass over the file.
    QSet<QUrl> newest;
    qsizetype from = bookmarks.size();
    while (from > 0 && newest.size() < maxEntries) {
        newest.insert(bookmarks.at(--from).url);
    }
    bookmarks.remove(0, from);
    if (!bookmarks.isEmpty() && !addToBookmarkFile(bookmarks, maxEntries)) {
        qCWarning(logCategoryCore) << "Failed to add to recently used bookmark file";
    }
}

void MRecentDocument::clear()
{
    QFile::remove(recentDocumentsFile());
}

int MRecentDocument::maximumItems()
{
    return settings().readEntry("MaxEntries", DefaultMaxItems);
}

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
#include <QSaveFile>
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
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(logCategoryCore) << "Failed to recently-used.xbel for writing:" << file.errorString();
        return false;
    }
    if (file.write(content) != content.size() || !file.commit()) {
        qCWarning(logCategoryCore) << "Failed to write" << path << file.errorString();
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

bool trim(const QString &path, int maxEntries)
{
    QLockFile lockFile(path + QLatin1String(".lock"));
    if (!lock(lockFile)) {
        return false;
    }
    QByteArray content;
    QString error;
    if (readBookmarkFile(path, &content, &error) != ReadOutcome::Read) {
        qCWarning(logCategoryCore) << "Failed to open existing recently used" << error;
        return false;
    }
    const std::optional<QByteArray> result = RecentBookmarks::trimmed(content, maxEntries, path);
    if (!result) {
        return false;
    }
    return *result == content || saveFile(path, *result);
}

bool addToBookmarkFile(const RecentBookmarks::NewBookmark &bookmark, int maxEntries)
{
    const QString path = MRecentDocument::recentDocumentsFile();
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        qCWarning(logCategoryCore) << "Could not create GenericDataLocation";
        return false;
    }
    int copied = 0;
    {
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
        const RecentBookmarks::AddResult result = RecentBookmarks::addBookmark(content, bookmark, path);
        if (!result.ok || !saveFile(path, result.content)) {
            return false;
        }
        copied = result.copiedBookmarks;
    }
    if (copied > maxEntries && copied - maxEntries <= MaxTrimmedExcess && QFile::exists(path)) {
        return trim(path, maxEntries);
    }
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
    const QString localPath = url.isLocalFile() ? url.toLocalFile() : QString();
    if (!localPath.isEmpty() && isInTemporaryFolder(localPath)) {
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
    if (ignoreHidden && localPath.contains(QLatin1String("/."))) {
        return;
    }

    RecentBookmarks::NewBookmark bookmark;
    bookmark.url = url;
    bookmark.mimeType = QMimeDatabase().mimeTypeForUrl(url).name();
    bookmark.applicationName = desktopEntryName;
    bookmark.exec = execFor(desktopEntryName, url.isLocalFile());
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
    if (!addToBookmarkFile(bookmark, maxEntries)) {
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

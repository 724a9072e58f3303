// The recently-used bookmark file: any old content either is refused or gives a file that reads
// back with the new bookmark in it, and whose second rewrite keeps every bookmark of the first.
// A rewrite of a file this code wrote gives the same bytes through the shortcut for known files
// as through the whole copy, and leaves a known file as a fresh look at its bytes finds it.
// Reading and trimming any content must not crash either.
#include "recentbookmarks_p.h"

#include <QLoggingCategory>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    QLoggingCategory::setFilterRules(QStringLiteral("wv.tovo.core*=false"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString source = QStringLiteral("fuzz");
    RecentBookmarks::urls(input, source);
    RecentBookmarks::trimmed(input, 3, source);

    RecentBookmarks::NewBookmark bookmark;
    bookmark.url = QUrl(QStringLiteral("https://example.org/fuzz"));
    bookmark.mimeType = QStringLiteral("text/html");
    bookmark.applicationName = QStringLiteral("fuzzer");
    bookmark.exec = QStringLiteral("fuzzer %u");
    bookmark.now = QStringLiteral("2020-01-01T00:00:00.000000Z");
    const RecentBookmarks::AddResult first = RecentBookmarks::addBookmark(input, bookmark, source);
    if (!first.ok) {
        return 0;
    }
    if (!RecentBookmarks::urls(first.content, source).contains(bookmark.url)) {
        std::abort();
    }
    const RecentBookmarks::AddResult second = RecentBookmarks::addBookmark(first.content, bookmark, source);
    if (!second.ok || !second.updatedExisting
        || second.copiedBookmarks != first.copiedBookmarks + (first.updatedExisting ? 0 : 1)) {
        std::abort();
    }

    const std::optional<RecentBookmarks::KnownFile> known = RecentBookmarks::knownFile(first.content);
    if (!known) {
        return 0;
    }
    RecentBookmarks::NewBookmark other = bookmark;
    other.applicationName = QStringLiteral("other");
    RecentBookmarks::NewBookmark fresh = bookmark;
    fresh.url = QUrl(QStringLiteral("https://example.org/fresh"));
    for (const RecentBookmarks::NewBookmark &next : {bookmark, other, fresh}) {
        const RecentBookmarks::AddResult whole = RecentBookmarks::addBookmark(first.content, next, source);
        const RecentBookmarks::AddResult shortcut = RecentBookmarks::addBookmark(first.content, next, source, &*known);
        if (shortcut.content != whole.content || shortcut.copiedBookmarks != whole.copiedBookmarks
            || shortcut.updatedExisting != whole.updatedExisting) {
            std::abort();
        }
        if (shortcut.known && !(*shortcut.known == RecentBookmarks::knownFile(shortcut.content))) {
            std::abort();
        }
    }
    return 0;
}

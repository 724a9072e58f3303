#pragma once
// The shared "recently-used.xbel" file (the Desktop Bookmark format) as bytes in and bytes out,
// apart from locking and file access, so every rule about its content is testable and fuzzable.
#include "tovocore_export.h"
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace RecentBookmarks {

// Larger files are refused, not read: a bookmark takes well under a kilobyte and the file is
// trimmed to a few hundred of them.
constexpr qint64 MaxFileSize = 32 << 20;

struct NewBookmark
{
    QUrl url;
    QString mimeType;
    QStringList groups; // group names, in order
    QString applicationName;
    QString exec;
    QString now; // the time stamp written, as stamp() makes it
    bool ignoreHidden = true;
};

// A file as this code wrote it, with where its bookmarks lie: the next add to the same bytes
// rewrites only the bookmark it changes, or appends one, and leaves every other byte as it is, which
// is what a whole copy of a file this code wrote gives too.
struct TOVOCORE_TESTS_EXPORT KnownFile
{
    struct Bookmark
    {
        qsizetype start; // in `content`, from its '<'
        qsizetype end; // after its end tag
        QString href;
        bool operator==(const Bookmark &other) const
        {
            return start == other.start && end == other.end && href == other.href;
        }
    };
    QByteArray content;
    QList<Bookmark> bookmarks; // the root's bookmark children, in order
    qsizetype rootEnd = -1; // where the root's end tag starts
    QString tail; // the characters before it
    bool hasHiddenHref = false; // a bookmark that IgnoreHidden drops

    bool operator==(const KnownFile &other) const;
};

struct AddResult
{
    bool ok = false; // false: the file must be left as it is
    QByteArray content; // the new file, when ok
    int copiedBookmarks = 0; // bookmarks kept from the old content, the new one not counted
    bool updatedExisting = false; // the URL had a bookmark, which was updated
    std::optional<KnownFile> known; // the new content as a known file, when the add had one
};

// The current UTC time as the file writes it: ISO date-time with six fractional digits.
TOVOCORE_TESTS_EXPORT QString stamp();

// The old file content with `bookmark` added, or its existing bookmark for the same URL updated.
// `source` names the file in log lines. `known`, when it holds the old content, spares the copy of
// every other bookmark; the bytes are the same either way.
TOVOCORE_TESTS_EXPORT AddResult addBookmark(const QByteArray &oldContent, const NewBookmark &bookmark,
                                            const QString &source, const KnownFile *known = nullptr);

// The content, which addBookmark() wrote, as a known file; nullopt when its layout is not one the
// next add can use (a bookmark inside another element, a comment before the root's end).
TOVOCORE_TESTS_EXPORT std::optional<KnownFile> knownFile(const QByteArray &content);

// The content with the root's oldest children removed until `maxEntries` remain; nullopt when the
// content is not a file with exactly one root; the content unchanged when it is short enough.
TOVOCORE_TESTS_EXPORT std::optional<QByteArray> trimmed(const QByteArray &content, int maxEntries,
                                                        const QString &source);

// The URLs of the bookmarks, least recently used first; local files that no longer exist are
// left out.
TOVOCORE_TESTS_EXPORT QList<QUrl> urls(const QByteArray &content, const QString &source);

} // namespace RecentBookmarks

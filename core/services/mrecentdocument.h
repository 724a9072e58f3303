#pragma once
// The documents the user opened recently, in the "recently-used.xbel" file that other desktop
// programs share: one bookmark per URL with the applications that opened it. Every call reads and
// writes the file anew on the caller's thread; writers in all processes take its lock file.
//
// Settings, group "RecentDocuments" of the application's configuration: "UseRecent" (false: add
// clears the file), "MaxEntries" (bookmarks kept; 0: add clears the file), "IgnoreHidden" (URLs
// with "/." in their path are neither added nor kept).
#include "tovocore_export.h"
#include <QList>
#include <QString>
#include <QUrl>

class TOVOCORE_EXPORT MRecentDocument
{
public:
    enum RecentDocumentGroup {
        Development,
        Office,
        Database,
        Email,
        Presentation,
        Spreadsheet,
        WordProcessor,
        Graphics,
        TextEditor,
        Viewer,
        Archive,
        Multimedia,
        Audio,
        Video,
        Photo,
        Application,
    };
    using RecentDocumentGroups = QList<RecentDocumentGroup>;

    // The recent URLs, least recently used first; local files that are gone are left out.
    static QList<QUrl> recentUrls();

    // Records that the application (the application's "desktopFileName" property, else its name)
    // opened the URL. Without groups, images, videos and audio files get theirs.
    static void add(const QUrl &url);
    static void add(const QUrl &url, const RecentDocumentGroups &groups);
    static void add(const QUrl &url, const QString &desktopEntryName);
    static void add(const QUrl &url, const QString &desktopEntryName, const RecentDocumentGroups &groups);
    // The URLs in order, as add() would, with the file read and written once.
    static void addAll(const QList<QUrl> &urls, const QString &desktopEntryName,
                       const RecentDocumentGroups &groups = RecentDocumentGroups());

    // Deletes the file.
    static void clear();
    // "MaxEntries", 10 when unset.
    static int maximumItems();

    // The file, in the generic data folder.
    static QString recentDocumentsFile();

private:
    MRecentDocument() = delete;
};

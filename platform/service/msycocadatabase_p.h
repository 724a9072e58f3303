#pragma once
// One snapshot of the application database: the applications found in the applications folders,
// the associations of every "mimeapps.list", and what each source file and folder looked like
// when they were read. A snapshot never changes once built; readers in any thread share it, and
// a change of the sources gives a new snapshot.
//
// The cache file is a snapshot written out. It is valid while every source keeps its recorded
// size, modification time and inode; a source modified within the file system's time stamp
// granularity of the build ("racy") also has its content digest compared, so an edit in the same
// tick as the build is not missed.
#include "mservice.h"
#include "mservice_export.h"
#include "servicedata_p.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

struct stat;

struct MSycocaSource
{
    enum Kind : quint8 { Folder = 0, File = 1 };
    Kind kind = File;
    QString path;
    bool exists = false;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    quint64 inode = 0;
    bool racy = false;
    quint64 digest = 0; // of the content (a folder's: its entry names), only when racy

    bool operator==(const MSycocaSource &other) const;
};

struct MMimeAppsList
{
    QString path;
    // MIME type, as written, to storage IDs in order.
    QHash<QString, QStringList> defaults; // "Default Applications"
    QHash<QString, QStringList> added; // "Added Associations"
    QHash<QString, QStringList> removed; // "Removed Associations"

    bool operator==(const MMimeAppsList &other) const;
};

// A menu group: the applications of one main category.
struct MServiceGroupData
{
    QString relPath; // "Development/"
    QString caption;
    QString icon;
    QList<int> services; // indexes into the snapshot's services
};

class MSERVICE_TESTS_EXPORT MSycocaDatabase
{
public:
    // Where a snapshot reads from, for the environment of this process.
    struct Locations
    {
        QStringList applicationFolders; // strongest first
        QStringList mimeAppsFiles; // strongest first
        QString key; // identifies the set, with the PATH that TryExec searches
    };
    static Locations currentLocations();

    // Reads every source now.
    static std::shared_ptr<MSycocaDatabase> build(const Locations &locations);
    // A snapshot from a cache file's bytes; null, with the reason, for anything that is not a
    // whole cache of this version.
    static std::shared_ptr<MSycocaDatabase> fromCache(const QByteArray &data, QString *error);
    QByteArray toCache() const;

    // Whether the snapshot still describes the sources of `locations` (stats every source).
    bool isCurrent(const Locations &locations) const;
    bool hasSameContent(const MSycocaDatabase &other) const;

    MService::Ptr serviceByStorageId(const QString &storageId) const;
    MService::Ptr serviceByDesktopPath(const QString &path) const;
    MService::List allServices() const;
    // Applications for the type, best first: defaults, added associations, then the applications
    // listing the type, minus removed associations; the type's ancestors follow.
    MService::List servicesForMimeType(const QString &mimeType) const;

    // The menu: main-category groups, in a fixed order; only groups holding applications.
    const QList<MServiceGroupData> &groups() const;
    MService::Ptr service(int index) const;

    // What a watcher must follow for this snapshot: folders to watch, and files whose folder
    // must be watched.
    QStringList watchedFolders() const;
    QStringList watchedFiles() const;
    qsizetype serviceCount() const { return m_services.size(); }

private:
    void buildIndexes();
    struct Scan;
    void scanFolder(const QString &folder, const QString &idPrefix, Scan &scan);
    void readDesktopFile(const QString &path, const QString &storageId, Scan &scan);
    void readMimeAppsList(const QString &path);
    // Records a source from its status, or from a stat of its path without one; the digest of
    // a racy source is the caller's to fill.
    MSycocaSource &addSource(MSycocaSource::Kind kind, const QString &path, const struct stat *status);
    MSycocaSource recordSource(MSycocaSource::Kind kind, const QString &path);

    QString m_key;
    qint64 m_buildTimeNs = 0;
    QList<MSycocaSource> m_sources;
    QList<QSharedDataPointer<MServiceData>> m_services;
    QList<MMimeAppsList> m_mimeApps;

    // Derived on load, never stored.
    QHash<QString, int> m_byStorageId;
    QHash<QString, int> m_byPath;
    QHash<QString, QList<int>> m_byMimeType; // as written in "MimeType"
    QList<MServiceGroupData> m_groups;
};

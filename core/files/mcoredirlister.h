#pragma once
// A folder lister, one per view: it shows one folder, or several (a tree view adds them with
// KeepShown), and reports their items and every later change through its signals.
//
// All listers of a thread share that thread's cache: a folder is listed by one job however many
// listers show it, a folder another lister holds comes from memory, and a folder left a moment
// ago comes back without a worker. Listings run with hidden entries included; the lister's
// filters (hidden files, folders only, name patterns, MIME types) decide what it reports.
// Filter changes show for items already listed only at emitChanges() or at an openUrl() with
// KeepShown.
//
// A listing reports, per folder: started(), then per batch of entries itemsAdded() and
// newItems() (sorted by URL), itemsFilteredByMime(), refreshItems() and itemsDeleted() when
// they are not empty, then listingDirCompleted() and, once nothing else runs, completed(). A
// failed or stopped listing ends with listingDirCanceled() and canceled() instead, a failure
// also with jobError() before them.
//
// A lister belongs to the thread that made it. Its slots may open, stop or release folders, and
// may delete listers, this one included.
#include "mfileitem.h"
#include "mfileitemlist.h"
#include "tovocore_export.h"
#include "tovoglobal.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QStringList>
#include <QUrl>

#include <memory>

namespace Tovo {
class Job;
class ListJob;
} // namespace Tovo

class MCoreDirListerPrivate;

class TOVOCORE_EXPORT MCoreDirLister : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool autoUpdate READ autoUpdate WRITE setAutoUpdate)
    Q_PROPERTY(bool showHiddenFiles READ showHiddenFiles WRITE setShowHiddenFiles)
    Q_PROPERTY(bool dirOnlyMode READ dirOnlyMode WRITE setDirOnlyMode)
    Q_PROPERTY(bool delayedMimeTypes READ delayedMimeTypes WRITE setDelayedMimeTypes)
    Q_PROPERTY(bool requestMimeTypeWhileListing READ requestMimeTypeWhileListing WRITE setRequestMimeTypeWhileListing)
    Q_PROPERTY(QString nameFilter READ nameFilter WRITE setNameFilter)
    Q_PROPERTY(QStringList mimeFilter READ mimeFilters WRITE setMimeFilter RESET clearMimeFilter)
    Q_PROPERTY(bool autoErrorHandlingEnabled READ autoErrorHandlingEnabled WRITE setAutoErrorHandlingEnabled)

public:
    enum OpenUrlFlag {
        NoOpenFlags = 0x0,
        KeepShown = 0x1, // add the folder to those shown instead of replacing them
        ReloadDir = 0x2, // list the folder again instead of taking it from the cache
    };
    Q_DECLARE_FLAGS(OpenUrlFlags, OpenUrlFlag)
    Q_FLAG(OpenUrlFlags)

    enum WhichItems {
        AllItems = 0,
        VisibleItems = 1, // those that pass the filters
    };
    Q_ENUM(WhichItems)

    using ItemPairs = QList<QPair<MFileItem, MFileItem>>;

    explicit MCoreDirLister(QObject *parent = nullptr);
    // Stops what runs (with the cancel signals) and releases every shown folder.
    ~MCoreDirLister() override;

    // Always true: a bad URL or an unknown protocol ends as jobError().
    bool openUrl(const QUrl &url, OpenUrlFlags flags = NoOpenFlags);
    void stop();
    void stop(const QUrl &url);
    // Releases one shown folder (clearDir() when no other lister uses it).
    void forgetDirs(const QUrl &url);
    void updateDirectory(const QUrl &url);

    bool autoUpdate() const;
    void setAutoUpdate(bool enable);
    bool showHiddenFiles() const;
    void setShowHiddenFiles(bool show);
    bool dirOnlyMode() const;
    void setDirOnlyMode(bool dirsOnly);
    // Blank-separated wildcard patterns, matched case-insensitively against whole names;
    // folders always pass.
    QString nameFilter() const;
    void setNameFilter(const QString &filter);
    // MIME types shown, with their sub-types; "application/octet-stream" or "all/allfiles"
    // means all.
    QStringList mimeFilters() const;
    void setMimeFilter(const QStringList &mimeList);
    // MIME types never shown (exact names).
    void setMimeExcludeFilter(const QStringList &mimeList);
    void clearMimeFilter();
    // Applies the filter changes made since the last call to the items already shown.
    void emitChanges();

    bool delayedMimeTypes() const;
    void setDelayedMimeTypes(bool delayed);
    bool autoErrorHandlingEnabled() const;
    void setAutoErrorHandlingEnabled(bool enable);
    bool requestMimeTypeWhileListing() const;
    // Switching it on releases every shown folder (clear()), so the next listing asks for them.
    void setRequestMimeTypeWhileListing(bool request);

    QUrl url() const;
    QList<QUrl> directories() const;
    bool isFinished() const;
    MFileItem rootItem() const;
    MFileItem findByUrl(const QUrl &url) const;
    MFileItem findByName(const QString &name) const;
    MFileItemList items(WhichItems which = AllItems) const;
    MFileItemList itemsForDir(const QUrl &dir, WhichItems which = AllItems) const;

    // The item of url if a lister of the calling thread knows it; never makes a cache.
    static MFileItem cachedItemForUrl(const QUrl &url);

Q_SIGNALS:
    void started(const QUrl &dirUrl);
    void completed();
    void listingDirCompleted(const QUrl &dirUrl);
    void canceled();
    void listingDirCanceled(const QUrl &dirUrl);
    void redirection(const QUrl &oldUrl, const QUrl &newUrl);
    void clear();
    void clearDir(const QUrl &dirUrl);
    void newItems(const MFileItemList &items);
    void itemsAdded(const QUrl &directoryUrl, const MFileItemList &items);
    void itemsFilteredByMime(const MFileItemList &items);
    void itemsDeleted(const MFileItemList &items);
    void refreshItems(const QList<QPair<MFileItem, MFileItem>> &items);
    void infoMessage(const QString &msg);
    void percent(int percent);
    void totalSize(Tovo::filesize_t size);
    void processedSize(Tovo::filesize_t size);
    void speed(int bytes_per_second);
    void jobError(Tovo::Job *job);

protected Q_SLOTS:
    // Called for every list job that starts working for this lister.
    virtual void jobStarted(Tovo::ListJob *job);

private:
    friend class MCoreDirListerPrivate;
    friend class MCoreDirListerCache;
    const std::unique_ptr<MCoreDirListerPrivate> d_ptr;
    Q_DECLARE_PRIVATE(MCoreDirLister)
};

Q_DECLARE_OPERATORS_FOR_FLAGS(MCoreDirLister::OpenUrlFlags)

#pragma once
// One listed folder of a thread's lister cache: its URL, its own item, its entries kept sorted
// by URL, a name index over them, and the watch requests on it.
//
// The items are always sorted ascending by URL (MFileItem::operator<), so that a look-up by URL
// is a binary search and a batch of new items goes in with one merge. Every change of the item
// list goes through this class, which keeps the name index in step: a look-up by name is a hash
// look-up that gives the item a scan in list order would find first.
//
// Binary searches run over a compact key per item, kept beside the items: comparing two URLs
// through their items touches three scattered allocations, which in a large folder made the
// merges of a listing wait on memory. Items whose URL is the folder's with one more path part
// compare by the first units of that part; anything else, and a tie, compares whole URLs.
//
// Owned by the cache of the thread that made it and used from that thread only.
#include "mfileitem.h"
#include "tovocore_export.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <vector>

class TOVOCORE_TESTS_EXPORT CachedDir
{
public:
    // resolvedPath: the folder's canonical local path (links resolved), empty for other URLs or
    // a folder that does not exist; the watcher is given that path. onDelete runs from the
    // destructor, whoever deletes the folder (the cache drops what it knew about it).
    CachedDir(const QUrl &url, const QString &resolvedPath, std::function<void(CachedDir *)> onDelete = {});
    ~CachedDir();
    CachedDir(const CachedDir &) = delete;
    CachedDir &operator=(const CachedDir &) = delete;

    // One more watch request; the first one of a local folder adds the folder to the watcher.
    void addWatcher();
    // One fewer; the last one of a local folder removes it from the watcher.
    void removeWatcher();
    // Gives the folder another URL (renames and redirections); a watched folder moves its watch.
    // The items are the caller's business.
    void moveTo(const QUrl &newUrl);

    const QList<MFileItem> &items() const { return m_items; }
    qsizetype count() const { return m_items.size(); }

    // The position of the first item whose URL is not less than url.
    qsizetype lowerBound(const QUrl &url) const;
    // The first item with exactly this URL, or the null item.
    MFileItem findByUrl(const QUrl &url) const;
    // The first item in list order whose name is exactly name, or the null item.
    MFileItem findByName(const QString &name) const;
    // The position of that item, or -1.
    qsizetype indexOfName(const QString &name) const;

    // Inserts before the first item whose URL is not less than the item's.
    void insertSorted(const MFileItem &item);
    // Merges items sorted by URL into the list in one pass from the back: binary-searched block
    // boundaries, each block of old items moved once. The result is what inserting the items one
    // by one in the given order would give: an item goes before existing items of an equal URL,
    // so of several equal URLs the one merged last comes first.
    void mergeSorted(QList<MFileItem> sortedItems);
    // Replaces the item at position index (the caller keeps the order intact); an item of the
    // same URL and name goes in without touching the index.
    void replaceAt(qsizetype index, const MFileItem &item);
    void removeAt(qsizetype index);
    // Removes every item for which drop returns true, in one compaction; the others keep their
    // order. Returns how many went.
    qsizetype removeIf(const std::function<bool(const MFileItem &)> &drop);
    void clearItems();

    quint16 watchCount = 0;
    // A listing finished successfully and nothing has made the folder stale since.
    bool complete = false;
    // The folder is cached without listers and holds a watch request of its own.
    bool cacheHoldsWatch = false;
    QUrl url;
    QString resolvedPath;
    // The folder's own item, from the "." entry; null for protocols that send none.
    MFileItem rootItem;

    // Whether a sorts before b, as MFileItem::operator< says; for tests.
    bool lessByKey(const MFileItem &a, const MFileItem &b) const;

private:
    // The first units of the URL's path after the folder's path and "/", packed so that
    // integer order is the units' order, and in the low 16 bits of `low` whether the key
    // applies (the URL has the folder's scheme, authority, query and path) and the remainder's
    // length, capped at one more than fits. Sixteen bytes, so the merges move little.
    static constexpr int KeyUnits = 7;
    static constexpr quint64 InFolderBit = 0x8000;
    struct SortKey
    {
        quint64 high = 0;
        quint64 low = 0;
        bool inFolder() const { return low & InFolderBit; }
        int length() const { return int(low & 0xFF); }
    };
    SortKey keyFor(const QUrl &url) const;
    static bool keyLess(const SortKey &a, const MFileItem &itemA, const SortKey &b, const QUrl &urlB);
    qsizetype lowerBound(const SortKey &key, const QUrl &url, qsizetype end) const;
    void rekey();

    // A name, the smallest URL of an item with that name (the first in list order) and how many
    // items carry the name. The count tells a removal whether another item needs to be found.
    struct NameSlot
    {
        QUrl url;
        int count = 0;
    };
    void indexName(const MFileItem &item);
    void unindexName(const MFileItem &item);
    void rebuildNameSlot(const QString &name);

    QList<MFileItem> m_items;
    std::vector<SortKey> m_keys; // one per item, in the same order
    // What an item's URL shares with the folder's for its key to apply: the folder URL's
    // scheme, authority, query and fragment, and its path with "/".
    QUrl m_keyUrl;
    QString m_keyAuthority;
    QString m_pathPrefix;
    QHash<QString, NameSlot> m_byName;
    std::function<void(CachedDir *)> m_onDelete;
};

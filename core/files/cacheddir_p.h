#pragma once
// One listed folder of a thread's lister cache: its URL, its own item, its entries kept sorted
// by URL, a name index over them, and the watch requests on it.
//
// The items are always sorted ascending by URL (MFileItem::operator<), so that a look-up by URL
// is a binary search. Every change of the item list goes through this class, which keeps the
// name index in step: a look-up by name is a hash look-up that gives the item a scan in list
// order would find first.
//
// Added items wait, unsorted, until the list is next read, and that read sorts and merges them
// in one pass. A listing arrives in hundreds of batches: merging each into the folder moved
// the folder's items once per batch, which grew with the square of its size.
//
// Sorting and searching run over a compact key per item, kept beside the items: comparing two
// URLs through their items touches three scattered allocations, which in a large folder made
// the merges wait on memory. Items whose URL is the folder's with one more path part compare by
// the first units of that part; anything else, and a tie, compares whole URLs.
//
// The key also records what a lister with no filter but the hidden-files switch asks of every
// item: whether it is hidden and whether its text is "..". Such a lister takes a held folder
// by reading the keys, and gets the list itself when nothing is left out.
//
// Owned by the cache of the thread that made it and used from that thread only. The const
// readers sort what waits, so the lists are mutable.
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

    const QList<MFileItem> &items() const
    {
        settle();
        return m_items;
    }
    qsizetype count() const { return m_items.size() + qsizetype(m_pending.size()); }

    // The position of the first item whose URL is not less than url.
    qsizetype lowerBound(const QUrl &url) const;
    // The first item with exactly this URL, or the null item.
    MFileItem findByUrl(const QUrl &url) const;
    // The first item in list order whose name is exactly name, or the null item.
    MFileItem findByName(const QString &name) const;
    // The position of that item, or -1.
    qsizetype indexOfName(const QString &name) const;
    // The items in list order less those shown as "..", and less the hidden ones unless
    // includeHidden: what a lister with no other filter shows. The list itself when it leaves
    // nothing out.
    QList<MFileItem> itemsShownWithoutFilters(bool includeHidden) const;

    // Inserts before the first item whose URL is not less than the item's.
    void insertSorted(const MFileItem &item);
    // Sorts the items by URL in place, as std::stable_sort would, and adds them. The result is
    // what inserting them one by one in that order would give: an item goes before existing
    // items of an equal URL, so of several equal URLs the one added last comes first.
    void addItems(QList<MFileItem> &items);
    // The same for items sorted by URL.
    void mergeSorted(QList<MFileItem> sortedItems) { addItems(sortedItems); }
    // Replaces the item at position index (the caller keeps the order intact); an item of the
    // same URL and name goes in without touching the index.
    void replaceAt(qsizetype index, const MFileItem &item);
    void removeAt(qsizetype index);
    // Removes every item for which drop returns true, in one compaction; the others keep their
    // order. Returns how many went.
    qsizetype removeIf(const std::function<bool(const MFileItem &)> &drop);
    void clearItems();
    // Sorts the items waiting to be added and merges them into the list. The readers do it
    // when they need to; a finished listing does it at once, so that its cost is the listing's
    // and not the first look-up's.
    void settle() const;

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
    // The first units of the URL's path after the folder's path and "/", in an order-keeping
    // code of one to three bytes per UTF-16 unit (as UTF-8 codes values up to 0xFFFF), so that
    // integer order is the units' order. `high` holds the code's first eight bytes, `low` the
    // next six above bit 16, then whether the key applies (the URL has the folder's scheme,
    // authority, query and path) in bit 15, the filter facts in bits 8-9, and in the low byte
    // the code's length, capped at one more than fits. Sixteen bytes, so the merges move little.
    static constexpr int KeyBytes = 14;
    static constexpr quint64 InFolderBit = 0x8000;
    static constexpr quint64 HiddenFact = 0x100;
    static constexpr quint64 DotDotFact = 0x200;
    static constexpr quint64 FactBits = HiddenFact | DotDotFact;
    struct SortKey
    {
        quint64 high = 0;
        quint64 low = 0;
        bool inFolder() const { return low & InFolderBit; }
        int length() const { return int(low & 0xFF); }
    };
    SortKey keyFor(const QUrl &url) const;
    // The item's key with its filter facts.
    SortKey recordFor(const MFileItem &item) const;
    static quint64 factsOf(const MFileItem &item);
    // 1 when a sorts before b, 0 when it does not, -1 when the keys cannot tell.
    static int keyOrder(const SortKey &a, const SortKey &b);
    // 1 when the URLs are the same, 0 when they differ, -1 when the keys cannot tell.
    static int keySameness(const SortKey &a, const SortKey &b);
    qsizetype lowerBound(const SortKey &key, const QUrl &url, qsizetype end) const;
    // An item's key and its place in a list being sorted.
    struct Position
    {
        SortKey key;
        size_t index;
    };
    // Stable, by key, and by the items' URLs where the keys cannot tell.
    static void sortByKey(std::vector<Position> &order, const MFileItem *items);
    void mergeSettled(QList<MFileItem> &&sortedItems, std::vector<SortKey> &&keys) const;
    void rekey();

    // A name, the smallest URL of an item with that name (the first in list order), its key,
    // and how many items carry the name. The count tells a removal whether another item needs
    // to be found. The hint is where the item was found last; any change of the list may make
    // it stale, so it is checked before use.
    struct NameSlot
    {
        QUrl url;
        SortKey key;
        int count = 0;
        mutable qsizetype hint = -1;
    };
    void indexName(const MFileItem &item, const SortKey &key);
    void unindexName(const MFileItem &item);
    void rebuildNameSlot(const QString &name);

    mutable QList<MFileItem> m_items;
    mutable std::vector<SortKey> m_keys; // one per item, in the same order
    // Added and not yet merged, in the order they came, with their keys.
    mutable std::vector<MFileItem> m_pending;
    mutable std::vector<SortKey> m_pendingKeys;
    // What an item's URL shares with the folder's for its key to apply: the folder URL's
    // scheme, authority, query and fragment, and its path with "/".
    QUrl m_keyUrl;
    QString m_keyAuthority;
    QString m_pathPrefix;
    QHash<QString, NameSlot> m_byName;
    std::function<void(CachedDir *)> m_onDelete;
};

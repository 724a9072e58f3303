/*
 * Holds one folder's items in URL order, with a compact sort key per item at the same index and a
 * hash from each name to its first item. New batches are indexed by name at once but only queued;
 * settle() later sorts the queue and mergeSettled() works it into the list, so code that needs
 * positions settles first. Keys are relative to the folder's URL, which is why moveTo() ends by
 * computing them again. A count of watch requests decides when the directory watcher hears of the
 * folder.
 */
#include "cacheddir_p.h"

#include "mdirwatch.h"

#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <new>

CachedDir::CachedDir(const QUrl &url, const QString &resolvedPath, std::function<void(CachedDir *)> onDelete)
    : url(url),
      resolvedPath(resolvedPath),
      m_onDelete(std::move(onDelete))
{
    rekey();
}

CachedDir::~CachedDir()
{
    if (watchCount > 0 && url.isLocalFile() && !resolvedPath.isEmpty() && MDirWatch::exists()) {
        MDirWatch::self()->removeDir(resolvedPath);
    }
    if (m_onDelete) {
        m_onDelete(this);
    }
}

void CachedDir::addWatcher()
{
    // Requests are counted for remote URLs and missing folders too, so that moveTo() can start the
    // watch when the new URL is an existing local folder.
    ++watchCount;
    if (watchCount == 1 && url.isLocalFile() && !resolvedPath.isEmpty()) {
        MDirWatch::self()->addDir(resolvedPath, MDirWatch::WatchDirOnly);
    }
}

void CachedDir::removeWatcher()
{
    // An unmatched call is ignored; the unsigned 16-bit count would otherwise wrap from 0 to
    // 65535.
    if (watchCount == 0) {
        return;
    }
    --watchCount;
    if (watchCount == 0 && url.isLocalFile() && !resolvedPath.isEmpty()) {
        MDirWatch::self()->removeDir(resolvedPath);
    }
}

void CachedDir::moveTo(const QUrl &newUrl)
{
    // Has to come before resolvedPath and url change, since the watcher was given the old path.
    if (watchCount > 0 && url.isLocalFile() && !resolvedPath.isEmpty()) {
        MDirWatch::self()->removeDir(resolvedPath);
    }
    // Also while unwatched: a watch added later must be on the new folder.
    resolvedPath = newUrl.isLocalFile() ? QFileInfo(newUrl.toLocalFile()).canonicalFilePath() : QString();
    if (watchCount > 0 && newUrl.isLocalFile() && !resolvedPath.isEmpty()) {
        MDirWatch::self()->addDir(resolvedPath, MDirWatch::WatchDirOnly);
    }
    url = newUrl;
    if (!rootItem.isNull()) {
        rootItem.setUrl(newUrl);
    }
    rekey();
}

void CachedDir::rekey()
{
    // The waiting items' keys were made against the old folder URL and compare correctly only with
    // the old m_keys, so they are merged before either changes. The list needs no new sort,
    // because its order depends on the items' URLs alone.
    settle();
    m_keyUrl = url;
    m_keyAuthority = url.authority(QUrl::PrettyDecoded);
    m_pathPrefix = url.path(QUrl::PrettyDecoded);
    if (!m_pathPrefix.endsWith(QLatin1Char('/'))) {
        m_pathPrefix += QLatin1Char('/');
    }
    m_keys.clear();
    m_keys.reserve(size_t(m_items.size()));
    for (const MFileItem &item : std::as_const(m_items)) {
        m_keys.push_back(recordFor(item));
    }
    for (NameSlot &slot : m_byName) {
        slot.key = keyFor(slot.url);
    }
}

CachedDir::SortKey CachedDir::keyFor(const QUrl &itemUrl) const
{
    SortKey key;
    // With scheme, authority, query and fragment equal, only the path can decide the order of two
    // URLs, so a key made from the path is enough. The default key returned otherwise has
    // InFolderBit clear, which makes keyOrder() and keySameness() answer -1.
    if (itemUrl.scheme() != m_keyUrl.scheme() || itemUrl.hasQuery() != m_keyUrl.hasQuery()
        || itemUrl.hasFragment() != m_keyUrl.hasFragment() || itemUrl.authority(QUrl::PrettyDecoded) != m_keyAuthority
        || (itemUrl.hasQuery() && itemUrl.query(QUrl::PrettyDecoded) != m_keyUrl.query(QUrl::PrettyDecoded))
        || (itemUrl.hasFragment() && itemUrl.fragment(QUrl::PrettyDecoded) != m_keyUrl.fragment(QUrl::PrettyDecoded))) {
        return key;
    }
    const QString path = itemUrl.path(QUrl::PrettyDecoded);
    // The prefix ends in a slash, so for the folder /data/a the path /data/a/x matches while
    // /data/ab/x does not.
    if (!path.startsWith(m_pathPrefix)) {
        return key;
    }
    // Two spare bytes: a unit of three bytes may start at the last one.
    quint8 code[KeyBytes + 2] = {};
    int length = 0;
    qsizetype next = m_pathPrefix.size();
    for (; next < path.size() && length < KeyBytes; ++next) {
        // Surrogates are coded singly, in three bytes each, which keeps the order of UTF-16 units;
        // real UTF-8 would not for characters beyond 0xFFFF. Unit 0xE9 becomes C3 A9, and 0x20AC
        // becomes E2 82 AC.
        const char16_t unit = path.at(next).unicode();
        if (unit < 0x80) {
            code[length++] = quint8(unit);
        } else if (unit < 0x800) {
            code[length++] = quint8(0xC0 | (unit >> 6));
            code[length++] = quint8(0x80 | (unit & 0x3F));
        } else {
            code[length++] = quint8(0xE0 | (unit >> 12));
            code[length++] = quint8(0x80 | ((unit >> 6) & 0x3F));
            code[length++] = quint8(0x80 | (unit & 0x3F));
        }
    }
    // Length 15 stands for a code that did not fit. Thirteen ASCII units and then 0x20AC make 16
    // bytes, of which the key keeps 14, so the last kept byte is only the start of a unit.
    if (length > KeyBytes || next < path.size()) {
        length = KeyBytes + 1;
    }
    for (int i = 0; i < 8; ++i) {
        key.high = (key.high << 8) | code[i];
    }
    for (int i = 8; i < KeyBytes; ++i) {
        key.low = (key.low << 8) | code[i];
    }
    // The six code bytes end up in bits 16 to 63. For the name "ab" high is 0x6162000000000000 and
    // low is 0x8002: no further code bytes, the key applies, length 2.
    key.low = (key.low << 16) | InFolderBit | quint64(length);
    return key;
}

quint64 CachedDir::factsOf(const MFileItem &item)
{
    return (item.isHidden() ? HiddenFact : 0) | (item.text() == QLatin1String("..") ? DotDotFact : 0);
}

CachedDir::SortKey CachedDir::recordFor(const MFileItem &item) const
{
    SortKey key = keyFor(item.url());
    // The facts lie between the code bytes and the length byte, where keyOrder() and keySameness()
    // do not look, so keys with and without them can be compared.
    key.low |= factsOf(item);
    return key;
}

int CachedDir::keyOrder(const SortKey &a, const SortKey &b)
{
    if (!a.inFolder() || !b.inFolder()) {
        return -1;
    }
    if (a.high != b.high) {
        return a.high < b.high;
    }
    if ((a.low >> 16) != (b.low >> 16)) {
        return (a.low >> 16) < (b.low >> 16);
    }
    // Equal up to the shorter code's end, which then is the start of the longer one.
    if (a.length() <= KeyBytes || b.length() <= KeyBytes) {
        return a.length() < b.length();
    }
    return -1;
}

int CachedDir::keySameness(const SortKey &a, const SortKey &b)
{
    if (!a.inFolder() || !b.inFolder()) {
        return -1;
    }
    if (a.high != b.high || (a.low >> 16) != (b.low >> 16) || a.length() != b.length()) {
        return 0;
    }
    // A code that fits covers the whole rest of the path, so equal codes mean equal URLs; beyond
    // 14 bytes the remainder is unseen.
    return a.length() <= KeyBytes ? 1 : -1;
}

bool CachedDir::lessByKey(const MFileItem &a, const MFileItem &b) const
{
    const int order = keyOrder(keyFor(a.url()), keyFor(b.url()));
    return order >= 0 ? order == 1 : a < b;
}

// Does not settle, because mergeSettled() calls it in the middle of a merge, with end set to the
// old items not yet moved; the other callers settle first. Items before first are less than url,
// those from first + count up to end are not.
qsizetype CachedDir::lowerBound(const SortKey &key, const QUrl &url, qsizetype end) const
{
    qsizetype first = 0;
    qsizetype count = end;
    while (count > 0) {
        const qsizetype step = count / 2;
        const qsizetype middle = first + step;
        const int order = keyOrder(m_keys[size_t(middle)], key);
        if (order >= 0 ? order == 1 : m_items.at(middle) < url) {
            first = middle + 1;
            count -= step + 1;
        } else {
            count = step;
        }
    }
    return first;
}

qsizetype CachedDir::lowerBound(const QUrl &url) const
{
    settle();
    return lowerBound(keyFor(url), url, m_items.size());
}

MFileItem CachedDir::findByUrl(const QUrl &url) const
{
    const qsizetype index = lowerBound(url);
    if (index < m_items.size() && m_items.at(index).url() == url) {
        return m_items.at(index);
    }
    return MFileItem();
}

MFileItem CachedDir::findByName(const QString &name) const
{
    const qsizetype index = indexOfName(name);
    return index < 0 ? MFileItem() : m_items.at(index);
}

qsizetype CachedDir::indexOfName(const QString &name) const
{
    const auto slot = m_byName.constFind(name);
    // Names are indexed when items are queued, so a missing name is answered without sorting what
    // waits.
    if (slot == m_byName.cend()) {
        return -1;
    }
    settle();
    // The only item of that name where it was found last, unless something moved it: an update
    // looks up every name of a folder, which would otherwise search the folder each time.
    const qsizetype hint = slot->hint;
    // With several items of the name the hint may point at one that is no longer the first, so it
    // needs a count of 1. A URL whose code exceeds 14 bytes gives -1 here and takes the search
    // below.
    if (slot->count == 1 && hint >= 0 && hint < m_items.size() && keySameness(m_keys[size_t(hint)], slot->key) == 1
        && m_items.at(hint).name() == name) {
        return hint;
    }
    // Items of one URL sit together, the first of that name among them. The keys tell most
    // URLs apart without comparing them.
    for (qsizetype index = lowerBound(slot->key, slot->url, m_items.size()); index < m_items.size(); ++index) {
        const int same = keySameness(m_keys[size_t(index)], slot->key);
        if (same == 0 || (same < 0 && m_items.at(index).url() != slot->url)) {
            break;
        }
        if (m_items.at(index).name() == name) {
            slot->hint = index;
            return index;
        }
    }
    return -1;
}

QList<MFileItem> CachedDir::itemsShownWithoutFilters(bool includeHidden) const
{
    settle();
    // With includeHidden the mask is 0x200 and a hidden item (0x100) passes; without it the mask
    // is 0x300 and either fact drops the item.
    const quint64 leftOut = includeHidden ? DotDotFact : FactBits;
    const auto isLeftOut = [leftOut](const SortKey &key) { return key.low & leftOut; };
    if (std::none_of(m_keys.cbegin(), m_keys.cend(), isLeftOut)) {
        return m_items;
    }
    QList<MFileItem> shown;
    shown.reserve(m_items.size());
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (!isLeftOut(m_keys[size_t(i)])) {
            shown.append(m_items.at(i));
        }
    }
    return shown;
}

void CachedDir::indexName(const MFileItem &item, const SortKey &key)
{
    NameSlot &slot = m_byName[item.name()];
    // A slot just created by the look-up has count 0 and an empty URL, which must not take part in
    // the comparison.
    if (slot.count == 0 || !(slot.url < item.url())) {
        slot.url = item.url();
        slot.key = key;
    }
    ++slot.count;
}

// The item must already be out of m_items and nothing may be waiting, because rebuildNameSlot()
// scans that list alone for the next item of the name.
void CachedDir::unindexName(const MFileItem &item)
{
    const QString name = item.name();
    const auto slot = m_byName.find(name);
    if (slot == m_byName.end()) {
        return;
    }
    if (--slot->count == 0) {
        m_byName.erase(slot);
    } else if (slot->url == item.url()) {
        // Names are unique in a real folder: this scan is for the odd worker that repeats one.
        rebuildNameSlot(name);
    }
}

void CachedDir::rebuildNameSlot(const QString &name)
{
    const auto slot = m_byName.find(name);
    // List order is URL order, so the first match has the smallest URL. When removeIf() drops
    // every item of a name, nothing is found and the old slot stays until its count reaches 0.
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (m_items.at(i).name() == name) {
            slot->url = m_items.at(i).url();
            slot->key = m_keys[size_t(i)];
            return;
        }
    }
}

void CachedDir::insertSorted(const MFileItem &item)
{
    settle();
    const SortKey key = recordFor(item);
    const qsizetype index = lowerBound(key, item.url(), m_items.size());
    m_items.insert(index, item);
    m_keys.insert(m_keys.begin() + index, key);
    indexName(item, key);
}

void CachedDir::sortByKey(std::vector<Position> &order, const MFileItem *items)
{
    std::stable_sort(order.begin(), order.end(), [items](const Position &a, const Position &b) {
        const int byKey = keyOrder(a.key, b.key);
        return byKey >= 0 ? byKey == 1 : items[a.index] < items[b.index];
    });
}

void CachedDir::addItems(QList<MFileItem> &items)
{
    const qsizetype count = items.size();
    std::vector<Position> order;
    order.reserve(size_t(count));
    for (qsizetype i = 0; i < count; ++i) {
        order.push_back({recordFor(items.at(i)), size_t(i)});
    }
    sortByKey(order, items.constData());
    QList<MFileItem> sorted;
    sorted.reserve(count);
    for (const Position &position : order) {
        const MFileItem &item = items.at(qsizetype(position.index));
        sorted.append(item);
        // Grown as needed, not reserved per batch: exact reserves would copy the waiting
        // items once per batch.
        m_pending.push_back(item);
        m_pendingKeys.push_back(position.key);
        indexName(item, position.key);
    }
    items = std::move(sorted);
}

void CachedDir::settle() const
{
    const size_t added = m_pending.size();
    if (added == 0) {
        return;
    }
    // Sorted by key through positions: the items themselves move once, into their place.
    std::vector<Position> order;
    order.reserve(added);
    for (size_t i = 0; i < added; ++i) {
        order.push_back({m_pendingKeys[i], i});
    }
    sortByKey(order, m_pending.data());
    // Inserting one by one puts each item before the equal ones already there, the earlier
    // added ones included: equal URLs end up in reverse.
    for (size_t first = 0; first < added;) {
        size_t last = first + 1;
        while (last < added) {
            const int same = keySameness(order[first].key, order[last].key);
            if (same == 0 || (same < 0 && m_pending[order[first].index] != m_pending[order[last].index])) {
                break;
            }
            ++last;
        }
        std::reverse(order.begin() + qsizetype(first), order.begin() + qsizetype(last));
        first = last;
    }
    QList<MFileItem> sortedItems;
    sortedItems.reserve(qsizetype(added));
    std::vector<SortKey> keys;
    keys.reserve(added);
    for (const Position &position : order) {
        sortedItems.append(std::move(m_pending[position.index]));
        keys.push_back(position.key);
    }
    m_pending.clear();
    m_pendingKeys.clear();
    mergeSettled(std::move(sortedItems), std::move(keys));
}

void CachedDir::mergeSettled(QList<MFileItem> &&sortedItems, std::vector<SortKey> &&keys) const
{
    const qsizetype added = sortedItems.size();
    const qsizetype oldCount = m_items.size();
    if (oldCount == 0) {
        m_items = std::move(sortedItems);
        m_keys = std::move(keys);
        return;
    }
    // Strictly less is required: a new item with the same URL as the last old one must go before
    // it, which appending would not do. There is a first key, as settle() returns early when
    // nothing waits.
    const int afterAll = keyOrder(m_keys.back(), keys.front());
    if (afterAll >= 0 ? afterAll == 1 : m_items.constLast() < sortedItems.constFirst()) {
        // The whole batch sorts after the folder's items, as in a folder listed in order.
        m_items.append(std::move(sortedItems));
        m_keys.insert(m_keys.end(), keys.begin(), keys.end());
        return;
    }

    // From the back: old items not less than the next new item move up as one block, then the
    // new item fills the slot in front of them. MFileItem is relocatable (one shared pointer),
    // so blocks move with memmove; a slot that lost its item holds a stale bitwise copy, which
    // is overwritten without being destroyed. Each slot receives its final item exactly once.
    // The keys move alongside.
    m_items.resize(oldCount + added);
    m_keys.resize(size_t(oldCount + added));
    MFileItem *data = m_items.data();
    SortKey *keyData = m_keys.data();
    MFileItem *next = sortedItems.data();
    qsizetype oldEnd = oldCount;
    qsizetype write = oldCount + added;
    // Old a c e with new b d: e moves to slot 4 and d goes to slot 3, then c moves to slot 2 and b
    // goes to slot 1. After each round write equals oldEnd + j, so at the end the old items in
    // front, here a, are already in place.
    for (qsizetype j = added - 1; j >= 0; --j) {
        const QUrl itemUrl = next[j].url();
        const qsizetype boundary = lowerBound(keys[size_t(j)], itemUrl, oldEnd);
        const qsizetype block = oldEnd - boundary;
        if (block > 0) {
            write -= block;
            std::memmove(static_cast<void *>(data + write), static_cast<const void *>(data + boundary),
                         size_t(block) * sizeof(MFileItem));
            std::memmove(keyData + write, keyData + boundary, size_t(block) * sizeof(SortKey));
            oldEnd = boundary;
        }
        --write;
        new (data + write) MFileItem(std::move(next[j]));
        keyData[write] = keys[size_t(j)];
    }
}

void CachedDir::replaceAt(qsizetype index, const MFileItem &item)
{
    // Settling can shift positions, so index has to come from a reader such as indexOfName()
    // called after the last addItems().
    settle();
    const MFileItem old = m_items.at(index);
    m_items[index] = item;
    SortKey &key = m_keys[size_t(index)];
    if (old.url() == item.url() && old.name() == item.name()) {
        // A refreshed item: its place and its name slot still hold, its filter facts may not.
        key.low = (key.low & ~FactBits) | factsOf(item);
        return;
    }
    key = recordFor(item);
    unindexName(old);
    indexName(item, key);
}

void CachedDir::removeAt(qsizetype index)
{
    settle();
    const MFileItem item = m_items.takeAt(index);
    m_keys.erase(m_keys.begin() + index);
    unindexName(item);
}

qsizetype CachedDir::removeIf(const std::function<bool(const MFileItem &)> &drop)
{
    settle();
    // Dropped items are kept until the list is compacted: unindexName() needs their names and
    // URLs, and its scan must see only the items that stay.
    QList<MFileItem> dropped;
    qsizetype kept = 0;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        // Called while the list is partly compacted, so drop must not read or change this folder.
        if (drop(m_items.at(i))) {
            dropped.append(m_items.at(i));
            continue;
        }
        if (kept != i) {
            m_items[kept] = std::move(m_items[i]);
            m_keys[size_t(kept)] = m_keys[size_t(i)];
        }
        ++kept;
    }
    const qsizetype removed = m_items.size() - kept;
    m_items.resize(kept);
    m_keys.resize(size_t(kept));
    for (const MFileItem &item : std::as_const(dropped)) {
        unindexName(item);
    }
    return removed;
}

void CachedDir::clearItems()
{
    m_items.clear();
    m_keys.clear();
    // Without this, items still queued would come back with the next read.
    m_pending.clear();
    m_pendingKeys.clear();
    m_byName.clear();
}

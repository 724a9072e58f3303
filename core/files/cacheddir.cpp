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
    ++watchCount;
    if (watchCount == 1 && url.isLocalFile() && !resolvedPath.isEmpty()) {
        MDirWatch::self()->addDir(resolvedPath, MDirWatch::WatchDirOnly);
    }
}

void CachedDir::removeWatcher()
{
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
    m_keyUrl = url;
    m_keyAuthority = url.authority(QUrl::PrettyDecoded);
    m_pathPrefix = url.path(QUrl::PrettyDecoded);
    if (!m_pathPrefix.endsWith(QLatin1Char('/'))) {
        m_pathPrefix += QLatin1Char('/');
    }
    m_keys.clear();
    m_keys.reserve(size_t(m_items.size()));
    for (const MFileItem &item : std::as_const(m_items)) {
        m_keys.push_back(keyFor(item.url()));
    }
}

CachedDir::SortKey CachedDir::keyFor(const QUrl &itemUrl) const
{
    SortKey key;
    if (itemUrl.scheme() != m_keyUrl.scheme() || itemUrl.hasQuery() != m_keyUrl.hasQuery()
        || itemUrl.hasFragment() != m_keyUrl.hasFragment() || itemUrl.authority(QUrl::PrettyDecoded) != m_keyAuthority
        || (itemUrl.hasQuery() && itemUrl.query(QUrl::PrettyDecoded) != m_keyUrl.query(QUrl::PrettyDecoded))
        || (itemUrl.hasFragment() && itemUrl.fragment(QUrl::PrettyDecoded) != m_keyUrl.fragment(QUrl::PrettyDecoded))) {
        return key;
    }
    const QString path = itemUrl.path(QUrl::PrettyDecoded);
    if (!path.startsWith(m_pathPrefix)) {
        return key;
    }
    const qsizetype remainder = path.size() - m_pathPrefix.size();
    const QChar *units = path.constData() + m_pathPrefix.size();
    for (int i = 0; i < KeyUnits && i < remainder; ++i) {
        const quint64 unit = units[i].unicode();
        if (i < 4) {
            key.high |= unit << (16 * (3 - i));
        } else {
            key.low |= unit << (16 * (7 - i));
        }
    }
    key.low |= InFolderBit | quint64(std::min<qsizetype>(remainder, KeyUnits + 1));
    return key;
}

bool CachedDir::keyLess(const SortKey &a, const MFileItem &itemA, const SortKey &b, const QUrl &urlB)
{
    if (a.inFolder() && b.inFolder()) {
        if (a.high != b.high) {
            return a.high < b.high;
        }
        if ((a.low >> 16) != (b.low >> 16)) {
            return (a.low >> 16) < (b.low >> 16);
        }
        if (a.length() <= KeyUnits && b.length() <= KeyUnits) {
            // Both remainders fit and are equal up to the shorter one's end.
            return a.length() < b.length();
        }
    }
    return itemA < urlB;
}

bool CachedDir::lessByKey(const MFileItem &a, const MFileItem &b) const
{
    return keyLess(keyFor(a.url()), a, keyFor(b.url()), b.url());
}

qsizetype CachedDir::lowerBound(const SortKey &key, const QUrl &url, qsizetype end) const
{
    qsizetype first = 0;
    qsizetype count = end;
    while (count > 0) {
        const qsizetype step = count / 2;
        const qsizetype middle = first + step;
        if (keyLess(m_keys[size_t(middle)], m_items.at(middle), key, url)) {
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
    if (slot == m_byName.cend()) {
        return -1;
    }
    // Items of one URL sit together, the first of that name among them.
    for (qsizetype index = lowerBound(slot->url); index < m_items.size() && m_items.at(index).url() == slot->url;
         ++index) {
        if (m_items.at(index).name() == name) {
            return index;
        }
    }
    return -1;
}

void CachedDir::indexName(const MFileItem &item)
{
    NameSlot &slot = m_byName[item.name()];
    if (slot.count == 0 || !(slot.url < item.url())) {
        slot.url = item.url();
    }
    ++slot.count;
}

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
    for (const MFileItem &item : std::as_const(m_items)) {
        if (item.name() == name) {
            slot->url = item.url();
            return;
        }
    }
}

void CachedDir::insertSorted(const MFileItem &item)
{
    const SortKey key = keyFor(item.url());
    const qsizetype index = lowerBound(key, item.url(), m_items.size());
    m_items.insert(index, item);
    m_keys.insert(m_keys.begin() + index, key);
    indexName(item);
}

void CachedDir::mergeSorted(QList<MFileItem> sortedItems)
{
    const qsizetype added = sortedItems.size();
    if (added == 0) {
        return;
    }
    // Inserting one by one puts each item before the equal ones already there, the earlier
    // items of its own batch included: equal URLs of the batch end up in reverse.
    for (qsizetype first = 0; first < added;) {
        qsizetype last = first + 1;
        while (last < added && sortedItems.at(last) == sortedItems.at(first)) {
            ++last;
        }
        std::reverse(sortedItems.begin() + first, sortedItems.begin() + last);
        first = last;
    }
    for (const MFileItem &item : std::as_const(sortedItems)) {
        indexName(item);
    }

    std::vector<SortKey> keys;
    keys.reserve(size_t(added));
    for (const MFileItem &item : std::as_const(sortedItems)) {
        keys.push_back(keyFor(item.url()));
    }

    const qsizetype oldCount = m_items.size();
    if (oldCount == 0 || keyLess(m_keys.back(), m_items.constLast(), keys.front(), sortedItems.constFirst().url())) {
        // The whole batch sorts after the folder's items, as in a folder listed in order.
        m_items.append(sortedItems);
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
    const MFileItem old = m_items.at(index);
    m_items[index] = item;
    if (old.url() == item.url() && old.name() == item.name()) {
        // A refreshed item: its key and its name slot still hold.
        return;
    }
    m_keys[size_t(index)] = keyFor(item.url());
    unindexName(old);
    indexName(item);
}

void CachedDir::removeAt(qsizetype index)
{
    const MFileItem item = m_items.takeAt(index);
    m_keys.erase(m_keys.begin() + index);
    unindexName(item);
}

qsizetype CachedDir::removeIf(const std::function<bool(const MFileItem &)> &drop)
{
    QList<MFileItem> dropped;
    qsizetype kept = 0;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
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
    m_byName.clear();
}

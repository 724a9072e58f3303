#include "cacheddir_p.h"

#include "mdirwatch.h"

#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <new>

namespace {
bool urlLess(const MFileItem &item, const QUrl &url)
{
    return item < url;
}
} // namespace

CachedDir::CachedDir(const QUrl &url, const QString &resolvedPath, std::function<void(CachedDir *)> onDelete)
    : url(url),
      resolvedPath(resolvedPath),
      m_onDelete(std::move(onDelete))
{ }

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
    if (watchCount > 0) {
        if (url.isLocalFile() && !resolvedPath.isEmpty()) {
            MDirWatch::self()->removeDir(resolvedPath);
        }
        if (newUrl.isLocalFile()) {
            resolvedPath = QFileInfo(newUrl.toLocalFile()).canonicalFilePath();
            if (!resolvedPath.isEmpty()) {
                MDirWatch::self()->addDir(resolvedPath, MDirWatch::WatchDirOnly);
            }
        }
    }
    url = newUrl;
    if (!rootItem.isNull()) {
        rootItem.setUrl(newUrl);
    }
}

qsizetype CachedDir::lowerBound(const QUrl &url) const
{
    return std::lower_bound(m_items.cbegin(), m_items.cend(), url, urlLess) - m_items.cbegin();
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
    const auto slot = m_byName.constFind(name);
    if (slot == m_byName.cend()) {
        return MFileItem();
    }
    // Items of one URL sit together, the first of that name among them.
    for (qsizetype index = lowerBound(slot->url); index < m_items.size() && m_items.at(index).url() == slot->url;
         ++index) {
        if (m_items.at(index).name() == name) {
            return m_items.at(index);
        }
    }
    return MFileItem();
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
    m_items.insert(lowerBound(item.url()), item);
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

    const qsizetype oldCount = m_items.size();
    if (oldCount == 0 || m_items.constLast() < sortedItems.constFirst()) {
        // The whole batch sorts after the folder's items, as in a folder listed in order.
        m_items.append(sortedItems);
        return;
    }

    // From the back: old items not less than the next new item move up as one block, then the
    // new item fills the slot in front of them. MFileItem is relocatable (one shared pointer),
    // so blocks move with memmove; a slot that lost its item holds a stale bitwise copy, which
    // is overwritten without being destroyed. Each slot receives its final item exactly once.
    m_items.resize(oldCount + added);
    MFileItem *data = m_items.data();
    MFileItem *next = sortedItems.data();
    qsizetype oldEnd = oldCount;
    qsizetype write = oldCount + added;
    for (qsizetype j = added - 1; j >= 0; --j) {
        const QUrl itemUrl = next[j].url();
        const qsizetype boundary = std::lower_bound(data, data + oldEnd, itemUrl, urlLess) - data;
        const qsizetype block = oldEnd - boundary;
        if (block > 0) {
            write -= block;
            std::memmove(static_cast<void *>(data + write), static_cast<const void *>(data + boundary),
                         size_t(block) * sizeof(MFileItem));
            oldEnd = boundary;
        }
        --write;
        new (data + write) MFileItem(std::move(next[j]));
    }
}

void CachedDir::replaceAt(qsizetype index, const MFileItem &item)
{
    const MFileItem old = m_items.at(index);
    m_items[index] = item;
    unindexName(old);
    indexName(item);
}

void CachedDir::removeAt(qsizetype index)
{
    const MFileItem item = m_items.takeAt(index);
    unindexName(item);
}

qsizetype CachedDir::removeIf(const std::function<bool(const MFileItem &)> &drop)
{
    QList<MFileItem> dropped;
    const qsizetype removed = m_items.removeIf([&](const MFileItem &item) {
        if (!drop(item)) {
            return false;
        }
        dropped.append(item);
        return true;
    });
    for (const MFileItem &item : std::as_const(dropped)) {
        unindexName(item);
    }
    return removed;
}

void CachedDir::clearItems()
{
    m_items.clear();
    m_byName.clear();
}

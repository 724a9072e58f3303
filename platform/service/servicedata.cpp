/*
 * Keeps a group's entries as one list, sorted by key and with no key twice. The constructor
 * establishes that order and insert() preserves it; constFind() and value() depend on it for their
 * binary search and do not check it.
 */
#include "servicedata_p.h"

#include <algorithm>

namespace {
bool keyBefore(const MServiceEntries::Entry &entry, QAnyStringView key)
{
    return QAnyStringView::compare(entry.first, key) < 0;
}
} // namespace

MServiceEntries::MServiceEntries(QList<Entry> entries)
    : m_entries(std::move(entries))
{
    const auto byKey = [](const Entry &a, const Entry &b) { return a.first < b.first; };
    if (std::is_sorted(m_entries.cbegin(), m_entries.cend(), byKey)
        && std::adjacent_find(m_entries.cbegin(), m_entries.cend(), [](const Entry &a, const Entry &b) {
               return a.first == b.first;
           }) == m_entries.cend()) {
        return; // as a cache or a sorted writer gives them
    }
    // Stable, so of equal keys the later one is last; that one stays.
    std::stable_sort(m_entries.begin(), m_entries.end(), byKey);
    // Compacts in place. With a=1, a=2, b=3 the first entry is skipped because the next has its
    // key, a=2 moves to slot 0, b=3 to slot 1, and the tail is erased.
    auto kept = m_entries.begin();
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (std::next(it) != m_entries.end() && std::next(it)->first == it->first) {
            continue;
        }
        if (kept != it) {
            *kept = std::move(*it);
        }
        ++kept;
    }
    m_entries.erase(kept, m_entries.end());
}

MServiceEntries::const_iterator MServiceEntries::constFind(QAnyStringView key) const
{
    // The lower bound may be the next larger key, hence the test for equality.
    const auto it = std::lower_bound(m_entries.cbegin(), m_entries.cend(), key, keyBefore);
    return it != m_entries.cend() && QAnyStringView::equal(it->first, key) ? it : m_entries.cend();
}

QString MServiceEntries::value(QAnyStringView key) const
{
    const auto it = constFind(key);
    return it != m_entries.cend() ? it->second : QString();
}

void MServiceEntries::insert(const QString &key, const QString &value)
{
    const auto it = std::lower_bound(m_entries.begin(), m_entries.end(), QAnyStringView(key), keyBefore);
    if (it != m_entries.end() && it->first == key) {
        it->second = value;
        return;
    }
    m_entries.insert(it, Entry(key, value));
}

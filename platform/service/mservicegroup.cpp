/*
 * Builds menu groups from the database on request. group() normalises the path and makes new
 * objects each time: the root holds every group the database lists, and each of those holds its
 * services. entries() then filters and sorts a copy of that list, leaving the stored order alone.
 */
#include "mservicegroup.h"
#include "msycoca_p.h"

#include <algorithm>

namespace {
// "/Games" and "Games" both become "Games/", the form group() compares with relPath; an empty
// result means the root.
QString normalizedPath(const QString &relPath)
{
    if (relPath.isEmpty() || relPath == QLatin1String("/")) {
        return QString();
    }
    QString path = relPath;
    while (path.startsWith(QLatin1Char('/'))) {
        path.remove(0, 1);
    }
    if (!path.endsWith(QLatin1Char('/'))) {
        path += QLatin1Char('/');
    }
    return path;
}
} // namespace

MServiceGroup::~MServiceGroup() = default;

MServiceGroup::Ptr MServiceGroup::root()
{
    return group(QString());
}

MServiceGroup::Ptr MServiceGroup::group(const QString &relPath)
{
    const QString path = normalizedPath(relPath);
    const auto database = MSycocaPrivate::database();
    // Service indexes count within one database, so the groups and the services they point to are
    // taken from the same one, held for the whole call.
    const auto makeGroup = [&database](const MServiceGroupData &data) {
        Ptr g(new MServiceGroup);
        g->m_relPath = data.relPath;
        g->m_caption = data.caption;
        g->m_icon = data.icon;
        for (int index : data.services) {
            g->m_entries << MSycocaEntry::Ptr(database->service(index));
        }
        return g;
    };
    if (path.isEmpty()) {
        Ptr rootGroup(new MServiceGroup);
        for (const MServiceGroupData &data : database->groups()) {
            rootGroup->m_entries << MSycocaEntry::Ptr(makeGroup(data));
        }
        return rootGroup;
    }
    for (const MServiceGroupData &data : database->groups()) {
        if (data.relPath == path) {
            return makeGroup(data);
        }
    }
    // An unknown path gives null, unlike the root, which exists even without groups.
    return Ptr();
}

MSycocaEntry::Type MServiceGroup::sycocaType() const
{
    return ServiceGroup;
}

bool MServiceGroup::isValid() const
{
    return true;
}

QString MServiceGroup::entryPath() const
{
    return m_relPath;
}

QString MServiceGroup::relPath() const
{
    return m_relPath;
}

QString MServiceGroup::name() const
{
    // Groups go by their caption, so entries() sorts them by what the user reads.
    return m_caption;
}

QString MServiceGroup::caption() const
{
    return m_caption;
}

QString MServiceGroup::icon() const
{
    return m_icon;
}

bool MServiceGroup::noDisplay() const
{
    return false;
}

int MServiceGroup::childCount() const
{
    // Counts hidden services too, so it can exceed the size of a list from entries() that leaves
    // them out.
    return int(m_entries.size());
}

MSycocaEntry::List MServiceGroup::entries(bool sort, bool excludeNoDisplay) const
{
    MSycocaEntry::List list;
    for (const MSycocaEntry::Ptr &entry : m_entries) {
        // The type test must come before the cast, since the root's entries are groups and not
        // services.
        if (excludeNoDisplay && entry->isType(Service) && static_cast<const MService *>(entry.data())->noDisplay()) {
            continue;
        }
        list << entry;
    }
    if (sort) {
        // Names that differ only in case, such as "Editor" and "editor", compare equal and keep
        // their stored order.
        std::stable_sort(list.begin(), list.end(), [](const MSycocaEntry::Ptr &a, const MSycocaEntry::Ptr &b) {
            return a->name().compare(b->name(), Qt::CaseInsensitive) < 0;
        });
    }
    return list;
}

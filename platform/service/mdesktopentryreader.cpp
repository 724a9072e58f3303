/*
 * Turns the bytes of a desktop file into the entries of its main group and of the actions that
 * group names. MConfigParser::read drives a local sink, which files each entry under the group
 * announced last. "Actions" is looked at only after the whole text is parsed, so action groups may
 * stand before or after the main group.
 */
#include "mconfiggroup.h"
#include "mconfigparser_p.h"
#include "mdesktopentryreader_p.h"

namespace {
const QLatin1String DesktopEntryGroup("Desktop Entry");
const QLatin1String ActionGroupPrefix("Desktop Action ");
const QLatin1String Separator("_SEPARATOR_");
} // namespace

QString MDesktopEntryReader::key(QStringView escaped)
{
    if (escaped.contains(QLatin1Char('\\'))) {
        return MConfigParser::unescape(escaped); // rare: not worth sharing
    }
    const size_t hash = qHash(escaped);
    // Looking up by hash lets a view be tested without first building a QString.
    const auto it = m_keys.constFind(hash);
    if (it != m_keys.cend()) {
        // Two different keys can share a hash, so the text decides; the later key gets a string of
        // its own and the first keeps its place.
        return *it == escaped ? *it : escaped.toString();
    }
    return *m_keys.insert(hash, escaped.toString());
}

MDesktopEntryReader::Groups MDesktopEntryReader::read(const QByteArray &content, const QString &source)
{
    // Entries in file order; other groups are skipped without a copy.
    struct Collector : MConfigParser::Sink
    {
        MDesktopEntryReader *reader;
        QList<MServiceEntries::Entry> main;
        QList<std::pair<QString, QList<MServiceEntries::Entry>>> actions; // by action key
        QList<MServiceEntries::Entry> *current = nullptr;

        void group(const QString &name) override
        {
            // Cleared first, so that entry() drops what follows an unrelated group header.
            current = nullptr;
            if (name == DesktopEntryGroup) {
                current = &main;
            } else if (name.startsWith(ActionGroupPrefix)) {
                const QString key = name.mid(ActionGroupPrefix.size());
                // A group header that appears twice goes on filling the same list.
                for (auto &action : actions) {
                    if (action.first == key) {
                        current = &action.second;
                    }
                }
                if (!current) {
                    current = &actions.emplace_back(key, QList<MServiceEntries::Entry>()).second;
                }
            }
        }
        void entry(QStringView key, QStringView value) override
        {
            if (current) {
                current->emplace_back(reader->key(key), MConfigParser::unescape(value));
            }
        }
    } collector;
    collector.reader = this;
    MConfigParser::read(content, source, collector);

    Groups groups;
    groups.entries = MServiceEntries(std::move(collector.main));
    const QStringList keys = MConfigGroup::xdgListFromText(groups.entries.value(QLatin1String("Actions")));
    for (const QString &key : keys) {
        MServiceEntries entries;
        for (const auto &action : std::as_const(collector.actions)) {
            if (action.first == key) {
                entries = MServiceEntries(action.second);
            }
        }
        // A separator needs no group; any other action needs one with entries.
        if (!entries.isEmpty() || key == Separator) {
            // With "Actions=New;_SEPARATOR_;Gone;" and a filled group for New only, the result is
            // New and the separator.
            groups.actions << MServiceActionEntries{key, entries};
        }
    }
    return groups;
}

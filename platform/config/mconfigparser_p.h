#pragma once
// The on-disk form of a configuration file:
//   entries before the first header belong to the "<default>" group;
//   "[Name]" starts a group; "key=value" is an entry; blank lines and lines starting with '#' are skipped.
// Keys, values and group names escape '\\', control characters and leading or trailing spaces
// ("\\s"), so every text survives a write and a read unchanged.
#include "mconfigcore_export.h"
#include <QByteArray>
#include <QMap>
#include <QString>

// Entries of one group, key to value.
using MConfigEntryMap = QMap<QString, QString>;
// Every group of a file, group name to entries; a group seen without entries maps to an empty map.
using MConfigGroupMap = QMap<QString, MConfigEntryMap>;

namespace MConfigParser {
// The name under which entries outside any group are kept.
MCONFIGCORE_EXPORT QString defaultGroupName();
// An empty group name selects the "<default>" group.
MCONFIGCORE_EXPORT QString normalizedGroupName(const QString &group);

// What read() finds in a file, in file order.
class MCONFIGCORE_EXPORT Sink
{
public:
    virtual ~Sink();
    // A good header, or the "<default>" group before an entry that precedes every header; the
    // name unescaped and normalised.
    virtual void group(const QString &name) = 0;
    // A good entry of the current group, key and value trimmed and still escaped (unescape()).
    virtual void entry(QStringView key, QStringView value) = 0;
};

// Reads a whole file. Broken lines are skipped with a warning naming `source` and the line number;
// entries below a broken header are skipped up to the next good header so they never land in the
// wrong group. `brokenLines`, when given, receives the number of skipped lines.
MCONFIGCORE_EXPORT void read(const QByteArray &data, const QString &source, Sink &sink, int *brokenLines = nullptr);
// read() into groups; a key given twice in a group keeps its last value.
MCONFIGCORE_EXPORT MConfigGroupMap parse(const QByteArray &data, const QString &source, int *brokenLines = nullptr);
// The file text for `groups`; empty groups are left out.
MCONFIGCORE_EXPORT QByteArray serialize(const MConfigGroupMap &groups);

MCONFIGCORE_EXPORT QString escape(const QString &text, bool isKey);
MCONFIGCORE_EXPORT QString unescape(const QString &text);
MCONFIGCORE_EXPORT QString unescape(QStringView text);
} // namespace MConfigParser

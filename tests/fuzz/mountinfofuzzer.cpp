// The mount-table parser: any input parses without crashing, and every entry it keeps has the
// shape callers rely on (an absolute mount point and a type).
#include "mmounttable.h"

#include <QLoggingCategory>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    QLoggingCategory::setFilterRules(QStringLiteral("wv.coreaddons.mounttable.warning=false"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    int broken = 0;
    const QList<MMountTableEntry> table = MMountTable::parseMountInfo(input, &broken);
    if (broken < 0 || table.size() > input.count('\n') + 1) {
        abort();
    }
    for (const MMountTableEntry &entry : table) {
        if (!entry.mountPoint.startsWith(QLatin1Char('/')) || entry.mountType.isEmpty()) {
            abort();
        }
        if (!MMountTable::holdsPath(entry.mountPoint, entry.mountPoint)) {
            abort();
        }
        (void)MMountTable::findByPath(table, entry.mountPoint + QStringLiteral("/x"), entry.deviceId);
    }
    return 0;
}

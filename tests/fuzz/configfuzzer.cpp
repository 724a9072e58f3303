// The configuration-file parser: any input parses without crashing, and what it parsed survives a
// write and a second read unchanged. Typed reads of every entry must not crash either.
#include "mconfig.h"
#include "mconfiggroup.h"
#include "mconfigparser_p.h"

#include <QLoggingCategory>
#include <cstdlib>

namespace {
MConfigGroupMap withoutEmptyGroups(MConfigGroupMap groups)
{
    for (auto it = groups.begin(); it != groups.end();) {
        it = it->isEmpty() ? groups.erase(it) : std::next(it);
    }
    return groups;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Broken lines are logged one by one; the log would only slow the fuzzer down.
    QLoggingCategory::setFilterRules(QStringLiteral("wv.tovo.core.warning=false"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const MConfigGroupMap parsed = withoutEmptyGroups(MConfigParser::parse(input, QStringLiteral("fuzz")));
    int brokenLines = 0;
    const MConfigGroupMap again =
        MConfigParser::parse(MConfigParser::serialize(parsed), QStringLiteral("fuzz"), &brokenLines);
    if (brokenLines != 0 || withoutEmptyGroups(again) != parsed) {
        abort();
    }

    MConfig config(QString(), MConfig::SimpleConfig);
    for (auto g = parsed.cbegin(); g != parsed.cend(); ++g) {
        MConfigGroup group = config.group(g.key());
        for (auto e = g->cbegin(); e != g->cend(); ++e) {
            group.writeEntry(e.key(), e.value());
            (void)group.readEntry(e.key(), 0);
            (void)group.readEntry(e.key(), false);
            (void)group.readEntry(e.key(), QStringList());
            (void)group.readEntry(e.key(), QList<int>());
            const QStringList list = group.readEntry(e.key(), QStringList());
            group.writeEntry(e.key(), list);
            if (group.readEntry(e.key(), QStringList()) != list) {
                abort();
            }
        }
    }
    return 0;
}

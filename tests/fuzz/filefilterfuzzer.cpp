// File filter text: any input parses without crashing, and every filter it gives converts back.
// A MIME list converts back to its patterns; a pattern line never gives MIME patterns.
#include "mfilefilter.h"

#include <QLoggingCategory>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Unknown MIME type names are logged one by one; the log would only slow the fuzzer down.
    QLoggingCategory::setFilterRules(QStringLiteral("wv.tovo.core.warning=false"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QList<MFileFilter> filters = MFileFilter::fromFilterString(text);
    for (const MFileFilter &filter : filters) {
        if (!filter.filePatterns().isEmpty() && !filter.mimePatterns().isEmpty()) {
            abort();
        }
        const QString back = filter.toFilterString();
        if (!filter.mimePatterns().isEmpty() && back != filter.mimePatterns().join(QLatin1Char(' '))) {
            abort();
        }
        (void)MFileFilter::fromFilterString(back);
    }
    return 0;
}

// The application database's cache reader: any bytes are refused or read, never crash or allocate
// beyond their size, and what was read writes back to bytes that read the same.
#include "msycocadatabase_p.h"

#include <QLoggingCategory>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    QString error;
    const auto db = MSycocaDatabase::fromCache(input, &error);
    if (!db) {
        return 0;
    }
    const QByteArray written = db->toCache();
    const auto again = MSycocaDatabase::fromCache(written, &error);
    if (!again || again->toCache() != written || !again->hasSameContent(*db)) {
        std::abort();
    }
    // Queries on what was read must hold up too.
    again->servicesForMimeType(QStringLiteral("text/plain"));
    again->serviceByStorageId(QStringLiteral("a.desktop"));
    return 0;
}

// Decodes arbitrary bytes as one entry and as a listing payload. Whatever decodes must encode and
// decode back to the same entries, and both readers must agree.
#include "udsentry.h"

#include <QDataStream>
#include <QtGlobal>

#include <cstdlib>

using Tovo::UDSEntry;
using Tovo::UDSEntryList;

static void check(bool condition)
{
    if (!condition)
        std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray payload = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));

    UDSEntryList list;
    const bool decoded = Tovo::decodeEntryList(payload, list);
    if (!decoded)
        check(list.isEmpty());

    // The stream reader, entry by entry, as the worker handle reads a listing.
    UDSEntryList streamed;
    QDataStream stream(payload);
    bool streamOk = true;
    while (!stream.atEnd()) {
        UDSEntry entry;
        stream >> entry;
        if (stream.status() != QDataStream::Ok) {
            check(entry.count() == 0);
            streamOk = false;
            break;
        }
        streamed.append(entry);
    }
    check(streamOk == decoded);

    if (decoded) {
        check(streamed == list);
        UDSEntryList again;
        check(Tovo::decodeEntryList(Tovo::encodeEntryList(list), again));
        check(again == list);
        for (const UDSEntry &entry : std::as_const(list)) {
            for (uint id : entry.fields()) {
                check(entry.contains(id));
                (void)entry.stringValue(id);
                (void)entry.numberValue(id, -1);
            }
            (void)entry.isDir();
            (void)entry.isLink();
        }
    }
    return 0;
}

// Feeds arbitrary bytes to the PROPFIND answer reader as a server would. Whatever it accepts must
// hold only names a client can use as one path segment of the listed collection.
#include "davparser.h"

#include <cstdlib>

static void check(bool condition)
{
    if (!condition)
        std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray xml = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    Tovo::DavListing listing;
    QString error;
    const bool ok =
        Tovo::parseDavMultiStatus(xml, QUrl(QStringLiteral("http://127.0.0.1:8080/dav/dir/")), &listing, &error);
    check(ok || !error.isEmpty());
    for (const Tovo::UDSEntry &entry : std::as_const(listing.children)) {
        const QString name = entry.stringValue(Tovo::UDSEntry::UDS_NAME);
        check(!name.isEmpty() && name != QLatin1String(".") && name != QLatin1String(".."));
        check(!name.contains(QLatin1Char('/')) && !name.contains(QChar(0)));
    }
    return 0;
}

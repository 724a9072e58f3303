// Decodes arbitrary bytes as a metadata payload; whatever decodes must survive Qt's writer and
// this reader unchanged.
#include "metadata.h"

#include <QDataStream>
#include <QIODevice>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray payload = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    Tovo::MetaData metaData;
    QDataStream stream(payload);
    stream >> metaData;
    if (stream.status() != QDataStream::Ok) {
        if (!metaData.isEmpty())
            std::abort();
        return 0;
    }

    QByteArray written;
    QDataStream out(&written, QIODevice::WriteOnly);
    out << static_cast<const QMap<QString, QString> &>(metaData);
    Tovo::MetaData again;
    QDataStream in(written);
    in >> again;
    if (in.status() != QDataStream::Ok || again != metaData)
        std::abort();
    return 0;
}

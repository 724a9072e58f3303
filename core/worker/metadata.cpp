#include "metadata.h"

#include "boundedstream_p.h"

namespace Tovo {
QDataStream &operator>>(QDataStream &s, MetaData &metaData)
{
    metaData.clear();
    qint64 count = 0;
    if (!BoundedStream::readCount(s, count))
        return s;
    // Each pair costs at least eight bytes, so a bogus count ends at the payload's end.
    for (qint64 i = 0; i < count; ++i) {
        QString key;
        QString value;
        if (!BoundedStream::readString(s, key) || !BoundedStream::readString(s, value)) {
            metaData.clear();
            return s;
        }
        metaData.insert(key, value);
    }
    return s;
}
} // namespace Tovo

/*
 * Decodes variants and variant maps from a QDataStream whose lengths and counts come from the
 * peer. Both public functions start at depth 0 in a mutually recursive pair: the variant reader
 * switches on the type id, and the map reader calls it back for each value, one level deeper. A
 * container's count is checked before its elements are read. A failure sets the stream's status
 * and returns false through every level, and a container reaches the caller's variable only once
 * complete.
 */
#include "boundedstream_p.h"

#include "tovocorelogging.h"

#include <QMetaType>
#include <QStringList>
#include <QUrl>

namespace Tovo {
namespace BoundedStream {
namespace {
// Lists and maps inside variants: deep enough for any real value, shallow enough for the stack.
constexpr int MaxNesting = 8;

// A count of elements that each take at least minimumSize bytes must fit in what is left.
bool readBoundedCount(QDataStream &s, qint64 &count, qint64 minimumSize)
{
    if (!readCount(s, count))
        return false;
    const qint64 left = bytesLeft(s);
    // Dividing avoids the overflow that count * minimumSize could hit. With 100 bytes left and a
    // minimum of 8, 12 elements pass and 13 fail. A sequential device reports -1 and skips this
    // check, so there a false count only shows when an element's read fails.
    if (left >= 0 && count > left / minimumSize)
        return fail(s, QDataStream::ReadPastEnd);
    return true;
}

bool readVariantAt(QDataStream &s, QVariant &out, int depth);

bool readVariantMapAt(QDataStream &s, QVariantMap &out, int depth)
{
    out.clear();
    qint64 count = 0;
    // A key takes at least its length, a value at least its type id.
    if (!readBoundedCount(s, count, 8))
        return false;
    QVariantMap map;
    for (qint64 i = 0; i < count; ++i) {
        QString key;
        QVariant value;
        if (!readString(s, key) || !readVariantAt(s, value, depth + 1))
            return false;
        // A repeated key replaces the earlier value, so the map can end up smaller than count.
        map.insert(key, value);
    }
    out = std::move(map);
    return true;
}

bool readVariantAt(QDataStream &s, QVariant &out, int depth)
{
    out = QVariant();
    // The outermost value has depth 0, so depth 8 is still read and depth 9 is refused.
    if (depth > MaxNesting)
        return fail(s, QDataStream::ReadCorruptData);
    quint32 typeId = 0;
    s >> typeId;
    qint8 isNull = 0;
    // The flag is consumed only to keep the stream in step; the value's bytes follow it either
    // way.
    if (s.version() >= QDataStream::Qt_4_2)
        s >> isNull;
    if (s.status() != QDataStream::Ok)
        return false;

    switch (typeId) {
    case QMetaType::UnknownType:
        if (s.version() < QDataStream::Qt_5_0) {
            QString ignored;
            return readString(s, ignored);
        }
        return true;
    case QMetaType::QString: {
        QString string;
        if (!readString(s, string))
            return false;
        out = string;
        return true;
    }
    case QMetaType::QByteArray: {
        QByteArray bytes;
        if (!readByteArray(s, bytes))
            return false;
        out = bytes;
        return true;
    }
    case QMetaType::QUrl: {
        QByteArray encoded;
        if (!readByteArray(s, encoded))
            return false;
        out = QUrl(QString::fromLatin1(encoded));
        return true;
    }
    case QMetaType::QStringList: {
        qint64 count = 0;
        // Each string takes at least its four length bytes.
        if (!readBoundedCount(s, count, 4))
            return false;
        QStringList list;
        // The cap matters where the count could not be checked: a claim of a billion reserves 1024
        // slots, and the list then grows only as strings arrive.
        list.reserve(qsizetype(std::min<qint64>(count, 1024)));
        for (qint64 i = 0; i < count; ++i) {
            QString string;
            if (!readString(s, string))
                return false;
            list.append(string);
        }
        out = list;
        return true;
    }
    case QMetaType::QVariantList: {
        qint64 count = 0;
        if (!readBoundedCount(s, count, 4))
            return false;
        QVariantList list;
        list.reserve(qsizetype(std::min<qint64>(count, 1024)));
        for (qint64 i = 0; i < count; ++i) {
            QVariant value;
            if (!readVariantAt(s, value, depth + 1))
                return false;
            list.append(value);
        }
        out = list;
        return true;
    }
    case QMetaType::QVariantMap: {
        QVariantMap map;
        // Depth is passed unchanged because the map reader adds the level for its values.
        if (!readVariantMapAt(s, map, depth))
            return false;
        out = map;
        return true;
    }
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::QChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::QDate:
    case QMetaType::QTime: {
        // Fixed-size values: Qt's readers are safe.
        const QMetaType type(static_cast<int>(typeId));
        QVariant value(type);
        if (!type.load(s, value.data()))
            return fail(s, QDataStream::ReadCorruptData);
        // A successful load does not rule out a stream that ran short, so the status decides.
        if (s.status() != QDataStream::Ok)
            return false;
        out = value;
        return true;
    }
    // Without a known layout the value cannot be skipped, so the whole read ends here.
    default:
        qCWarning(logCategoryCore) << "Refusing a streamed value of type" << typeId;
        return fail(s, QDataStream::ReadCorruptData);
    }
}
} // namespace

bool readVariant(QDataStream &s, QVariant &out)
{
    return readVariantAt(s, out, 0);
}

bool readVariantMap(QDataStream &s, QVariantMap &out)
{
    return readVariantMapAt(s, out, 0);
}
} // namespace BoundedStream
} // namespace Tovo

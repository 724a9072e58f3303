#pragma once
// Readers for QDataStream values whose sizes come from a peer. A claimed length is checked against
// what the device still holds before anything is allocated; Qt's own readers allocate up to a
// mebibyte, or a whole reserve, on the word of a length field.
#include <QByteArray>
#include <QDataStream>
#include <QIODevice>
#include <QString>
#include <QVariant>
#include <QtEndian>

#include <algorithm>

namespace Tovo {
namespace BoundedStream {
// A string or byte array of this length on the wire is null.
constexpr quint32 NullLength = 0xffffffff;
// Containers of Qt 6.7 and later write this count and then the real one as qint64.
constexpr quint32 ExtendedSize = 0xfffffffe;
// Growth step where the device cannot say how much is left (a socket).
constexpr qint64 SequentialStep = 64 * 1024;

// Bytes left to read, or -1 when the device cannot tell.
inline qint64 bytesLeft(const QDataStream &s)
{
    const QIODevice *device = s.device();
    if (!device)
        return 0;
    return device->isSequential() ? -1 : device->bytesAvailable();
}

inline bool fail(QDataStream &s, QDataStream::Status status)
{
    s.setStatus(status);
    return false;
}

// Reads `bytes` raw bytes into out (resized as they arrive).
template<typename Array>
bool readRaw(QDataStream &s, Array &out, qint64 bytes, int elementSize)
{
    const qint64 left = bytesLeft(s);
    if (left >= 0 && bytes > left)
        return fail(s, QDataStream::ReadPastEnd);
    const qint64 step = left >= 0 ? std::max<qint64>(bytes, 1) : SequentialStep;
    qint64 done = 0;
    while (done < bytes) {
        const qint64 block = std::min({step, bytes - done, qint64(1) << 30});
        out.resize((done + block) / elementSize);
        if (s.readRawData(reinterpret_cast<char *>(out.data()) + done, int(block)) != block)
            return fail(s, QDataStream::ReadPastEnd);
        done += block;
    }
    return true;
}

// A QByteArray as Qt writes it: quint32 length (NullLength for null), then the bytes.
inline bool readByteArray(QDataStream &s, QByteArray &out)
{
    out = QByteArray();
    quint32 length = 0;
    s >> length;
    if (s.status() != QDataStream::Ok)
        return false;
    if (length == NullLength)
        return true;
    QByteArray data(0, Qt::Uninitialized);
    if (!readRaw(s, data, length, 1))
        return false;
    out = std::move(data);
    return true;
}

// A QString as Qt writes it: quint32 byte length (NullLength for null), then UTF-16 in the
// stream's byte order.
inline bool readString(QDataStream &s, QString &out)
{
    out = QString();
    quint32 length = 0;
    s >> length;
    if (s.status() != QDataStream::Ok)
        return false;
    if (length == NullLength)
        return true;
    if (length & 1)
        return fail(s, QDataStream::ReadCorruptData);
    QString data(0, Qt::Uninitialized);
    if (!readRaw(s, data, length, 2))
        return false;
    if (s.byteOrder() == QDataStream::BigEndian)
        qFromBigEndian<char16_t>(data.constData(), data.size(), data.data());
    else
        qFromLittleEndian<char16_t>(data.constData(), data.size(), data.data());
    out = std::move(data);
    return true;
}

// A container's element count, in Qt's short or extended form.
inline bool readCount(QDataStream &s, qint64 &count)
{
    quint32 shortCount = 0;
    s >> shortCount;
    if (s.status() != QDataStream::Ok)
        return false;
    if (shortCount != ExtendedSize) {
        count = shortCount;
        return true;
    }
    qint64 longCount = 0;
    s >> longCount;
    if (s.status() != QDataStream::Ok)
        return false;
    if (longCount < 0)
        return fail(s, QDataStream::ReadCorruptData);
    count = longCount;
    return true;
}

// A QVariant as Qt writes it, for plain values, strings, byte arrays, URLs, string lists and
// (nested at most a few levels) variant lists and maps. Other types are refused: Qt's readers for
// them reserve whatever count the peer claims.
bool readVariant(QDataStream &s, QVariant &out);
// A QVariantMap as Qt writes it, with its values read by readVariant.
bool readVariantMap(QDataStream &s, QVariantMap &out);
} // namespace BoundedStream
} // namespace Tovo

#pragma once
// Packs message arguments the way the worker protocol carries them: QDataStream values, one after
// the other, in the stream's default version.
#include "metadata.h"
#include "tovocore_export.h"
#include <QBuffer>
#include <QByteArray>
#include <QDataStream>
#include <QIODevice>
#include <QString>
#include <QUrl>
#include <QtEndian>

#include <type_traits>

namespace Tovo {

// A QDataStream over a payload. QDataStream's own constructors for a QByteArray make a QBuffer,
// a QObject, and destroy it again for every message; these streams take a device from a small
// pool of the calling thread and give it back when they end.
class TOVOCORE_TESTS_EXPORT PayloadStream
{
public:
    // Reads the payload, which stays shared, not copied.
    explicit PayloadStream(const QByteArray &payload);
    // Writes to the end of *payload.
    explicit PayloadStream(QByteArray *payload);
    ~PayloadStream();
    PayloadStream(const PayloadStream &) = delete;
    PayloadStream &operator=(const PayloadStream &) = delete;

    QDataStream &stream() { return m_stream; }

private:
    QBuffer *m_device;
    QDataStream m_stream;
};

namespace PackingDetail {
// The values most commands and messages are made of, appended in their QDataStream form
// (big-endian; strings and byte arrays with a 32-bit length, 0xffffffff for a null one), which
// every stream version since Qt 4 shares: writing them through a stream's device costs more than
// the bytes themselves.
template<typename T>
constexpr bool isDirect =
    std::is_same_v<
        T, bool> || std::is_same_v<T, qint8> || std::is_same_v<T, quint8> || std::is_same_v<T, qint16> || std::is_same_v<T, quint16> || std::is_same_v<T, qint32> || std::is_same_v<T, quint32> || std::is_same_v<T, qint64> || std::is_same_v<T, quint64> || std::is_same_v<T, QString> || std::is_same_v<T, QByteArray> || std::is_same_v<T, QUrl> || std::is_same_v<T, MetaData> || std::is_same_v<T, QMap<QString, QString>>;

constexpr quint32 NullLength = 0xffffffff;

template<typename Integer>
void appendInteger(QByteArray &out, Integer value)
{
    char bytes[sizeof(Integer)];
    qToBigEndian(value, bytes);
    out.append(bytes, qsizetype(sizeof(Integer)));
}

inline void appendValue(QByteArray &out, const QByteArray &value)
{
    if (value.isNull()) {
        appendInteger(out, NullLength);
        return;
    }
    appendInteger(out, quint32(value.size()));
    out.append(value);
}

inline void appendValue(QByteArray &out, const QString &value)
{
    if (value.isNull()) {
        appendInteger(out, NullLength);
        return;
    }
    const qsizetype units = value.size();
    appendInteger(out, quint32(units * 2));
    const qsizetype at = out.size();
    out.resize(at + units * 2);
    qToBigEndian<char16_t>(value.constData(), units, out.data() + at);
}

inline void appendValue(QByteArray &out, const QUrl &value)
{
    appendValue(out, value.isValid() ? value.toEncoded() : QByteArray());
}

inline void appendValue(QByteArray &out, const QMap<QString, QString> &value)
{
    appendInteger(out, quint32(value.size()));
    for (auto it = value.cbegin(); it != value.cend(); ++it) {
        appendValue(out, it.key());
        appendValue(out, it.value());
    }
}

inline void appendValue(QByteArray &out, bool value)
{
    appendInteger(out, qint8(value ? 1 : 0));
}

template<typename T, typename = std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>>
void appendValue(QByteArray &out, T value)
{
    appendInteger(out, value);
}
} // namespace PackingDetail

template<typename... Args>
QByteArray pack(const Args &...args)
{
    QByteArray payload;
    if constexpr ((PackingDetail::isDirect<Args> && ...)) {
        (PackingDetail::appendValue(payload, args), ...);
    } else {
        PayloadStream writer(&payload);
        (writer.stream() << ... << args);
    }
    return payload;
}
} // namespace Tovo

/*
 * Writes and splits frames by hand, and makes payloads to send in them.
 */
#include "wireframes.h"

#include <cstdio>

namespace TovoTest {

QByteArray frame(int cmd, const QByteArray &payload)
{
    char header[16];
    // A 5-byte payload with command 0x2a gives "     5_2a_".
    std::snprintf(header, sizeof(header), "%6zx_%2x_", size_t(payload.size()), unsigned(cmd));
    return QByteArray(header, WireHeaderSize) + payload;
}

void takeFrames(QByteArray &buffer, QList<Frame> &frames)
{
    while (buffer.size() >= WireHeaderSize) {
        const int length = buffer.left(6).trimmed().toInt(nullptr, 16);
        const int cmd = buffer.mid(7, 2).trimmed().toInt(nullptr, 16);
        // The header stays in buffer too and is parsed again on the next call.
        if (buffer.size() < WireHeaderSize + length)
            break;
        frames.append({cmd, buffer.mid(WireHeaderSize, length)});
        buffer.remove(0, WireHeaderSize + length);
    }
}

QByteArray pattern(qsizetype size, int seed)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = char((i * 7 + seed) ^ (i >> 9));
    return data;
}

} // namespace TovoTest

#pragma once
// Frames of the worker channel as the tests' peers write and read them, built apart from the
// channel's own code so that its wire form is checked rather than assumed: a ten-byte header
// ("%6zx_%2x_": payload length and command in hex, padded with spaces) and the payload.
#include <QByteArray>
#include <QList>

#include <cstdio>

namespace WireFrames {
constexpr int HeaderSize = 10;

struct Frame
{
    int cmd;
    QByteArray payload;
};

inline QByteArray frame(int cmd, const QByteArray &payload)
{
    char header[16];
    std::snprintf(header, sizeof(header), "%6zx_%2x_", size_t(payload.size()), unsigned(cmd));
    return QByteArray(header, HeaderSize) + payload;
}

// Moves the complete frames at the front of buffer to frames; a partial one stays in buffer.
inline void takeFrames(QByteArray &buffer, QList<Frame> &frames)
{
    while (buffer.size() >= HeaderSize) {
        const int length = buffer.left(6).trimmed().toInt(nullptr, 16);
        const int cmd = buffer.mid(7, 2).trimmed().toInt(nullptr, 16);
        if (buffer.size() < HeaderSize + length) {
            break;
        }
        frames.append({cmd, buffer.mid(HeaderSize, length)});
        buffer.remove(0, HeaderSize + length);
    }
}
} // namespace WireFrames

/*
 * Converts between frames and the byte stream: a header with length and command in hex, each
 * followed by an underscore, then the payload. A received frame can be filled in two ways that
 * share the same state: feed() copies from chunks of any size, or the caller runs startFrame(),
 * reads straight into payloadBuffer() and reports the bytes with commitPayload(). Both end in
 * takeFrame(), which hands the task out and resets the parser for the next header.
 */
#include "frameparser_p.h"

#include <cstring>

namespace Tovo {

namespace {
constexpr int LengthFieldSize = 6;
constexpr int CommandOffset = 7;
constexpr int CommandFieldSize = 2;

// Right-aligned lower-case hex, padded on the left with spaces, as printf's "%*x" does.
void writeHexField(char *field, int width, quint32 value)
{
    static const char digits[] = "0123456789abcdef";
    int i = width - 1;
    // The loop runs at least once so that zero is written as "0". Digits that do not fit the width
    // are dropped, which is why formatHeader() checks the ranges first.
    do {
        field[i--] = digits[value & 0xf];
        value >>= 4;
    } while (value != 0 && i >= 0);
    while (i >= 0) {
        field[i--] = ' ';
    }
}

int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Leading spaces, then at least one hex digit up to the end of the field.
bool readHexField(const char *field, int width, int *value)
{
    int i = 0;
    while (i < width && field[i] == ' ') {
        ++i;
    }
    // A field of nothing but spaces has no number. A space after the first digit is refused too,
    // as it is no hex digit.
    if (i == width) {
        return false;
    }
    int result = 0;
    for (; i < width; ++i) {
        const int digit = hexDigitValue(field[i]);
        if (digit < 0) {
            return false;
        }
        result = result * 16 + digit;
    }
    *value = result;
    return true;
}
} // namespace

// Command 66 with 300 payload bytes becomes "   12c_42_". On failure the buffer is left untouched.
bool FrameParser::formatHeader(char *header, int cmd, qsizetype size)
{
    if (!isValidCommand(cmd) || !isValidPayloadSize(size)) {
        return false;
    }
    writeHexField(header, LengthFieldSize, quint32(size));
    header[LengthFieldSize] = '_';
    writeHexField(header + CommandOffset, CommandFieldSize, quint32(cmd));
    header[HeaderSize - 1] = '_';
    return true;
}

bool FrameParser::parseHeader(const char *header, int *cmd, int *len)
{
    if (header[LengthFieldSize] != '_' || header[HeaderSize - 1] != '_') {
        return false;
    }
    // Six hex digits cannot exceed MaxPayloadSize, and two cannot exceed 255.
    return readHexField(header, LengthFieldSize, len) && readHexField(header + CommandOffset, CommandFieldSize, cmd);
}

bool FrameParser::startFrame(const char *header)
{
    // Parsed into locals, so a bad header leaves the current task as it was.
    int cmd = -1;
    int len = 0;
    if (!parseHeader(header, &cmd, &len)) {
        return false;
    }
    m_task.cmd = cmd;
    m_task.len = len;
    m_task.data = QByteArray();
    m_held = 0;
    m_pending = true;
    return true;
}

char *FrameParser::payloadBuffer()
{
    // The full length is allocated at the first request for the buffer; later calls only move the
    // pointer past the bytes held.
    if (m_task.data.size() != m_task.len) {
        // Uninitialised bytes; the reads fill them.
        m_task.data.resize(m_task.len);
    }
    return m_task.data.data() + m_held;
}

void FrameParser::commitPayload(qsizetype n)
{
    Q_ASSERT(n >= 0 && n <= payloadMissing());
    m_held += n;
}

Task FrameParser::takeFrame()
{
    Q_ASSERT(isFrameComplete());
    if (m_task.len == 0) {
        m_task.data = QByteArray();
    }
    Task task = std::move(m_task);
    reset();
    return task;
}

void FrameParser::reset()
{
    m_task = Task();
    m_held = 0;
    m_pending = false;
    m_headerHeld = 0;
}

// Delivers at most one frame per call and moves data and size past what it consumed, so after
// FrameReady the caller has to call again for the rest. NeedMore keeps a partial header or
// payload: if five payload bytes arrive as two and then three, the first call leaves m_held at 2
// and the second completes the frame.
FrameParser::Status FrameParser::feed(const char *&data, qsizetype &size, Task *frame)
{
    // The second condition delivers a frame that is already complete on entry, even with no bytes
    // left to read.
    while (size > 0 || isFrameComplete()) {
        if (!m_pending) {
            const int take = int(qMin<qsizetype>(size, HeaderSize - m_headerHeld));
            std::memcpy(m_header + m_headerHeld, data, take);
            m_headerHeld += take;
            data += take;
            size -= take;
            if (m_headerHeld < HeaderSize) {
                return NeedMore;
            }
            m_headerHeld = 0;
            if (!startFrame(m_header)) {
                return Malformed;
            }
        }
        // For an empty payload this is zero: no buffer is touched and the frame is complete right
        // after its header.
        const qsizetype take = qMin(size, payloadMissing());
        if (take > 0) {
            std::memcpy(payloadBuffer(), data, take);
            commitPayload(take);
            data += take;
            size -= take;
        }
        if (isFrameComplete()) {
            *frame = takeFrame();
            return FrameReady;
        }
    }
    return NeedMore;
}
} // namespace Tovo

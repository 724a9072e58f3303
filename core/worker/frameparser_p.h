#pragma once
// Wire form of one frame of the worker channel, and its reassembly from a byte stream.
// Pure code without sockets, so the fuzzer drives exactly what the channel runs.
#include "tovocore_export.h"
#include <QByteArray>
#include <QMetaType>

namespace Tovo {

// One frame: a command or message id and its payload.
struct Task
{
    int cmd = -1;
    long len = 0; // payload length announced by the header
    QByteArray data; // payload bytes (complete when delivered)
};

// A header is ten bytes: the payload length as six hex digits padded on the left with
// spaces, "_", the command as two hex digits padded likewise, "_" ("%6zx_%2x_").
class TOVOCORE_TESTS_EXPORT FrameParser
{
public:
    static constexpr int HeaderSize = 10;
    // Payloads hold fewer than 16 MiB: six hex digits.
    static constexpr qsizetype MaxPayloadSize = 0xffffff;

    static bool isValidCommand(int cmd) { return cmd >= 0 && cmd <= 0xff; }
    static bool isValidPayloadSize(qsizetype size) { return size >= 0 && size <= MaxPayloadSize; }

    // Writes the HeaderSize bytes of a header; false for an id or size the header cannot hold.
    static bool formatHeader(char *header, int cmd, qsizetype size);
    // Reads a header. False for anything the writer cannot have produced: a field that is not
    // hex digits after leading spaces, or a separator other than "_". A broken peer ends there:
    // a length from such a header would desynchronise the stream.
    static bool parseHeader(const char *header, int *cmd, int *len);

    // Reassembly. Between frames isFramePending() is false and a header is expected.
    bool isFramePending() const { return m_pending; }
    // Starts a frame from a header; false if the header is malformed.
    bool startFrame(const char *header);
    int pendingCommand() const { return m_task.cmd; }
    qsizetype payloadHeld() const { return m_held; }
    qsizetype payloadMissing() const { return m_task.len - m_held; }
    // Where the next payloadMissing() bytes go; the buffer is allocated only once payload
    // bytes actually arrive, so a header alone never costs memory.
    char *payloadBuffer();
    void commitPayload(qsizetype n);
    bool isFrameComplete() const { return m_pending && m_held == m_task.len; }
    // Hands out the completed frame and expects the next header.
    Task takeFrame();
    void reset();

    enum Status {
        NeedMore, // every byte consumed, no frame completed
        FrameReady, // *frame holds a frame; data and size point past it
        Malformed, // the stream is broken; nothing more can be read from it
    };
    // Consumes bytes up to the end of the next frame. For streams held in memory; the channel
    // reads headers and payloads from its socket itself.
    Status feed(const char *&data, qsizetype &size, Task *frame);

private:
    Task m_task;
    qsizetype m_held = 0;
    bool m_pending = false;
    int m_headerHeld = 0;
    char m_header[HeaderSize] = {};
};
} // namespace Tovo
Q_DECLARE_METATYPE(Tovo::Task)

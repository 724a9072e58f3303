// Frame parser fuzzer: arbitrary bytes from a peer become frames or a dropped connection,
// never a crash, a hang, an over-read or a frame that disagrees with its header.
//
// Each input is checked twice:
// - the parser alone, fed in chunks whose sizes come from the input, against the same bytes
//   fed at once (cutting a stream anywhere must not change what it means);
// - the real channel: a raw peer writes the bytes into an accepted application-side
//   connection and closes; the frames handed out must be a prefix of the parser's frames,
//   and the connection must end as disconnected.
#include "connection.h"
#include "connectionserver.h"
#include "frameparser_p.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QLoggingCategory>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using Tovo::FrameParser;
using Tovo::Task;

namespace {

struct Parsed
{
    QList<Task> frames;
    bool malformed = false;
};

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "framefuzzer: %s\n", what);
        std::abort();
    }
}

Parsed parse(const char *data, size_t size, const uint8_t *chunkSizes, size_t chunkCount)
{
    Parsed result;
    FrameParser parser;
    size_t offset = 0;
    size_t chunk = 0;
    while (offset < size && !result.malformed) {
        size_t len = size - offset;
        if (chunkCount > 0) {
            len = qMin<size_t>(len, size_t(chunkSizes[chunk++ % chunkCount]) + 1);
        }
        const char *p = data + offset;
        qsizetype left = qsizetype(len);
        Task task;
        for (;;) {
            const FrameParser::Status status = parser.feed(p, left, &task);
            if (status == FrameParser::FrameReady) {
                check(task.cmd >= 0 && task.cmd <= 255, "command out of range");
                check(task.len >= 0 && task.len <= FrameParser::MaxPayloadSize, "length out of range");
                check(task.data.size() == task.len, "payload size differs from its header");
                result.frames.append(task);
                continue;
            }
            if (status == FrameParser::Malformed) {
                result.malformed = true;
            } else {
                check(left == 0, "parser left bytes unconsumed");
            }
            break;
        }
        offset += len;
    }
    return result;
}

bool sameFrames(const QList<Task> &a, const QList<Task> &b, qsizetype count)
{
    for (qsizetype i = 0; i < count; ++i) {
        if (a[i].cmd != b[i].cmd || a[i].data != b[i].data) {
            return false;
        }
    }
    return true;
}

// One listening server for the whole run; each input gets a fresh connection and peer.
struct Channel
{
    Channel()
    {
        server.listenForRemote();
        check(server.isListening(), "cannot listen");
        path = QFile::encodeName(server.address().path());
    }
    Tovo::ConnectionServer server;
    QByteArray path;
};

int connectPeer(const QByteArray &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    check(fd >= 0 && size_t(path.size()) < sizeof(addr.sun_path), "socket");
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    check(::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) == 0, "connect");
    return fd;
}

void runChannel(Channel &channel, const char *data, size_t size, const Parsed &expected)
{
    Tovo::Connection conn(Tovo::Connection::ApplicationSide);
    QList<Task> got;
    bool gone = false;
    QObject::connect(&conn, &Tovo::Connection::readyRead, &conn, [&]() {
        Task task;
        if (conn.read(&task.cmd, task.data) < 0) {
            gone = true;
        } else {
            got.append(task);
        }
    });
    QObject::connect(&channel.server, &Tovo::ConnectionServer::newConnection, &conn,
                     [&]() { channel.server.setNextPendingConnection(&conn); });

    const int fd = connectPeer(channel.path);
    QDeadlineTimer deadline(10000);
    while (!conn.inited()) {
        check(!deadline.hasExpired(), "connection never accepted");
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::send(fd, data + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += size_t(n);
        } else if (n < 0 && errno == EAGAIN) {
            check(!deadline.hasExpired(), "channel stopped reading");
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        } else {
            break; // dropped already as a broken peer
        }
    }
    ::shutdown(fd, SHUT_WR);
    while (!gone) {
        check(!deadline.hasExpired(), "channel hangs on this input");
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    ::close(fd);

    check(!conn.isConnected(), "still connected after the peer closed");
    check(got.size() <= expected.frames.size() && sameFrames(got, expected.frames, got.size()),
          "channel delivered frames the parser does not see");
    // Let the dropped backend go before the next input.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    static int argc = 1;
    static char arg0[] = "framefuzzer";
    static char *argv[] = {arg0, nullptr};
    static QCoreApplication *app = [] {
        // The channel logs every broken peer; that is the expected outcome here.
        QLoggingCategory::setFilterRules(QStringLiteral("wv.tovo.*=false"));
        return new QCoreApplication(argc, argv);
    }();
    Q_UNUSED(app)
    static Channel channel;

    // The first byte picks how many of the following bytes give chunk sizes.
    const size_t chunkCount = size > 0 ? qMin<size_t>(bytes[0] % 8, size - 1) : 0;
    const uint8_t *chunkSizes = bytes + (size > 0 ? 1 : 0);
    const size_t skip = size > 0 ? 1 + chunkCount : 0;
    const char *data = reinterpret_cast<const char *>(bytes) + skip;
    const size_t dataSize = size - skip;

    const Parsed whole = parse(data, dataSize, nullptr, 0);
    const Parsed chunked = parse(data, dataSize, chunkSizes, chunkCount);
    check(whole.malformed == chunked.malformed, "chunking changes whether the stream is malformed");
    check(whole.frames.size() == chunked.frames.size() && sameFrames(whole.frames, chunked.frames, whole.frames.size()),
          "chunking changes the frames");

    runChannel(channel, data, dataSize, whole);
    return 0;
}

// Channel throughput, worker to application: MSG_DATA frames of 1 MiB through Tovo::Connection
// (worker side in its own thread, application side event driven) against a raw AF_UNIX
// socket pair moving the same frames with the same reads, measured in the same run.
//
// TOVO_BENCH_CHANNEL_FRAMES sets the frames per round (default 1024, i.e. 1 GiB); the best of
// five rounds of each is printed.
#include "benchsupport.h"

#include "connection.h"
#include "connectionserver.h"
#include "workercommands.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/uio.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
// Bytes of payload in each frame. With the default 1024 frames a round moves 1024 x 1048576 bytes,
// which is 1 GiB.
constexpr int FrameSize = 1 << 20;
constexpr int Rounds = 5;

// Milliseconds for `frames` frames through the channel, or -1 on failure.
double runChannel(int frames, const QByteArray &payload)
{
    Tovo::ConnectionServer server;
    server.listenForRemote();
    if (!server.isListening()) {
        return -1;
    }
    Tovo::Connection conn(Tovo::Connection::ApplicationSide);
    QObject::connect(&server, &Tovo::ConnectionServer::newConnection, &server,
                     [&]() { server.setNextPendingConnection(&conn); });

    // Both are touched only by the slot below, which runs in this thread while loop.exec() turns,
    // so they need no lock. If the worker goes away early, finished stays false and the round
    // counts as failed.
    qint64 received = 0;
    bool finished = false;
    QEventLoop loop;
    QObject::connect(&conn, &Tovo::Connection::readyRead, &loop, [&]() {
        int cmd = 0;
        QByteArray data;
        const int size = conn.read(&cmd, data);
        if (size < 0) {
            loop.quit(); // worker gone
        } else if (cmd == Tovo::MSG_DATA) {
            received += size;
        } else if (cmd == Tovo::MSG_FINISHED) {
            finished = true;
            loop.quit();
        }
    });

    const QUrl address = server.address();
    // The lambda holds its own address, count and payload, so the thread shares no variables with
    // this function. Copying the QByteArray only adds a reference, not another 1 MiB.
    QThread *worker = QThread::create([address, frames, payload]() {
        Tovo::Connection wc(Tovo::Connection::WorkerSide);
        // This thread runs the lambda without an event loop, so nothing here could deliver socket
        // notifications.
        wc.setReadMode(Tovo::Connection::Polled);
        wc.connectToRemote(address);
        for (int i = 0; i < frames; ++i) {
            if (!wc.send(Tovo::MSG_DATA, payload)) {
                return;
            }
        }
        wc.send(Tovo::MSG_FINISHED, QByteArray());
    });

    QElapsedTimer timer;
    timer.start();
    worker->start();
    loop.exec();
    // Taken before the wait, so the end of the thread is not part of the figure. Its start and the
    // connecting are.
    const double ms = timer.nsecsElapsed() / 1e6;
    worker->wait();
    delete worker;
    // The cast keeps the product in 64 bits: 2048 frames of 1 MiB are already 2147483648 bytes,
    // one more than an int holds.
    if (!finished || received != qint64(frames) * payload.size()) {
        std::fprintf(stderr, "channel: received %lld bytes, expected %lld\n", static_cast<long long>(received),
                     static_cast<long long>(qint64(frames) * payload.size()));
        return -1;
    }
    return ms;
}

// Fills buf with exactly len bytes, since a stream socket may return fewer than asked for. False
// on an error or when the other end closes first; a len of 0 succeeds without reading.
bool readExactly(int fd, char *buf, size_t len)
{
    size_t done = 0;
    while (done < len) {
        const ssize_t n = ::read(fd, buf + done, len - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += size_t(n);
    }
    return true;
}

// The same frames over a socket pair: one writev of header and payload per frame; the reader
// takes the 10-byte header, then reads the payload into one reused buffer.
double runRaw(int frames, const QByteArray &payload)
{
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) {
        return -1;
    }
    QElapsedTimer timer;
    timer.start();
    // The writer needs a thread of its own: once the socket's buffer is full, writev blocks until
    // the loop below has read some of it.
    std::thread writer([&]() {
        char header[11];
        // One turn more than there are frames: the last sends a bare header with MSG_FINISHED and
        // length 0.
        for (int i = 0; i <= frames; ++i) {
            const bool last = i == frames;
            const size_t len = last ? 0 : size_t(payload.size());
            // The length takes six hex digits, so 1048576 is written as "100000". A payload above
            // 16777215 bytes would need a seventh and shift the fields the reader expects at fixed
            // places.
            std::snprintf(header, sizeof(header), "%6zx_%2x_", len, last ? Tovo::MSG_FINISHED : Tovo::MSG_DATA);
            iovec iov[2] = {{header, 10}, {const_cast<char *>(payload.constData()), len}};
            size_t left = 10 + len;
            int first = 0;
            while (left > 0) {
                const ssize_t n = ::writev(sv[0], iov + first, 2 - first);
                if (n < 0 && errno == EINTR) {
                    continue;
                }
                if (n < 0) {
                    return;
                }
                left -= size_t(n);
                size_t used = size_t(n);
                // Steps past the parts that are fully written. If writev took 200010 of 1048586
                // bytes, the header uses 10 and the payload then starts 200000 bytes further on,
                // with 848576 left. An empty payload is passed over too, which takes first to 2.
                while (first < 2 && used >= iov[first].iov_len) {
                    used -= iov[first].iov_len;
                    iov[first].iov_len = 0;
                    ++first;
                }
                if (first < 2) {
                    iov[first].iov_base = static_cast<char *>(iov[first].iov_base) + used;
                    iov[first].iov_len -= used;
                }
            }
        }
    });

    qint64 received = 0;
    bool ok = true;
    std::vector<char> buf(size_t(payload.size()));
    for (;;) {
        char header[11] = {};
        if (!readExactly(sv[1], header, 10)) {
            ok = false;
            break;
        }
        // Ends both numbers where the underscores stood; strtoul and strtol skip the spaces that
        // pad them.
        header[6] = header[9] = 0;
        const size_t len = std::strtoul(header, nullptr, 16);
        const int cmd = int(std::strtol(header + 7, nullptr, 16));
        if (cmd == Tovo::MSG_FINISHED) {
            break;
        }
        // The length is checked before the read, so a frame larger than buf is never written into
        // it.
        ok = len <= buf.size() && readExactly(sv[1], buf.data(), len);
        received += qint64(len);
        if (!ok) {
            break;
        }
    }
    const double ms = timer.nsecsElapsed() / 1e6;
    writer.join();
    ::close(sv[0]);
    ::close(sv[1]);
    return ok && received == qint64(frames) * payload.size() ? ms : -1;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int frames = 1024;
    if (const char *env = std::getenv("TOVO_BENCH_CHANNEL_FRAMES")) {
        // Text that is no number gives 0 from atoi and so one frame, not the default.
        frames = qMax(1, std::atoi(env));
    }
    QByteArray payload(FrameSize, Qt::Uninitialized);
    for (int i = 0; i < payload.size(); ++i) {
        payload[i] = char(i * 131);
    }

    // Rounds of each, interleaved so both see the same machine load.
    Bench::Rounds tovo;
    Bench::Rounds raw;
    for (int round = 0; round < Rounds; ++round) {
        const double t = runChannel(frames, payload);
        const double r = runRaw(frames, payload);
        // A failed round is -1, which must not get into the medians.
        if (t < 0 || r < 0) {
            std::fprintf(stderr, "channelbench: a round failed\n");
            return 1;
        }
        tovo.add(t);
        raw.add(r);
    }
    // Starting from a double keeps the product from overflowing an int at 2048 frames or more.
    const double gib = double(frames) * FrameSize / (1024.0 * 1024 * 1024);
    const QByteArray figure = "channel MSG_DATA 1 MiB x " + QByteArray::number(frames);
    Bench::printRatio(figure.constData(), "ms", tovo, "socketpair", raw);
    // Medians are in milliseconds, hence the division: 1 GiB in 500 ms gives 2.00 GiB/s.
    std::printf("%-40s tovo %.2f GiB/s, socketpair %.2f GiB/s (medians)\n", "", gib / (tovo.median() / 1000),
                gib / (raw.median() / 1000));
    return 0;
}

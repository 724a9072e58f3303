// Frames from a fuzzed application into a running worker engine with the "tovotest" worker.
//
// The input is a sequence of records: one byte command id, a 16-bit little-endian payload
// length, then the payload (cut short at the end of the input). Each record becomes one frame on
// a real socket to a worker engine in a thread. The fuzzer reads whatever the worker sends while
// it writes, then half-closes and waits for the engine to stop; an engine that is still busy
// after a second is told to exit, the way the application aborts a worker thread.
#include "testworker.h"

#include <QCoreApplication>
#include <QDir>
#include <QMutex>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr int BusyLimitMs = 1000;

struct Harness
{
    Harness()
    {
        static int argc = 1;
        static char name[] = "workerfuzzer";
        static char *argv[] = {name, nullptr};
        app = new QCoreApplication(argc, argv);

        socketPath = QDir::tempPath().toLocal8Bit() + "/workerfuzzer-" + QByteArray::number(::getpid()) + ".socket";
        ::unlink(socketPath.constData());
        listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, socketPath.constData(), sizeof(addr.sun_path) - 1);
        if (listenFd < 0 || ::bind(listenFd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0
            || ::listen(listenFd, 4) != 0) {
            std::perror("workerfuzzer: cannot listen");
            std::abort();
        }
        address = "local:" + socketPath;
    }
    ~Harness()
    {
        ::close(listenFd);
        ::unlink(socketPath.constData());
    }

    QCoreApplication *app = nullptr;
    QByteArray socketPath;
    QByteArray address;
    int listenFd = -1;
};

Harness &harness()
{
    static Harness instance;
    return instance;
}

QByteArray framesFrom(const uint8_t *data, size_t size)
{
    QByteArray wire;
    size_t pos = 0;
    while (pos + 3 <= size) {
        const int cmd = data[pos];
        size_t length = size_t(data[pos + 1]) | (size_t(data[pos + 2]) << 8);
        pos += 3;
        length = std::min(length, size - pos);
        char header[12];
        std::snprintf(header, sizeof(header), "%6zx_%2x_", length, cmd);
        wire.append(header, 10);
        wire.append(reinterpret_cast<const char *>(data + pos), qsizetype(length));
        pos += length;
    }
    return wire;
}

// Writes everything while reading and dropping whatever comes back, then half-closes and reads
// until the peer closes or the time is up. True if the peer closed.
bool exchange(int fd, const QByteArray &wire, int limitMs)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    qsizetype written = 0;
    bool halfClosed = false;
    char sink[65536];
    int waited = 0;
    while (waited < limitMs) {
        if (!halfClosed && written == wire.size()) {
            ::shutdown(fd, SHUT_WR);
            halfClosed = true;
        }
        pollfd pfd = {fd, short(POLLIN | (halfClosed ? 0 : POLLOUT)), 0};
        const int ready = ::poll(&pfd, 1, 10);
        if (ready <= 0) {
            // libFuzzer's timer interrupts us every second.
            if (ready == 0 || errno == EINTR)
                waited += 10;
            continue;
        }
        if (pfd.revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::read(fd, sink, sizeof(sink));
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                return true;
        }
        if (!halfClosed && (pfd.revents & POLLOUT)) {
            const ssize_t n = ::send(fd, wire.constData() + written, size_t(wire.size() - written), MSG_NOSIGNAL);
            if (n > 0)
                written += n;
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                return true;
        }
    }
    return false;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Harness &h = harness();
    QMutex mutex;
    Tovo::TestWorker *running = nullptr;
    const QByteArray address = h.address;

    std::unique_ptr<QThread> thread(QThread::create([&mutex, &running, address] {
        Tovo::TestWorker worker(QByteArray(), address);
        {
            QMutexLocker locker(&mutex);
            running = &worker;
        }
        worker.dispatchLoop();
        QMutexLocker locker(&mutex);
        running = nullptr;
    }));
    thread->start();

    pollfd pfd = {h.listenFd, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&pfd, 1, 10000);
    } while (ready < 0 && errno == EINTR);
    const int fd = ready == 1 ? ::accept4(h.listenFd, nullptr, nullptr, SOCK_CLOEXEC) : -1;
    if (fd >= 0) {
        exchange(fd, framesFrom(data, size), BusyLimitMs);
        {
            QMutexLocker locker(&mutex);
            if (running)
                running->exit();
        }
        ::close(fd);
    } else {
        std::fprintf(stderr, "workerfuzzer: the worker did not connect\n");
        std::abort();
    }
    thread->wait();
    return 0;
}

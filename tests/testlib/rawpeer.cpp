/*
 * Drives one end of a Unix stream socket with plain system calls, on a single descriptor that
 * connectTo replaces and close gives up. The timed reads poll in 5 ms slices and run the Qt event
 * loop between them, because the other end may live in this same thread and move only when its
 * events run.
 */
#include "rawpeer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace TovoTest {

int connectUnixSocket(const QByteArray &path)
{
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    // The path needs room for its final zero byte, which the zeroed struct supplies: with a
    // 108-byte sun_path, 107 bytes fit and 108 are refused.
    if (size_t(path.size()) >= sizeof(addr.sun_path))
        return -1;
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

RawPeer::~RawPeer()
{
    close();
}

bool RawPeer::connectTo(const QUrl &address)
{
    close();
    fd = connectUnixSocket(QFile::encodeName(address.path()));
    return fd >= 0;
}

bool RawPeer::write(const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a closed other end into an error return instead of a SIGPIPE that
        // would kill the process.
        const ssize_t n = ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        done += n;
    }
    return true;
}

bool RawPeer::tryWrite(const QByteArray &bytes)
{
    return ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL | MSG_DONTWAIT) == bytes.size();
}

QByteArray RawPeer::read(qsizetype size, int timeoutMs)
{
    QByteArray result;
    QDeadlineTimer deadline(timeoutMs);
    while (result.size() < size && !deadline.hasExpired()) {
        pollfd pfd = {fd, POLLIN, 0};
        if (::poll(&pfd, 1, 5) > 0) {
            char buf[65536];
            // Asking for no more than is still missing leaves later bytes in the socket: for size
            // 70000, a full first read of 65536 leaves 4464 to ask for.
            const ssize_t n = ::read(fd, buf, size_t(qMin<qsizetype>(sizeof(buf), size - result.size())));
            if (n <= 0)
                break;
            result.append(buf, n);
        } else {
            QCoreApplication::processEvents();
        }
    }
    return result;
}

QByteArray RawPeer::readOnce()
{
    QByteArray buf(1 << 16, Qt::Uninitialized);
    ssize_t n;
    do {
        n = ::read(fd, buf.data(), size_t(buf.size()));
    } while (n < 0 && errno == EINTR);
    // An error gives the same empty result as the end of the stream.
    buf.resize(qMax<ssize_t>(n, 0));
    return buf;
}

bool RawPeer::waitForEof(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        pollfd pfd = {fd, POLLIN, 0};
        if (::poll(&pfd, 1, 5) > 0) {
            char buf[4096];
            const ssize_t n = ::read(fd, buf, sizeof(buf));
            // Data that arrives before the end is thrown away. A reset counts as closed too, since
            // a Unix socket can report one when the other end closes with bytes unread.
            if (n == 0 || (n < 0 && errno == ECONNRESET))
                return true;
        }
        QCoreApplication::processEvents();
    }
    return false;
}

int RawPeer::pendingBytes() const
{
    int n = 0;
    ::ioctl(fd, FIONREAD, &n);
    return n;
}

void RawPeer::close()
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

} // namespace TovoTest

#include "connectionbackend_p.h"

#include "mlocalizedstring.h"
#include "tovocorelogging.h"
#include "workersocketfolder_p.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QPointer>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QVarLengthArray>

#include <cerrno>
#include <climits>
#include <cstring>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

namespace Tovo {

// The headers and payloads of frames that leave together, as the pieces of gathered writes.
struct ConnectionBackend::WireBytes
{
    // Room for the frames a job sends when it starts, without allocating.
    static constexpr int InlineFrames = 4;

    QVarLengthArray<char, InlineFrames * FrameParser::HeaderSize> headers;
    QVarLengthArray<iovec, 2 * InlineFrames> pieces;
    qsizetype firstUnsent = 0;

    bool isEmpty() const { return firstUnsent == pieces.size(); }
    // Drops bytes the system took from the front.
    void consume(size_t n)
    {
        while (n > 0) {
            iovec &piece = pieces[firstUnsent];
            if (n < piece.iov_len) {
                piece.iov_base = static_cast<char *>(piece.iov_base) + n;
                piece.iov_len -= n;
                return;
            }
            n -= piece.iov_len;
            ++firstUnsent;
        }
    }
    // One gathered write of what is left, never blocking and never raising SIGPIPE. Returns
    // the bytes taken or -1 with errno set.
    ssize_t sendTo(int fd) const
    {
        msghdr msg = {};
        msg.msg_iov = const_cast<iovec *>(pieces.constData() + firstUnsent);
        msg.msg_iovlen = size_t(qMin<qsizetype>(pieces.size() - firstUnsent, IOV_MAX));
        ssize_t sent;
        do {
            sent = ::sendmsg(fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
        } while (sent < 0 && errno == EINTR);
        return sent;
    }
};

namespace {
constexpr qint64 ReadBufferSize = 32768;
// A full one-byte buffer stops the socket from taking data, so the system buffers fill up and
// a fast worker blocks in its writes.
constexpr qint64 SuspendedReadBufferSize = 1;

// Counts the listening sockets of the process; the first one carries 1 in its name.
QAtomicInt s_socketCounter(1);

// A clash of random names in a private folder is all but impossible; a few retries cover it.
constexpr int MaxBindAttempts = 16;

// The longest socket path a worker can connect to: QLocalSocket takes one byte fewer than
// sockaddr_un holds with its terminating NUL, so a path the kernel would bind can still be one
// no worker reaches.
constexpr qsizetype MaxSocketPath = qsizetype(sizeof(sockaddr_un::sun_path)) - 2;

// Six characters in the place of the six X of a temporary-file template.
constexpr int UniqueSuffixSize = 6;
QByteArray uniqueSuffix()
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray suffix(UniqueSuffixSize, Qt::Uninitialized);
    for (char &c : suffix) {
        c = alphabet[QRandomGenerator::global()->bounded(int(sizeof(alphabet) - 1))];
    }
    return suffix;
}

bool isTemporaryWriteError(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

// The frames carry host credentials: only processes of this user may be the worker.
bool isPeerOfThisUser(int fd)
{
    ucred cred = {};
    socklen_t len = sizeof(cred);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof(cred)) {
        return false;
    }
    return cred.uid == ::geteuid();
}
} // namespace

// The sockets of the idle workers of a thread, watched through one epoll descriptor: every idle
// worker's socket in the event loop's own set would make each of its turns look at all of them,
// a cost that a burst of jobs leaves behind for minutes. Whatever arrives on one (a late
// message, or the worker's end) hands it back to the event loop, which then sees it as usual.
class ConnectionBackend::IdleSockets : public QObject
{
public:
    static bool add(ConnectionBackend *backend, int fd)
    {
        if (!t_idleSockets) {
            const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
            if (epoll < 0) {
                return false;
            }
            t_idleSockets = new IdleSockets(epoll);
        }
        epoll_event event = {};
        event.events = EPOLLIN | EPOLLRDHUP;
        event.data.ptr = backend;
        if (::epoll_ctl(t_idleSockets->m_epoll, EPOLL_CTL_ADD, fd, &event) != 0) {
            t_idleSockets->dropIfUnused();
            return false;
        }
        ++t_idleSockets->m_count;
        return true;
    }

    static void remove(int fd)
    {
        IdleSockets *sockets = t_idleSockets;
        Q_ASSERT(sockets);
        ::epoll_ctl(sockets->m_epoll, EPOLL_CTL_DEL, fd, nullptr);
        --sockets->m_count;
        sockets->dropIfUnused();
    }

private:
    explicit IdleSockets(int epoll)
        : m_epoll(epoll),
          m_notifier(epoll, QSocketNotifier::Read)
    {
        connect(&m_notifier, &QSocketNotifier::activated, this, &IdleSockets::wake);
    }
    ~IdleSockets() override { ::close(m_epoll); }

    void wake()
    {
        m_waking = true;
        epoll_event events[64];
        const int n = ::epoll_wait(m_epoll, events, 64, 0);
        for (int i = 0; i < n; ++i) {
            static_cast<ConnectionBackend *>(events[i].data.ptr)->unpark();
        }
        m_waking = false;
        dropIfUnused();
    }

    void dropIfUnused()
    {
        if (m_count == 0 && !m_waking && t_idleSockets == this) {
            t_idleSockets = nullptr;
            delete this;
        }
    }

    static thread_local IdleSockets *t_idleSockets;
    const int m_epoll;
    QSocketNotifier m_notifier;
    int m_count = 0;
    bool m_waking = false;
};

thread_local ConnectionBackend::IdleSockets *ConnectionBackend::IdleSockets::t_idleSockets = nullptr;

void ConnectionBackend::park()
{
    // Only an application-side socket at rest: nothing to write, read or assemble.
    if (parked || blockingWrites || suspended || state != Connected || !isSocketConnected()
        || socket->bytesToWrite() > 0 || socket->bytesAvailable() > 0 || pendingTask.isFramePending()) {
        return;
    }
    // The socket's own notifiers leave the event loop's set while the shared watch stands in.
    const QList<QSocketNotifier *> notifiers = socket->findChildren<QSocketNotifier *>();
    for (QSocketNotifier *notifier : notifiers) {
        if (notifier->isEnabled()) {
            parkedNotifiers.append(notifier);
        }
    }
    if (parkedNotifiers.isEmpty() || !IdleSockets::add(this, int(socket->socketDescriptor()))) {
        parkedNotifiers.clear();
        return;
    }
    for (const QPointer<QSocketNotifier> &notifier : std::as_const(parkedNotifiers)) {
        notifier->setEnabled(false);
    }
    parked = true;
}

void ConnectionBackend::unpark()
{
    if (!parked) {
        return;
    }
    parked = false;
    IdleSockets::remove(int(socket->socketDescriptor()));
    for (const QPointer<QSocketNotifier> &notifier : std::as_const(parkedNotifiers)) {
        if (notifier) {
            notifier->setEnabled(true);
        }
    }
    parkedNotifiers.clear();
}

ConnectionBackend::ConnectionBackend(QObject *parent)
    : QObject(parent)
{
    static const int taskType = qRegisterMetaType<Tovo::Task>("Tovo::Task");
    Q_UNUSED(taskType)
}

ConnectionBackend::~ConnectionBackend()
{
    unpark();
    stopListening();
    if (socket) {
        // The socket reports its own close while it dies; this object is already half gone.
        disconnect(socket, nullptr, this, nullptr);
    }
}

ConnectionBackend::ConnectionResult ConnectionBackend::listenForRemote()
{
    Q_ASSERT(state == Idle && listenFd < 0 && !socket);
    const auto fail = [this](int error) {
        errorString = i18n("Unable to create Tovo worker: %1", qt_error_string(error));
        return ConnectionResult{false, errorString};
    };
    const WorkerSocketFolder &folder = workerSocketFolder();
    if (folder.path.isEmpty()) {
        return fail(folder.error);
    }
    QString appName = QCoreApplication::applicationName();
    appName.replace(QLatin1Char('/'), QLatin1Char('_'));
    const int counter = s_socketCounter.fetchAndAddRelaxed(1);
    const QByteArray suffix = '.' + QByteArray::number(counter) + ".tovoworker.socket";
    // The application's name is only a hint for people: it is shortened until the path fits,
    // whole characters at a time so that the address decodes to the same path.
    const qsizetype room = MaxSocketPath - folder.path.size() - 1 - qsizetype(UniqueSuffixSize) - suffix.size();
    QByteArray name = QFile::encodeName(appName);
    while (!appName.isEmpty() && name.size() > room) {
        appName.chop(1);
        name = QFile::encodeName(appName);
    }
    const QByteArray prefix = folder.path + '/' + name;

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return fail(errno);
    }
    // The folder is this user's alone, so a name that is free now stays ours: one bind, and a
    // fresh name only in the rare case of a clash.
    QByteArray path;
    int error = EADDRINUSE;
    for (int attempt = 0; attempt < MaxBindAttempts && error == EADDRINUSE; ++attempt) {
        path = prefix + uniqueSuffix() + suffix;
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        if (path.size() > MaxSocketPath) {
            error = ENAMETOOLONG;
            break;
        }
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        error = ::bind(fd, reinterpret_cast<const sockaddr *>(&address), socklen_t(sizeof(address))) == 0 ? 0 : errno;
    }
    // User-only on its own as well, whatever the umask: connecting needs write permission.
    if (error == 0 && (::chmod(path.constData(), 0700) != 0 || ::listen(fd, SOMAXCONN) != 0)) {
        error = errno;
        ::unlink(path.constData());
    }
    if (error != 0) {
        ::close(fd);
        return fail(error);
    }

    listenFd = fd;
    socketPath = path;
    address.clear();
    address.setScheme(QStringLiteral("local"));
    address.setPath(QFile::decodeName(path), QUrl::DecodedMode);
    listenNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(listenNotifier, &QSocketNotifier::activated, this, &ConnectionBackend::acceptPeers);
    state = Listening;
    return {true, QString()};
}

void ConnectionBackend::stopListening()
{
    delete listenNotifier;
    listenNotifier = nullptr;
    for (const int fd : std::as_const(pendingPeers)) {
        ::close(fd);
    }
    pendingPeers.clear();
    if (listenFd >= 0) {
        ::close(listenFd);
        listenFd = -1;
        ::unlink(socketPath.constData());
    }
}

bool ConnectionBackend::connectToRemote(const QUrl &url)
{
    Q_ASSERT(state == Idle && !socket && listenFd < 0);
    blockingWrites = true;
    auto *sock = new QLocalSocket(this);
    adoptSocket(sock);
    sock->connectToServer(url.path(QUrl::FullyDecoded), QIODevice::ReadWrite);
    // Failures surface as a failed write or wait.
    state = Connected;
    return true;
}

void ConnectionBackend::adoptSocket(QLocalSocket *sock)
{
    socket = sock;
    socket->setParent(this);
    socket->setReadBufferSize(suspended ? SuspendedReadBufferSize : ReadBufferSize);
    connect(socket, &QLocalSocket::readyRead, this, &ConnectionBackend::socketReadyRead);
    connect(socket, &QLocalSocket::disconnected, this, &ConnectionBackend::socketDisconnected);
}

bool ConnectionBackend::isSocketConnected() const
{
    return socket && socket->state() == QLocalSocket::ConnectedState;
}

bool ConnectionBackend::sendCommand(int cmd, const QByteArray &data)
{
    const Task frame{cmd, long(data.size()), data};
    return sendCommands(&frame, 1);
}

bool ConnectionBackend::sendCommands(const Task *frames, qsizetype count)
{
    unpark();
    WireBytes bytes;
    bytes.headers.resize(count * FrameParser::HeaderSize);
    for (qsizetype i = 0; i < count; ++i) {
        char *header = bytes.headers.data() + i * FrameParser::HeaderSize;
        if (!FrameParser::formatHeader(header, frames[i].cmd, frames[i].data.size())) {
            if (logCategoryConnection().isWarningEnabled()) {
                qCWarning(logCategoryConnection) << "Refusing to send command" << frames[i].cmd << "with a payload of"
                                                 << frames[i].data.size() << "bytes: the frame header cannot hold it";
            }
            return false;
        }
    }
    if (!socket) {
        return false;
    }
    // The headers are complete, so the pieces can point into them.
    for (qsizetype i = 0; i < count; ++i) {
        bytes.pieces.append({bytes.headers.data() + i * FrameParser::HeaderSize, size_t(FrameParser::HeaderSize)});
        if (!frames[i].data.isEmpty()) {
            bytes.pieces.append({const_cast<char *>(frames[i].data.constData()), size_t(frames[i].data.size())});
        }
    }

    const bool written = blockingWrites ? writeBlocking(bytes) : writeBuffered(bytes);
    if (!written || !isSocketConnected()) {
        if (logCategoryConnection().isWarningEnabled()) {
            qCWarning(logCategoryConnection)
                << "Socket not connected" << (socket ? socket->error() : QLocalSocket::UnknownSocketError);
        }
        if (!isSocketConnected()) {
            state = Idle;
        }
        return false;
    }
    return true;
}

// Worker side: the frames are in the system's buffer when this returns.
bool ConnectionBackend::writeBlocking(WireBytes &bytes)
{
    if (socket->state() == QLocalSocket::ConnectingState) {
        socket->waitForConnected(-1);
    }
    // Bytes the socket still holds from before go first.
    while (isSocketConnected() && socket->bytesToWrite() > 0) {
        if (!socket->waitForBytesWritten(-1)) {
            break;
        }
    }
    if (!isSocketConnected() || socket->bytesToWrite() > 0) {
        return false;
    }

    const int fd = int(socket->socketDescriptor());
    while (!bytes.isEmpty()) {
        const ssize_t sent = bytes.sendTo(fd);
        if (sent >= 0) {
            bytes.consume(size_t(sent));
            continue;
        }
        if (!isTemporaryWriteError(errno)) {
            // The application is gone: report it now rather than at the next wait.
            dropBrokenPeer();
            return false;
        }
        pollfd pfd = {fd, POLLOUT, 0};
        while (::poll(&pfd, 1, -1) < 0 && errno == EINTR) { }
    }
    return true;
}

// Application side: never waits; what the system does not take now stays in the socket's
// write buffer and leaves as the worker reads.
bool ConnectionBackend::writeBuffered(WireBytes &bytes)
{
    if (!isSocketConnected()) {
        return false;
    }
    if (socket->bytesToWrite() == 0) {
        const ssize_t sent = bytes.sendTo(int(socket->socketDescriptor()));
        if (sent < 0 && !isTemporaryWriteError(errno)) {
            // The socket notices the close itself and reports the disconnection.
            return false;
        }
        bytes.consume(size_t(qMax<ssize_t>(sent, 0)));
    }
    for (qsizetype i = bytes.firstUnsent; i < bytes.pieces.size(); ++i) {
        socket->write(static_cast<const char *>(bytes.pieces[i].iov_base), qint64(bytes.pieces[i].iov_len));
    }
    return true;
}

// Reads the rest of a large payload straight into the frame, past the socket's own buffer.
// Only called with that buffer empty, so the byte order is kept. Returns the bytes read, 0
// when none are there yet and -1 at the end of the stream (the socket then reports it).
qint64 ConnectionBackend::readPayloadFromDescriptor()
{
    const int fd = int(socket->socketDescriptor());
    if (fd < 0 || socket->state() != QLocalSocket::ConnectedState) {
        return -1;
    }
    ssize_t n;
    do {
        n = ::read(fd, pendingTask.payloadBuffer(), size_t(pendingTask.payloadMissing()));
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
        pendingTask.commitPayload(n);
        return n;
    }
    return n == 0 ? -1 : 0;
}

void ConnectionBackend::socketReadyRead()
{
    QPointer<ConnectionBackend> guard(this);
    if (socket) {
        qCDebug(logCategoryConnection) << "Got" << socket->bytesAvailable() << "bytes";
    }
    while (socket && !suspended) {
        if (!pendingTask.isFramePending()) {
            if (socket->bytesAvailable() < FrameParser::HeaderSize) {
                return;
            }
            char header[FrameParser::HeaderSize];
            socket->read(header, FrameParser::HeaderSize);
            if (!pendingTask.startFrame(header)) {
                if (logCategoryConnection().isWarningEnabled()) {
                    qCWarning(logCategoryConnection)
                        << "Malformed frame header" << QByteArray(header, FrameParser::HeaderSize)
                        << "- dropping the peer";
                }
                dropBrokenPeer();
                return;
            }
            qCDebug(logCategoryConnection)
                << "Beginning of command" << pendingTask.pendingCommand() << "of size" << pendingTask.payloadMissing();
        }

        if (pendingTask.payloadMissing() > 0) {
            const qint64 available = socket->bytesAvailable();
            if (available > 0) {
                const qint64 want = qMin<qint64>(available, pendingTask.payloadMissing());
                qCDebug(logCategoryConnection) << "Want to read" << want << "bytes; appending to already existing bytes"
                                               << pendingTask.payloadHeld();
                const qint64 n = socket->read(pendingTask.payloadBuffer(), want);
                if (n <= 0) {
                    return;
                }
                pendingTask.commitPayload(n);
            } else if (readPayloadFromDescriptor() <= 0 || pendingTask.payloadMissing() > 0) {
                // The descriptor is drained; the socket notifies when more arrives.
                return;
            }
        }

        if (pendingTask.isFrameComplete()) {
            Task task = pendingTask.takeFrame();
            qCDebug(logCategoryConnection) << "emitting task" << task.cmd << task.data.size();
            signalEmitted = true;
            Q_EMIT commandReceived(task);
            if (!guard) {
                return;
            }
        }
    }
}

void ConnectionBackend::dropBrokenPeer()
{
    QPointer<ConnectionBackend> guard(this);
    pendingTask.reset();
    socket->abort();
    if (guard && !disconnectReported) {
        socketDisconnected();
    }
}

void ConnectionBackend::socketDisconnected()
{
    state = Idle;
    if (disconnectReported) {
        return;
    }
    disconnectReported = true;
    if (logCategoryConnection().isWarningEnabled()) {
        if (pendingTask.isFramePending()) {
            qCWarning(logCategoryConnection)
                << "Peer closed in the middle of a frame: command" << pendingTask.pendingCommand() << "lacks"
                << pendingTask.payloadMissing() << "payload bytes";
        } else if (socket && socket->bytesAvailable() > 0) {
            qCWarning(logCategoryConnection)
                << "Peer closed in the middle of a frame:" << socket->bytesAvailable() << "bytes of a header";
        }
    }
    pendingTask.reset();
    Q_EMIT disconnected();
}

void ConnectionBackend::setSuspended(bool enable)
{
    unpark();
    if (state != Connected || !socket) {
        return;
    }
    if (enable) {
        suspended = true;
        socket->setReadBufferSize(SuspendedReadBufferSize);
        return;
    }
    suspended = false;
    socket->setReadBufferSize(ReadBufferSize);
    if (socket->bytesAvailable() >= FrameParser::HeaderSize) {
        QMetaObject::invokeMethod(this, &ConnectionBackend::socketReadyRead, Qt::QueuedConnection);
    }
    // Taking every buffered byte (and asking for one more) re-arms the socket's read
    // notification, which stopped when the tiny buffer filled; the bytes go back unchanged.
    const QByteArray buffered = socket->read(socket->bytesAvailable() + 1);
    for (qsizetype i = buffered.size(); --i >= 0;) {
        socket->ungetChar(buffered.at(i));
    }
    QMetaObject::invokeMethod(this, &ConnectionBackend::socketReadyRead, Qt::QueuedConnection);
}

bool ConnectionBackend::waitForIncomingTask(int ms)
{
    if (socket && socket->state() == QLocalSocket::ConnectingState) {
        socket->waitForConnected(ms);
    }
    if (!isSocketConnected()) {
        state = Idle;
        return false;
    }

    signalEmitted = false;
    // Bytes may wait in the socket's buffer or, mid-payload, in the descriptor.
    socketReadyRead();
    if (signalEmitted) {
        return true;
    }

    QElapsedTimer timer;
    timer.start();
    while (isSocketConnected() && !signalEmitted && (ms == -1 || timer.elapsed() < ms)) {
        const int remaining = ms == -1 ? -1 : int(qMax<qint64>(0, ms - timer.elapsed()));
        if (!socket->waitForReadyRead(remaining)) {
            break;
        }
    }
    if (signalEmitted) {
        return true;
    }
    if (!isSocketConnected()) {
        state = Idle;
    }
    return false;
}

void ConnectionBackend::acceptPeers()
{
    bool accepted = false;
    for (;;) {
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            break; // EAGAIN: none left
        }
        if (!isPeerOfThisUser(fd)) {
            if (logCategoryConnection().isWarningEnabled()) {
                qCWarning(logCategoryConnection) << "Refusing a connection from a process of another user";
            }
            ::close(fd);
            continue;
        }
        pendingPeers.append(fd);
        accepted = true;
    }
    if (accepted) {
        Q_EMIT newConnection();
    }
}

ConnectionBackend *ConnectionBackend::nextPendingConnection()
{
    Q_ASSERT(state == Listening && listenFd >= 0);
    qCDebug(logCategoryConnection) << "Got a new connection";
    QLocalSocket *sock = nullptr;
    while (!sock && !pendingPeers.isEmpty()) {
        const int fd = pendingPeers.takeFirst();
        sock = new QLocalSocket;
        if (!sock->setSocketDescriptor(fd)) {
            delete sock;
            sock = nullptr;
            ::close(fd);
        }
    }
    if (!sock) {
        qCDebug(logCategoryConnection) << "... nevermind";
        return nullptr;
    }

    auto *result = new ConnectionBackend();
    result->state = Connected;
    result->adoptSocket(sock);
    if (sock->bytesAvailable() > 0) {
        // Frames that arrived before anyone listened raise no further notification.
        QMetaObject::invokeMethod(result, &ConnectionBackend::socketReadyRead, Qt::QueuedConnection);
    }
    return result;
}
} // namespace Tovo

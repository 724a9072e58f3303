// Batched sends on the application side of the frame channel, seen from a raw socket peer:
// the frames of one batch leave in one write and in order, and wait in order for the peer.
#include "connection.h"
#include "connectionserver.h"
#include "wireframes.h"
#include "workercommands.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using Tovo::Connection;
using Tovo::ConnectionServer;
using WireFrames::frame;

namespace {
constexpr int WaitMs = 20000;

struct OutFrame
{
    int cmd;
    QByteArray data;
};

QByteArray wireBytes(const QList<OutFrame> &frames)
{
    QByteArray bytes;
    for (const OutFrame &f : frames) {
        bytes += frame(f.cmd, f.data);
    }
    return bytes;
}

// The application-side connection behind its server, and a raw peer that reads exact bytes.
class BatchChannel
{
public:
    BatchChannel()
    {
        server.listenForRemote();
        QObject::connect(&server, &ConnectionServer::newConnection, &server,
                         [this]() { server.setNextPendingConnection(&conn); });
    }
    ~BatchChannel()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    bool attachPeer()
    {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(server.address().path());
        if (fd < 0 || size_t(name.size()) >= sizeof(addr.sun_path)) {
            return false;
        }
        std::memcpy(addr.sun_path, name.constData(), size_t(name.size()));
        if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0) {
            return false;
        }
        return QTest::qWaitFor([this]() { return conn.isConnected(); }, WaitMs);
    }
    int pendingBytes() const
    {
        int n = 0;
        ::ioctl(fd, FIONREAD, &n);
        return n;
    }
    // One read of whatever is there.
    QByteArray readOnce()
    {
        QByteArray buf(1 << 16, Qt::Uninitialized);
        ssize_t n;
        do {
            n = ::read(fd, buf.data(), size_t(buf.size()));
        } while (n < 0 && errno == EINTR);
        buf.resize(qMax<ssize_t>(n, 0));
        return buf;
    }
    // Reads until size bytes came, turning the event loop so the connection can flush.
    QByteArray readAll(qsizetype size)
    {
        QByteArray result;
        QDeadlineTimer deadline(WaitMs);
        while (result.size() < size && !deadline.hasExpired()) {
            pollfd pfd = {fd, POLLIN, 0};
            if (::poll(&pfd, 1, 5) > 0) {
                char buf[65536];
                const ssize_t n = ::read(fd, buf, size_t(qMin<qsizetype>(sizeof(buf), size - result.size())));
                if (n <= 0) {
                    break;
                }
                result.append(buf, n);
            } else {
                QCoreApplication::processEvents();
            }
        }
        return result;
    }

    ConnectionServer server;
    Connection conn{Connection::ApplicationSide};
    int fd = -1;
};
} // namespace

Q_DECLARE_METATYPE(OutFrame)

class ConnectionBatchTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void batchLeavesInOneWrite_data();
    void batchLeavesInOneWrite();
    void batchBeforeTheConnectionQueuesInOrder();
    void nestedBatchWritesAtTheOutermostEnd();
    void badFramesAreRefusedAlone();
    void closingDropsTheBatch();
    void largeBatchNeverBlocksTheApplication();
};

void ConnectionBatchTest::batchLeavesInOneWrite_data()
{
    QTest::addColumn<QList<OutFrame>>("frames");
    QTest::addColumn<bool>("suspended");
    const QList<OutFrame> jobStart = {{Tovo::CMD_CONFIG, "config"},
                                      {Tovo::CMD_SET_HOST, "host"},
                                      {Tovo::CMD_META_DATA, "meta"},
                                      {Tovo::CMD_STAT, "url"}};
    QTest::newRow("metadata and command")
        << QList<OutFrame>{{Tovo::CMD_META_DATA, "meta"}, {Tovo::CMD_STAT, "url"}} << false;
    QTest::newRow("job start on a new worker") << jobStart << false;
    QTest::newRow("empty payloads") << QList<OutFrame>{{Tovo::CMD_NONE, {}}, {0xff, {}}, {0, "x"}} << false;
    // Suspension holds back reading only; sends leave as they would outside a batch.
    QTest::newRow("while suspended") << jobStart << true;
}

void ConnectionBatchTest::batchLeavesInOneWrite()
{
    QFETCH(QList<OutFrame>, frames);
    QFETCH(bool, suspended);
    BatchChannel channel;
    QVERIFY(channel.attachPeer());
    if (suspended) {
        channel.conn.suspend();
    }

    channel.conn.beginBatch();
    for (const OutFrame &f : frames) {
        QVERIFY(channel.conn.send(f.cmd, f.data));
        QCOMPARE(channel.pendingBytes(), 0);
    }
    channel.conn.endBatch();

    // Written before endBatch() returned, without the event loop, and taken in one read.
    const QByteArray expected = wireBytes(frames);
    QCOMPARE(channel.pendingBytes(), int(expected.size()));
    QCOMPARE(channel.readOnce(), expected);
}

void ConnectionBatchTest::batchBeforeTheConnectionQueuesInOrder()
{
    BatchChannel channel;
    QVERIFY(channel.conn.send(Tovo::CMD_CONFIG, "config"));
    channel.conn.beginBatch();
    QVERIFY(channel.conn.send(Tovo::CMD_SET_HOST, "host"));
    QVERIFY(channel.conn.send(Tovo::CMD_META_DATA, "meta"));
    channel.conn.endBatch();
    QVERIFY(!channel.conn.inited());
    channel.conn.beginBatch();
    QVERIFY(channel.conn.send(Tovo::CMD_STAT, "url"));
    channel.conn.endBatch();

    QVERIFY(channel.attachPeer());
    // The waiting frames left together as the peer was accepted.
    const QByteArray expected = frame(Tovo::CMD_CONFIG, "config") + frame(Tovo::CMD_SET_HOST, "host")
                                + frame(Tovo::CMD_META_DATA, "meta") + frame(Tovo::CMD_STAT, "url");
    QCOMPARE(channel.pendingBytes(), int(expected.size()));
    QCOMPARE(channel.readOnce(), expected);

    // Once they are gone, a batch goes straight out again.
    channel.conn.beginBatch();
    QVERIFY(channel.conn.send(Tovo::CMD_STAT, "next"));
    QCOMPARE(channel.pendingBytes(), 0);
    channel.conn.endBatch();
    QCOMPARE(channel.readOnce(), frame(Tovo::CMD_STAT, "next"));
}

void ConnectionBatchTest::nestedBatchWritesAtTheOutermostEnd()
{
    BatchChannel channel;
    QVERIFY(channel.attachPeer());
    channel.conn.beginBatch();
    QVERIFY(channel.conn.send(1, "outer"));
    channel.conn.beginBatch();
    QVERIFY(channel.conn.sendnow(2, "inner"));
    channel.conn.endBatch();
    QCOMPARE(channel.pendingBytes(), 0);
    QVERIFY(channel.conn.send(3, "last"));
    channel.conn.endBatch();
    const QByteArray expected = frame(1, "outer") + frame(2, "inner") + frame(3, "last");
    QCOMPARE(channel.readOnce(), expected);
}

void ConnectionBatchTest::badFramesAreRefusedAlone()
{
    BatchChannel channel;
    QVERIFY(channel.attachPeer());
    const QByteArray tooLarge(0x1000000, 'x');
    QSignalSpy refused(&channel.conn, &Tovo::Connection::sendRefused);
    channel.conn.beginBatch();
    QVERIFY(channel.conn.send(1, "before"));
    QTest::ignoreMessage(QtWarningMsg, "Connection::sendnow refusing command -1");
    QVERIFY(!channel.conn.send(-1, "x"));
    QTest::ignoreMessage(QtWarningMsg, "Connection::sendnow refusing command 256");
    QVERIFY(!channel.conn.send(0x100, "x"));
    QTest::ignoreMessage(QtWarningMsg, "Connection::sendnow too much data");
    QVERIFY(!channel.conn.send(1, tooLarge));
    QVERIFY(channel.conn.send(2, "after"));
    channel.conn.endBatch();
    QCOMPARE(channel.readOnce(), frame(1, "before") + frame(2, "after"));
    QCOMPARE(refused.count(), 3);
}

void ConnectionBatchTest::closingDropsTheBatch()
{
    BatchChannel channel;
    QVERIFY(channel.attachPeer());
    channel.conn.beginBatch();
    QVERIFY(channel.conn.send(1, "lost"));
    channel.conn.close();
    channel.conn.endBatch();
    // The peer sees the close and none of the batch.
    QByteArray got;
    QVERIFY(QTest::qWaitFor(
        [&]() {
            pollfd pfd = {channel.fd, POLLIN, 0};
            if (::poll(&pfd, 1, 0) <= 0) {
                return false;
            }
            const QByteArray bytes = channel.readOnce();
            got += bytes;
            return bytes.isEmpty();
        },
        WaitMs));
    QCOMPARE(got, QByteArray());
}

// The peer reads only after endBatch() returned: a blocking write would never finish.
void ConnectionBatchTest::largeBatchNeverBlocksTheApplication()
{
    BatchChannel channel;
    QVERIFY(channel.attachPeer());
    QByteArray largest(0xffffff, Qt::Uninitialized);
    for (qsizetype i = 0; i < largest.size(); ++i) {
        largest[i] = char(i * 7 ^ (i >> 9));
    }
    const QList<OutFrame> frames = {{Tovo::CMD_META_DATA, "meta"}, {Tovo::MSG_DATA, largest}, {Tovo::CMD_NONE, {}}};
    channel.conn.beginBatch();
    for (const OutFrame &f : frames) {
        QVERIFY(channel.conn.send(f.cmd, f.data));
    }
    channel.conn.endBatch();
    // Sent behind the batch's remainder, which waits in the socket's buffer.
    QVERIFY(channel.conn.send(Tovo::CMD_STAT, "url"));

    const QByteArray expected = wireBytes(frames) + frame(Tovo::CMD_STAT, "url");
    const QByteArray got = channel.readAll(expected.size());
    QCOMPARE(got.size(), expected.size());
    QVERIFY(got == expected);
}

QTEST_GUILESS_MAIN(ConnectionBatchTest)
#include "connectionbatchtest.moc"

// Batched sends on the application side of the frame channel, seen from a raw socket peer:
// the frames of one batch leave in one write and in order, and wait in order for the peer.
#include "connection.h"
#include "connectionserver.h"
#include "rawchannel.h"
#include "wireframes.h"
#include "workercommands.h"

#include <QSignalSpy>
#include <QTest>

#include <poll.h>

using TovoTest::frame;
using TovoTest::Frame;
using TovoTest::RawChannel;

namespace {
// Upper limit for waiting on the peer's end of the socket; the wait ends as soon as its condition
// holds.
constexpr int WaitMs = 20000;

// Joins the encoded frames without separators, which is exactly what the peer should find on the
// socket.
QByteArray wireBytes(const QList<Frame> &frames)
{
    QByteArray bytes;
    for (const Frame &f : frames) {
        bytes += frame(f.cmd, f.data);
    }
    return bytes;
}
} // namespace

// Makes Frame known to the metatype system, which the QList<Frame> test column builds on. The
// macro has to stand outside any namespace.
Q_DECLARE_METATYPE(TovoTest::Frame)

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
    QTest::addColumn<QList<Frame>>("frames");
    QTest::addColumn<bool>("suspended");
    const QList<Frame> jobStart = {{Tovo::CMD_CONFIG, "config"},
                                   {Tovo::CMD_SET_HOST, "host"},
                                   {Tovo::CMD_META_DATA, "meta"},
                                   {Tovo::CMD_STAT, "url"}};
    QTest::newRow("metadata and command")
        << QList<Frame>{{Tovo::CMD_META_DATA, "meta"}, {Tovo::CMD_STAT, "url"}} << false;
    QTest::newRow("job start on a new worker") << jobStart << false;
    // Frames without payload must not be skipped, and the commands 0 and 0xff are both ends of the
    // accepted range: badFramesAreRefusedAlone() shows -1 and 256 turned away.
    QTest::newRow("empty payloads") << QList<Frame>{{Tovo::CMD_NONE, {}}, {0xff, {}}, {0, "x"}} << false;
    // Suspension holds back reading only; sends leave as they would outside a batch.
    QTest::newRow("while suspended") << jobStart << true;
}

void ConnectionBatchTest::batchLeavesInOneWrite()
{
    QFETCH(QList<Frame>, frames);
    QFETCH(bool, suspended);
    RawChannel channel;
    QVERIFY(channel.attachPeer());
    if (suspended) {
        channel.conn.suspend();
    }

    channel.conn.beginBatch();
    for (const Frame &f : frames) {
        QVERIFY(channel.conn.send(f.cmd, f.data));
        // Checked after each send, so a frame that slips out early is pinned to the call that
        // leaked it.
        QCOMPARE(channel.peer.pendingBytes(), 0);
    }
    channel.conn.endBatch();

    // Written before endBatch() returned, without the event loop, and taken in one read.
    const QByteArray expected = wireBytes(frames);
    QCOMPARE(channel.peer.pendingBytes(), int(expected.size()));
    QCOMPARE(channel.peer.readOnce(), expected);
}

void ConnectionBatchTest::batchBeforeTheConnectionQueuesInOrder()
{
    RawChannel channel;
    // With no peer yet, send() still reports success because the frame is queued. One frame sent
    // outside a batch and two separate batches must end up in a single queue, in call order.
    QVERIFY(channel.conn.send(Tovo::CMD_CONFIG, "config"));
    channel.conn.beginBatch();
    QVERIFY(channel.conn.send(Tovo::CMD_SET_HOST, "host"));
    QVERIFY(channel.conn.send(Tovo::CMD_META_DATA, "meta"));
    channel.conn.endBatch();
    // Ending a batch without a peer must neither lose the frames nor make the connection count as
    // established.
    QVERIFY(!channel.conn.inited());
    channel.conn.beginBatch();
    QVERIFY(channel.conn.send(Tovo::CMD_STAT, "url"));
    channel.conn.endBatch();

    QVERIFY(channel.attachPeer());
    // The waiting frames left together as the peer was accepted.
    const QByteArray expected = frame(Tovo::CMD_CONFIG, "config") + frame(Tovo::CMD_SET_HOST, "host")
                                + frame(Tovo::CMD_META_DATA, "meta") + frame(Tovo::CMD_STAT, "url");
    QCOMPARE(channel.peer.pendingBytes(), int(expected.size()));
    QCOMPARE(channel.peer.readOnce(), expected);

    // Once they are gone, a batch goes straight out again.
    channel.conn.beginBatch();
    QVERIFY(channel.conn.send(Tovo::CMD_STAT, "next"));
    QCOMPARE(channel.peer.pendingBytes(), 0);
    channel.conn.endBatch();
    QCOMPARE(channel.peer.readOnce(), frame(Tovo::CMD_STAT, "next"));
}

void ConnectionBatchTest::nestedBatchWritesAtTheOutermostEnd()
{
    RawChannel channel;
    QVERIFY(channel.attachPeer());
    channel.conn.beginBatch();
    QVERIFY(channel.conn.send(1, "outer"));
    channel.conn.beginBatch();
    // sendnow() is held back by an open batch just as send() is.
    QVERIFY(channel.conn.sendnow(2, "inner"));
    channel.conn.endBatch();
    // The inner endBatch() closes only its own level, so "outer" and "inner" are still waiting.
    // All three frames leave with the second endBatch().
    QCOMPARE(channel.peer.pendingBytes(), 0);
    QVERIFY(channel.conn.send(3, "last"));
    channel.conn.endBatch();
    const QByteArray expected = frame(1, "outer") + frame(2, "inner") + frame(3, "last");
    QCOMPARE(channel.peer.readOnce(), expected);
}

void ConnectionBatchTest::badFramesAreRefusedAlone()
{
    RawChannel channel;
    QVERIFY(channel.attachPeer());
    // 0x1000000 bytes is one more than 0xffffff, the payload size that
    // largeBatchNeverBlocksTheApplication() sends successfully.
    const QByteArray tooLarge(0x1000000, 'x');
    QSignalSpy refused(&channel.conn, &Tovo::Connection::sendRefused);
    channel.conn.beginBatch();
    QVERIFY(channel.conn.send(1, "before"));
    // Each expected warning is announced just before the call that causes it.
    QTest::ignoreMessage(QtWarningMsg, "Connection::sendnow refusing command -1");
    QVERIFY(!channel.conn.send(-1, "x"));
    QTest::ignoreMessage(QtWarningMsg, "Connection::sendnow refusing command 256");
    QVERIFY(!channel.conn.send(0x100, "x"));
    QTest::ignoreMessage(QtWarningMsg, "Connection::sendnow too much data");
    QVERIFY(!channel.conn.send(1, tooLarge));
    QVERIFY(channel.conn.send(2, "after"));
    channel.conn.endBatch();
    // A refused frame leaves no partial bytes and does not cancel the batch: the frames before and
    // after it arrive back to back.
    QCOMPARE(channel.peer.readOnce(), frame(1, "before") + frame(2, "after"));
    // One signal for each refusal: command -1, command 256 and the oversized payload.
    QCOMPARE(refused.count(), 3);
}

void ConnectionBatchTest::closingDropsTheBatch()
{
    RawChannel channel;
    QVERIFY(channel.attachPeer());
    channel.conn.beginBatch();
    QVERIFY(channel.conn.send(1, "lost"));
    channel.conn.close();
    // The batch is still open when the connection closes, so the matching endBatch() must cope
    // with having nothing left to write.
    channel.conn.endBatch();
    // The peer sees the close and none of the batch.
    QByteArray got;
    // The lambda is called repeatedly while qWaitFor() runs the event loop. It adds up whatever
    // arrives, so a leaked frame is caught even if it comes before the close.
    QVERIFY(QTest::qWaitFor(
        [&]() {
            pollfd pfd = {channel.peer.fd, POLLIN, 0};
            // A timeout of 0 keeps the poll from blocking the event loop between tries.
            if (::poll(&pfd, 1, 0) <= 0) {
                return false;
            }
            const QByteArray bytes = channel.peer.readOnce();
            got += bytes;
            // An empty read once poll() has reported the socket ready means end of stream, which
            // ends the wait.
            return bytes.isEmpty();
        },
        WaitMs));
    QCOMPARE(got, QByteArray());
}

// The peer reads only after endBatch() returned: a blocking write would never finish.
void ConnectionBatchTest::largeBatchNeverBlocksTheApplication()
{
    RawChannel channel;
    QVERIFY(channel.attachPeer());
    // About 16 MB, far more than a local socket normally buffers, so endBatch() can write only
    // part of it at once.
    const QByteArray largest = TovoTest::pattern(0xffffff, 0);
    // The small frame behind the large one shows that the unsent remainder keeps its order.
    const QList<Frame> frames = {{Tovo::CMD_META_DATA, "meta"}, {Tovo::MSG_DATA, largest}, {Tovo::CMD_NONE, {}}};
    channel.conn.beginBatch();
    for (const Frame &f : frames) {
        QVERIFY(channel.conn.send(f.cmd, f.data));
    }
    channel.conn.endBatch();
    // Sent behind the batch's remainder, which waits in the socket's buffer.
    QVERIFY(channel.conn.send(Tovo::CMD_STAT, "url"));

    const QByteArray expected = wireBytes(frames) + frame(Tovo::CMD_STAT, "url");
    const QByteArray got = channel.peer.read(expected.size());
    // Sizes are compared first, so a short read is reported as two numbers before the contents are
    // checked.
    QCOMPARE(got.size(), expected.size());
    QVERIFY(got == expected);
}

QTEST_GUILESS_MAIN(ConnectionBatchTest)
#include "connectionbatchtest.moc"

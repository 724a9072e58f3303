// The frame channel on real local sockets: an application-side Connection behind a
// ConnectionServer, talking to a raw socket peer that reads and writes exact bytes, or to a
// worker-side Connection in a thread of its own.
#include "connection.h"
#include "anotheruser.h"
#include "connectionserver.h"
#include "rawchannel.h"
#include "wireframes.h"
#include "workercommands.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <csignal>
#include <functional>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using Tovo::Connection;
using Tovo::ConnectionServer;

namespace {
constexpr int WaitMs = 20000;

using TovoTest::frame;
using TovoTest::pattern;

struct Frame
{
    int cmd;
    QByteArray data;
    bool moreQueued; // another frame was already assembled when this one was read
};

// The owner of an application-side connection: one read per readyRead, as the worker handle does.
class Reader : public QObject
{
public:
    explicit Reader(Connection *conn)
        : conn(conn)
    {
        connect(conn, &Connection::readyRead, this, [this]() {
            ++notifications;
            reentered |= inHandler;
            inHandler = true;
            int cmd = -1;
            QByteArray data;
            if (this->conn->read(&cmd, data) < 0) {
                ++emptyReads;
            } else {
                frames.append({cmd, data, this->conn->hasTaskAvailable()});
                if (onFrame) {
                    onFrame();
                }
            }
            inHandler = false;
        });
    }
    Connection *conn;
    QList<Frame> frames;
    int notifications = 0;
    int emptyReads = 0;
    bool inHandler = false;
    bool reentered = false;
    std::function<void()> onFrame;
};

// The raw channel with a reader on the application side, as the worker handle reads.
struct AppChannel : TovoTest::RawChannel
{
    Reader reader{&conn};
};

// A worker-side connection in a thread of its own that answers every frame with the same
// payload under cmd + 1, until it reads command 0 or loses the channel.
class EchoWorker : public QThread
{
public:
    explicit EchoWorker(const QUrl &address)
        : address(address)
    { }
    void run() override
    {
        Connection conn(Connection::WorkerSide);
        conn.setReadMode(Connection::Polled);
        conn.connectToRemote(address);
        idleWaitTimedOut = !conn.waitForIncomingTask(0) && conn.isConnected();
        for (;;) {
            if (!conn.hasTaskAvailable() && !conn.waitForIncomingTask(-1)) {
                lostChannel = !conn.isConnected();
                return;
            }
            int cmd = -1;
            QByteArray data;
            if (conn.read(&cmd, data) < 0 || cmd == 0) {
                return;
            }
            if (!conn.send(cmd + 1, data)) {
                return;
            }
        }
    }
    const QUrl address;
    bool idleWaitTimedOut = false;
    bool lostChannel = false;
};
} // namespace

class ConnectionTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void listeningAddress();
    void longApplicationName_data();
    void longApplicationName();
    void headerBytesOnTheWire_data();
    void headerBytesOnTheWire();
    void reassembly_data();
    void reassembly();
    void commandsQueueUntilTheWorkerConnects();
    void queuedCommandsKeepTheirOrderWhileSuspended();
    void suspensionStopsReadingAndResumeDelivers();
    void framesDuringANestedLoopStillArrive();
    void brokenPeerIsDisconnected_data();
    void brokenPeerIsDisconnected();
    void disconnectGivesOneEmptyReadyRead();
    void framesBeforeADisconnectAreHandedOut();
    void sendRefusesWhatAFrameCannotHold();
    void largeWritesNeverBlockTheApplication();
    void workerSideRoundTrip();
    void workerSideWithoutChannel();
    void peerOfAnotherUserIsRefused();
};

void ConnectionTest::initTestCase()
{
    QCoreApplication::setApplicationName(QStringLiteral("tovo/chan test"));
}

// Runs first: the process-wide counter starts at 1.
void ConnectionTest::listeningAddress()
{
    ConnectionServer first;
    ConnectionServer second;
    QVERIFY(first.address().isEmpty());
    first.listenForRemote();
    second.listenForRemote();
    QVERIFY(first.isListening());
    QVERIFY(second.isListening());

    const QUrl address = first.address();
    QCOMPARE(address.scheme(), QStringLiteral("local"));
    const QFileInfo socketFile(address.path());
    QVERIFY2(socketFile.fileName().startsWith(QLatin1String("tovo_chan test")), qPrintable(socketFile.fileName()));
    QVERIFY2(socketFile.fileName().endsWith(QLatin1String(".1.tovoworker.socket")), qPrintable(socketFile.fileName()));
    QVERIFY(QFileInfo(second.address().path()).fileName().endsWith(QLatin1String(".2.tovoworker.socket")));
    QVERIFY(first.address() != second.address());

    // Only this user may connect: the first frames carry host credentials.
    struct stat st = {};
    QCOMPARE(::stat(QFile::encodeName(address.path()).constData(), &st), 0);
    QVERIFY(S_ISSOCK(st.st_mode));
    QCOMPARE(st.st_mode & 077, 0u);
}

// An application name too long for a socket's path is shortened, whole characters at a time,
// up to the longest path a worker can still connect to: the address names the socket exactly,
// and a worker-side connection reaches it.
void ConnectionTest::longApplicationName_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("one byte a character") << QString(150, QLatin1Char('n'));
    QTest::newRow("two bytes a character") << QString(150, QChar(0xe9));
}

void ConnectionTest::longApplicationName()
{
    QFETCH(QString, name);
    const QString oldName = QCoreApplication::applicationName();
    const auto restore = qScopeGuard([&] { QCoreApplication::setApplicationName(oldName); });
    QCoreApplication::setApplicationName(name);
    AppChannel channel;
    QVERIFY2(channel.server.isListening(), qPrintable(channel.server.address().toString()));
    const QString path = channel.server.address().path();
    QVERIFY2(QFileInfo(path).fileName().startsWith(name.left(3)), qPrintable(path));
    QVERIFY(QFile::encodeName(path).size() < qsizetype(sizeof(sockaddr_un::sun_path)));

    EchoWorker worker(channel.server.address());
    worker.start();
    QTRY_VERIFY_WITH_TIMEOUT(channel.conn.isConnected(), WaitMs);
    QVERIFY(channel.conn.send(Tovo::CMD_STAT, "url"));
    QTRY_COMPARE_WITH_TIMEOUT(channel.reader.frames.size(), 1, WaitMs);
    QCOMPARE(channel.reader.frames[0].data, QByteArray("url"));
    channel.conn.close();
    QTRY_VERIFY_WITH_TIMEOUT(worker.isFinished(), WaitMs);
    worker.wait();
}

void ConnectionTest::headerBytesOnTheWire_data()
{
    QTest::addColumn<int>("cmd");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("header");

    QTest::newRow("cmd 0x43, 5 bytes") << 0x43 << QByteArray("hello") << QByteArray("     5_43_");
    QTest::newRow("empty payload") << int(Tovo::CMD_NONE) << QByteArray() << QByteArray("     0_41_");
    QTest::newRow("one-digit id") << int(Tovo::MSG_TOTAL_SIZE) << QByteArray("x") << QByteArray("     1_ a_");
    QTest::newRow("id 0") << 0 << QByteArray() << QByteArray("     0_ 0_");
    QTest::newRow("id 255, 0x1234 bytes") << 255 << pattern(0x1234, 1) << QByteArray("  1234_ff_");
}

void ConnectionTest::headerBytesOnTheWire()
{
    QFETCH(int, cmd);
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, header);
    AppChannel channel;
    QVERIFY(channel.attachPeer());
    QVERIFY(channel.conn.send(cmd, payload));
    QCOMPARE(channel.peer.read(header.size() + payload.size()), header + payload);
}

void ConnectionTest::reassembly_data()
{
    QTest::addColumn<QList<QByteArray>>("writes"); // each written on its own event-loop turn
    QTest::addColumn<QList<int>>("cmds");
    QTest::addColumn<QList<QByteArray>>("payloads");

    const QByteArray a = frame(0x43, "hello");
    const QByteArray empty = frame(Tovo::MSG_FINISHED, QByteArray());
    const QByteArray big = frame(Tovo::MSG_DATA, pattern(200000, 3));

    QTest::newRow("split header") << QList<QByteArray>{a.left(4), a.mid(4)} << QList<int>{0x43}
                                  << QList<QByteArray>{"hello"};
    QTest::newRow("header then payload") << QList<QByteArray>{a.left(10), a.mid(10)} << QList<int>{0x43}
                                         << QList<QByteArray>{"hello"};
    QTest::newRow("split payload") << QList<QByteArray>{a.left(12), a.mid(12)} << QList<int>{0x43}
                                   << QList<QByteArray>{"hello"};
    QTest::newRow("byte by byte") <<
        [&]() {
            QList<QByteArray> bytes;
            for (const char c : QByteArray(a + empty)) {
                bytes.append(QByteArray(1, c));
            }
            return bytes;
        }() << QList<int>{0x43, Tovo::MSG_FINISHED}
                                  << QList<QByteArray>{"hello", QByteArray()};
    QTest::newRow("two frames in one write")
        << QList<QByteArray>{a + frame(0x44, "world")} << QList<int>{0x43, 0x44} << QList<QByteArray>{"hello", "world"};
    QTest::newRow("zero-length frame") << QList<QByteArray>{empty} << QList<int>{Tovo::MSG_FINISHED}
                                       << QList<QByteArray>{QByteArray()};
    QTest::newRow("zero-length frames around one")
        << QList<QByteArray>{empty + a + empty} << QList<int>{Tovo::MSG_FINISHED, 0x43, Tovo::MSG_FINISHED}
        << QList<QByteArray>{QByteArray(), "hello", QByteArray()};
    // Larger than the socket's read buffer: the rest is read straight into the frame.
    QTest::newRow("large payload, next header in same write")
        << QList<QByteArray>{big + a} << QList<int>{Tovo::MSG_DATA, 0x43}
        << QList<QByteArray>{pattern(200000, 3), "hello"};
    QTest::newRow("large payload in pieces")
        << QList<QByteArray>{big.left(5), big.mid(5, 70000), big.mid(70005), empty}
        << QList<int>{Tovo::MSG_DATA, Tovo::MSG_FINISHED} << QList<QByteArray>{pattern(200000, 3), QByteArray()};
}

void ConnectionTest::reassembly()
{
    QFETCH(QList<QByteArray>, writes);
    QFETCH(QList<int>, cmds);
    QFETCH(QList<QByteArray>, payloads);
    AppChannel channel;
    QVERIFY(channel.attachPeer());

    for (const QByteArray &bytes : writes) {
        QVERIFY(channel.peer.write(bytes));
        QCoreApplication::processEvents();
    }
    QTRY_COMPARE_WITH_TIMEOUT(channel.reader.frames.size(), cmds.size(), WaitMs);
    for (int i = 0; i < cmds.size(); ++i) {
        QCOMPARE(channel.reader.frames[i].cmd, cmds[i]);
        QCOMPARE(channel.reader.frames[i].data, payloads[i]);
    }
    // One frame per notification, never from inside another.
    QCOMPARE(channel.reader.notifications, cmds.size());
    QCOMPARE(channel.reader.emptyReads, 0);
    QVERIFY(!channel.reader.reentered);
    if (QByteArray(QTest::currentDataTag()) == "two frames in one write") {
        // Both were assembled in one pass, and still handed out one at a time.
        QVERIFY(channel.reader.frames[0].moreQueued);
        QVERIFY(!channel.reader.frames[1].moreQueued);
    }
}

void ConnectionTest::commandsQueueUntilTheWorkerConnects()
{
    AppChannel channel;
    QVERIFY(channel.server.isListening());
    QVERIFY(channel.conn.send(Tovo::CMD_CONFIG, "config"));
    QVERIFY(channel.conn.send(Tovo::CMD_SET_HOST, "host"));
    QVERIFY(channel.conn.send(Tovo::CMD_META_DATA, QByteArray()));
    QVERIFY(channel.conn.send(Tovo::CMD_STAT, "url"));
    QVERIFY(!channel.conn.inited());

    QVERIFY(channel.attachPeer());
    const QByteArray expected = frame(Tovo::CMD_CONFIG, "config") + frame(Tovo::CMD_SET_HOST, "host")
                                + frame(Tovo::CMD_META_DATA, QByteArray()) + frame(Tovo::CMD_STAT, "url");
    QCOMPARE(channel.peer.read(expected.size()), expected);
}

// A command sent behind queued ones waits behind them, even with the socket up.
void ConnectionTest::queuedCommandsKeepTheirOrderWhileSuspended()
{
    AppChannel channel;
    QVERIFY(channel.conn.send(1, "first"));
    QVERIFY(channel.conn.send(2, "second"));
    channel.conn.suspend();
    QVERIFY(channel.attachPeer());
    QVERIFY(channel.conn.send(3, "third"));
    // The application side writes straight to the socket when it sends; nothing left yet.
    QCOMPARE(channel.peer.pendingBytes(), 0);

    channel.conn.resume();
    const QByteArray expected = frame(1, "first") + frame(2, "second") + frame(3, "third");
    QCOMPARE(channel.peer.read(expected.size()), expected);
}

void ConnectionTest::suspensionStopsReadingAndResumeDelivers()
{
    AppChannel channel;
    QVERIFY(channel.attachPeer());
    channel.reader.onFrame = [&]() {
        if (channel.reader.frames.size() == 1) {
            channel.conn.suspend();
        }
    };

    QList<QByteArray> sent = {"one", "two", "three"};
    QVERIFY(channel.peer.write(frame(10, sent[0]) + frame(11, sent[1]) + frame(12, sent[2])));
    QTRY_COMPARE_WITH_TIMEOUT(channel.reader.frames.size(), 1, WaitMs);
    QVERIFY(channel.conn.suspended());
    QVERIFY(channel.conn.hasTaskAvailable());

    // A suspended application stops taking data: the peer's writes fill the system buffers.
    bool full = false;
    for (int i = 0; i < 4096 && !full; ++i) {
        const QByteArray payload = pattern(16384, i);
        if (channel.peer.tryWrite(frame(13, payload))) {
            sent.append(payload);
        } else {
            full = true;
        }
        QCoreApplication::processEvents();
    }
    QVERIFY2(full, "the peer could write 64 MiB to a suspended connection");
    QCOMPARE(channel.reader.frames.size(), 1);
    QCOMPARE(channel.reader.notifications, 1);

    channel.reader.onFrame = nullptr;
    channel.conn.resume();
    QTRY_COMPARE_WITH_TIMEOUT(channel.reader.frames.size(), sent.size(), WaitMs);
    for (int i = 0; i < sent.size(); ++i) {
        QCOMPARE(channel.reader.frames[i].data, sent[i]);
    }
    QCOMPARE(channel.reader.notifications, sent.size());
    QVERIFY(channel.conn.isConnected());
}

// A handler that waits in a nested event loop (a synchronous job in a result slot) still gets
// the frames that arrive meanwhile, in order: nothing waits for the handler to return.
void ConnectionTest::framesDuringANestedLoopStillArrive()
{
    AppChannel channel;
    QVERIFY(channel.attachPeer());
    bool arrivedInside = false;
    channel.reader.onFrame = [&]() {
        if (channel.reader.frames.size() == 1) {
            QVERIFY(channel.peer.write(frame(11, "two") + frame(12, "three")));
            arrivedInside = QTest::qWaitFor([&]() { return channel.reader.frames.size() == 3; }, WaitMs);
        }
    };
    QVERIFY(channel.peer.write(frame(10, "one")));
    QTRY_COMPARE_WITH_TIMEOUT(channel.reader.frames.size(), 3, WaitMs);
    QVERIFY(arrivedInside);
    QCOMPARE(channel.reader.frames[1].data, QByteArray("two"));
    QCOMPARE(channel.reader.frames[2].data, QByteArray("three"));
    QCOMPARE(channel.reader.notifications, 3);
    QCOMPARE(channel.reader.emptyReads, 0);
}

void ConnectionTest::brokenPeerIsDisconnected_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("closeAfterwards");

    QTest::newRow("negative length") << QByteArray("    -5_43_hello") << false;
    QTest::newRow("garbage") << QByteArray("GET / HTTP/1.1\r\n\r\n") << false;
    QTest::newRow("bad separators") << QByteArray("     5-43-hello") << false;
    QTest::newRow("blank length") << QByteArray("      _43_") << false;
    QTest::newRow("bad command") << QByteArray("     0_zz_") << false;
    QTest::newRow("garbage after a good frame")
        << frame(0x43, "hi") + "\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff" << false;
    QTest::newRow("closed inside the header") << QByteArray("    ") << true;
    QTest::newRow("closed inside the payload") << QByteArray("    10_43_0123") << true;
    QTest::newRow("closed inside a large payload") << frame(Tovo::MSG_DATA, pattern(300000, 5)).left(150000) << true;
}

void ConnectionTest::brokenPeerIsDisconnected()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, closeAfterwards);
    AppChannel channel;
    QVERIFY(channel.attachPeer());
    // Every way of breaking the stream leaves a line in the log.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(closeAfterwards ? QStringLiteral("^Peer closed in the middle of a frame")
                                                            : QStringLiteral("^Malformed frame header")));
    QVERIFY(channel.peer.write(bytes));
    if (closeAfterwards) {
        channel.peer.close();
    } else {
        // The application drops a peer that breaks the framing.
        QVERIFY(channel.peer.waitForEof());
    }
    QTRY_COMPARE_WITH_TIMEOUT(channel.reader.emptyReads, 1, WaitMs);
    QVERIFY(!channel.conn.isConnected());
    QVERIFY(!channel.conn.inited());
    for (const Frame &f : channel.reader.frames) {
        QCOMPARE(f.cmd, 0x43); // only the well-formed frame, if any, ever came out
    }
}

void ConnectionTest::disconnectGivesOneEmptyReadyRead()
{
    AppChannel channel;
    QVERIFY(channel.attachPeer());
    channel.peer.close();
    QTRY_COMPARE_WITH_TIMEOUT(channel.reader.notifications, 1, WaitMs);
    QCOMPARE(channel.reader.emptyReads, 1);
    QVERIFY(!channel.conn.isConnected());
    // A second close is harmless, and the connection says so on sending.
    channel.conn.close();
    // A lost peer is no refused frame: its loss is reported once, as above.
    QSignalSpy refused(&channel.conn, &Tovo::Connection::sendRefused);
    QTest::ignoreMessage(QtWarningMsg, "Connection::sendnow has no backend");
    QVERIFY(!channel.conn.sendnow(1, QByteArray()));
    QCOMPARE(refused.count(), 0);
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents();
    }
    QCOMPARE(channel.reader.notifications, 1);
}

// A peer that writes its last frames and leaves at once loses none of them: they come out, in
// order, before the empty read that says it is gone, also for a connection suspended meanwhile.
void ConnectionTest::framesBeforeADisconnectAreHandedOut()
{
    for (const bool suspendFirst : {false, true}) {
        AppChannel channel;
        QVERIFY(channel.attachPeer());
        if (suspendFirst) {
            channel.conn.suspend();
        }
        QVERIFY(channel.peer.write(frame(10, "one") + frame(Tovo::MSG_FINISHED, QByteArray())));
        channel.peer.close();
        if (suspendFirst) {
            QTest::qWait(100);
            QCOMPARE(channel.reader.notifications, 0);
            channel.conn.resume();
        }
        QTRY_COMPARE_WITH_TIMEOUT(channel.reader.emptyReads, 1, WaitMs);
        QCOMPARE(channel.reader.frames.size(), 2);
        QCOMPARE(channel.reader.frames[0].data, QByteArray("one"));
        QCOMPARE(channel.reader.frames[1].cmd, int(Tovo::MSG_FINISHED));
        QCOMPARE(channel.reader.notifications, 3);
        QVERIFY(!channel.conn.isConnected());
    }
}

void ConnectionTest::sendRefusesWhatAFrameCannotHold()
{
    AppChannel channel;
    QSignalSpy refused(&channel.conn, &Tovo::Connection::sendRefused);
    const QByteArray tooLarge(0x1000000, 'x');
    // Refused already while queuing: such a frame could never leave.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Connection::send refusing command 256")));
    QVERIFY(!channel.conn.send(256, "x"));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^Connection::send refusing command 1 with 16777216")));
    QVERIFY(!channel.conn.send(1, tooLarge));

    QVERIFY(channel.attachPeer());
    QTest::ignoreMessage(QtWarningMsg, "Connection::sendnow refusing command 256");
    QVERIFY(!channel.conn.send(256, "x"));
    QTest::ignoreMessage(QtWarningMsg, "Connection::sendnow refusing command -1");
    QVERIFY(!channel.conn.sendnow(-1, "x"));
    QTest::ignoreMessage(QtWarningMsg, "Connection::sendnow too much data");
    QVERIFY(!channel.conn.sendnow(1, tooLarge));
    QTest::ignoreMessage(QtWarningMsg, "Connection::sendnow too much data");
    QVERIFY(!channel.conn.send(1, tooLarge));
    QCOMPARE(channel.peer.pendingBytes(), 0);

    // Each refusal is told to the owner with the command and the size, queued or not.
    const QList<QPair<int, qint64>> expected{{256, 1}, {1, 0x1000000}, {256, 1},
                                             {-1, 1},  {1, 0x1000000}, {1, 0x1000000}};
    QList<QPair<int, qint64>> told;
    for (const QList<QVariant> &args : std::as_const(refused)) {
        told.append({args.at(0).toInt(), args.at(1).toLongLong()});
    }
    QCOMPARE(told, expected);

    // The channel is still intact.
    QVERIFY(channel.conn.send(2, "ok"));
    QCOMPARE(channel.peer.read(12), frame(2, "ok"));
    QCOMPARE(refused.count(), expected.size());
}

// The peer reads only after send() has returned: a blocking write would never finish.
void ConnectionTest::largeWritesNeverBlockTheApplication()
{
    AppChannel channel;
    QVERIFY(channel.attachPeer());
    const QByteArray largest = pattern(0xffffff, 9);
    QVERIFY(channel.conn.send(Tovo::MSG_DATA, largest));
    QVERIFY(channel.conn.send(Tovo::CMD_NONE, QByteArray()));
    const QByteArray expected = "ffffff_64_" + largest + frame(Tovo::CMD_NONE, QByteArray());
    const QByteArray got = channel.peer.read(expected.size());
    QCOMPARE(got.size(), expected.size());
    QVERIFY(got == expected);
}

void ConnectionTest::workerSideRoundTrip()
{
    AppChannel channel;
    EchoWorker worker(channel.server.address());
    worker.start();
    QTRY_VERIFY_WITH_TIMEOUT(channel.conn.isConnected(), WaitMs);

    const QList<QByteArray> payloads = {QByteArray(),         "small", pattern(40000, 1), pattern(3 << 20, 2),
                                        pattern(0xffffff, 3), "tail"};
    for (int i = 0; i < payloads.size(); ++i) {
        QVERIFY(channel.conn.send(Tovo::CMD_WRITE + (i % 4), payloads[i]));
    }
    QTRY_COMPARE_WITH_TIMEOUT(channel.reader.frames.size(), payloads.size(), WaitMs);
    for (int i = 0; i < payloads.size(); ++i) {
        QCOMPARE(channel.reader.frames[i].cmd, Tovo::CMD_WRITE + (i % 4) + 1);
        QVERIFY2(channel.reader.frames[i].data == payloads[i], qPrintable(QStringLiteral("frame %1").arg(i)));
    }

    // The worker's blocking wait ends when the application goes away (the socket closes
    // on the next event-loop turn).
    channel.conn.close();
    QTRY_VERIFY_WITH_TIMEOUT(worker.isFinished(), WaitMs);
    worker.wait();
    QVERIFY(worker.idleWaitTimedOut);
    QVERIFY(worker.lostChannel);
}

void ConnectionTest::workerSideWithoutChannel()
{
    Connection conn(Connection::WorkerSide);
    conn.setReadMode(Connection::Polled);
    QTest::ignoreMessage(QtWarningMsg, "Connection::send() called with connection not inited");
    QVERIFY(!conn.send(Tovo::MSG_FINISHED));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^Unknown protocol requested: \"http\" \\( QUrl")));
    conn.connectToRemote(QUrl(QStringLiteral("http://localhost/socket")));
    QVERIFY(!conn.inited());
    QVERIFY(!conn.waitForIncomingTask(0));

    // A socket that does not exist: the failure shows on the first wait or write.
    conn.connectToRemote(QUrl(QStringLiteral("local:/nonexistent/tovo.socket")));
    QVERIFY(conn.inited());
    QVERIFY(!conn.waitForIncomingTask(1000));
    QVERIFY(!conn.isConnected());
}

// A process of another user that reaches the socket gets nothing, and the real worker still can.
void ConnectionTest::peerOfAnotherUserIsRefused()
{
    if (::geteuid() != 0) {
        QSKIP("needs root to connect as another user");
    }
    AppChannel channel;
    QVERIFY(channel.conn.send(Tovo::CMD_SET_HOST, "host and password"));
    const QByteArray path = QFile::encodeName(channel.server.address().path());
    QTest::ignoreMessage(QtWarningMsg, "Refusing a connection from a process of another user");
    QCOMPARE(TovoTest::connectAsAnotherUser(path), TovoTest::ForeignPeerOutcome::Closed);
    QVERIFY(!channel.conn.inited());

    QVERIFY(channel.attachPeer());
    const QByteArray expected = frame(Tovo::CMD_SET_HOST, "host and password");
    QCOMPARE(channel.peer.read(expected.size()), expected);
}

QTEST_GUILESS_MAIN(ConnectionTest)
#include "connectiontest.moc"

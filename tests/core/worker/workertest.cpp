// The worker handle against a scripted peer: a raw local socket in the test plays the worker,
// so every frame in both directions is exact.
#include "worker.h"
#include "anotheruser.h"
#include "errorcodes.h"
#include "packing_p.h"
#include "udsentry.h"
#include "wireframes.h"
#include "worker_p.h"
#include "workercommands.h"
#include "workerinterface_p.h"
#include "workerpeer.h"

#include <QDataStream>
#include <QHostAddress>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <unistd.h>

using Tovo::Worker;

namespace {
using Tovo::pack;
using TovoTest::Frame;
using TovoTest::frame;

// A connected handle with its peer; the handle is deleted by its last reference.
struct Fixture
{
    // Built directly with new, so no worker process or thread is started and the test's own socket
    // is the peer. The QPointer turns null once the handle has deleted itself, which lets tests
    // and the destructor see that it is gone.
    QPointer<Worker> worker = new Worker(QStringLiteral("tovotest"));
    TovoTest::WorkerPeer peer;

    // Separate from construction, so that a test can queue frames on a handle that has no peer
    // yet. The result has to be checked, since the frame checks mean nothing without a connection.
    bool connect() { return peer.connectTo(worker); }

    // The body runs before the members are destroyed, so the handle drops its reference while the
    // peer still exists. A test that already lost the handle finds a null pointer here and nothing
    // is released twice.
    ~Fixture()
    {
        if (worker) {
            worker->deref();
        }
    }
};

// What the recording relay got in its latest call. The worker is held weakly, because this record
// outlives the Fixture whose handle it points to.
struct RecordedBox
{
    int type = 0;
    QHash<int, QVariant> data;
    QPointer<QObject> worker;
};
// Nothing resets this between tests. A test that waits for a type to show up here needs one that
// no earlier test has recorded, or the wait ends at once.
RecordedBox s_lastBox;
// Stands in for the user-notification handler. It stores the question and sends no answer, so the
// asking handle stays suspended until the test answers for it.
void recordMessageBox(QObject *worker, int type, const QHash<int, QVariant> &data)
{
    s_lastBox = {type, data, worker};
}
} // namespace

// Apart from referencesAndKill, each test builds its own Fixture, so no handle or socket passes
// from one test to the next. The shared state is s_lastBox and the library-wide question relays.
class WorkerTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void queuedFramesLeaveInOrder();
    void messagesBecomeSignals_data();
    void messagesBecomeSignals();
    void mimeTypeIsAcknowledged();
    void brokenWorkerIsDropped_data();
    void brokenWorkerIsDropped();
    void messageBoxWithoutHandlerIsAnswered();
    void messageBoxGoesToTheHandler();
    void sslQuestionWithoutHandlerIsRefused();
    void speedNeverUnderflows();
    void hostLookupIsAnswered();
    void foreignPeerGetsNothing();
    void referencesAndKill();
};

// Qt Test runs this once, ahead of the first test. A test that installs a relay therefore has to
// clear it again itself, or later tests no longer see the handle on its own.
void WorkerTest::initTestCase()
{
    // The handle on its own: the user-notification handler of the library registers itself at
    // load, and the relay tests below put a recorder in its place.
    Tovo::setWorkerQuestionRelays(nullptr, nullptr);
}

// Makes four calls on an unconnected handle, then connects and takes the frames one by one. Each
// call must give one frame, in the order of the calls, because a worker needs its configuration
// and host before the command that uses them.
void WorkerTest::queuedFramesLeaveInOrder()
{
    Fixture f;
    Tovo::MetaData config;
    config.insert(QStringLiteral("ConnectTimeout"), QStringLiteral("7"));
    Tovo::MetaData outgoing;
    outgoing.insert(QStringLiteral("no-auth-prompt"), QStringLiteral("true"));
    const QUrl url(QStringLiteral("tovotest://example.org/a"));

    f.worker->setConfig(config);
    f.worker->setHost(QStringLiteral("example.org"), 2121, QStringLiteral("user"), QStringLiteral("secret"));
    f.worker->send(Tovo::CMD_META_DATA, pack(outgoing));
    f.worker->send(Tovo::CMD_STAT, pack(url));
    // Still no peer here: the handle answers these from its own copy of what setHost was given.
    QCOMPARE(f.worker->host(), QStringLiteral("example.org"));
    QCOMPARE(f.worker->port(), quint16(2121));
    QCOMPARE(f.worker->user(), QStringLiteral("user"));
    QCOMPARE(f.worker->password(), QStringLiteral("secret"));

    QVERIFY(f.connect());
    QVERIFY(f.peer.waitForFrames(4));
    const Frame configFrame = f.peer.takeFrame();
    QCOMPARE(configFrame.cmd, int(Tovo::CMD_CONFIG));
    QCOMPARE(configFrame.data, pack(config));
    const Frame hostFrame = f.peer.takeFrame();
    QCOMPARE(hostFrame.cmd, int(Tovo::CMD_SET_HOST));
    // The port has to be packed as quint16, since the serialised width follows the argument's
    // type. A plain int would give different bytes and fail the comparison.
    QCOMPARE(hostFrame.data,
             pack(QStringLiteral("example.org"), quint16(2121), QStringLiteral("user"), QStringLiteral("secret")));
    const Frame metaFrame = f.peer.takeFrame();
    QCOMPARE(metaFrame.cmd, int(Tovo::CMD_META_DATA));
    QCOMPARE(metaFrame.data, pack(outgoing));
    const Frame statFrame = f.peer.takeFrame();
    QCOMPARE(statFrame.cmd, int(Tovo::CMD_STAT));
    QCOMPARE(statFrame.data, pack(url));
}

// One row per message. "signal" is the normalised signature, and empty when the message must cause
// no signal. "firstArgument" is the expected first argument, except for listEntries, where it is
// the number of entries.
void WorkerTest::messagesBecomeSignals_data()
{
    QTest::addColumn<int>("msg");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("signal");
    QTest::addColumn<QVariant>("firstArgument");

    Tovo::UDSEntry entry;
    entry.fastInsert(Tovo::UDSEntry::UDS_NAME, QStringLiteral("a"));
    entry.fastInsert(Tovo::UDSEntry::UDS_SIZE, 5);
    Tovo::MetaData metaData;
    metaData.insert(QStringLiteral("content-type"), QStringLiteral("text/plain"));
    // An invalid QVariant switches off the generic argument comparison. The metadata and stat
    // entry rows use it too, as the test checks their contents in branches of their own.
    const QVariant none;

    QTest::newRow("total size") << int(Tovo::MSG_TOTAL_SIZE) << pack(qint64(42))
                                << QByteArray("totalSize(Tovo::filesize_t)") << QVariant(42);
    QTest::newRow("processed size") << int(Tovo::MSG_PROCESSED_SIZE) << pack(qint64(7))
                                    << QByteArray("processedSize(Tovo::filesize_t)") << QVariant(7);
    QTest::newRow("speed") << int(Tovo::MSG_SPEED) << pack(qint32(1000)) << QByteArray("speed(ulong)")
                           << QVariant(1000);
    QTest::newRow("redirection") << int(Tovo::MSG_REDIRECTION) << pack(QUrl(QStringLiteral("file:///b")))
                                 << QByteArray("redirection(QUrl)") << QVariant(QUrl(QStringLiteral("file:///b")));
    QTest::newRow("warning") << int(Tovo::MSG_WARNING) << pack(QStringLiteral("w")) << QByteArray("warning(QString)")
                             << QVariant(QStringLiteral("w"));
    QTest::newRow("info") << int(Tovo::MSG_INFO_MESSAGE) << pack(QStringLiteral("i"))
                          << QByteArray("infoMessage(QString)") << QVariant(QStringLiteral("i"));
    QTest::newRow("metadata") << int(Tovo::MSG_META_DATA) << pack(metaData) << QByteArray("metaData(Tovo::MetaData)")
                              << none;
    QTest::newRow("position") << int(Tovo::MSG_POSITION) << pack(qint64(9)) << QByteArray("position(Tovo::filesize_t)")
                              << QVariant(9);
    QTest::newRow("truncated") << int(Tovo::MSG_TRUNCATED) << pack(qint64(3))
                               << QByteArray("truncated(Tovo::filesize_t)") << QVariant(3);
    QTest::newRow("written") << int(Tovo::MSG_WRITTEN) << pack(qint64(11)) << QByteArray("written(Tovo::filesize_t)")
                             << QVariant(11);
    // The explicit length 9 (3 + 1 + 5) keeps the bytes after the embedded zero. Without it the
    // literal would end at "raw", and the row would not show that data passes through unaltered.
    QTest::newRow("data") << int(Tovo::MSG_DATA) << QByteArray("raw\0bytes", 9) << QByteArray("data(QByteArray)")
                          << QVariant(QByteArray("raw\0bytes", 9));
    // An empty data message is not dropped as meaningless: it must still emit data() with an empty
    // array, which is how a job learns that the data has ended.
    QTest::newRow("end of data") << int(Tovo::MSG_DATA) << QByteArray() << QByteArray("data(QByteArray)")
                                 << QVariant(QByteArray());
    QTest::newRow("data request") << int(Tovo::MSG_DATA_REQUEST) << QByteArray() << QByteArray("dataReq()") << none;
    QTest::newRow("error") << int(Tovo::MSG_ERROR) << pack(qint32(Tovo::ERR_DOES_NOT_EXIST), QStringLiteral("/x"))
                           << QByteArray("error(int,QString)") << QVariant(int(Tovo::ERR_DOES_NOT_EXIST));
    QTest::newRow("connected") << int(Tovo::MSG_CONNECTED) << QByteArray() << QByteArray("connected()") << none;
    QTest::newRow("finished") << int(Tovo::MSG_FINISHED) << QByteArray() << QByteArray("finished()") << none;
    QTest::newRow("stat entry") << int(Tovo::MSG_STAT_ENTRY) << pack(entry) << QByteArray("statEntry(Tovo::UDSEntry)")
                                << none;
    // An empty payload is a valid list of zero entries, so the signal is expected here too.
    QTest::newRow("no entries") << int(Tovo::MSG_LIST_ENTRIES) << QByteArray()
                                << QByteArray("listEntries(Tovo::UDSEntryList)") << QVariant(0);
    // The payload is three entries back to back with no count in front, so the handle finds the
    // number by reading until the bytes run out.
    QTest::newRow("three entries") << int(Tovo::MSG_LIST_ENTRIES) << pack(entry, entry, entry)
                                   << QByteArray("listEntries(Tovo::UDSEntryList)") << QVariant(3);
    QTest::newRow("resume offset") << int(Tovo::MSG_RESUME_OFFSET) << pack(qint64(77))
                                   << QByteArray("canResume(Tovo::filesize_t)") << QVariant(77);
    // Two messages share the canResume signal: this one carries no offset and reports 0, while the
    // row above passes its 77 on.
    QTest::newRow("can resume") << int(Tovo::MSG_CAN_RESUME) << QByteArray()
                                << QByteArray("canResume(Tovo::filesize_t)") << QVariant(0);
    QTest::newRow("opened") << int(Tovo::MSG_OPENED) << QByteArray() << QByteArray("open()") << none;
    QTest::newRow("privilege request") << int(Tovo::MSG_PRIVILEGE_REQUEST) << QByteArray()
                                       << QByteArray("privilegeOperationRequested()") << none;
    // The payload has seven fields and the signal only four arguments. The row checks that the
    // longer form is accepted and that the process id comes first.
    QTest::newRow("worker status, all seven fields")
        << int(Tovo::MSG_WORKER_STATUS)
        << pack(qint64(1234), QByteArray("tovotest"), QStringLiteral("h"), qint8(1), false, QUrl(), false)
        << QByteArray("workerStatus(qint64,QByteArray,QString,bool)") << QVariant(1234);
    // A reserved number is skipped without a signal and without dropping the worker, unlike the
    // unknown numbers 107 and 13 in brokenWorkerIsDropped_data.
    QTest::newRow("reserved 22") << 22 << QByteArray("ignored") << QByteArray() << none;
}

void WorkerTest::messagesBecomeSignals()
{
    QFETCH(int, msg);
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, signal);
    QFETCH(QVariant, firstArgument);

    Fixture f;
    QVERIFY(f.connect());
    std::unique_ptr<QSignalSpy> spy;
    if (!signal.isEmpty()) {
        // QSignalSpy expects the string that the SIGNAL() macro makes, which is the signature with
        // a "2" in front. A misspelt signature in the table gives an invalid spy and fails on the
        // next line.
        spy = std::make_unique<QSignalSpy>(f.worker.data(), QByteArray('2' + signal).constData());
        QVERIFY(spy->isValid());
    }
    QSignalSpy died(f.worker.data(), &Worker::workerDied);
    f.peer.send(msg, payload);
    // A second frame proves that the first one was handled.
    QSignalSpy warnings(f.worker.data(), &Worker::warning);
    f.peer.send(Tovo::MSG_WARNING, pack(QStringLiteral("end")));
    // In the warning row the tested frame and the end marker both emit warning(), hence two. In
    // the other rows only the marker does.
    QTRY_COMPARE(warnings.count(), msg == Tovo::MSG_WARNING ? 2 : 1);

    QVERIFY(died.isEmpty());
    QVERIFY(f.worker->isAlive());
    if (!spy) {
        return;
    }
    QCOMPARE(spy->count(), msg == Tovo::MSG_WARNING ? 2 : 1);
    // value(0) and not at(0): signals such as finished() have no arguments, and value() then
    // returns an invalid QVariant where at() would assert.
    const QVariant argument = spy->at(0).value(0);
    if (signal.startsWith("listEntries")) {
        QCOMPARE(argument.value<Tovo::UDSEntryList>().size(), firstArgument.toInt());
    } else if (signal.startsWith("statEntry")) {
        QCOMPARE(argument.value<Tovo::UDSEntry>().stringValue(Tovo::UDSEntry::UDS_NAME), QStringLiteral("a"));
    } else if (signal.startsWith("metaData")) {
        QCOMPARE(argument.value<Tovo::MetaData>().value(QStringLiteral("content-type")), QStringLiteral("text/plain"));
    } else if (firstArgument.isValid()) {
        // Compared as text because the types differ: the table holds an int 42 while the signal
        // carries a Tovo::filesize_t, and both read "42".
        QCOMPARE(argument.toString(), firstArgument.toString());
    }
}

// The handle answers a MIME type with CMD_NONE, and the worker waits for that before it goes on.
// The test covers the plain case first, then a listener that suspends the handle while the signal
// is being delivered.
void WorkerTest::mimeTypeIsAcknowledged()
{
    Fixture f;
    QVERIFY(f.connect());
    QSignalSpy mimeTypes(f.worker.data(), &Worker::mimeType);
    f.peer.send(Tovo::MSG_MIME_TYPE, pack(QStringLiteral("text/plain")));
    QVERIFY(f.peer.waitForFrames(1));
    QCOMPARE(f.peer.takeFrame().cmd, int(Tovo::CMD_NONE));
    QCOMPARE(mimeTypes.count(), 1);

    // A job that suspends on the MIME type answers later itself: no acknowledgement now.
    QObject::connect(f.worker.data(), &Worker::mimeType, f.worker.data(), [&f] {
        // The slot runs directly inside the emission, so the handle is already suspended when
        // control returns to it. The connection belongs to the worker, so the captured reference
        // to the Fixture is not used after the handle is gone.
        f.worker->suspend();
        f.worker->sendResumeAnswer(true); // a marker that leaves at once
    });
    f.peer.send(Tovo::MSG_MIME_TYPE, pack(QStringLiteral("text/html")));
    QVERIFY(f.peer.waitForFrames(1));
    QCOMPARE(f.peer.takeFrame().cmd, int(Tovo::CMD_RESUME_ANSWER));
    QVERIFY(f.worker->suspended());
}

void WorkerTest::brokenWorkerIsDropped_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("expectedText");

    const QByteArray empty;
    // Both numbers are unknown to the handle, one sent without a payload and one with a
    // well-formed one. Either way it cannot go on interpreting the stream, so the worker is
    // dropped.
    QTest::newRow("unknown message 107") << frame(107, empty) << QString() << "tovotest";
    QTest::newRow("unknown message 13") << frame(13, pack(qint64(1))) << "example.org"
                                        << "tovotest://example.org";
    // Two bytes where the error code alone needs four. The next row does the same with three bytes
    // for an eight-byte size.
    QTest::newRow("truncated error payload")
        << frame(Tovo::MSG_ERROR, QByteArray("\0\0", 2)) << QString() << "tovotest";
    QTest::newRow("truncated size") << frame(Tovo::MSG_TOTAL_SIZE, QByteArray("\0\0\0", 3)) << QString() << "tovotest";
    // Eight bytes in all: the number 1000000 and one field id, with nothing behind them, so
    // decoding runs out of data.
    QTest::newRow("stat entry that does not decode")
        << frame(Tovo::MSG_STAT_ENTRY, pack(qint32(1000000), quint32(Tovo::UDSEntry::UDS_NAME))) << QString()
        << "tovotest";
    Tovo::UDSEntry entry;
    entry.fastInsert(Tovo::UDSEntry::UDS_NAME, QStringLiteral("a"));
    // A complete first entry does not rescue the list: the six bytes left over from the second one
    // make the whole message invalid.
    QTest::newRow("list ending in half an entry")
        << frame(Tovo::MSG_LIST_ENTRIES, pack(entry) + pack(entry).left(6)) << QString() << "tovotest";
    // A serialised map starts with its 32-bit element count. This one claims 0x7ffffff0 elements
    // and brings none, so the count must not be believed before the data is there.
    QTest::newRow("ssl question claiming a huge map")
        << frame(Tovo::MSG_SSL_ERROR, pack(quint32(0x7ffffff0))) << QString() << "tovotest";
    // The header announces far more than the three bytes "abc" that follow. The handle can only
    // wait for the rest, so the fault shows when the peer closes.
    QTest::newRow("frame cut short by the worker's end") << QByteArray("    40_68_abc") << QString() << "tovotest";
    QTest::newRow("plain disconnect") << QByteArray() << "example.org"
                                      << "tovotest://example.org";
}

void WorkerTest::brokenWorkerIsDropped()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, host);
    QFETCH(QString, expectedText);

    Fixture f;
    if (!host.isEmpty()) {
        f.worker->setHost(host, 0, QString(), QString());
    }
    QVERIFY(f.connect());
    QSignalSpy errors(f.worker.data(), &Worker::error);
    QSignalSpy died(f.worker.data(), &Worker::workerDied);
    QSignalSpy finished(f.worker.data(), &Worker::finished);
    f.peer.sendRaw(bytes);
    // These two rows hold no fault that the handle could notice while the connection is open: one
    // is an unfinished frame, the other sends nothing. Closing the socket is what ends them.
    if (bytes.isEmpty() || bytes.startsWith("    40")) {
        f.peer.close();
    } else {
        // Input after the fault is ignored.
        f.peer.send(Tovo::MSG_FINISHED);
    }
    QTRY_COMPARE(died.count(), 1);
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toInt(), int(Tovo::ERR_WORKER_DIED));
    QCOMPARE(errors.at(0).at(1).toString(), expectedText);
    // The signal carries the handle itself, so one receiver can serve many workers and still know
    // which one to drop.
    QCOMPARE(died.at(0).at(0).value<Worker *>(), f.worker.data());
    // Death does not delete the handle. It stays usable, reporting itself as not alive, until the
    // Fixture drops the reference.
    QVERIFY(!f.worker->isAlive());
    // One more turn of the event loop gives a second report, or the trailing finished message, the
    // chance to show up before the counts are checked again.
    QCoreApplication::processEvents();
    QCOMPARE(errors.count(), 1);
    QCOMPARE(died.count(), 1);
    QCOMPARE(finished.count(), 0);
}

// With no relay installed there is nobody to ask, so the handle replies -1 by itself and stays
// unsuspended. Otherwise the worker would wait for its answer forever.
void WorkerTest::messageBoxWithoutHandlerIsAnswered()
{
    Fixture f;
    QVERIFY(f.connect());
    // Five fields: no don't-ask-again name.
    f.peer.send(Tovo::MSG_MESSAGE_BOX, pack(qint32(1), QStringLiteral("Go on?"), QStringLiteral("t"),
                                            QStringLiteral("Yes"), QStringLiteral("No")));
    QVERIFY(f.peer.waitForFrames(1));
    const Frame answer = f.peer.takeFrame();
    QCOMPARE(answer.cmd, int(Tovo::CMD_MESSAGE_BOX_ANSWER));
    QCOMPARE(answer.data, pack(qint32(-1)));
    QVERIFY(!f.worker->suspended());
}

// Follows a question from the worker to the relay and the answer back. The relay gets the box type
// and a hash with keys 0 to 7, put together from the message, the metadata received before it and
// values the handle adds.
void WorkerTest::messageBoxGoesToTheHandler()
{
    Tovo::setWorkerQuestionRelays(&recordMessageBox, nullptr);
    Fixture f;
    QVERIFY(f.connect());
    Tovo::MetaData details;
    details.insert(QStringLiteral("privilege_conf_details"), QStringLiteral("rm /x"));
    // Has to go out before the question: the handle takes the details for key 7 from metadata it
    // already holds.
    f.peer.send(Tovo::MSG_META_DATA, pack(details));
    f.peer.send(Tovo::MSG_MESSAGE_BOX,
                pack(qint32(10), QStringLiteral("text"), QStringLiteral("title"), QStringLiteral("&Details"),
                     QStringLiteral("Co&ntinue"), QStringLiteral("dontAsk")));
    QTRY_COMPARE(s_lastBox.type, 10);
    // Cleared ahead of the comparisons below, because a failing QCOMPARE returns from the function
    // at once and would leave the recorder installed for the next tests.
    Tovo::setWorkerQuestionRelays(nullptr, nullptr);
    QCOMPARE(s_lastBox.worker.data(), f.worker.data());
    QCOMPARE(s_lastBox.data.value(0).toString(), QStringLiteral("text"));
    QCOMPARE(s_lastBox.data.value(1).toString(), QStringLiteral("title"));
    QCOMPARE(s_lastBox.data.value(2).toString(), QStringLiteral("&Details"));
    QCOMPARE(s_lastBox.data.value(3).toString(), QStringLiteral("Co&ntinue"));
    // Keys 4 and 5 are not in the message. The handle supplies them to go with the two buttons at
    // keys 2 and 3.
    QCOMPARE(s_lastBox.data.value(4).toString(), QStringLiteral("help-about"));
    QCOMPARE(s_lastBox.data.value(5).toString(), QStringLiteral("arrow-right"));
    QCOMPARE(s_lastBox.data.value(6).toString(), QStringLiteral("dontAsk"));
    QCOMPARE(s_lastBox.data.value(7).toString(), QStringLiteral("rm /x"));
    // Nothing more is read from the worker until it has its answer.
    QVERIFY(f.worker->suspended());

    // Sending the answer also resumes the handle, so the caller needs no separate resume. The
    // value 5 reaches the worker unchanged.
    f.worker->sendMessageBoxAnswer(5);
    QVERIFY(f.peer.waitForFrames(1));
    const Frame answer = f.peer.takeFrame();
    QCOMPARE(answer.cmd, int(Tovo::CMD_MESSAGE_BOX_ANSWER));
    QCOMPARE(answer.data, pack(qint32(5)));
    QVERIFY(!f.worker->suspended());
}

// Without a relay the answer to an SSL question is 0, a refusal, so a certificate problem is not
// accepted merely because nobody could be asked.
void WorkerTest::sslQuestionWithoutHandlerIsRefused()
{
    Fixture f;
    QVERIFY(f.connect());
    QVariantMap question;
    question.insert(QStringLiteral("hostname"), QStringLiteral("example.org"));
    f.peer.send(Tovo::MSG_SSL_ERROR, pack(question));
    QVERIFY(f.peer.waitForFrames(1));
    const Frame answer = f.peer.takeFrame();
    QCOMPARE(answer.cmd, int(Tovo::CMD_SSL_ERROR_ANSWER));
    QCOMPARE(answer.data, pack(qint32(0)));
}

// Feeds processed sizes that lie below the resume offset, then above it, then below the previous
// size. Sizes are unsigned, so a plain subtraction in the first or last step would wrap to a huge
// speed.
void WorkerTest::speedNeverUnderflows()
{
    Fixture f;
    QVERIFY(f.connect());
    QSignalSpy speeds(f.worker.data(), &Worker::speed);
    // Resuming at 1 MB, the worker first reports less than the offset.
    f.peer.send(Tovo::MSG_RESUME_OFFSET, pack(qint64(1000000)));
    f.peer.send(Tovo::MSG_TOTAL_SIZE, pack(qint64(10000000)));
    f.peer.send(Tovo::MSG_PROCESSED_SIZE, pack(qint64(10)));
    QVERIFY(speeds.wait(10000));
    // 10 bytes processed against an offset of 1000000 is no progress, so the speed is 0. takeFirst
    // removes the figure, so the next one read is a later one.
    QCOMPARE(speeds.takeFirst().at(0).value<unsigned long>(), 0ul);

    f.peer.send(Tovo::MSG_PROCESSED_SIZE, pack(qint64(3000000)));
    QVERIFY(speeds.wait(10000));
    const unsigned long rising = speeds.takeFirst().at(0).value<unsigned long>();
    // From the offset 1000000 to 3000000 is 2000000 bytes. Spread over at least 900 ms that is at
    // most 2000000 * 1000 / 900 = 2222222 bytes per second. Counting from zero could exceed this
    // cap.
    QVERIFY2(rising > 0 && rising <= 2000000ul * 1000 / 900, QByteArray::number(quint64(rising)));

    // Then less than before (a restarted transfer): a small figure, never a wrapped one.
    f.peer.send(Tovo::MSG_PROCESSED_SIZE, pack(qint64(1500000)));
    QVERIFY(speeds.wait(10000));
    const unsigned long falling = speeds.takeFirst().at(0).value<unsigned long>();
    // The size fell by 1500000. Wrapped in 64 bits that would be about 1.8e19, far above the
    // previous figure, so comparing with it is enough.
    QVERIFY2(falling <= rising, QByteArray::number(quint64(falling)));
}

// The handle looks the name up for the worker and replies with name, addresses, error code and
// error text, read back here in that order. "localhost" normally resolves without a network.
void WorkerTest::hostLookupIsAnswered()
{
    Fixture f;
    QVERIFY(f.connect());
    f.peer.send(Tovo::MSG_HOST_LOOKUP, pack(QStringLiteral("localhost")));
    QVERIFY(f.peer.waitForFrames(1));
    const Frame answer = f.peer.takeFrame();
    QCOMPARE(answer.cmd, int(Tovo::CMD_HOST_INFO));
    QDataStream stream(answer.data);
    QString hostName;
    QList<QHostAddress> addresses;
    qint32 error = -1;
    QString errorText;
    stream >> hostName >> addresses >> error >> errorText;
    // Checked before the fields: QDataStream sets an integer it cannot read to 0, so a reply cut
    // short would otherwise look like a lookup without error.
    QCOMPARE(stream.status(), QDataStream::Ok);
    QCOMPARE(hostName, QStringLiteral("localhost"));
    QCOMPARE(error, 0);
    QVERIFY(!addresses.isEmpty());
}

// A process of another user connects to the handle's socket while a frame with a password is
// queued. It must be disconnected, and the frame must stay queued for the real worker.
void WorkerTest::foreignPeerGetsNothing()
{
    // Only root can switch to another user id, so for anyone else the test counts as skipped, not
    // as passed.
    if (::geteuid() != 0) {
        QSKIP("Needs root to connect as another user");
    }
    Fixture f;
    f.worker->setHost(QStringLiteral("example.org"), 21, QStringLiteral("user"), QStringLiteral("secret"));
    const QByteArray path = QFile::encodeName(TovoTest::workerAddress(f.worker).path());
    QCOMPARE(TovoTest::connectAsAnotherUser(path), TovoTest::ForeignPeerOutcome::Closed);
    // Turning a stranger away is not the death of the worker: the handle stays alive and keeps
    // listening.
    QVERIFY(f.worker->isAlive());

    // The handle still waits for its own worker, which gets everything.
    QVERIFY(f.connect());
    QVERIFY(f.peer.waitForFrames(1));
    QCOMPARE(f.peer.takeFrame().cmd, int(Tovo::CMD_SET_HOST));
}

// Counts references on a handle that never had a peer. It starts with one, ref() makes two, kill()
// gives one back and deref() the last, which deletes it.
void WorkerTest::referencesAndKill()
{
    QPointer<Worker> worker = new Worker(QStringLiteral("tovotest"));
    QCOMPARE(worker->idleTime(), qint64(0));
    worker->setIdle();
    QCOMPARE(worker->idleTime(), qint64(0));
    worker->ref();
    QSignalSpy died(worker.data(), &Worker::workerDied);
    worker->kill();
    QVERIFY(!worker.isNull());
    QVERIFY(!worker->isAlive());
    // workerDied reports a worker that ended unexpectedly. A kill asked for by the owner stays
    // silent.
    QVERIFY(died.isEmpty());
    worker->deref();
    // Null straight away, with no turn of the event loop: the last deref() deletes the handle
    // directly, so a caller must not touch it afterwards.
    QVERIFY(worker.isNull());
}

// Provides a QCoreApplication without a GUI. The sockets, spies and QTRY macros above need its
// event loop.
QTEST_GUILESS_MAIN(WorkerTest)
#include "workertest.moc"

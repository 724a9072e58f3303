// The worker base class and its results, through a bare application-side connection.
#include "workerbase.h"
#include "enginefixture.h"
#include "errorcodes.h"

#include <QTest>

using namespace Tovo;
using namespace TovoTest;

namespace {

// A plug-in that only knows get, open, seek and close, and can connect.
class GetOnlyWorker : public WorkerBase
{
public:
    GetOnlyWorker(const QByteArray &appSocket)
        : WorkerBase(QByteArrayLiteral("getonly"), QByteArray(), appSocket)
    { }
    // Sends the path back as data before it decides on the result, so even the failing path /fail
    // yields a data message first and the error after it. Tests can thus recognise that get ran.
    WorkerResult get(const QUrl &url) override
    {
        data(url.path().toUtf8());
        return url.path() == QLatin1String("/fail")
                   ? WorkerResult::fail(ERR_CANNOT_OPEN_FOR_READING, QStringLiteral("/fail"))
                   : WorkerResult::pass();
    }
    WorkerResult openConnection() override { return WorkerResult::pass(); }
    WorkerResult open(const QUrl &, QIODevice::OpenMode) override { return WorkerResult::pass(); }
    // Offsets up to and including 100 succeed. openFileCommands() uses 10 for a seek that works
    // and 1000 for one that fails.
    WorkerResult seek(filesize_t offset) override
    {
        return offset > 100 ? WorkerResult::fail(ERR_CANNOT_READ, QStringLiteral("far")) : WorkerResult::pass();
    }
    WorkerResult close() override { return WorkerResult::pass(); }
};

// Hands the engine fixture a factory that creates the worker for the address the fixture passes
// in, so each test gets a fresh worker and connection.
struct Fixture : EngineFixture<WorkerBase>
{
    Fixture()
        : EngineFixture([](const QByteArray &address) { return std::make_unique<GetOnlyWorker>(address); })
    { }
};

// Packs a URL as a command payload: "/m" becomes getonly:/m, whose path the worker sees as "/m".
QByteArray url(const char *path)
{
    return pack(QUrl(QStringLiteral("getonly:") + QLatin1String(path)));
}
} // namespace

class WorkerBaseTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void workerResult();
    void unsupportedActionErrorString_data();
    void unsupportedActionErrorString();
    void defaultsAndResults();
    void openFileCommands();
    void connectAndStatus();
};

// Goes through copying, assigning and moving a result; the error code and text must come along
// each time.
void WorkerBaseTest::workerResult()
{
    const WorkerResult pass = WorkerResult::pass();
    QVERIFY(pass.success());
    QCOMPARE(pass.error(), 0);
    QVERIFY(pass.errorString().isEmpty());

    const WorkerResult failed = WorkerResult::fail(ERR_CANNOT_OPEN_FOR_READING, QStringLiteral("/x"));
    WorkerResult copy(failed);
    WorkerResult assigned = WorkerResult::pass();
    assigned = failed;
    for (const WorkerResult &result : {copy, assigned}) {
        QVERIFY(!result.success());
        QCOMPARE(result.error(), int(ERR_CANNOT_OPEN_FOR_READING));
        QCOMPARE(result.errorString(), QStringLiteral("/x"));
    }
    WorkerResult &self = assigned;
    // Assigning a result to itself must not lose its text, which could happen if the old content
    // were released before the new one is copied.
    assigned = self;
    QCOMPARE(assigned.errorString(), QStringLiteral("/x"));
    WorkerResult moved(std::move(copy));
    QCOMPARE(moved.error(), int(ERR_CANNOT_OPEN_FOR_READING));
    // The source of the move above is assigned to again, which has to work and make it a success.
    copy = pass;
    QVERIFY(copy.success());
}

// The expected sentences are compared letter by letter, including their uneven wording, such as
// "with the protocol" for stat and "with protocol" for chown. Commands without a sentence of their
// own fall back to one with the command's number, as 95 and 96 do.
void WorkerBaseTest::unsupportedActionErrorString_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("expected");
    QTest::newRow("get") << int(CMD_GET) << "Retrieving data from ftp is not supported.";
    QTest::newRow("stat") << int(CMD_STAT) << "Accessing files is not supported with the protocol ftp.";
    QTest::newRow("disconnect") << int(CMD_DISCONNECT) << "Closing connections is not supported with the protocol ftp.";
    QTest::newRow("chown") << int(CMD_CHOWN) << "Changing the ownership of files is not supported with protocol ftp.";
    QTest::newRow("free space") << int(CMD_FILE_SYSTEM_FREE_SPACE) << "Protocol ftp does not support action 95.";
    QTest::newRow("truncate") << int(CMD_TRUNCATE) << "Protocol ftp does not support action 96.";
}

void WorkerBaseTest::unsupportedActionErrorString()
{
    QFETCH(int, command);
    QFETCH(QString, expected);
    // The qualification is needed: inside this slot the plain name would find the slot itself and
    // not the function under test.
    QCOMPARE(Tovo::unsupportedActionErrorString(QStringLiteral("ftp"), command), expected);
}

void WorkerBaseTest::defaultsAndResults()
{
    Fixture f;
    QVERIFY(f.connected);
    // mimetype runs get by default.
    QCOMPARE(commandsOf(f.command(CMD_MIMETYPE, url("/m"))), (QList<int>{MSG_DATA, MSG_FINISHED}));
    QList<Frame> frames = f.command(CMD_GET, url("/fail"));
    // Only the last message is examined because get has already sent its data by the time it
    // fails.
    QCOMPARE(frames.last().cmd, int(MSG_ERROR));
    QCOMPARE(frames.last().errorCode(), int(ERR_CANNOT_OPEN_FOR_READING));

    frames = f.command(CMD_STAT, url("/s"));
    // The worker does not override stat, so the base class answers with a single error and no
    // data. The protocol in the text is the name given to the constructor.
    QCOMPARE(commandsOf(frames), QList<int>{MSG_ERROR});
    QCOMPARE(frames.last().errorCode(), int(ERR_UNSUPPORTED_ACTION));
    QCOMPARE(frames.last().errorText(), QStringLiteral("Accessing files is not supported with the protocol getonly."));

    frames = f.command(CMD_FILE_SYSTEM_FREE_SPACE, url("/"));
    QCOMPARE(frames.last().errorText(), QStringLiteral("Protocol getonly does not support action 95."));
}

void WorkerBaseTest::openFileCommands()
{
    Fixture f;
    QVERIFY(f.connected);
    // The payload is the URL followed by the open mode as a 32-bit number.
    f.app.send(CMD_OPEN, pack(QUrl(QStringLiteral("getonly:/f")), qint32(QIODevice::ReadOnly)));
    QCOMPARE(f.app.next().cmd, int(MSG_OPENED));
    // A successful seek produces nothing from the bridge; a failed one ends open-file mode.
    f.app.send(CMD_SEEK, pack(qint64(10)));
    // Waiting for a message after a successful seek would hang or time out. The close that follows
    // shows that the file is still open.
    QVERIFY(f.app.drain(100).isEmpty());
    QCOMPARE(commandsOf(f.command(CMD_CLOSE)), QList<int>{MSG_FINISHED});

    f.app.send(CMD_OPEN, pack(QUrl(QStringLiteral("getonly:/f")), qint32(QIODevice::ReadOnly)));
    QCOMPARE(f.app.next().cmd, int(MSG_OPENED));
    QCOMPARE(commandsOf(f.command(CMD_SEEK, pack(qint64(1000)))), QList<int>{MSG_ERROR});
    // An ordinary get is answered again, which shows that the failed seek has taken the worker out
    // of open-file mode without a close.
    QCOMPARE(commandsOf(f.command(CMD_GET, url("/after"))), (QList<int>{MSG_DATA, MSG_FINISHED}));
}

void WorkerBaseTest::connectAndStatus()
{
    Fixture f;
    QVERIFY(f.connected);
    f.app.send(CMD_CONNECT);
    QCOMPARE(f.app.next().cmd, int(MSG_CONNECTED));
    f.app.send(CMD_WORKER_STATUS);
    const Frame status = f.app.next();
    QCOMPARE(status.cmd, int(MSG_WORKER_STATUS));
    // The fields have no labels, so they must be read in the order and with the types in which
    // they were written: process id, protocol, host, connected flag.
    QDataStream stream(status.data);
    qint64 pid = 0;
    QByteArray protocol;
    QString host;
    // Starts at 1 so that the 0 expected below must have come from the stream.
    qint8 connected = 1;
    stream >> pid >> protocol >> host >> connected;
    // The worker runs inside the test's own process, so both process ids are the same.
    QCOMPARE(pid, qint64(QCoreApplication::applicationPid()));
    QCOMPARE(protocol, QByteArray("getonly"));
    QVERIFY(host.isEmpty());
    QCOMPARE(connected, qint8(0));
}

QTEST_GUILESS_MAIN(WorkerBaseTest)
#include "workerbasetest.moc"

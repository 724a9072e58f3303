// The worker engine through a bare application-side connection, with the engine in a thread.
#include "authinfo.h"
#include "enginefixture.h"
#include "errorcodes.h"
#include "mremoteencoding.h"
#include "slavebase_p.h"

#include <mconfiggroup.h>

#include <QHostInfo>
#include <QStandardPaths>
#include <QTest>

#include <climits>
#include <csignal>

using namespace Tovo;
using namespace TovoTest;

namespace {

// An engine whose operations are set by each test; an operation left unset reports nothing.
class ScriptedEngine : public SlaveBase
{
public:
    using Operation = std::function<void(ScriptedEngine &, const QUrl &)>;
    using SlaveBase::SlaveBase;

    // Each callback receives the engine, so a lambda can call its reporting methods. The callbacks
    // run in the engine's thread, which is why the tests capture their values by copy.
    Operation onGet;
    Operation onStat;
    Operation onListDir;
    Operation onPut;
    std::function<void(ScriptedEngine &, const QByteArray &)> onSpecial;

    void get(const QUrl &url) override
    {
        if (onGet)
            onGet(*this, url);
    }
    void stat(const QUrl &url) override
    {
        if (onStat)
            onStat(*this, url);
    }
    void listDir(const QUrl &url) override
    {
        if (onListDir)
            onListDir(*this, url);
    }
    void put(const QUrl &url, int, JobFlags) override
    {
        if (onPut)
            onPut(*this, url);
    }
    // Unlike the other scripted operations, this one finishes when no callback is set. Tests send
    // a bare CMD_SPECIAL as a probe that the worker still serves commands and has no stray frame
    // left over.
    void special(const QByteArray &data) override
    {
        if (onSpecial)
            onSpecial(*this, data);
        else
            finished();
    }
    // The file commands need no script. open() succeeds without touching a file and seek() echoes
    // the offset, so a position frame proves that the seek got through.
    void open(const QUrl &, QIODevice::OpenMode) override { opened(); }
    void seek(filesize_t offset) override { position(offset); }
    void close() override { finished(); }
};

// One scripted engine in a thread, connected to one application end.
struct Fixture : EngineFixture<ScriptedEngine>
{
    // The set-up function is copied into the factory, and the callbacks are in place before the
    // engine is handed over, thus before a command can reach it. An empty std::function throws
    // when called, hence the test before the call.
    explicit Fixture(const std::function<void(ScriptedEngine &)> &setUp = {})
        : EngineFixture([setUp](const QByteArray &address) {
              auto engine = std::make_unique<ScriptedEngine>(QByteArrayLiteral("scripted"), QByteArray(), address);
              if (setUp)
                  setUp(*engine);
              return engine;
          })
    { }
};

// One URL is the whole payload of the get, stat and list commands. A copy needs more than that, so
// badInput_data() uses the same bytes as a truncated copy.
QByteArray urlPayload(const char *url = "scripted:/x")
{
    return pack(QUrl(QString::fromLatin1(url)));
}

// The entry carries a name and nothing else, which is enough for the "." check of a listing.
UDSEntry namedEntry(const QString &name)
{
    UDSEntry entry;
    entry.fastInsert(UDSEntry::UDS_NAME, name);
    return entry;
}

// The text must contain %1. The engine runs inside the test process, so the warning names the test
// application as the worker.
QString warningAbout(const char *text)
{
    return QString::fromLatin1(text).arg(QCoreApplication::applicationName());
}
} // namespace

// Each test scripts an engine through its Fixture, sends frames from the application end and
// compares the frames that come back. Tests and data rows do not share an engine. An expected
// warning has to be registered before the command that causes it, because the engine prints it
// from its own thread while the command runs; QtTest fails the test if it never comes.
class SlaveBaseTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void completionRules_data();
    void completionRules();
    void forgottenReportIsFinished();
    void metaDataLastsOneCommand();
    void timeouts_data();
    void timeouts();
    void timedSpecialRunsWithoutCommands();
    void openFileMode();
    void listBatching_data();
    void listBatching();
    void failedListingLeaksNothing();
    void throttledProgress();
    void resumeOffers();
    void privilegeRequest_data();
    void privilegeRequest();
    void statEntryLeavesWithWhatFollows();
    void configStaysValidAcrossWaits();
    void mimeTypeWaitAppliesMetaData();
    void hostLookup();
    void badInput_data();
    void badInput();
    void fatalCommandInWaitStopsOnlyTheThread();
    void threadEngineLeavesProcessAlone();
    void failedConnectionInThread();
    void authenticationStubs();
    void speedSaturates();
    void oversizedDataIsSplit();
    void oversizedTextsAreCut_data();
    void oversizedTextsAreCut();
    void oversizedMessageFailsTheCommand_data();
    void oversizedMessageFailsTheCommand();
};

void SlaveBaseTest::completionRules_data()
{
    // One letter stands for one call: 'f' for finished(), 'e' for error(), anything else for a
    // listed entry. The first report decides what the application sees; a later one yields just
    // the warning.
    QTest::addColumn<QString>("reports");
    QTest::addColumn<QList<int>>("expected");
    QTest::addColumn<QString>("warning");
    QTest::newRow("finished twice") << "ff" << QList<int>{MSG_FINISHED}
                                    << "finished() called twice! Please fix the %1 Tovo worker.";
    QTest::newRow("error after finished")
        << "fe" << QList<int>{MSG_FINISHED} << "error() called after finished()! Please fix the %1 Tovo worker.";
    QTest::newRow("finished after error")
        << "ef" << QList<int>{MSG_ERROR} << "finished() called after error()! Please fix the %1 Tovo worker.";
    QTest::newRow("error twice") << "ee" << QList<int>{MSG_ERROR}
                                 << "error() called twice! Please fix the %1 Tovo worker.";
    // Entries listed after the end would otherwise reach the next command of this worker.
    QTest::newRow("entries after finished")
        << "flf" << QList<int>{MSG_FINISHED} << "finished() called twice! Please fix the %1 Tovo worker.";
}

void SlaveBaseTest::completionRules()
{
    QFETCH(QString, reports);
    QFETCH(QList<int>, expected);
    QFETCH(QString, warning);
    // The string is captured twice because the inner lambda is stored in the engine and outlives
    // the call that creates it.
    Fixture f([reports](ScriptedEngine &engine) {
        engine.onGet = [reports](ScriptedEngine &e, const QUrl &) {
            for (QChar report : reports) {
                if (report == QLatin1Char('f'))
                    e.finished();
                else if (report == QLatin1Char('e'))
                    e.error(ERR_CANNOT_READ, QStringLiteral("x"));
                else
                    e.listEntry(namedEntry(QStringLiteral("late")));
            }
        };
    });
    QVERIFY(f.connected);
    QTest::ignoreMessage(QtWarningMsg, qPrintable(warning.arg(QCoreApplication::applicationName())));
    // In the row "flf" the late entry must not show up here, nor with the command below, although
    // a second finished() follows it.
    QCOMPARE(commandsOf(f.command(CMD_GET, urlPayload())), expected);
    // Nothing more follows; the next command is served normally.
    QCOMPARE(commandsOf(f.command(CMD_SPECIAL)), QList<int>{MSG_FINISHED});
}

void SlaveBaseTest::forgottenReportIsFinished()
{
    // Without a set-up function onGet stays empty, so get() returns without a report and the
    // engine has to finish the command on its own.
    Fixture f;
    QVERIFY(f.connected);
    QTest::ignoreMessage(
        QtWarningMsg,
        qPrintable(warningAbout("get() did not call finished() or error()! Please fix the %1 Tovo worker.")));
    QCOMPARE(commandsOf(f.command(CMD_GET, urlPayload())), QList<int>{MSG_FINISHED});
}

void SlaveBaseTest::metaDataLastsOneCommand()
{
    Fixture f([](ScriptedEngine &engine) {
        engine.onGet = [](ScriptedEngine &e, const QUrl &) {
            // Echoing the value in a data frame lets the application side see which source the
            // engine took it from.
            e.data(e.metaData(QStringLiteral("k")).toUtf8());
            e.finished();
        };
    });
    QVERIFY(f.connected);
    // Both sources set the same key. The metadata wins for the first get and is dropped with it;
    // the second get then finds the configuration, which outlasts commands.
    f.app.send(CMD_CONFIG, packMetaData({{{QStringLiteral("k"), QStringLiteral("from config")}}}));
    f.app.sendMetaData({{{QStringLiteral("k"), QStringLiteral("from metadata")}}});
    QList<Frame> frames = f.command(CMD_GET, urlPayload());
    // value(0) gives a default frame when no data came, so the comparison fails cleanly where
    // at(0) would be out of range.
    QCOMPARE(framesWith(frames, MSG_DATA).value(0).data, QByteArray("from metadata"));
    frames = f.command(CMD_GET, urlPayload());
    QCOMPARE(framesWith(frames, MSG_DATA).value(0).data, QByteArray("from config"));
}

void SlaveBaseTest::timeouts_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("expected");
    // A null string makes the test send no metadata at all, while "soon" sends a value that does
    // not parse. Both end at the default of 15.
    QTest::newRow("absent") << QString() << 15;
    QTest::newRow("not a number") << "soon" << 15;
    QTest::newRow("40") << "40" << 40;
}

void SlaveBaseTest::timeouts()
{
    QFETCH(QString, value);
    QFETCH(int, expected);
    Fixture f([](ScriptedEngine &engine) {
        engine.onGet = [](ScriptedEngine &e, const QUrl &) {
            // Both timeouts travel in one frame, read timeout first. With "40" the frame is "40
            // 20": the connect timeout must not follow ReadTimeout.
            e.data(QByteArray::number(e.readTimeout()) + ' ' + QByteArray::number(e.connectTimeout()));
            e.finished();
        };
    });
    QVERIFY(f.connected);
    if (!value.isNull())
        f.app.sendMetaData({{{QStringLiteral("ReadTimeout"), value}}});
    const QList<Frame> frames = f.command(CMD_GET, urlPayload());
    QCOMPARE(framesWith(frames, MSG_DATA).value(0).data, QByteArray::number(expected) + " 20");
}

void SlaveBaseTest::timedSpecialRunsWithoutCommands()
{
    Fixture f([](ScriptedEngine &engine) {
        engine.onGet = [](ScriptedEngine &e, const QUrl &) {
            // With a delay of 0 the special command is due as soon as the engine is idle again,
            // without a command from the application.
            e.setTimeoutSpecialCommand(0, QByteArrayLiteral("timed"));
            e.finished();
        };
        engine.onSpecial = [](ScriptedEngine &e, const QByteArray &data) {
            e.infoMessage(QString::fromLatin1(data));
            // Nothing of a timed command reaches the application.
            e.finished();
        };
    });
    QVERIFY(f.connected);
    QCOMPARE(commandsOf(f.command(CMD_GET, urlPayload())), QList<int>{MSG_FINISHED});
    // The info message of the timed run arrives after the get is done. It is the single frame of
    // that run, as its finished() must not be taken for the end of some later command.
    const Frame info = f.app.next();
    QCOMPARE(info.cmd, int(MSG_INFO_MESSAGE));
    QCOMPARE(info.value<QString>(), QStringLiteral("timed"));
    QVERIFY(f.app.drain(200).isEmpty());
}

void SlaveBaseTest::openFileMode()
{
    Fixture f([](ScriptedEngine &engine) { engine.onGet = [](ScriptedEngine &e, const QUrl &) { e.finished(); }; });
    QVERIFY(f.connected);
    // The open payload is the URL followed by the mode as a 32-bit integer.
    f.app.send(CMD_OPEN, pack(QUrl(QStringLiteral("scripted:/f")), qint32(QIODevice::ReadOnly)));
    QCOMPARE(f.app.next().cmd, int(MSG_OPENED));
    // A job command while a file is open is dropped; the file commands go on.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Dropping command 67 while a file is open")));
    // The get is sent ahead of the seek. Since the next frame is the position, the get was neither
    // answered nor did it close the file.
    f.app.send(CMD_GET, urlPayload());
    f.app.send(CMD_SEEK, pack(qint64(42)));
    const Frame position = f.app.next();
    QCOMPARE(position.cmd, int(MSG_POSITION));
    QCOMPARE(position.value<qint64>(), qint64(42));
    // Closing ends the file mode with a finished report, and the get that was dropped before is
    // now served.
    QCOMPARE(commandsOf(f.command(CMD_CLOSE)), QList<int>{MSG_FINISHED});
    QCOMPARE(commandsOf(f.command(CMD_GET, urlPayload())), QList<int>{MSG_FINISHED});
}

void SlaveBaseTest::listBatching_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("dotFirst");
    QTest::addColumn<QList<int>>("batches");
    // The engine adds the missing "." itself, so 150 entries arrive as 151, still in one batch.
    QTest::newRow("150 without dot") << 150 << false << QList<int>{151};
    // A batch leaves when it holds 201 entries: 450 = 201 + 201 + 48. The "." is one of the 450,
    // so nothing is added.
    QTest::newRow("450 with dot") << 450 << true << QList<int>{201, 201, 48};
    QTest::newRow("dot only") << 1 << true << QList<int>{1};
}

void SlaveBaseTest::listBatching()
{
    QFETCH(int, count);
    QFETCH(bool, dotFirst);
    QFETCH(QList<int>, batches);
    Fixture f([count, dotFirst](ScriptedEngine &engine) {
        engine.onListDir = [count, dotFirst](ScriptedEngine &e, const QUrl &) {
            // With dotFirst the "." takes the place of the name "0", which keeps the total at
            // count.
            for (int i = 0; i < count; ++i)
                e.listEntry(namedEntry(i == 0 && dotFirst ? QStringLiteral(".") : QString::number(i)));
            e.finished();
        };
    });
    QVERIFY(f.connected);
    if (!dotFirst)
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("UDSEntry for '.' not found, creating a default one")));
    const QList<Frame> frames = f.command(CMD_LIST_DIR, urlPayload());
    QCOMPARE(frames.last().cmd, int(MSG_FINISHED));
    QList<int> sizes;
    UDSEntryList all;
    for (const Frame &frame : framesWith(frames, MSG_LIST_ENTRIES)) {
        sizes.append(frame.entries().size());
        all += frame.entries();
    }
    QCOMPARE(sizes, batches);
    if (!dotFirst) {
        // The default entry is appended when the listing ends, so it is the last one of the last
        // batch.
        const UDSEntry dot = all.last();
        QCOMPARE(dot.stringValue(UDSEntry::UDS_NAME), QStringLiteral("."));
        QCOMPARE(dot.numberValue(UDSEntry::UDS_FILE_TYPE), 0x4000);
        QCOMPARE(dot.numberValue(UDSEntry::UDS_ACCESS), 0775);
        // The list compares order as well as content: exactly these four fields. The outer
        // parentheses keep the macro from splitting the braces at their commas.
        QCOMPARE(dot.fields(),
                 (QList<uint>{UDSEntry::UDS_NAME, UDSEntry::UDS_FILE_TYPE, UDSEntry::UDS_SIZE, UDSEntry::UDS_ACCESS}));
    }
}

void SlaveBaseTest::failedListingLeaksNothing()
{
    Fixture f([](ScriptedEngine &engine) {
        // The failing listing reports "." as well as a name. Both the waiting entries and the note
        // that "." was seen have to be forgotten with the error.
        engine.onListDir = [](ScriptedEngine &e, const QUrl &url) {
            if (url.path() == QLatin1String("/fail")) {
                e.listEntry(namedEntry(QStringLiteral(".")));
                e.listEntry(namedEntry(QStringLiteral("leaked")));
                e.error(ERR_CANNOT_ENTER_FOLDER, QStringLiteral("/fail"));
                return;
            }
            e.listEntry(namedEntry(QStringLiteral("own")));
            e.finished();
        };
    });
    QVERIFY(f.connected);
    // The two entries were still waiting for their batch when the error came, so they are dropped
    // and the error stands alone.
    QCOMPARE(commandsOf(f.command(CMD_LIST_DIR, urlPayload("scripted:/fail"))), QList<int>{MSG_ERROR});
    // The reused worker lists only its own entries, and misses "." again.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("UDSEntry for '.' not found")));
    const QList<Frame> frames = f.command(CMD_LIST_DIR, urlPayload("scripted:/ok"));
    const QList<Frame> lists = framesWith(frames, MSG_LIST_ENTRIES);
    QCOMPARE(lists.size(), 1);
    const UDSEntryList entries = lists.first().entries();
    // Two entries are "own" and the added ".". A leftover "leaked" would make the list longer, and
    // a leftover "." note would suppress the added entry and the warning.
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries.at(0).stringValue(UDSEntry::UDS_NAME), QStringLiteral("own"));
    QCOMPARE(entries.at(1).stringValue(UDSEntry::UDS_NAME), QStringLiteral("."));
}

void SlaveBaseTest::throttledProgress()
{
    constexpr int Total = 400;
    Fixture f([](ScriptedEngine &engine) {
        engine.onGet = [](ScriptedEngine &e, const QUrl &) {
            // 400 steps of at least 1 ms keep the command running for 0.4 s or more, long enough
            // for several intervals of the throttle.
            e.totalSize(Total);
            for (int i = 1; i <= Total; ++i) {
                e.processedSize(filesize_t(i));
                QThread::usleep(1000);
            }
            e.finished();
        };
    });
    QVERIFY(f.connected);
    QElapsedTimer timer;
    // Started before the command is sent, the timer covers at least the engine's whole run, so the
    // limit computed from it is never too tight.
    timer.start();
    const QList<Frame> progress = framesWith(f.command(CMD_GET, urlPayload()), MSG_PROCESSED_SIZE);
    const qint64 elapsed = timer.elapsed();
    // first() and last() need a list that is not empty.
    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress.first().value<qint64>(), qint64(1));
    // The last step normally falls inside a running interval. It must still be sent before the
    // command ends, or the application would stop short of the total.
    QCOMPARE(progress.last().value<qint64>(), qint64(Total));
    // At most one value per 100 ms of the run, plus the first and the final one.
    QVERIFY2(progress.size() <= elapsed / 100 + 2, qPrintable(QString::number(progress.size())));
}

void SlaveBaseTest::resumeOffers()
{
    Fixture f([](ScriptedEngine &engine) {
        // dataReq() asks and readData() waits for the answer. The script does this twice, and the
        // second time it gets the empty frame that stands for the end of the data.
        engine.onPut = [](ScriptedEngine &e, const QUrl &) {
            e.dataReq();
            QByteArray chunk;
            e.readData(chunk);
            e.dataReq();
            e.readData(chunk);
            e.finished();
        };
        engine.onGet = [](ScriptedEngine &e, const QUrl &) {
            // canResume() blocks until the application answers the offer, and its result chooses
            // the text the test compares.
            e.data(e.canResume(1000) ? "resume" : "restart");
            e.finished();
        };
    });
    QVERIFY(f.connected);
    f.app.send(CMD_PUT, pack(QUrl(QStringLiteral("scripted:/p")), qint8(0), qint8(0), qint32(-1)));
    // Resume offset 0 first, once, then each data request.
    Frame frame = f.app.next();
    QCOMPARE(frame.cmd, int(MSG_RESUME_OFFSET));
    QCOMPARE(frame.value<qint64>(), qint64(0));
    // The data request follows although the test has answered nothing: an offer of 0 does not
    // wait.
    QCOMPARE(f.app.next().cmd, int(MSG_DATA_REQUEST));
    f.app.send(MSG_DATA, QByteArrayLiteral("abc"));
    QCOMPARE(f.app.next().cmd, int(MSG_DATA_REQUEST));
    f.app.send(MSG_DATA);
    QCOMPARE(f.app.next().cmd, int(MSG_FINISHED));

    // A non-zero offer waits: CMD_NONE declines, CMD_RESUME_ANSWER accepts.
    for (int answer : {int(CMD_NONE), int(CMD_RESUME_ANSWER)}) {
        // Both answers go to the same engine, so an offer settled in the first round must not
        // decide the second.
        f.app.send(CMD_GET, urlPayload());
        frame = f.app.next();
        QCOMPARE(frame.cmd, int(MSG_RESUME_OFFSET));
        QCOMPARE(frame.value<qint64>(), qint64(1000));
        f.app.send(answer);
        const QList<Frame> frames = f.app.untilDone();
        QCOMPARE(framesWith(frames, MSG_DATA).value(0).data,
                 answer == CMD_NONE ? QByteArray("restart") : QByteArray("resume"));
    }
}

void SlaveBaseTest::privilegeRequest_data()
{
    QTest::addColumn<QString>("unitTestingFrom");
    QTest::addColumn<bool>("expectBox");
    QTest::newRow("no test key") << QString() << true;
    QTest::newRow("command metadata") << "metadata" << false;
    // A stored setting must not turn off the user's confirmation.
    QTest::newRow("configuration") << "config" << true;
}

void SlaveBaseTest::privilegeRequest()
{
    QFETCH(QString, unitTestingFrom);
    QFETCH(bool, expectBox);
    Fixture f([](ScriptedEngine &engine) {
        engine.onGet = [](ScriptedEngine &e, const QUrl &) {
            // The result of the first request is ignored; the data frame carries that of the
            // second, which must come from the remembered answer.
            e.requestPrivilegeOperation(QStringLiteral("details"));
            e.data(QByteArray::number(e.requestPrivilegeOperation(QStringLiteral("details"))));
            e.finished();
        };
    });
    QVERIFY(f.connected);
    const MetaData unitTesting{{{QStringLiteral("UnitTesting"), QStringLiteral("true")}}};
    // The same key goes out either as configuration or as metadata of the command. Only the way it
    // arrives differs, and that decides whether the question is asked.
    if (unitTestingFrom == QLatin1String("config"))
        f.app.send(CMD_CONFIG, packMetaData(unitTesting));
    else if (unitTestingFrom == QLatin1String("metadata"))
        f.app.sendMetaData(unitTesting);
    f.app.send(CMD_GET, urlPayload());

    // The application is asked in each row, with or without the test key. The key affects the
    // confirmation that comes afterwards.
    QCOMPARE(f.app.next().cmd, int(MSG_PRIVILEGE_REQUEST));
    f.app.send(CMD_PRIVILEGE_ANSWER, pack(qint32(1), QStringLiteral("Title"), QStringLiteral("Message")));
    Frame frame = f.app.next();
    if (expectBox) {
        // The details are sent as metadata ahead of the box, so the application has them when it
        // shows the question.
        QCOMPARE(frame.cmd, int(MSG_META_DATA));
        QCOMPARE(frame.metaData().value(QStringLiteral("privilege_conf_details")), QStringLiteral("details"));
        frame = f.app.next();
        QCOMPARE(frame.cmd, int(MSG_MESSAGE_BOX));
        QCOMPARE(frame.value<qint32>(), 10);
        f.app.send(CMD_MESSAGE_BOX_ANSWER, pack(qint32(5)));
        // Moves on to the frame after the box. In the row without a box the frame read above is
        // already that one, so the checks below serve both paths.
        frame = f.app.next();
    }
    // The second request in the same command asks nobody.
    QCOMPARE(frame.cmd, int(MSG_DATA));
    QCOMPARE(frame.data, QByteArray("1"));
    QCOMPARE(f.app.next().cmd, int(MSG_FINISHED));
}

// A stat entry waits for the worker's next message so that both leave in one write; it never
// waits for an answer that needs it gone first, nor outlives its command.
void SlaveBaseTest::statEntryLeavesWithWhatFollows()
{
    Fixture f([](ScriptedEngine &engine) {
        // The path selects what follows the first entry: finished() alone, a second entry, a
        // question, or nothing.
        engine.onStat = [](ScriptedEngine &e, const QUrl &url) {
            const QString path = url.path();
            e.statEntry(namedEntry(QStringLiteral("first")));
            if (path == QLatin1String("/ask")) {
                e.data(QByteArray::number(
                    e.messageBox(QStringLiteral("?"), 1, QString(), QString(), QString(), QString())));
            } else if (path == QLatin1String("/two")) {
                e.statEntry(namedEntry(QStringLiteral("second")));
            }
            if (path != QLatin1String("/silent")) {
                e.finished();
            }
        };
    });
    QVERIFY(f.connected);
    // Reads the entry back from the frame, so the tests can tell which of two stat entries came
    // first.
    const auto name = [](const Frame &frame) {
        UDSEntry entry;
        QDataStream stream(frame.data);
        stream >> entry;
        return entry.stringValue(UDSEntry::UDS_NAME);
    };

    QList<Frame> frames = f.command(CMD_STAT, urlPayload("scripted:/plain"));
    QCOMPARE(commandsOf(frames), (QList<int>{MSG_STAT_ENTRY, MSG_FINISHED}));
    QCOMPARE(name(frames.first()), QStringLiteral("first"));

    frames = f.command(CMD_STAT, urlPayload("scripted:/two"));
    // A second entry must push the waiting one out in front of it, not replace it.
    QCOMPARE(commandsOf(frames), (QList<int>{MSG_STAT_ENTRY, MSG_STAT_ENTRY, MSG_FINISHED}));
    QCOMPARE(name(frames.at(1)), QStringLiteral("second"));

    // The command ends without a word: the engine's own finished follows the entry.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("stat\\(\\) did not call finished")));
    frames = f.command(CMD_STAT, urlPayload("scripted:/silent"));
    QCOMPARE(commandsOf(frames), (QList<int>{MSG_STAT_ENTRY, MSG_FINISHED}));

    // The question goes out, and the entry before it, while the engine waits for the answer.
    f.app.send(CMD_STAT, urlPayload("scripted:/ask"));
    // Both frames are read before the answer is sent. A question still held back would leave the
    // two sides waiting for each other.
    QCOMPARE(f.app.next().cmd, int(MSG_STAT_ENTRY));
    QCOMPARE(f.app.next().cmd, int(MSG_MESSAGE_BOX));
    f.app.send(CMD_MESSAGE_BOX_ANSWER, pack(qint32(3)));
    frames = f.app.untilDone();
    // The entry that left before the question does not appear again after the answer.
    QCOMPARE(commandsOf(frames), (QList<int>{MSG_DATA, MSG_FINISHED}));
    QCOMPARE(frames.first().data, QByteArray("3"));
}

void SlaveBaseTest::configStaysValidAcrossWaits()
{
    Fixture f([](ScriptedEngine &engine) {
        engine.onGet = [](ScriptedEngine &e, const QUrl &) {
            // Both pointers are taken before the wait and used after it. The engine owns the
            // objects, so it must neither free nor refill them while the command still runs.
            MConfigGroup *before = e.config();
            MRemoteEncoding *encoding = e.remoteEncoding();
            // Configuration and metadata arrive while the question waits.
            e.messageBox(QStringLiteral("?"), 1, QString(), QString(), QString(), QString());
            const QString old =
                before->readEntry("k", QString()) + QLatin1Char('|') + QString::fromLatin1(encoding->encoding());
            // The fields are the old group read after the wait, the old encoding and a fresh
            // config(). The result "old|ISO-8859-1|new" shows that the old objects kept their
            // values and that a new call sees the new metadata.
            e.data((old + QLatin1Char('|') + e.config()->readEntry("k", QString())).toUtf8());
            e.finished();
        };
    });
    QVERIFY(f.connected);
    f.app.sendMetaData(
        {{{QStringLiteral("k"), QStringLiteral("old")}, {QStringLiteral("Charset"), QStringLiteral("ISO-8859-1")}}});
    f.app.send(CMD_GET, urlPayload());
    QCOMPARE(f.app.next().cmd, int(MSG_MESSAGE_BOX));
    // The order matters: the answer ends the wait, so configuration and metadata have to arrive
    // ahead of it to be taken in while the engine is blocked.
    f.app.send(CMD_CONFIG, packMetaData({}));
    f.app.sendMetaData({{{QStringLiteral("k"), QStringLiteral("new")}}});
    f.app.send(CMD_MESSAGE_BOX_ANSWER, pack(qint32(3)));
    const QList<Frame> frames = f.app.untilDone();
    QCOMPARE(framesWith(frames, MSG_DATA).value(0).data, QByteArray("old|ISO-8859-1|new"));
}

void SlaveBaseTest::mimeTypeWaitAppliesMetaData()
{
    Fixture f([](ScriptedEngine &engine) {
        engine.onGet = [](ScriptedEngine &e, const QUrl &) {
            // mimeType() blocks until the application replies, and the metadata is looked up after
            // that.
            e.mimeType(QStringLiteral("text/plain"));
            e.data(e.metaData(QStringLiteral("late")).toUtf8());
            e.finished();
        };
    });
    QVERIFY(f.connected);
    f.app.send(CMD_GET, urlPayload());
    const Frame mime = f.app.next();
    QCOMPARE(mime.cmd, int(MSG_MIME_TYPE));
    QCOMPARE(mime.value<QString>(), QStringLiteral("text/plain"));
    // Sent ahead of CMD_NONE, because that command releases the engine from the wait.
    f.app.sendMetaData({{{QStringLiteral("late"), QStringLiteral("applied")}}});
    f.app.send(CMD_NONE);
    // No second MIME type: the metadata was taken in the wait.
    QCOMPARE(commandsOf(f.app.untilDone()), (QList<int>{MSG_DATA, MSG_FINISHED}));
}

void SlaveBaseTest::hostLookup()
{
    Fixture f([](ScriptedEngine &engine) {
        engine.onGet = [](ScriptedEngine &e, const QUrl &) {
            // lookupHost() sends the question and waitForHostInfo() blocks for the answer. The
            // script then writes name, error number and addresses as one line.
            e.lookupHost(QStringLiteral("example"));
            QHostInfo info;
            e.waitForHostInfo(info);
            QStringList parts{info.hostName(), QString::number(info.error())};
            for (const QHostAddress &address : info.addresses())
                parts.append(address.toString());
            e.data(parts.join(QLatin1Char(' ')).toUtf8());
            e.finished();
        };
    });
    QVERIFY(f.connected);
    f.app.send(CMD_GET, urlPayload());
    QCOMPARE(f.app.next().cmd, int(MSG_HOST_LOOKUP));
    // The answer holds the host name, the addresses, the error number and the error text, in this
    // order.
    f.app.send(CMD_HOST_INFO,
               pack(QStringLiteral("example"), QList<QHostAddress>{QHostAddress(QStringLiteral("127.0.0.1"))},
                    qint32(0), QString()));
    QCOMPARE(framesWith(f.app.untilDone(), MSG_DATA).value(0).data, QByteArray("example 0 127.0.0.1"));

    // An address count the payload cannot hold is an unknown error, not a huge allocation.
    f.app.send(CMD_GET, urlPayload());
    QCOMPARE(f.app.next().cmd, int(MSG_HOST_LOOKUP));
    // The payload claims 4294967280 addresses and ends there. The engine gives back an empty name
    // and no address, so the expected line is a space and the error number.
    f.app.send(CMD_HOST_INFO, pack(QStringLiteral("example"), quint32(0xFFFFFFF0)));
    QCOMPARE(framesWith(f.app.untilDone(), MSG_DATA).value(0).data, " " + QByteArray::number(QHostInfo::UnknownError));
}

void SlaveBaseTest::badInput_data()
{
    QTest::addColumn<int>("cmd");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QList<int>>("expected");
    QTest::addColumn<int>("errorCode");
    // A serialized URL begins with a length of four bytes; two cannot even hold that. The explicit
    // size is needed because the bytes are zeros.
    QTest::newRow("truncated stat") << int(CMD_STAT) << QByteArray("\0\0", 2) << QList<int>{MSG_ERROR}
                                    << int(ERR_INTERNAL);
    QTest::newRow("truncated copy") << int(CMD_COPY) << urlPayload() << QList<int>{MSG_ERROR} << int(ERR_INTERNAL);
    QTest::newRow("unknown command") << 200 << QByteArray() << QList<int>{MSG_ERROR} << int(ERR_UNSUPPORTED_ACTION);
    // Stray answers and file commands without an open file get no reply at all.
    QTest::newRow("stray answer") << int(CMD_MESSAGE_BOX_ANSWER) << pack(qint32(5)) << QList<int>{} << 0;
    QTest::newRow("read without file") << int(CMD_READ) << pack(qint64(5)) << QList<int>{} << 0;
    QTest::newRow("bad metadata") << int(CMD_META_DATA) << QByteArray("\xff\xff\xff\x00", 4) << QList<int>{} << 0;
}

void SlaveBaseTest::badInput()
{
    QFETCH(int, cmd);
    QFETCH(QByteArray, payload);
    QFETCH(QList<int>, expected);
    QFETCH(int, errorCode);
    Fixture f([](ScriptedEngine &engine) { engine.onStat = [](ScriptedEngine &e, const QUrl &) { e.finished(); }; });
    QVERIFY(f.connected);
    f.app.send(cmd, payload);
    // The stat after the bad frame is answered normally, so everything before it arrived.
    f.app.send(CMD_STAT, urlPayload());
    // For a row with an error this reads the reply to the bad frame, and the second untilDone()
    // reads the stat. For a silent row the stat is already what comes first.
    QList<Frame> frames = f.app.untilDone();
    if (!expected.isEmpty()) {
        QCOMPARE(frames.last().cmd, expected.last());
        QCOMPARE(frames.last().errorCode(), errorCode);
        QVERIFY(!frames.last().errorText().isEmpty());
        frames = f.app.untilDone();
    }
    QCOMPARE(commandsOf(frames), QList<int>{MSG_FINISHED});
}

void SlaveBaseTest::fatalCommandInWaitStopsOnlyTheThread()
{
    Fixture f([](ScriptedEngine &engine) {
        engine.onGet = [](ScriptedEngine &e, const QUrl &) {
            // The script blocks in the question, so the next command meets an engine that expects
            // an answer.
            e.data(
                QByteArray::number(e.messageBox(QStringLiteral("?"), 1, QString(), QString(), QString(), QString())));
            e.finished();
        };
    });
    QVERIFY(f.connected);
    f.app.send(CMD_GET, urlPayload());
    QCOMPARE(f.app.next().cmd, int(MSG_MESSAGE_BOX));
    QTest::ignoreMessage(QtWarningMsg, "Fatal Error: Got cmd 69, while waiting for an answer!");
    // A stat, command 69, is no answer and cannot be served in the middle of a get. The engine
    // gives up the connection instead of guessing.
    f.app.send(CMD_STAT, urlPayload());
    QVERIFY(f.app.waitForDisconnect());
    // The wait shows that the thread's loop really ends. Had the engine left through exit(), the
    // test process would have gone with it.
    QVERIFY(f.runner.wait(20000));
    QVERIFY(f.runner.wasKilled());
}

void SlaveBaseTest::threadEngineLeavesProcessAlone()
{
    // The variable asks workers for test mode. That mode is a setting of the whole process, so an
    // engine in a thread must leave it alone.
    qputenv("TOVOWORKER_ENABLE_TESTMODE", "1");
    struct sigaction before = {};
    // With nullptr as the new action, sigaction() just reads the handler in place.
    sigaction(SIGTERM, nullptr, &before);
    {
        // The inner block destroys the engine before the second look at the handler, so the
        // comparison covers both its start and its end.
        Fixture f;
        QVERIFY(f.connected);
        QCOMPARE(commandsOf(f.command(CMD_SPECIAL)), QList<int>{MSG_FINISHED});
    }
    // Removed ahead of the comparisons below, because a failing check returns from the test at
    // once.
    qunsetenv("TOVOWORKER_ENABLE_TESTMODE");
    struct sigaction after = {};
    sigaction(SIGTERM, nullptr, &after);
    QVERIFY(!QStandardPaths::isTestModeEnabled());
    QCOMPARE(reinterpret_cast<void *>(after.sa_handler), reinterpret_cast<void *>(before.sa_handler));
}

void SlaveBaseTest::failedConnectionInThread()
{
    // The runner is used directly because no application end exists here. The address leads
    // nowhere, so the engine has to cope with a connection that never opens.
    ThreadRunner<ScriptedEngine> runner(QByteArrayLiteral("nowhere:/socket"), [](const QByteArray &address) {
        return std::make_unique<ScriptedEngine>(QByteArrayLiteral("scripted"), QByteArray(), address);
    });
    runner.start();
    // The loop ends at once; the test process is still here to see it.
    QVERIFY(runner.wait(20000));
    QVERIFY(runner.wasKilled());
}

void SlaveBaseTest::authenticationStubs()
{
    Fixture f([](ScriptedEngine &engine) {
        engine.onGet = [](ScriptedEngine &e, const QUrl &) {
            AuthInfo info;
            // The three calls must return at once, since the test sends no answer to them. The
            // dialog reports a cancelled user and the two cache calls report false, which prints
            // as 0.
            const int dialog = e.openPasswordDialog(info, QString());
            const bool cached = e.cacheAuthentication(info);
            const bool found = e.checkCachedAuthentication(info);
            e.data(QByteArray::number(dialog) + ' ' + QByteArray::number(cached) + ' ' + QByteArray::number(found));
            e.finished();
        };
    });
    QVERIFY(f.connected);
    // Nothing is asked: no frame goes out before the answer.
    QCOMPARE(framesWith(f.command(CMD_GET, urlPayload()), MSG_DATA).value(0).data,
             QByteArray::number(ERR_USER_CANCELED) + " 0 0");
}

void SlaveBaseTest::speedSaturates()
{
    Fixture f([](ScriptedEngine &engine) {
        engine.onGet = [](ScriptedEngine &e, const QUrl &) {
            // The wire holds a signed 32-bit integer. Cut to that width, ULONG_MAX would arrive as
            // -1, so the value has to stop at INT_MAX.
            e.speed(ULONG_MAX);
            e.finished();
        };
    });
    QVERIFY(f.connected);
    const QList<Frame> speed = framesWith(f.command(CMD_GET, urlPayload()), MSG_SPEED);
    QCOMPARE(speed.size(), 1);
    QCOMPARE(speed.first().value<qint32>(), INT_MAX);
}

void SlaveBaseTest::oversizedDataIsSplit()
{
    // 20 MiB are 20971520 bytes, above the frame limit of 0x1000000, which is 16777216. At least
    // two data frames are needed.
    constexpr qsizetype Size = 20 * 1024 * 1024;
    Fixture f([](ScriptedEngine &engine) {
        engine.onGet = [](ScriptedEngine &e, const QUrl &) {
            // More than one frame can carry; the worker must not die of it.
            e.data(QByteArray(Size, 'x'));
            e.finished();
        };
    });
    QVERIFY(f.connected);
    const QList<Frame> frames = f.command(CMD_GET, urlPayload());
    QCOMPARE(frames.last().cmd, int(MSG_FINISHED));
    qsizetype total = 0;
    for (const Frame &frame : framesWith(frames, MSG_DATA)) {
        QVERIFY(frame.data.size() < 0x1000000);
        total += frame.data.size();
    }
    // Splitting must not lose or repeat a part: the frame sizes add up to what the script passed
    // in one call.
    QCOMPARE(total, Size);
}

namespace {
// Longer than a frame can carry as UTF-16.
QString textTooLargeForAFrame(QChar fill = QLatin1Char('x'))
{
    // 9 * 1024 * 1024 characters take 18874368 bytes as UTF-16, more than 16777216. The character
    // count alone is below the limit, so a check that forgot the two bytes per character would let
    // the text through.
    return QString(9 * 1024 * 1024, fill);
}

// The texts a message carries, in payload order.
QStringList textsOf(const Frame &frame)
{
    QDataStream stream(frame.data);
    QStringList texts;
    qint32 number = 0;
    // Error and message box frames start with a number, which has to be skipped before the first
    // text.
    if (frame.cmd == MSG_ERROR || frame.cmd == MSG_MESSAGE_BOX)
        stream >> number;
    while (!stream.atEnd()) {
        QString text;
        stream >> text;
        // A tail that is not a complete string ends the loop; otherwise it would be counted as a
        // text.
        if (stream.status() != QDataStream::Ok)
            break;
        texts.append(text);
    }
    return texts;
}
} // namespace

void SlaveBaseTest::oversizedTextsAreCut_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<int>("message");
    QTest::addColumn<int>("texts");
    QTest::newRow("error") << "error" << int(MSG_ERROR) << 1;
    QTest::newRow("warning") << "warning" << int(MSG_WARNING) << 1;
    QTest::newRow("info message") << "info" << int(MSG_INFO_MESSAGE) << 1;
    QTest::newRow("MIME type") << "mimetype" << int(MSG_MIME_TYPE) << 1;
    // The box takes five texts and the script makes each of them too long, so they have to be cut
    // one by one and still fit one frame together.
    QTest::newRow("message box") << "messagebox" << int(MSG_MESSAGE_BOX) << 5;
    // The cut falls on the first half of a surrogate pair: the whole pair goes.
    QTest::newRow("surrogate at the cut") << "surrogates" << int(MSG_ERROR) << 1;
}

void SlaveBaseTest::oversizedTextsAreCut()
{
    QFETCH(QString, what);
    QFETCH(int, message);
    QFETCH(int, texts);
    constexpr qsizetype Bound = SlaveBasePrivate::MaxTextLength;
    QString original = textTooLargeForAFrame();
    if (what == QLatin1String("surrogates")) {
        const QString pair = QString::fromUtf16(u"\U0001F600");
        // One place goes to the ellipsis, so Bound - 1 units of the text can stay. After Bound - 2
        // letters the last of these is the first half of a pair. Dropping it leaves Bound - 2
        // letters and the ellipsis.
        original = QString(Bound - 2, QLatin1Char('x')) + pair.repeated(Bound);
    }
    Fixture f([what, original](ScriptedEngine &engine) {
        engine.onGet = [what, original](ScriptedEngine &e, const QUrl &) {
            if (what == QLatin1String("warning"))
                e.warning(original);
            else if (what == QLatin1String("info"))
                e.infoMessage(original);
            else if (what == QLatin1String("mimetype"))
                e.mimeType(original);
            else if (what == QLatin1String("messagebox"))
                e.messageBox(original, 1, original, original, original, original);
            else
                return e.error(ERR_CANNOT_STAT, original);
            e.finished();
        };
    });
    QVERIFY(f.connected);
    f.app.send(CMD_GET, urlPayload());
    const Frame frame = f.app.next();
    QCOMPARE(frame.cmd, message);
    // The bound on single texts is useful only if the whole message then stays below the frame
    // limit, five texts included.
    QVERIFY(frame.data.size() < 0x1000000);
    const QStringList received = textsOf(frame);
    QCOMPARE(received.size(), texts);
    for (const QString &text : received) {
        QVERIFY(text.size() <= Bound);
        QVERIFY(text.endsWith(QChar(0x2026)));
        // The character before the ellipsis must not be half a pair, which would make the text
        // invalid UTF-16.
        QVERIFY(!text.at(text.size() - 2).isHighSurrogate());
        // Without its ellipsis the received text must be a plain prefix of the original, so
        // nothing but the end was changed.
        QVERIFY(original.startsWith(QStringView(text).chopped(1)));
    }
    if (frame.cmd == MSG_ERROR) {
        QCOMPARE(frame.errorCode(), int(ERR_CANNOT_STAT));
    } else {
        // The box and the MIME type keep the engine waiting, so each needs its reply before
        // finished() can follow. The other texts leave without a wait.
        if (frame.cmd == MSG_MESSAGE_BOX)
            f.app.send(CMD_MESSAGE_BOX_ANSWER, pack(qint32(3)));
        else if (frame.cmd == MSG_MIME_TYPE)
            f.app.send(CMD_NONE);
        QCOMPARE(commandsOf(f.app.untilDone()), QList<int>{MSG_FINISHED});
    }
    // The connection survived: the next command is served.
    QCOMPARE(commandsOf(f.command(CMD_SPECIAL)), QList<int>{MSG_FINISHED});
}

void SlaveBaseTest::oversizedMessageFailsTheCommand_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<int>("dropped");
    QTest::addColumn<QList<int>>("expected");
    // The dropped message leaves no frame of its own. What the application sees of it is that the
    // command ends in an error.
    QTest::newRow("stat entry") << "stat" << int(MSG_STAT_ENTRY) << QList<int>{MSG_ERROR};
    // The entries beside the oversized one still arrive.
    QTest::newRow("list entry") << "list" << int(MSG_LIST_ENTRIES) << QList<int>{MSG_LIST_ENTRIES, MSG_ERROR};
    QTest::newRow("metadata") << "metadata" << int(MSG_META_DATA) << QList<int>{MSG_ERROR};
    // A question that cannot go out does not wait for its answer.
    QTest::newRow("SSL question") << "ssl" << int(MSG_SSL_ERROR) << QList<int>{MSG_ERROR};
}

void SlaveBaseTest::oversizedMessageFailsTheCommand()
{
    QFETCH(QString, what);
    QFETCH(int, dropped);
    QFETCH(QList<int>, expected);
    Fixture f([what](ScriptedEngine &engine) {
        engine.onGet = [what](ScriptedEngine &e, const QUrl &) {
            const QString huge = textTooLargeForAFrame();
            if (what == QLatin1String("stat")) {
                e.statEntry(namedEntry(huge));
            } else if (what == QLatin1String("list")) {
                // The "." is listed so that the engine need not add one. It is also the small
                // entry that has to arrive although its neighbour is dropped.
                e.listEntry(namedEntry(QStringLiteral(".")));
                e.listEntry(namedEntry(huge));
            } else if (what == QLatin1String("ssl")) {
                e.sslError({{QStringLiteral("huge"), huge}});
            } else {
                e.setMetaData(QStringLiteral("huge"), huge);
            }
            // The script reports success, yet the application must get an error. Otherwise it
            // would take a result with a missing message for a complete one.
            e.finished();
        };
    });
    QVERIFY(f.connected);
    // The message number is filled in for %1, while the size stays open because it depends on the
    // serialized form.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("Dropping message %1 of \\d+ bytes").arg(dropped)));
    const QList<Frame> frames = f.command(CMD_GET, urlPayload());
    QCOMPARE(commandsOf(frames), expected);
    QCOMPARE(frames.last().errorCode(), int(ERR_INTERNAL));
    // Dropping the message instead of sending it keeps the connection usable, so the same worker
    // answers the next command.
    QCOMPARE(commandsOf(f.command(CMD_SPECIAL)), QList<int>{MSG_FINISHED});
}

QTEST_GUILESS_MAIN(SlaveBaseTest)
#include "slavebasetest.moc"

// The in-process worker for "data" URLs, driven through the worker handle's interface.
#include "errorcodes.h"
#include "worker.h"
#include "workercommands.h"

#include <QDataStream>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using Tovo::Worker;

namespace {
// Everything a job would see from the worker, in order, and whether it came from inside send().
struct Recorder
{
    // Each entry is a label plus its value, such as "mimeType text/html" or "data 5". The tests
    // compare these exact strings, so a changed label here breaks their expectations.
    QStringList events;
    bool insideSend = false;
    QStringList eventsInsideSend;
    // All data blocks joined together. An empty block adds nothing here, so the end marker shows
    // up only in events, as "data 0".
    QByteArray bytes;

    void record(const QString &event)
    {
        events << event;
        if (insideSend) {
            eventsInsideSend << event;
        }
    }

    // Must run before send(), because part of the answer already arrives inside that call. The
    // lambdas capture this and have no context object, so the connections last as long as the
    // worker and the recorder has to outlive its signals.
    void attach(Worker *worker)
    {
        QObject::connect(worker, &Worker::mimeType,
                         [this](const QString &type) { record(QLatin1String("mimeType ") + type); });
        QObject::connect(worker, &Worker::totalSize, [this](Tovo::filesize_t size) {
            record(QLatin1String("totalSize ") + QString::number(size));
        });
        QObject::connect(worker, &Worker::metaData, [this](const Tovo::MetaData &metaData) {
            QStringList pairs;
            // The pairs are printed in the container's iteration order, and the expected strings
            // in get_data() rely on it: charset comes before title.
            for (auto it = metaData.cbegin(); it != metaData.cend(); ++it) {
                pairs << it.key() + QLatin1Char('=') + it.value();
            }
            record(QLatin1String("metaData ") + pairs.join(QLatin1Char(' ')));
        });
        QObject::connect(worker, &Worker::data, [this](const QByteArray &data) {
            bytes += data;
            record(QLatin1String("data ") + QString::number(data.size()));
        });
        QObject::connect(worker, &Worker::finished, [this] { record(QStringLiteral("finished")); });
        // Only the code is recorded. A test that needs the error text reads it from its own
        // QSignalSpy.
        QObject::connect(worker, &Worker::error, [this](int code, const QString &) {
            record(QLatin1String("error ") + QString::number(code));
        });
    }

    // Packs the URL into a payload with QDataStream and hands it over as a command. The flag is up
    // only around worker->send(), so whatever the worker emits directly from that call also lands
    // in eventsInsideSend, while anything emitted from a later event loop turn goes to events
    // alone.
    void send(Worker *worker, int cmd, const QUrl &url)
    {
        QByteArray payload;
        QDataStream stream(&payload, QIODevice::WriteOnly);
        stream << url;
        insideSend = true;
        worker->send(cmd, payload);
        insideSend = false;
    }
};

// Returns null when no worker could be created; the error code and text are dropped.
Worker *createDataWorker()
{
    int error = 0;
    QString errorText;
    Worker *worker = Worker::createWorker(QStringLiteral("data"), QUrl(), error, errorText);
    if (worker) {
        // Without a parent, nothing but kill() or the last deref() ends the worker, so each test
        // has to finish with one of them.
        worker->setParent(nullptr);
    }
    return worker;
}
} // namespace

class DataProtocolTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void get_data();
    void get();
    void finishedComesAfterTheCall();
    void mimetype();
    void unsupportedCommandsFailLater_data();
    void unsupportedCommandsFailLater();
    void suspendHoldsTheTail();
    void createWorkerNeedsNoSocket();
};

// The metaData column holds the pairs as Recorder prints them, key=value joined by blanks. The
// bytes column is the payload after percent or base64 decoding and any charset conversion.
void DataProtocolTest::get_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("mimeType");
    QTest::addColumn<QString>("metaData");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("defaults") << "data:,Hello"
                              << "text/plain"
                              << "charset=us-ascii" << QByteArray("Hello");
    // The 12 base64 characters give 9 bytes. They contain plus signs, which must reach the decoder
    // as they are and not as blanks.
    QTest::newRow("base64 with parameters") << "data:text/html;charset=utf-8;base64,PGI+aGk8L2I+"
                                            << "text/html"
                                            << "charset=utf-8" << QByteArray("<b>hi</b>");
    // Inside quotes, neither the semicolon nor the comma ends the parameter, and a backslash
    // before a quote is removed. The data starts only at the comma after charset=utf-8, which
    // leaves the single byte x.
    QTest::newRow("quoted value with separators") << R"(data:text/plain;title="a;b,\"c\"";charset=utf-8,x)"
                                                  << "text/plain"
                                                  << R"(charset=utf-8 title=a;b,"c")" << QByteArray("x");
    // With no comma the whole path is the media type, the data is empty and the default charset
    // still applies.
    QTest::newRow("media type without comma") << "data:image/png"
                                              << "image/png"
                                              << "charset=us-ascii" << QByteArray();
    QTest::newRow("unknown charset passes bytes through") << "data:text/plain;charset=no-such-charset,caf%E9"
                                                          << "text/plain"
                                                          << "charset=no-such-charset" << QByteArray("caf\xe9");
    // The bytes are re-encoded as UTF-8, so the metadata must say UTF-8, not the source charset.
    QTest::newRow("latin-1 is delivered as utf-8") << "data:text/plain;charset=iso-8859-1,caf%E9"
                                                   << "text/plain"
                                                   << "charset=utf-8" << QByteArray("caf\xc3\xa9");
    QTest::newRow("empty path") << "data:"
                                << "text/plain"
                                << "charset=us-ascii" << QByteArray();
    // An empty value counts as no value, so the default charset is reported.
    QTest::newRow("parameter without value at the end") << "data:text/plain;charset="
                                                        << "text/plain"
                                                        << "charset=us-ascii" << QByteArray();
    // The word without an equals sign is dropped from the metadata, and QUJD stays four literal
    // bytes because only the word base64 turns decoding on.
    QTest::newRow("bare word that is not base64") << "data:text/plain;foo,QUJD"
                                                  << "text/plain"
                                                  << "charset=us-ascii" << QByteArray("QUJD");
}

void DataProtocolTest::get()
{
    QFETCH(QString, url);
    QFETCH(QString, mimeType);
    QFETCH(QString, metaData);
    QFETCH(QByteArray, bytes);

    // A QPointer, so that the last check can see whether kill() has deleted the worker.
    QPointer<Worker> worker = createDataWorker();
    QVERIFY(worker);
    Recorder recorder;
    recorder.attach(worker);
    QSignalSpy finished(worker.data(), &Worker::finished);
    recorder.send(worker, Tovo::CMD_GET, QUrl(url));
    // wait() counts only signals that arrive while it is waiting, so a finished emitted inside
    // send() would make this time out.
    QVERIFY(finished.wait());

    QCOMPARE(recorder.bytes, bytes);
    QCOMPARE(recorder.events.at(0), QLatin1String("mimeType ") + mimeType);
    // The size is that of the delivered bytes, not of the URL text: caf%E9 in latin-1 is announced
    // as 5, since its last character takes two bytes in UTF-8.
    QCOMPARE(recorder.events.at(1), QLatin1String("totalSize ") + QString::number(bytes.size()));
    QCOMPARE(recorder.events.at(2), QLatin1String("metaData ") + metaData);
    QCOMPARE(recorder.events.constLast(), QStringLiteral("finished"));
    // The end of the data is an empty block just before finished.
    QCOMPARE(recorder.events.at(recorder.events.size() - 2), QStringLiteral("data 0"));
    // The worker is gone when kill() returns, with no event loop turn in between. Tests that hold
    // a plain pointer must not touch it afterwards.
    worker->kill();
    QVERIFY(worker.isNull());
}

void DataProtocolTest::finishedComesAfterTheCall()
{
    Worker *worker = createDataWorker();
    Recorder recorder;
    recorder.attach(worker);
    QSignalSpy finished(worker, &Worker::finished);
    recorder.send(worker, Tovo::CMD_GET, QUrl(QStringLiteral("data:,Hello")));
    // Checked before the event loop runs, as later events could not tell whether finished came too
    // early.
    QVERIFY(!recorder.eventsInsideSend.contains(QStringLiteral("finished")));
    QVERIFY(finished.wait());
    QCOMPARE(finished.count(), 1);
    worker->kill();
}

void DataProtocolTest::mimetype()
{
    Worker *worker = createDataWorker();
    Recorder recorder;
    recorder.attach(worker);
    QSignalSpy finished(worker, &Worker::finished);
    recorder.send(worker, Tovo::CMD_MIMETYPE, QUrl(QStringLiteral("data:text/html;charset=utf-8,<b>")));
    // The type is the only thing reported during the call, and the full list below shows that no
    // size, metadata or data follows it.
    QCOMPARE(recorder.eventsInsideSend, QStringList{QStringLiteral("mimeType text/html")});
    QVERIFY(finished.wait());
    QCOMPARE(recorder.events, (QStringList{QStringLiteral("mimeType text/html"), QStringLiteral("finished")}));
    worker->kill();
}

void DataProtocolTest::unsupportedCommandsFailLater_data()
{
    QTest::addColumn<int>("cmd");
    // The casts give the values the type of the int column, which QTest checks when a row is
    // filled.
    QTest::newRow("put") << int(Tovo::CMD_PUT);
    QTest::newRow("stat") << int(Tovo::CMD_STAT);
    QTest::newRow("list") << int(Tovo::CMD_LIST_DIR);
}

void DataProtocolTest::unsupportedCommandsFailLater()
{
    QFETCH(int, cmd);
    Worker *worker = createDataWorker();
    Recorder recorder;
    recorder.attach(worker);
    QSignalSpy error(worker, &Worker::error);
    recorder.send(worker, cmd, QUrl(QStringLiteral("data:,x")));
    // An error from inside the call would reach a job that has not finished starting.
    QVERIFY(recorder.eventsInsideSend.isEmpty());
    QVERIFY(error.wait());
    // The first index picks the emission, the second its argument: 0 is the code, 1 the text. Of
    // the text only the protocol name is checked, so its wording may change.
    QCOMPARE(error.at(0).at(0).toInt(), int(Tovo::ERR_UNSUPPORTED_ACTION));
    QVERIFY(error.at(0).at(1).toString().contains(QLatin1String("data")));
    worker->kill();
}

void DataProtocolTest::suspendHoldsTheTail()
{
    Worker *worker = createDataWorker();
    Recorder recorder;
    recorder.attach(worker);
    // Suspending before the command shows what is held back: the bytes still come out during
    // send(), but the closing empty block and finished wait for resume().
    worker->suspend();
    QVERIFY(worker->suspended());
    recorder.send(worker, Tovo::CMD_GET, QUrl(QStringLiteral("data:,Hello")));
    QCOMPARE(recorder.bytes, QByteArray("Hello"));
    // Marks where the held part begins, so that mid(seen) below yields only what resume()
    // released.
    const int seen = recorder.events.size();
    // Several turns of the event loop: nothing more may arrive while suspended.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
    QCOMPARE(recorder.events.size(), seen);

    QSignalSpy finished(worker, &Worker::finished);
    worker->resume();
    QVERIFY(finished.wait());
    QCOMPARE(recorder.events.mid(seen), (QStringList{QStringLiteral("data 0"), QStringLiteral("finished")}));
    worker->kill();
}

void DataProtocolTest::createWorkerNeedsNoSocket()
{
    QPointer<Worker> worker = createDataWorker();
    QVERIFY(worker);
    QCOMPARE(worker->protocol(), QStringLiteral("data"));
    QVERIFY(worker->children().size() == 1); // the dispatch timer only: no server, no connection
    QVERIFY(worker->isAlive());
    // The count starts at one: ref() makes it two, the first deref() brings it back to one and the
    // worker lives on, the second takes it to zero and deletes it at once.
    worker->ref();
    worker->deref();
    QVERIFY(!worker.isNull());
    worker->deref();
    QVERIFY(worker.isNull());
}

QTEST_GUILESS_MAIN(DataProtocolTest)
#include "dataprotocoltest.moc"

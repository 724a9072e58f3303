// Transfer jobs against recording worker handles, where the test speaks for the worker: chunks
// and their limit, static, asynchronous and device data, failing and vanishing devices, internal
// suspension, resume offers, redirections, HTTP posts, stored puts, WebDAV bodies and the MIME
// type job; puts onto a leftover partial file with the real "file" worker.
#include "buildtree.h"
#include "davjob.h"
#include "davjob_p.h"
#include "errorcodes.h"
#include "files.h"
#include "jobtesthelpers.h"
#include "mauthorizedinternal.h"
#include "mimetypejob.h"
#include "packing_p.h"
#include "protoqueue_p.h"
#include "recordingworker.h"
#include "scheduler_p.h"
#include "specialjob.h"
#include "storedtransferjob.h"
#include "storedtransferjob_p.h"
#include "transferjob_p.h"
#include "workercommands.h"

#include <QBuffer>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Tovo;
using Tovo::pack;
using TovoTest::ResultRecorder;

namespace {
// 14680064 is 14 * 1024 * 1024. The tests use this value and one byte more, to see one full frame,
// or a full frame and a rest.
constexpr int Limit = 14680064;

// The path is appended to the host as it stands, so it has to begin with a slash.
QUrl httpUrl(const QString &path = QStringLiteral("/file"))
{
    return QUrl(QStringLiteral("http://example.test") + path);
}

// A sequential device fed by the test: readyRead on feed(), readChannelFinished on finish(),
// and a read error on demand.
class PipeDevice : public QIODevice
{
public:
    // Opened at once, so that a job can be given the device without any further step.
    PipeDevice() { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }
    // The base class is added because QIODevice may already have moved bytes out of m_buffer into
    // its own read buffer; without it those would not be counted.
    qint64 bytesAvailable() const override { return m_buffer.size() + QIODevice::bytesAvailable(); }

    void feed(const QByteArray &bytes)
    {
        // The bytes go in before the signal: a directly connected slot reads from within the emit
        // and would find nothing otherwise.
        m_buffer += bytes;
        Q_EMIT readyRead();
    }
    void finish() { Q_EMIT readChannelFinished(); }
    // The flag is never reset, so once set every later read that reaches readData() fails, not
    // just the next one.
    void failNextRead() { m_fail = true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // The error string is set before the -1, since the reader asks for it after the failed
        // read; failingDevice() expects this very text in the job's result.
        if (m_fail) {
            setErrorString(QStringLiteral("pipe broke"));
            return -1;
        }
        // With nothing buffered this returns 0, which for a sequential device means no data for
        // now, while -1 is an error. Three bytes buffered and room for 16384 gives 3.
        const qint64 count = qMin<qint64>(maxSize, m_buffer.size());
        memcpy(data, m_buffer.constData(), size_t(count));
        m_buffer.remove(0, int(count));
        return count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_buffer;
    bool m_fail = false;
};

// Metadata that marks a redirection as permanent. The tests emit it before the redirection itself
// and then count the job's permanentRedirection signals.
Tovo::MetaData permanentRedirect()
{
    Tovo::MetaData metaData;
    metaData.insert(QStringLiteral("permanent-redirect"), QStringLiteral("true"));
    return metaData;
}

// Frame lengths in sending order. An empty frame stays in the list as 0, so {65536, 1, 0} reads as
// two pieces followed by the end of the data.
QList<int> sizes(const QList<QByteArray> &frames)
{
    QList<int> result;
    for (const QByteArray &frame : frames) {
        result.append(frame.size());
    }
    return result;
}
} // namespace

// QTest calls init() and cleanup() around each test function and each data row, so a row starts
// with its own queue and handle. A test starts a job, waits in started(), then emits the handle's
// signals in place of a worker and compares what the job sent back.
class TransferJobTest : public QObject
{
    Q_OBJECT

    // A recording handle, idle in a fresh "http" queue, kept alive by an extra reference so a
    // killed handle can still be read.
    TovoTest::RecordingWorker *m_worker = nullptr;
    // A member, so that the directory lives as long as the test object: XDG_CONFIG_HOME points
    // into it throughout.
    QTemporaryDir m_config;

    // Waits until the job runs on the handle.
    bool started(SimpleJob *job)
    {
        // Runs the event loop, because a job gets its worker only some time after its creation.
        // Signals emitted on the handle before this returns true would not reach the job. False
        // after five seconds.
        return QTest::qWaitFor([&] { return m_worker->job() == job; }, 5000);
    }

    // The command frames (not metadata, configuration or data) given since the job started.
    QList<QPair<int, QByteArray>> commands() const
    {
        // Built anew from the handle's full record on each call. takeFrames() does not shorten
        // that record, so followedRedirection() can compare the count before and after a restart
        // although it takes the frames in between.
        QList<QPair<int, QByteArray>> result;
        for (const auto &frame : m_worker->sent) {
            if (frame.first != CMD_META_DATA && frame.first != CMD_CONFIG && frame.first != CMD_SET_HOST
                && frame.first != MSG_DATA) {
                result.append(frame);
            }
        }
        return result;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // QSignalSpy stores signal arguments as QVariant and can do so for a job pointer only when
        // its type is registered.
        qRegisterMetaType<Tovo::Job *>();
        // Partial files on, as the "file" worker reads its settings.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
        // A failure here ends the whole run, as QTest runs no test function after a failed
        // initTestCase(). putOntoLeftoverPart() depends on this setting.
        QVERIFY(TovoTest::writeFile(m_config.filePath(QStringLiteral("tovoslaverc")), "MarkPartial=true\n"));
        TovoTest::addBuildTreePlugins();
    }

    void init()
    {
        ProtoQueue *queue = TovoTest::freshQueue(QStringLiteral("http"), 1, 0);
        m_worker = TovoTest::addIdleWorker(queue, QStringLiteral("http"));
        // Matched by the deref() in cleanup(). failingDevice() needs it to ask a killed handle
        // whether it is alive and what it was sent.
        m_worker->ref();
    }

    void cleanup()
    {
        // QTest calls cleanup() after a failed test too, so rules and queue do not carry over into
        // the next one.
        MAuthorizedInternal::clearUrlActionRules();
        currentSchedulerPrivate()->setQueueForProtocol(QStringLiteral("http"), nullptr);
        m_worker->deref();
        m_worker = nullptr;
    }

    // The file copy job pumps a get into a put by holding the get's worker: a user's resume
    // must not undo that.
    void internalSuspension()
    {
        auto job = TovoTest::keep(get(httpUrl(), NoReload, HideProgressInfo));
        TransferJobPrivate *d = TransferJobPrivate::get(job.get());
        // Called before the job has a worker: the job has to remember it and suspend the worker as
        // soon as it gets one, which is the single call counted below.
        d->suspendInternally();
        QVERIFY(started(job.get()));
        QCOMPARE(m_worker->suspendCalls, 1);

        job->suspend();
        QCOMPARE(m_worker->suspendCalls, 2);
        job->resume();
        // Resumed for the user, suspended again for the pump.
        QCOMPARE(m_worker->resumeCalls, 1);
        QCOMPARE(m_worker->suspendCalls, 3);

        // From here both suspensions are in force, and lifting the internal one first must leave
        // the worker held.
        job->suspend();
        d->resumeInternally();
        QCOMPARE(m_worker->resumeCalls, 1); // the user's suspension still holds
        job->resume();
        d->suspendInternally();
        d->resumeInternally();
        // One resume from before, one from the user's resume() and one from the last
        // resumeInternally(). The suspensions are the three from above, the user's second and the
        // last internal one.
        QCOMPARE(m_worker->resumeCalls, 3);
        QCOMPARE(m_worker->suspendCalls, 5);
    }

    // One frame per request, never above the channel's limit; the rest goes first at the next.
    void chunkLimit_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("size");
        // Six rows: each way of supplying data, once with a body that just fits one frame and once
        // with one byte too many, which must give frames of 14680064 and 1.
        for (const char *source : {"dataReq", "static", "async"}) {
            QTest::addRow("%s whole", source) << QString::fromLatin1(source) << Limit;
            QTest::addRow("%s split", source) << QString::fromLatin1(source) << Limit + 1;
        }
    }

    void chunkLimit()
    {
        QFETCH(QString, source);
        QFETCH(int, size);
        const QByteArray body(size, 'x');
        // The post owns its whole body from the start, while the put has to get it through the
        // dataReq signal or sendAsyncData().
        TransferJob *job = source == QLatin1String("static") ? http_post(httpUrl(), body, HideProgressInfo)
                                                             : put(httpUrl(), -1, HideProgressInfo);
        auto kept = TovoTest::keep(job);
        int asked = 0;
        connect(job, &TransferJob::dataReq, job, [&](Job *, QByteArray &chunk) {
            ++asked;
            // Only the first call fills the chunk. Later calls leave it empty, which ends the data
            // for a plain job and means "not yet" for an asynchronous one.
            if (source == QLatin1String("dataReq") && asked == 1) {
                chunk = body;
            }
        });
        if (source == QLatin1String("async")) {
            job->setAsyncDataEnabled(true);
        }
        QVERIFY(started(job));
        Q_EMIT m_worker->dataReq();
        if (source == QLatin1String("async")) {
            // The empty chunk from the slot must not go out as an end of data here; the request
            // stays open until sendAsyncData() answers it.
            QCOMPARE(m_worker->dataFrames().size(), 0);
            job->sendAsyncData(body);
        }
        QCOMPARE(sizes(m_worker->dataFrames()), QList<int>{Limit});
        Q_EMIT m_worker->dataReq();
        if (size > Limit) {
            // The second request is met from the one byte held back, without asking the
            // application; it takes a third request to get there.
            QCOMPARE(sizes(m_worker->dataFrames()), (QList<int>{Limit, 1}));
            Q_EMIT m_worker->dataReq();
        }
        // Only now is the application asked (again: static data is never asked for).
        QCOMPARE(asked, source == QLatin1String("static") ? 1 : 2);
    }

    void asyncDataWithoutRequestIsDropped()
    {
        auto job = TovoTest::keep(put(httpUrl(), -1, HideProgressInfo));
        job->setAsyncDataEnabled(true);
        QVERIFY(started(job.get()));
        // No request is open yet, so this is discarded, not kept for later: the request below is
        // answered by "asked" alone.
        job->sendAsyncData("unasked");
        QVERIFY(m_worker->dataFrames().isEmpty());
        Q_EMIT m_worker->dataReq();
        job->sendAsyncData("asked");
        // The line before has already answered the one request, so this has none left and is
        // dropped as well. The processed amount counts the five bytes of "asked" only.
        job->sendAsyncData("twice");
        QCOMPARE(m_worker->dataFrames(), QList<QByteArray>{"asked"});
        QCOMPARE(job->processedAmount(MJob::Bytes), 5u);
    }

    // An offer above 0 holds the worker until it is answered: a put answers at once, taking the
    // offer only when made with Resume, unless its owner answers itself.
    void resumeOfferAnswered_data()
    {
        QTest::addColumn<int>("flags");
        QTest::addColumn<bool>("ownerAnswers");
        QTest::addColumn<qulonglong>("offer");
        QTest::addColumn<QStringList>("frames");
        // CMD_NONE turns the offer down and the worker starts from the beginning;
        // CMD_RESUME_ANSWER accepts it.
        const QString none = QStringLiteral("cmd %1").arg(int(CMD_NONE));
        const QString resume = QStringLiteral("cmd %1").arg(int(CMD_RESUME_ANSWER));
        QTest::newRow("plain put") << 0 << false << 1000ull << QStringList{none};
        QTest::newRow("put with Resume") << int(Resume) << false << 1000ull << QStringList{resume};
        QTest::newRow("offer 0 waits for nothing") << 0 << false << 0ull << QStringList();
        QTest::newRow("the owner answers") << 0 << true << 1000ull << QStringList();
    }

    void resumeOfferAnswered()
    {
        QFETCH(int, flags);
        QFETCH(bool, ownerAnswers);
        QFETCH(qulonglong, offer);
        QFETCH(QStringList, frames);
        auto job = TovoTest::keep(put(httpUrl(), -1, JobFlags(flags) | HideProgressInfo));
        // Set before the offer comes in, as the job decides while handling the signal whether to
        // answer by itself.
        TransferJobPrivate::get(job.get())->m_ownerAnswersResume = ownerAnswers;
        QSignalSpy offers(job.get(), &TransferJob::canResume);
        QVERIFY(started(job.get()));
        // Drops the frames of the job's start, so that the comparison at the end sees nothing but
        // the answer to the offer.
        m_worker->takeFrames();
        Q_EMIT m_worker->canResume(offer);
        // The signal goes out in every row, also for an offer of 0 and when the job answers by
        // itself. Argument 0 is the job, argument 1 the offer.
        QCOMPARE(offers.size(), 1);
        QCOMPARE(offers.first().at(1).value<filesize_t>(), filesize_t(offer));
        QCOMPARE(m_worker->takeFrames(), frames);
    }

    // A receiver that kills the job on the offer leaves nothing to answer.
    void resumeOfferKilledJob()
    {
        // Not held by keep(), since the killed job should delete itself; the QPointer turns null
        // when that has happened.
        QPointer<TransferJob> job = put(httpUrl(), -1, HideProgressInfo);
        connect(job, &TransferJob::canResume, job, [](Job *offering, filesize_t) { offering->kill(); });
        QVERIFY(started(job));
        m_worker->takeFrames();
        Q_EMIT m_worker->canResume(1000);
        // Looks for the refusal alone. The job must notice after emitting canResume that it was
        // killed, and not go on to answer.
        QVERIFY(!m_worker->takeFrames().contains(QStringLiteral("cmd %1").arg(int(CMD_NONE))));
        QTRY_VERIFY(!job);
    }

    // The real "file" worker with partial files on: a ".part" left by an earlier attempt makes it
    // offer to resume. A plain put starts over; one with Resume appends to what is there.
    void putOntoLeftoverPart_data()
    {
        // Overwrite concerns the destination and says nothing about the leftover, so it gives the
        // same result as a plain put: only Resume keeps the old bytes.
        QTest::addColumn<int>("flags");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("plain") << 0 << QByteArray("new data");
        QTest::newRow("Resume") << int(Resume) << QByteArray("old part|new data");
        QTest::newRow("Overwrite") << int(Overwrite) << QByteArray("new data");
    }

    void putOntoLeftoverPart()
    {
        QFETCH(int, flags);
        QFETCH(QByteArray, expected);
        QTemporaryDir dir;
        const QString dest = dir.filePath(QStringLiteral("dest"));
        // Only the partial file exists beforehand, not the destination. The bar at its end shows
        // in the result where the old bytes stop.
        QVERIFY(TovoTest::writeFile(dest + QStringLiteral(".part"), "old part|"));
        ResultRecorder result;
        QVERIFY(result.waitFor(storedPut("new data", QUrl::fromLocalFile(dest), -1, JobFlags(flags) | HideProgressInfo),
                               10000));
        QCOMPARE(result.error, 0);
        QCOMPARE(TovoTest::readFile(dest), expected);
        // Whichever way the put went, the partial file must be gone once the job has reported
        // success.
        QVERIFY(!QFile::exists(dest + QStringLiteral(".part")));
    }

    void storedPutPieces_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QList<int>>("frames");
        // Stored data goes out in pieces of at most 65536 bytes, followed by an empty frame for
        // the end. 65537 bytes thus take three requests, and an empty body takes one, answered by
        // the end right away.
        QTest::newRow("65536") << 65536 << QList<int>{65536, 0};
        QTest::newRow("65537") << 65537 << QList<int>{65536, 1, 0};
        QTest::newRow("empty") << 0 << QList<int>{0};
    }

    void storedPutPieces()
    {
        QFETCH(int, size);
        QFETCH(QList<int>, frames);
        auto job =
            TovoTest::keep(storedPut(QByteArray(size, 'p'), httpUrl(), 0644, Overwrite | Resume | HideProgressInfo));
        // Known from the stored bytes on creation, before any worker is involved.
        QCOMPARE(job->totalAmount(MJob::Bytes), qulonglong(size));
        QVERIFY(started(job.get()));
        // The URL, then two flags, both 1 because the job was made with Overwrite and Resume, then
        // the permissions.
        QCOMPARE(commands().last().second, pack(httpUrl(), qint8(1), qint8(1), 0644));
        // One request per expected frame, as each request may be answered by one frame only.
        for (int i = 0; i < frames.size(); ++i) {
            Q_EMIT m_worker->dataReq();
        }
        QCOMPARE(sizes(m_worker->dataFrames()), frames);
        // After the last piece the job no longer holds any of the bytes.
        QVERIFY(job->data().isEmpty());
    }

    // A device that fails, or goes away before its end, fails the upload: the worker is killed
    // and never sees the end of the data, so it commits nothing.
    void failingDevice_data()
    {
        QTest::addColumn<bool>("deleteIt");
        QTest::addColumn<bool>("async");
        QTest::addColumn<QString>("text");
        QTest::newRow("read error") << false << false << QStringLiteral("pipe broke");
        QTest::newRow("read error, async") << false << true << QStringLiteral("pipe broke");
        // A deleted device can't be asked for its error any more, so the text is the URL of the
        // job instead.
        QTest::newRow("deleted") << true << false << httpUrl().toDisplayString();
        QTest::newRow("deleted, async") << true << true << httpUrl().toDisplayString();
    }

    void failingDevice()
    {
        QFETCH(bool, deleteIt);
        QFETCH(bool, async);
        QFETCH(QString, text);
        // The test keeps ownership: the device is deleted either midway as the failure itself or
        // at the very end.
        auto *device = new PipeDevice;
        StoredTransferJob *job = storedPut(device, httpUrl(), -1, HideProgressInfo);
        job->setAsyncDataEnabled(async);
        ResultRecorder result;
        result.watch(job);
        QVERIFY(started(job));
        // Exactly one piece. With asynchronous data the feed is enough to send it; otherwise the
        // worker has to ask first.
        device->feed(QByteArray(65536, 'd'));
        if (!async) {
            Q_EMIT m_worker->dataReq();
        }
        QTest::qWait(0);
        QCOMPARE(sizes(m_worker->dataFrames()), QList<int>{65536});
        if (deleteIt) {
            delete device;
        } else {
            // Only arms the failure. It shows at the next read, which the next request causes, or
            // with asynchronous data the readyRead of the next feed.
            device->failNextRead();
        }
        if (!async) {
            // Nothing is done for a device deleted in asynchronous mode: its destruction alone
            // must fail the job, with no further request to discover it.
            Q_EMIT m_worker->dataReq();
        } else if (!deleteIt) {
            device->feed("more");
        }
        QVERIFY(QTest::qWaitFor([&] { return result.count > 0; }, 5000));
        QCOMPARE(result.error, int(ERR_CANNOT_READ));
        QCOMPARE(result.errorText, text);
        QVERIFY(!m_worker->isAlive());
        // Still just the first piece. An empty frame here would tell the worker that the file is
        // complete, and it would keep a truncated one.
        QCOMPARE(sizes(m_worker->dataFrames()), QList<int>{65536});
        if (!deleteIt) {
            delete device;
        }
    }

    // Deleted after its last byte, a device has given everything: the upload ends normally.
    void deviceDeletedAfterItsEnd()
    {
        // A QBuffer knows its size, so after nine of nine bytes the job can tell that the end is
        // reached. A sequential device such as PipeDevice gives no such hint before it closes.
        auto *device = new QBuffer;
        device->setData("all of it");
        device->open(QIODevice::ReadOnly);
        StoredTransferJob *job = storedPut(device, httpUrl(), -1, HideProgressInfo);
        ResultRecorder result;
        result.watch(job);
        QVERIFY(started(job));
        Q_EMIT m_worker->dataReq();
        delete device;
        // Asked after the deletion, the job must send the empty end frame and not report a read
        // error.
        Q_EMIT m_worker->dataReq();
        QCOMPARE(m_worker->dataFrames(), (QList<QByteArray>{"all of it", QByteArray()}));
        Q_EMIT m_worker->finished();
        QCOMPARE(result.error, 0);
    }

    // No data yet is not the end, with or without asynchronous data.
    void sequentialDeviceWaits_data()
    {
        QTest::addColumn<bool>("async");
        QTest::newRow("plain") << false;
        QTest::newRow("async") << true;
    }

    void sequentialDeviceWaits()
    {
        QFETCH(bool, async);
        // Declared before the holder of the job, so it is destroyed after it and the job never
        // sees its device vanish.
        PipeDevice device;
        StoredTransferJob *stored = storedPut(&device, httpUrl(), -1, HideProgressInfo);
        stored->setAsyncDataEnabled(async);
        auto kept = TovoTest::keep(stored);
        QVERIFY(started(stored));
        // There is nothing to read, so no frame may follow: an empty one would end the upload. The
        // request stays open and the feed below answers it at once.
        Q_EMIT m_worker->dataReq();
        QTest::qWait(0);
        QVERIFY(m_worker->dataFrames().isEmpty());
        device.feed("abc");
        QCOMPARE(m_worker->dataFrames(), QList<QByteArray>{"abc"});
        // Opens a second request with the device empty again; it stays unanswered until finish()
        // gives it the end of the data.
        Q_EMIT m_worker->dataReq();
        QCOMPARE(m_worker->dataFrames().size(), 1);
        device.finish();
        if (!async) {
            QCOMPARE(m_worker->dataFrames(), (QList<QByteArray>{"abc", QByteArray()}));
        } else {
            // The end follows the last piece on the next request.
            QCOMPARE(m_worker->dataFrames().size(), 2);
            QVERIFY(m_worker->dataFrames().last().isEmpty());
        }
    }

    // What an asynchronous device still holds when it closes goes out in frames below the limit.
    void closedDeviceBacklog()
    {
        PipeDevice device;
        StoredTransferJob *job = storedPut(&device, httpUrl(), -1, HideProgressInfo);
        auto kept = TovoTest::keep(job);
        job->setAsyncDataEnabled(true);
        QVERIFY(started(job));
        QTest::qWait(0);
        // Fed without readyRead: the device closes with everything unread.
        const QByteArray big(Limit + 100, 'b');
        // Hides readyRead from the job, which learns of the bytes only through finish(). They must
        // not be lost behind the close.
        device.blockSignals(true);
        device.feed(big);
        device.blockSignals(false);
        device.finish();
        // Sent without any request from the worker, as an asynchronous device job begins by
        // itself. The remaining 100 bytes and then the empty frame each wait for a request of
        // their own.
        QCOMPARE(sizes(m_worker->dataFrames()), QList<int>{Limit});
        Q_EMIT m_worker->dataReq();
        QCOMPARE(sizes(m_worker->dataFrames()), (QList<int>{Limit, 100}));
        Q_EMIT m_worker->dataReq();
        QCOMPARE(sizes(m_worker->dataFrames()), (QList<int>{Limit, 100, 0}));
        Q_EMIT m_worker->dataReq();
        // A request after the end gets no second empty frame.
        QCOMPARE(m_worker->dataFrames().size(), 3);
    }

    void deviceClosedBeforeStart()
    {
        PipeDevice device;
        StoredTransferJob *job = storedPut(&device, httpUrl(), -1, HideProgressInfo);
        auto kept = TovoTest::keep(job);
        job->setAsyncDataEnabled(true);
        device.blockSignals(true);
        device.feed("early");
        device.blockSignals(false);
        // The close comes before the job has a worker to send to, so the job has to remember it
        // and deliver the backlog once it runs.
        device.finish();
        QVERIFY(started(job));
        // The test has made no request; the first frame comes out of the event loop after the
        // start, so it is waited for.
        QTRY_COMPARE(m_worker->dataFrames().size(), 1);
        Q_EMIT m_worker->dataReq();
        QCOMPARE(m_worker->dataFrames(), (QList<QByteArray>{"early", QByteArray()}));
    }

    void cyclicRedirection()
    {
        TransferJob *job = get(httpUrl(), NoReload, HideProgressInfo);
        ResultRecorder result;
        result.watch(job);
        QSignalSpy redirections(job, &TransferJob::redirection);
        QVERIFY(started(job));
        // Seven redirections to one target: six are announced, the seventh is refused as a loop.
        // The worker's normal end then yields the error, not another start.
        for (int i = 0; i < 7; ++i) {
            Q_EMIT m_worker->redirection(httpUrl(QStringLiteral("/again")));
        }
        QCOMPARE(redirections.count(), 6);
        Q_EMIT m_worker->finished();
        QCOMPARE(result.count, 1);
        QCOMPARE(result.error, int(ERR_CYCLIC_LINK));
        QCOMPARE(result.errorText, httpUrl().toDisplayString());
    }

    void refusedRedirection()
    {
        TransferJob *job = get(httpUrl(), NoReload, HideProgressInfo);
        auto kept = TovoTest::keep(job);
        ResultRecorder result;
        result.watch(job);
        QSignalSpy redirections(job, &TransferJob::redirection);
        QVERIFY(started(job));
        // Declared ahead because the warning is part of the test: QTest reports a failure if the
        // announced message never appears.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("REJECTED")));
        Q_EMIT m_worker->redirection(QUrl(QStringLiteral("file:///etc/passwd")));
        QCOMPARE(redirections.count(), 0);
        // A refused target leaves no trace in the job, so the finish that follows ends it normally
        // at its old URL.
        QVERIFY(job->redirectUrl().isEmpty());
        Q_EMIT m_worker->finished();
        QCOMPARE(result.error, 0);
        QCOMPARE(job->url(), httpUrl());
    }

    // How each kind of job goes to the new URL.
    void followedRedirection_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("command");
        QTest::addColumn<QByteArray>("arguments");
        const QUrl target = httpUrl(QStringLiteral("/moved"));
        // The expected arguments are those of the first request with the target in place of the
        // old URL. A post is the exception: it loses its body and becomes a plain get.
        QTest::newRow("post becomes get") << QStringLiteral("post") << int(CMD_GET) << pack(target);
        QTest::newRow("put keeps its flags")
            << QStringLiteral("put") << int(CMD_PUT) << pack(target, qint8(1), qint8(1), 0600);
        QTest::newRow("delete") << QStringLiteral("delete") << int(CMD_DEL) << pack(target, qint8(1));
        // 43 is the length of the body made from "abc": 40 bytes of XML declaration with its line
        // break, and the three characters.
        QTest::newRow("propfind") << QStringLiteral("propfind") << int(CMD_SPECIAL) << pack(7, target, 6, qint64(43));
        QTest::newRow("report") << QStringLiteral("report") << int(CMD_SPECIAL) << pack(7, target, 18, qint64(43));
    }

    void followedRedirection()
    {
        QFETCH(QString, kind);
        QFETCH(int, command);
        QFETCH(QByteArray, arguments);
        TransferJob *job = nullptr;
        if (kind == QLatin1String("post")) {
            job = http_post(httpUrl(), "a=1", HideProgressInfo);
            // Describes the post's body, so it must not reach the get that replaces it; checked
            // against the new metadata below.
            job->addMetaData(QStringLiteral("content-type"), QStringLiteral("Content-Type: text/plain"));
        } else if (kind == QLatin1String("put")) {
            job = put(httpUrl(), 0600, Overwrite | Resume | HideProgressInfo);
        } else if (kind == QLatin1String("delete")) {
            job = http_delete(httpUrl(), HideProgressInfo);
        } else if (kind == QLatin1String("propfind")) {
            job = davPropFind(httpUrl(), QStringLiteral("abc"), QStringLiteral("1"), HideProgressInfo);
        } else {
            job = davReport(httpUrl(), QStringLiteral("abc"), QStringLiteral("0"), HideProgressInfo);
        }
        auto kept = TovoTest::keep(job);
        QVERIFY(started(job));
        const int before = commands().size();
        // Clears the first start's metadata, so that the "meta" frame found later belongs to the
        // restarted request.
        m_worker->takeFrames();
        Q_EMIT m_worker->redirection(httpUrl(QStringLiteral("/moved")));
        Q_EMIT m_worker->finished();
        // The restart goes through the event loop, and the same handle gets the job again, hence
        // the wait for exactly one more command.
        QTRY_COMPARE(commands().size(), before + 1);
        QCOMPARE(job->url(), httpUrl(QStringLiteral("/moved")));
        QCOMPARE(commands().last().first, command);
        QCOMPARE(commands().last().second, arguments);
        const QString meta = m_worker->takeFrames().filter(QStringLiteral("meta ")).value(0);
        // A post turned into a get asks for a reload, the other kinds for a refresh; exactly one
        // of the two must be present.
        QCOMPARE(meta.contains(QLatin1String("cache=reload")), kind == QLatin1String("post"));
        QCOMPARE(meta.contains(QLatin1String("cache=refresh")), kind != QLatin1String("post"));
        QVERIFY(!meta.contains(QLatin1String("content-type")));
        QVERIFY(meta.contains(QLatin1String("ssl_was_in_use=FALSE")));
        if (kind == QLatin1String("propfind") || kind == QLatin1String("report")) {
            // The body goes again with the new request.
            Q_EMIT m_worker->dataReq();
            QCOMPARE(m_worker->dataFrames().last().size(), 43);
        }
    }

    void redirectionNotFollowed_data()
    {
        QTest::addColumn<bool>("handling");
        QTest::addColumn<int>("error");
        QTest::newRow("handling off") << false << 0;
        // A failed job ends with its error, never restarts to report success.
        QTest::newRow("after an error") << true << int(ERR_CANNOT_READ);
    }

    void redirectionNotFollowed()
    {
        QFETCH(bool, handling);
        QFETCH(int, error);
        auto job = TovoTest::keep(get(httpUrl(), NoReload, HideProgressInfo));
        job->setRedirectionHandlingEnabled(handling);
        ResultRecorder result;
        result.watch(job.get());
        QSignalSpy permanent(job.get(), &TransferJob::permanentRedirection);
        QVERIFY(started(job.get()));
        const int before = commands().size();
        // Emitted ahead of the redirection, so the job already has the mark when it handles the
        // target.
        Q_EMIT m_worker->metaData(permanentRedirect());
        Q_EMIT m_worker->redirection(httpUrl(QStringLiteral("/moved")));
        if (error) {
            Q_EMIT m_worker->error(error, QStringLiteral("broken"));
        } else {
            Q_EMIT m_worker->finished();
        }
        // Gives a restart that should not happen the time to show up in the command count.
        QTest::qWait(10);
        QCOMPARE(result.count, 1);
        QCOMPARE(result.error, error);
        QCOMPARE(commands().size(), before);
        // The target is recorded even though it is not followed, so a caller with handling
        // switched off can act on it.
        QCOMPARE(job->redirectUrl(), httpUrl(QStringLiteral("/moved")));
        // A permanent redirection is announced only by a job that succeeds.
        QCOMPARE(permanent.count(), error ? 0 : 1);
    }

    // A post to a URL without path goes to "/", and the caller hears of it after the return.
    void postPath()
    {
        TransferJob *job = http_post(QUrl(QStringLiteral("http://example.test")), "x", HideProgressInfo);
        auto kept = TovoTest::keep(job);
        QSignalSpy redirection(job, &TransferJob::redirection);
        QCOMPARE(job->url(), QUrl(QStringLiteral("http://example.test/")));
        // The URL is already corrected, but a signal sent within http_post() would have been
        // missed by every caller, as nobody can connect before it returns.
        QCOMPARE(redirection.count(), 0);
        QVERIFY(redirection.wait(1000));
        QCOMPARE(redirection.at(0).at(1).toUrl(), QUrl(QStringLiteral("http://example.test/")));
        QVERIFY(started(job));
        // The last value is the size of the body, one byte for "x".
        QCOMPARE(commands().last().second, pack(1, QUrl(QStringLiteral("http://example.test/")), qint64(1)));

        auto stored =
            TovoTest::keep(storedHttpPost("x", QUrl(QStringLiteral("http://example.test")), HideProgressInfo));
        QSignalSpy storedRedirection(stored.get(), &TransferJob::redirection);
        // The stored variant must not announce the added slash. An absence can't be waited for, so
        // the event loop runs for a moment before the count is checked.
        QTest::qWait(20);
        QCOMPARE(storedRedirection.count(), 0);
    }

    void postDeviceSize()
    {
        QBuffer file;
        file.setData("12345");
        file.open(QIODevice::ReadOnly);
        // With -1 as the size the job takes it from the device, here five bytes.
        auto job = TovoTest::keep(http_post(httpUrl(), &file, -1, HideProgressInfo));
        QVERIFY(started(job.get()));
        QCOMPARE(commands().last().second, pack(1, httpUrl(), qint64(5)));
    }

    void webDavBodies_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QByteArray>("tail");
        // The XML declaration is put in front of the request, 40 bytes with its line break: "abc"
        // gives 43. One final line break is dropped, so "<a/>" with a break gives 40 + 4 = 44.
        QTest::newRow("three characters") << QStringLiteral("abc") << qint64(43) << QByteArray("abc");
        QTest::newRow("final line break") << QStringLiteral("<a/>\n") << qint64(44) << QByteArray("<a/>");
        // An empty request gets no declaration either. There is no body at all, and the command
        // says so with -1 in place of a size.
        QTest::newRow("empty") << QString() << qint64(-1) << QByteArray();
    }

    void webDavBodies()
    {
        QFETCH(QString, request);
        QFETCH(qint64, size);
        QFETCH(QByteArray, tail);
        const QByteArray body = DavJobPrivate::requestBody(request);
        QCOMPARE(body.isEmpty() ? qint64(-1) : qint64(body.size()), size);
        QVERIFY(body.endsWith(tail));

        DavJob *job = davPropPatch(httpUrl(), request, HideProgressInfo);
        auto kept = TovoTest::keep(job);
        QSignalSpy data(job, &TransferJob::data);
        QVERIFY(started(job));
        QCOMPARE(commands().last().second, pack(7, httpUrl(), 7, size));
        // Also sent when there is no body: the worker then gets a single empty frame, equal to the
        // empty body.
        Q_EMIT m_worker->dataReq();
        QCOMPARE(m_worker->dataFrames().first(), body);
        Q_EMIT m_worker->data("<multistatus/>");
        Q_EMIT m_worker->finished();
        QCOMPARE(job->responseData(), QByteArray("<multistatus/>"));
        // The answer is gathered in responseData() and not passed on through the data signal, so
        // callers read it after the end.
        QCOMPARE(data.count(), 0);
    }

    void webDavSearchAndDepth()
    {
        DavJob *job = davSearch(httpUrl(), QStringLiteral("urn:x"), QStringLiteral("q:basicsearch"),
                                QStringLiteral("find me"), HideProgressInfo);
        auto kept = TovoTest::keep(job);
        QVERIFY(started(job));
        Q_EMIT m_worker->dataReq();
        const QByteArray body = m_worker->dataFrames().first();
        QVERIFY(body.startsWith("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<searchrequest"));
        QVERIFY(body.contains("xmlns=\"DAV:\""));
        // The query is wrapped in an element named after the given prefix and query type, inside
        // the searchrequest element.
        QVERIFY(body.contains("find me</q:basicsearch>"));
        QVERIFY(body.endsWith("</searchrequest>"));

        auto report =
            TovoTest::keep(davReport(httpUrl(), QStringLiteral("<r/>"), QStringLiteral("infinity"), HideProgressInfo));
        // The depth travels as metadata and not in the body, so it can be read from the job
        // without starting it.
        QCOMPARE(report->outgoingMetaData().value(QStringLiteral("davDepth")), QStringLiteral("infinity"));
    }

    void mimetypeJob()
    {
        MimetypeJob *job = Tovo::mimetype(httpUrl(), HideProgressInfo);
        auto kept = TovoTest::keep(job);
        ResultRecorder result;
        result.watch(job);
        QSignalSpy found(job, &TransferJob::mimeTypeFound);
        QVERIFY(started(job));
        QCOMPARE(commands().last(), qMakePair(int(CMD_MIMETYPE), pack(httpUrl())));
        // For this job the error is an answer: a folder has a known type, so the job succeeds with
        // inode/directory and announces it like a type sent by the worker.
        Q_EMIT m_worker->error(ERR_IS_FOLDER, QStringLiteral("/file"));
        QCOMPARE(result.error, 0);
        QCOMPARE(job->mimetype(), QStringLiteral("inode/directory"));
        QCOMPARE(found.count(), 1);
    }

    void mimetypeJobPermanentRedirectionOnce()
    {
        auto job = TovoTest::keep(Tovo::mimetype(httpUrl(), HideProgressInfo));
        job->setRedirectionHandlingEnabled(false);
        ResultRecorder result;
        result.watch(job.get());
        QSignalSpy permanent(job.get(), &TransferJob::permanentRedirection);
        QVERIFY(started(job.get()));
        Q_EMIT m_worker->metaData(permanentRedirect());
        Q_EMIT m_worker->redirection(httpUrl(QStringLiteral("/moved")));
        Q_EMIT m_worker->finished();
        QCOMPARE(result.count, 1);
        // The job must not add an announcement of its own to the one a transfer job makes at its
        // end.
        QCOMPARE(permanent.count(), 1);
    }

    // A server that announces a huge body gets no memory for it: only what arrives is kept.
    void storedGetKeepsWhatArrived()
    {
        auto job = TovoTest::keep(storedGet(httpUrl(), Reload, HideProgressInfo));
        QVERIFY(started(job.get()));
        QVERIFY(m_worker->frames.filter(QStringLiteral("cache=reload")).size() == 1);
        Q_EMIT m_worker->mimeType(QStringLiteral("text/plain"));
        // 1 << 40 bytes is one tebibyte. Reserving that much up front would fail, so the buffer
        // may grow only with the data received.
        Q_EMIT m_worker->totalSize(filesize_t(1) << 40);
        Q_EMIT m_worker->data("abc");
        // An empty piece between two others adds nothing and does not stop the job from storing
        // what follows.
        Q_EMIT m_worker->data(QByteArray());
        Q_EMIT m_worker->data("def");
        QCOMPARE(job->data(), QByteArray("abcdef"));
        QVERIFY(job->data().capacity() < 1024 * 1024);
    }

    void specialJobArguments()
    {
        auto job = std::make_unique<SpecialJob>(httpUrl(), pack(2, httpUrl()));
        // The unique_ptr owns the job; with automatic deletion left on, the finished job would be
        // deleted twice.
        job->setAutoDelete(false);
        QVERIFY(!job->uiDelegate());
        QCOMPARE(job->arguments(), pack(2, httpUrl()));
        // Replaces the arguments given to the constructor. It has to come before the start, as the
        // command is packed from what the job holds then.
        job->setArguments(pack(7, httpUrl()));
        QVERIFY(started(job.get()));
        QCOMPARE(commands().last(), qMakePair(int(CMD_SPECIAL), pack(7, httpUrl())));
    }

    void dataBeforeMimeTypeIsStillDelivered()
    {
        auto job = TovoTest::keep(get(httpUrl(), NoReload, HideProgressInfo));
        QSignalSpy data(job.get(), &TransferJob::data);
        QVERIFY(started(job.get()));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("mimeType\\(\\) not emitted")));
        // Data without a type before it brings a warning, but the bytes must still reach the
        // receiver.
        Q_EMIT m_worker->data("early");
        QCOMPARE(data.count(), 1);
        QVERIFY(!job->isErrorPage());
    }
};

// Runs the tests on a QCoreApplication, so no display is needed. The moc output is included below
// because the Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TransferJobTest)
#include "transferjobtest.moc"

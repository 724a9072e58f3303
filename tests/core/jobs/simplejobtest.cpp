// The simple job: what the creation functions pack and register, the invalid-URL path, kill,
// suspend and the rename clipboard hook, on the real "file" worker in a thread.
#include "simplejob.h"
#include "buildtree.h"
#include "errorcodes.h"
#include "files.h"
#include "frameparser_p.h"
#include "jobtesthelpers.h"
#include "jobtracker.h"
#include "jobuidelegateextension.h"
#include "packing_p.h"
#include "protoqueue_p.h"
#include "scheduler_p.h"
#include "simplejob_p.h"
#include "statjob.h"
#include "worker.h"
#include "workercommands.h"

#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace Tovo;
using TovoTest::ResultRecorder;

// creationFunctions carries its factories through a test data column, so the function type is made
// known to the meta-type system; the macro has to stand outside any namespace.
Q_DECLARE_METATYPE(std::function<Tovo::SimpleJob *()>)

namespace {
// Sees which jobs register and what they describe.
class RecordingTracker : public MJobTrackerInterface
{
public:
    // Not owned, and left in place after the jobs are gone: the pointers may be compared but not
    // dereferenced. creationFunctions clears the list before each row.
    QList<MJob *> registered;
    QStringList titles;

    void registerJob(MJob *job) override
    {
        registered.append(job);
        // The job still goes to the base class, so recording adds to the normal registration
        // instead of replacing it.
        MJobTrackerInterface::registerJob(job);
    }

protected:
    // Keeps the title and drops the two label/value pairs. Titles pile up in call order, so a job
    // described twice would show up as two entries.
    void description(MJob *, const QString &title, const QPair<QString, QString> &,
                     const QPair<QString, QString> &) override
    {
        titles.append(title);
    }
};

// Stands in for the UI side of a rename job. It keeps source and destination of each clipboard
// update in call order, so a test can check both the pair and the number of calls.
class RecordingExtension : public JobUiDelegateExtension
{
public:
    QList<QPair<QUrl, QUrl>> updates;
    bool askDeleteConfirmation(const QList<QUrl> &, DeletionType, ConfirmationType) override { return false; }
    void updateUrlInClipboard(const QUrl &src, const QUrl &dest) override { updates.append({src, dest}); }
};

// Serves for jobs that are killed before the event loop could start them, so the path needs no
// file behind it.
const QUrl SomeUrl(QStringLiteral("file:///tmp/tovo-simplejobtest-nowhere"));

// Reaches doKill() a second time, which MJob::kill() never does once the job has ended.
class KillableJob : public SimpleJob
{
public:
    // Builds the private part by hand with CMD_STAT and the URL as its sole argument. Construction
    // is enough to queue the job: killTwice finds a serial number right after it.
    explicit KillableJob(const QUrl &url)
        : SimpleJob(*new SimpleJobPrivate(url, CMD_STAT, pack(url)))
    { }
    bool killAgain() { return doKill(); }
};
const QUrl OtherUrl(QStringLiteral("file:///tmp/tovo-simplejobtest-elsewhere"));
} // namespace

// The cases run in the order of declaration and share one tracker and one scheduler, including
// workers left idle by earlier cases. A case that depends on a clean state has to make it itself,
// as creationFunctions does for the tracker and oversizedCommand for the "file" queue.
class SimpleJobTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        TovoTest::addBuildTreePlugins();
        setJobTracker(&m_tracker);
    }

    // The tracker is a member of this object, so the global pointer to it is taken back before the
    // object goes away.
    void cleanupTestCase() { setJobTracker(nullptr); }

    // Each row holds a factory and not a finished job. The job is thus created inside the test,
    // after the tracker's lists were cleared, and its registration and title belong to that row
    // alone.
    void creationFunctions_data()
    {
        using Factory = std::function<SimpleJob *()>;
        QTest::addColumn<Factory>("create");
        QTest::addColumn<int>("command");
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QByteArray>("packedArgs");
        QTest::addColumn<bool>("registered");
        QTest::addColumn<bool>("privileged");
        QTest::addColumn<int>("operationKind");
        QTest::addColumn<QString>("title");

        // A fixed time in UTC, captured by value below, so both sides pack the same moment
        // whatever the time zone of the machine.
        const QDateTime mtime(QDate(2021, 3, 4), QTime(5, 6, 7), Qt::UTC);
        const QUrl root(QStringLiteral("file:///"));
        // The expected bytes come from pack() too, and there the argument types count: qint8(0)
        // stands for a single byte, where a plain 0 would be packed as an int.
        QTest::newRow("rmdir: folder byte 0, no tracker")
            << Factory([] { return rmdir(SomeUrl); }) << int(CMD_DEL) << SomeUrl << pack(SomeUrl, qint8(0)) << false
            << true << int(DeleteFiles) << QString();
        // Qualified with the namespace, like chown, rename and symlink below, to keep it apart
        // from the C library function of the same name.
        QTest::newRow("chmod") << Factory([] { return Tovo::chmod(SomeUrl, 0640); }) << int(CMD_CHMOD) << SomeUrl
                               << pack(SomeUrl, 0640) << false << true << int(ChangeAttributes) << QString();
        QTest::newRow("chown") << Factory([] {
            return Tovo::chown(SomeUrl, QStringLiteral("alice"), QStringLiteral("staff"));
        }) << int(CMD_CHOWN) << SomeUrl
                               << pack(SomeUrl, QStringLiteral("alice"), QStringLiteral("staff")) << false << true
                               << int(ChangeAttributes) << QString();
        // Without privilege execution the operation kind stays unset as well; the unprivileged
        // rename row expects the same pairing.
        QTest::newRow("setModificationTime: no privileges")
            << Factory([mtime] { return setModificationTime(SomeUrl, mtime); }) << int(CMD_SET_MODIFICATION_TIME)
            << SomeUrl << pack(SomeUrl, mtime) << false << false << int(OperationKindNotSet) << QString();
        QTest::newRow("rename") << Factory([] { return Tovo::rename(SomeUrl, OtherUrl); }) << int(CMD_RENAME) << SomeUrl
                                << pack(SomeUrl, OtherUrl, qint8(0)) << true << true << int(RenameItem) << QString();
        QTest::newRow("rename Overwrite writes 4")
            << Factory([] { return Tovo::rename(SomeUrl, OtherUrl, Overwrite); }) << int(CMD_RENAME) << SomeUrl
            << pack(SomeUrl, OtherUrl, qint8(4)) << true << true << int(RenameItem) << QString();
        // Neither flag reaches the worker: the byte stays 0 as in the plain rename.
        // HideProgressInfo shows in the missing registration, NoPrivilegeExecution in the disabled
        // privileges and the unset kind.
        QTest::newRow("rename hidden, unprivileged")
            << Factory([] { return Tovo::rename(SomeUrl, OtherUrl, HideProgressInfo | NoPrivilegeExecution); })
            << int(CMD_RENAME) << SomeUrl << pack(SomeUrl, OtherUrl, qint8(0)) << false << false
            << int(OperationKindNotSet) << QString();
        // The job's URL is the second argument, as the link target is mere text and may be
        // relative. Resume leaves no trace in the arguments: the byte is 4, just as for Overwrite
        // alone.
        QTest::newRow("symlink on the link's URL")
            << Factory([] { return Tovo::symlink(QStringLiteral("../target"), OtherUrl, Overwrite | Resume); })
            << int(CMD_SYMLINK) << OtherUrl << pack(QStringLiteral("../target"), OtherUrl, qint8(4)) << true << true
            << int(CreateSymlink) << QString();
        // The escape \x02 ends at the "r", which is no hex digit, so the data is five bytes: 1, 2,
        // "r", "a", "w". They must come out without any length or type added by pack().
        QTest::newRow("special: data unchanged, no kind")
            << Factory([] { return special(SomeUrl, QByteArrayLiteral("\x01\x02raw")); }) << int(CMD_SPECIAL) << SomeUrl
            << QByteArrayLiteral("\x01\x02raw") << true << true << int(OperationKindNotSet) << QString();
        QTest::newRow("mount") << Factory([] {
            return mount(true, QByteArrayLiteral("ext4"), QStringLiteral("/dev/sdz1"), QStringLiteral("/mnt/z"));
        }) << int(CMD_SPECIAL) << root
                               << pack(1, qint8(1), QStringLiteral("ext4"), QStringLiteral("/dev/sdz1"),
                                       QStringLiteral("/mnt/z"))
                               << true << true << int(OperationKindNotSet) << QStringLiteral("Mounting");
        QTest::newRow("mount hidden: no description")
            << Factory([] {
                   return mount(false, QByteArrayLiteral("vfat"), QStringLiteral("/dev/a"), QStringLiteral("/b"),
                                HideProgressInfo);
               })
            << int(CMD_SPECIAL) << root
            << pack(1, qint8(0), QStringLiteral("vfat"), QStringLiteral("/dev/a"), QStringLiteral("/b")) << false
            << true << int(OperationKindNotSet) << QString();
        // The number 2 followed by the mount point. http_update_cache also starts with 2, but its
        // job has an http URL, so the number has a meaning only together with the scheme.
        QTest::newRow("unmount") << Factory([] { return unmount(QStringLiteral("/mnt/z")); }) << int(CMD_SPECIAL)
                                 << root << pack(2, QStringLiteral("/mnt/z")) << true << true
                                 << int(OperationKindNotSet) << QStringLiteral("Unmounting");
        const QUrl http(QStringLiteral("http://example.invalid/page"));
        QTest::newRow("http_update_cache: 1999 ms is 1 s")
            << Factory([http] { return http_update_cache(http, true, QDateTime::fromMSecsSinceEpoch(1999, Qt::UTC)); })
            << int(CMD_SPECIAL) << http << pack(2, http, true, qint64(1)) << false << true << int(OperationKindNotSet)
            << QString();
        // The division by 1000 cuts towards zero: -1999 gives -1, where rounding down would give
        // -2.
        QTest::newRow("http_update_cache: -1999 ms is -1 s") << Factory([http] {
            return http_update_cache(http, false, QDateTime::fromMSecsSinceEpoch(-1999, Qt::UTC));
        }) << int(CMD_SPECIAL) << http << pack(2, http, false, qint64(-1))
                                                             << false << true << int(OperationKindNotSet) << QString();
    }

    void creationFunctions()
    {
        QFETCH(std::function<SimpleJob *()>, create);
        QFETCH(int, command);
        QFETCH(QUrl, url);
        QFETCH(QByteArray, packedArgs);
        QFETCH(bool, registered);
        QFETCH(bool, privileged);
        QFETCH(int, operationKind);
        QFETCH(QString, title);

        // Must come before create(): registration and title are expected by the time it returns,
        // as no event loop runs before the checks.
        m_tracker.registered.clear();
        m_tracker.titles.clear();
        SimpleJob *job = create();
        SimpleJobPrivate *d = SimpleJobPrivate::get(job);
        QCOMPARE(d->m_command, command);
        QCOMPARE(job->url(), url);
        QCOMPARE(d->m_packedArgs, packedArgs);
        QCOMPARE(m_tracker.registered.contains(job), registered);
        QCOMPARE(d->m_privilegeExecutionEnabled, privileged);
        QCOMPARE(int(d->m_operationType), operationKind);
        // The whole list is compared. An empty title in the row means that no description came at
        // all, not that one came with an empty title.
        QCOMPARE(m_tracker.titles, title.isEmpty() ? QStringList() : QStringList{title});
        QVERIFY2(d->m_schedSerial != 0, "a valid URL is queued at once");
        // Killed before the event loop ran: no worker is ever started for it.
        job->kill();
        // A serial number of 0 means that the scheduler no longer has the job. Reading it here
        // relies on the job outliving kill(), with its deletion left to the event loop.
        QCOMPARE(d->m_schedSerial, 0);
    }

    // Bad URLs end with 105 on the next turn of the event loop, never inside the creation call,
    // and the text never carries a password.
    void invalidUrl_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QString>("errorText");
        QTest::newRow("relative path") << QUrl(QStringLiteral("some/relative/path"))
                                       << QStringLiteral("some/relative/path");
        QTest::newRow("empty") << QUrl() << QString();
        // The user name stays in the text, only the password is cut out.
        QTest::newRow("no scheme, password")
            << QUrl(QStringLiteral("//alice:secret@host/path")) << QStringLiteral("//alice@host/path");
        // The bracket of the IPv6 host is not closed, so QUrl rejects the whole URL and has no
        // text to give; the expected error text is therefore empty.
        QTest::newRow("not valid, password") << QUrl(QStringLiteral("ftp://alice:secret@[::1/x")) << QString();
    }

    void invalidUrl()
    {
        QFETCH(QUrl, url);
        QFETCH(QString, errorText);
        // Set up before the job exists so the warning cannot come too early. The test also fails
        // if the warning does not come.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Invalid URL:")));
        StatJob *job = Tovo::stat(url, HideProgressInfo);
        ResultRecorder result;
        result.watch(job);
        // A bad URL is not queued. Had the result been emitted inside stat(), it would have come
        // before watch() and the wait below would time out.
        QCOMPARE(SimpleJobPrivate::get(job)->m_schedSerial, 0);
        QCOMPARE(result.count, 0);
        QTRY_COMPARE(result.count, 1);
        QCOMPARE(result.error, int(ERR_MALFORMED_URL));
        QCOMPARE(result.errorText, errorText);
        // errorText is the bare detail checked above; the full message built around it must not
        // bring the password back.
        QVERIFY(!result.errorString.contains(QLatin1String("secret")));
        // Nothing else arrives later.
        QTest::qWait(0);
        QCOMPARE(result.count, 1);
    }

    // An unknown scheme fails at worker creation (173) and the queue goes on with its next job.
    void unknownScheme()
    {
        const QUrl url(QStringLiteral("nosuchprotocol://host/x"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^couldn't create worker:")));
        // One call covers one message, and each of the two jobs prints its own warning.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^couldn't create worker:")));
        ResultRecorder first;
        ResultRecorder second;
        first.watch(Tovo::stat(url, HideProgressInfo));
        second.watch(Tovo::stat(url, HideProgressInfo));
        // Waits for the second job alone. The first is then checked without waiting, which also
        // shows that the jobs ended in order.
        QTRY_COMPARE(second.count, 1);
        QCOMPARE(first.count, 1);
        QCOMPARE(first.error, int(ERR_CANNOT_CREATE_WORKER));
        QCOMPARE(second.error, int(ERR_CANNOT_CREATE_WORKER));
        QVERIFY2(first.errorString.contains(QLatin1String("nosuchprotocol")), qPrintable(first.errorString));
    }

    // The first kill aborts the job in the scheduler; a second one only says so.
    void killTwice()
    {
        auto *job = new KillableJob(SomeUrl);
        // The job has to survive its first kill, as it is used again and then deleted by hand
        // below.
        job->setAutoDelete(false);
        QVERIFY(SimpleJobPrivate::get(job)->m_schedSerial != 0);
        QVERIFY(job->kill());
        QCOMPARE(SimpleJobPrivate::get(job)->m_schedSerial, 0);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("killed twice, this is overkill")));
        // The repeated kill still reports success; the warning is the one visible difference.
        QVERIFY(job->killAgain());
        delete job;
    }

    // The rename job updates the clipboard only when it succeeded.
    void renameUpdatesClipboard()
    {
        QTemporaryDir dir;
        const QUrl src = QUrl::fromLocalFile(dir.filePath(QStringLiteral("a")));
        const QUrl dest = QUrl::fromLocalFile(dir.filePath(QStringLiteral("b")));
        QVERIFY(TovoTest::writeFile(src.toLocalFile(), QByteArray()));

        // Lives on the stack and is handed to both jobs as a plain pointer, so it has to outlast
        // them; the waits below see to that.
        RecordingExtension extension;
        SimpleJob *job = Tovo::rename(src, dest, HideProgressInfo);
        // Setting it after creation is early enough, because the job does not run before the event
        // loop does.
        job->setUiDelegateExtension(&extension);
        ResultRecorder result;
        result.watch(job);
        QTRY_COMPARE(result.count, 1);
        QCOMPARE(result.error, 0);
        QVERIFY(QFile::exists(dest.toLocalFile()));
        QCOMPARE(extension.updates, (QList<QPair<QUrl, QUrl>>{{src, dest}}));

        // The source is gone now: the same rename fails and leaves the clipboard alone.
        SimpleJob *failing = Tovo::rename(src, dest, HideProgressInfo);
        failing->setUiDelegateExtension(&extension);
        ResultRecorder failed;
        failed.watch(failing);
        QTRY_COMPARE(failed.count, 1);
        QCOMPARE(failed.error, int(ERR_DOES_NOT_EXIST));
        // Still the one entry of the successful rename.
        QCOMPARE(extension.updates.size(), 1);
    }

    // A job suspended before its start still sends its frames, then stops its worker at once;
    // it finishes only after resume.
    void suspendedBeforeStart()
    {
        QTemporaryDir dir;
        // The job is held beyond its end, since statResult() is read after the result has arrived.
        const auto kept = TovoTest::keep(Tovo::stat(QUrl::fromLocalFile(dir.path()), HideProgressInfo));
        StatJob *job = kept.get();
        ResultRecorder result;
        result.watch(job);
        // No event loop has run yet, so there is no worker to stop at this point; the job has to
        // remember the suspension and pass it on when it gets one.
        QVERIFY(job->suspend());
        SimpleJobPrivate *d = SimpleJobPrivate::get(job);
        QTRY_VERIFY(d->m_worker);
        QVERIFY(d->m_worker->suspended());
        // The worker answers, but a suspended connection delivers nothing.
        QTest::qWait(50);
        QCOMPARE(result.count, 0);
        QVERIFY(job->resume());
        QTRY_COMPARE(result.count, 1);
        QCOMPARE(result.error, 0);
        QVERIFY(job->statResult().isDir());
    }

    // A job deleted while it runs takes its worker with it.
    void destructionWhileRunningKillsWorker()
    {
        // A worker that never answers, so the job is surely still running when it is deleted.
        StatJob *job = Tovo::stat(QUrl(QStringLiteral("tovotest:/stall")), HideProgressInfo);
        SimpleJobPrivate *d = SimpleJobPrivate::get(job);
        QTRY_VERIFY(d->m_worker);
        // A weak pointer on purpose: a counted reference held here would keep the worker alive and
        // defeat the check. No event loop runs between the deletion and the check, so the worker
        // must be destroyed within the delete itself.
        QPointer<Worker> worker = d->m_worker.data();
        delete job;
        // Killed, not pooled: the handle is gone with its only reference.
        QVERIFY(!worker);
    }

    // A command no frame can hold ends its job at once with ERR_INTERNAL, on a new worker (the
    // frame is refused while it queues) as on a pooled one (refused as it is written). A frame
    // refused ahead of the command fails the job too, even though the command went out. The
    // worker missed a frame its job relied on: it is ended, never pooled again.
    void oversizedCommand_data()
    {
        using Factory = std::function<SimpleJob *(const QUrl &)>;
        QTest::addColumn<Factory>("create");
        QTest::addColumn<bool>("pooled");
        QTest::addColumn<bool>("hugeMetaData");
        const Factory stat = [](const QUrl &url) { return Tovo::stat(url, HideProgressInfo); };
        // Given the overlong path alone. It is not combined with hugeMetaData, where the URL is
        // the real temporary directory.
        const Factory rmdir = [](const QUrl &url) { return Tovo::rmdir(url); };
        QTest::newRow("stat, new worker") << stat << false << false;
        QTest::newRow("rmdir, new worker") << rmdir << false << false;
        QTest::newRow("stat, pooled worker") << stat << true << false;
        QTest::newRow("rmdir, pooled worker") << rmdir << true << false;
        QTest::newRow("metadata, pooled worker") << stat << true << true;
    }

    void oversizedCommand()
    {
        QFETCH(std::function<SimpleJob *(const QUrl &)>, create);
        QFETCH(bool, pooled);
        QFETCH(bool, hugeMetaData);
        QTemporaryDir dir;
        const QString file = QStringLiteral("file");
        // No idle worker left from earlier cases.
        currentSchedulerPrivate()->setQueueForProtocol(file, nullptr);
        QPointer<Worker> pooledWorker;
        // Runs an ordinary job to its end first, which leaves its worker idle. As the queue was
        // dropped above, exactly one idle worker is expected, and it is the one the oversized job
        // will get.
        if (pooled) {
            ResultRecorder first;
            first.watch(Tovo::stat(QUrl::fromLocalFile(dir.path()), HideProgressInfo));
            QTRY_COMPARE(first.count, 1);
            QCOMPARE(first.error, 0);
            const QList<Worker *> idle = currentSchedulerPrivate()->existingQueue(file)->workerManager().idleWorkers();
            QCOMPARE(idle.size(), 1);
            pooledWorker = idle.first();
        }

        // One character more than a payload may have bytes. Whatever the encoding, the text alone
        // is already over the limit.
        const QString tooLong(FrameParser::MaxPayloadSize + 1, QLatin1Char('x'));
        // With huge metadata the URL stays short and valid, so the command itself fits and the
        // metadata frame is the one refused.
        const QUrl url = QUrl::fromLocalFile(hugeMetaData ? dir.path() : QLatin1Char('/') + tooLong);
        // The pattern covers both routes: a frame refused while it is queued and one refused as it
        // is written.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^Connection::send(now)? (too much|refusing)")));
        QTest::ignoreMessage(QtWarningMsg, "Ending the worker for file after a refused frame");
        SimpleJob *job = create(url);
        if (hugeMetaData) {
            // Metadata added after creation still goes out with the job, as its frames are sent
            // once the event loop runs.
            job->addMetaData(QStringLiteral("huge"), tooLong);
        }
        ResultRecorder result;
        result.watch(job);
        QTRY_COMPARE(result.count, 1);
        QCOMPARE(result.error, int(ERR_INTERNAL));
        QVERIFY2(result.errorText.contains(QLatin1String("too large")), qPrintable(result.errorText));
        // Leaves time for a second result. In the metadata row the command did go out, and an
        // answer to it must not end the job again.
        QTest::qWait(20);
        QCOMPARE(result.count, 1);
        QCOMPARE(currentSchedulerPrivate()->existingQueue(file)->workerManager().idleWorkersCount(), 0);
        // In the rows without a pooled worker the pointer was null from the start and this passes
        // at once. In the others the worker may go away a little later than the result, hence the
        // wait.
        QTRY_VERIFY(!pooledWorker);

        // The next job gets a sound worker.
        ResultRecorder next;
        next.watch(Tovo::stat(QUrl::fromLocalFile(dir.path()), HideProgressInfo));
        QTRY_COMPARE(next.count, 1);
        QCOMPARE(next.error, 0);
    }

private:
    // The global tracker points to this member from initTestCase to cleanupTestCase.
    RecordingTracker m_tracker;
};

// The jobs need an event loop but no display, so an application object without GUI is enough.
QTEST_GUILESS_MAIN(SimpleJobTest)
#include "simplejobtest.moc"

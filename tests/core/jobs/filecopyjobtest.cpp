// The file copy job: the choice of method and the order of its sub-jobs on recording worker
// handles, where the test speaks for the workers; resumption, the pump, failures, kills and
// refused overwrites with the real "file" worker on temporary folders, the "tovotest" worker
// (its /data and /sink) and a private nginx.
#include "filecopyjob.h"
#include "buildtree.h"
#include "errorcodes.h"
#include "fakeaskuser.h"
#include "filecopyjob_p.h"
#include "files.h"
#include "jobtesthelpers.h"
#include "jobuidelegateextension.h"
#include "mprotocolmanager.h"
#include "nginxserver.h"
#include "protoqueue_p.h"
#include "recordingworker.h"
#include "scheduler_p.h"
#include "transferjob.h"
#include "workercommands.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace Tovo;
using TovoTest::FakeAskUser;
using TovoTest::RecordingWorker;
using TovoTest::ResultRecorder;

namespace {
// What the test worker's /data sends: byte i is i % 251.
QByteArray pattern(qint64 offset, qint64 count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    for (qint64 i = 0; i < count; ++i) {
        bytes[i] = char((offset + i) % 251);
    }
    return bytes;
}

QString md5(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

QUrl dataUrl(qint64 size, const QString &extra = QString())
{
    return QUrl(QStringLiteral("tovotest:/data?size=%1%2").arg(size).arg(extra));
}

// Another host of the test worker, so that the source's worker cannot serve it: a get+put.
QUrl sinkUrl(const QString &query = QString())
{
    return QUrl(QStringLiteral("tovotest://sink/sink") + query);
}

constexpr int Commands[] = {CMD_GET, CMD_PUT, CMD_RENAME, CMD_COPY, CMD_DEL, CMD_CHMOD};

int lastCommand(const RecordingWorker *worker)
{
    for (auto it = worker->sent.crbegin(); it != worker->sent.crend(); ++it) {
        if (std::find(std::begin(Commands), std::end(Commands), it->first) != std::end(Commands)) {
            return it->first;
        }
    }
    return -1;
}

// The clipboard updaters asked for, by mode.
class RecordingExtension : public JobUiDelegateExtension
{
public:
    QList<ClipboardUpdaterMode> modes;
    bool askDeleteConfirmation(const QList<QUrl> &, DeletionType, ConfirmationType) override { return true; }
    QObject *createClipboardUpdater(Job *, ClipboardUpdaterMode mode) override
    {
        modes.append(mode);
        return nullptr;
    }
};

// Recording handles for the protocols a test speaks for; every job takes an idle one. Each is
// kept by an extra reference, so a killed one can still be read.
class RecordingPool
{
public:
    ~RecordingPool() { clear(); }

    void add(const QString &protocol, int count)
    {
        ProtoQueue *queue = TovoTest::freshQueue(protocol, count, 0);
        for (int i = 0; i < count; ++i) {
            RecordingWorker *worker = TovoTest::addIdleWorker(queue, protocol);
            worker->ref();
            m_workers.append(worker);
        }
        m_protocols.append(protocol);
    }

    void clear()
    {
        SimpleJob::removeOnHold();
        for (const QString &protocol : std::as_const(m_protocols)) {
            currentSchedulerPrivate()->setQueueForProtocol(protocol, nullptr);
        }
        for (RecordingWorker *worker : std::as_const(m_workers)) {
            worker->deref();
        }
        m_workers.clear();
        m_protocols.clear();
    }

    // Waits for a handle that runs a job whose command is cmd.
    RecordingWorker *running(int cmd, const QString &protocol = QString())
    {
        RecordingWorker *found = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                for (RecordingWorker *worker : std::as_const(m_workers)) {
                    if (worker->job() && lastCommand(worker) == cmd
                        && (protocol.isEmpty() || worker->protocol() == protocol)) {
                        found = worker;
                        return true;
                    }
                }
                return false;
            },
            5000);
        return found;
    }

    // Every command any handle was given, and every data frame.
    QList<int> commands() const
    {
        QList<int> result;
        for (const RecordingWorker *worker : m_workers) {
            for (const auto &frame : worker->sent) {
                if (std::find(std::begin(Commands), std::end(Commands), frame.first) != std::end(Commands)) {
                    result.append(frame.first);
                }
            }
        }
        return result;
    }
    int dataFrames() const
    {
        int count = 0;
        for (const RecordingWorker *worker : m_workers) {
            count += int(worker->dataFrames().size());
        }
        return count;
    }

    const QList<RecordingWorker *> &workers() const { return m_workers; }

private:
    QList<RecordingWorker *> m_workers;
    QStringList m_protocols;
};

QByteArray payloadOf(const RecordingWorker *worker, int cmd)
{
    for (auto it = worker->sent.crbegin(); it != worker->sent.crend(); ++it) {
        if (it->first == cmd) {
            return it->second;
        }
    }
    return QByteArray();
}

// The overwrite byte of a rename, copy or put command.
int overwriteByte(int cmd, const QByteArray &payload)
{
    QDataStream stream(payload);
    QUrl src;
    QUrl dest;
    qint8 overwrite = -1;
    qint32 permissions = 0;
    switch (cmd) {
    case CMD_RENAME:
        stream >> src >> dest >> overwrite;
        break;
    case CMD_COPY:
        stream >> src >> dest >> permissions >> overwrite;
        break;
    case CMD_PUT:
        stream >> src >> overwrite;
        break;
    default:
        break;
    }
    return overwrite;
}

// Plays both workers of a pump to the end of the data: the get delivers the bytes, its end
// marker and its end; the put asks twice. Returns the data frames the put was given.
QList<QByteArray> pumpThrough(RecordingWorker *get, RecordingWorker *put, const QByteArray &bytes)
{
    Q_EMIT get->data(bytes);
    Q_EMIT get->data(QByteArray());
    Q_EMIT put->dataReq();
    Q_EMIT get->finished();
    Q_EMIT put->dataReq();
    return put->dataFrames();
}

// The metadata frames a handle was given, joined.
QString metaFrames(const RecordingWorker *worker)
{
    return worker->frames.filter(QStringLiteral("meta ")).join(QLatin1Char(' '));
}

bool sameDevice(const QString &a, const QString &b)
{
    struct stat sa;
    struct stat sb;
    return ::stat(QFile::encodeName(a).constData(), &sa) == 0 && ::stat(QFile::encodeName(b).constData(), &sb) == 0
           && sa.st_dev == sb.st_dev;
}

bool setModified(const QString &path, const QDateTime &time)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.setFileTime(time, QFileDevice::FileModificationTime);
}

qint64 modifiedSeconds(const QString &path)
{
    return QFileInfo(path).lastModified().toSecsSinceEpoch();
}

const QDateTime PastTime = QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6), Qt::UTC);
} // namespace

class FileCopyJobTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_config;
    QTemporaryDir m_dir;
    RecordingPool m_pool;
    NginxServer m_nginx;
    bool m_nginxUp = false;

    QString path(const QString &name) const { return m_dir.filePath(name); }
    QUrl fileUrl(const QString &name) const { return QUrl::fromLocalFile(path(name)); }

    void setAutoResume(bool on)
    {
        QVERIFY(TovoTest::writeFile(m_config.filePath(QStringLiteral("tovoslaverc")),
                                    on ? "AutoResume=true\n" : "AutoResume=false\n"));
        MProtocolManager::reparseConfiguration();
        QCOMPARE(MProtocolManager::autoResume(), on);
    }

    // Waits for the result of a job the recorder watches already.
    static bool ended(const ResultRecorder &result)
    {
        return QTest::qWaitFor([&result] { return result.count > 0; }, 10000);
    }

    // Runs the job to its result and checks that only one came.
    void runToEnd(MJob *job, ResultRecorder &result)
    {
        QVERIFY(result.waitFor(job));
        QTest::qWait(20);
        QCOMPARE(result.count, 1);
    }

    // What the test worker's /sink reported: its put job's metadata, taken when it ends.
    static std::shared_ptr<MetaData> sinkReport(FileCopyJob *job)
    {
        auto report = std::make_shared<MetaData>();
        FileCopyJobPrivate *d = FileCopyJobPrivate::get(job);
        if (!QTest::qWaitFor([d] { return !d->m_putJob.isNull(); }, 5000)) {
            return report;
        }
        // In the put's own context: the file copy job cuts its connections to a finished sub-job.
        TransferJob *put = d->m_putJob;
        QObject::connect(put, &MJob::result, put,
                         [report](MJob *ended) { *report = static_cast<Job *>(ended)->metaData(); });
        return report;
    }

    // Puts a ".part" of the destination in place.
    void plantPart(const QString &name, const QByteArray &content)
    {
        QVERIFY(TovoTest::writeFile(path(name) + QStringLiteral(".part"), content));
    }

    bool startNginx()
    {
        if (m_nginxUp) {
            return true;
        }
        if (!NginxServer::isAvailable()) {
            return false;
        }
        NginxServer::Options options;
        // 128 KiB at full speed, then slowly, so that a download can be killed halfway; a range
        // (the resumed download) at full speed.
        options.extraLocations = QStringLiteral(
            "location /slow/ { limit_rate_after 128k; limit_rate 32k; if ($http_range) { set $limit_rate 0; } }");
        QString error;
        m_nginxUp = m_nginx.start(options, &error);
        if (!m_nginxUp) {
            qWarning() << "nginx did not start:" << error;
        }
        return m_nginxUp;
    }

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
        QVERIFY(QDir().mkpath(m_config.filePath(QStringLiteral("runtime"))));
        QVERIFY(QFile::setPermissions(m_config.filePath(QStringLiteral("runtime")),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_config.filePath(QStringLiteral("runtime"))));
        TovoTest::addBuildTreePlugins();
        QCoreApplication::addLibraryPath(QStringLiteral(FILECOPY_FIXTURE_DIR));
        qRegisterMetaType<Tovo::Job *>();
        setAutoResume(false);
    }

    void cleanup()
    {
        m_pool.clear();
        setAutoResume(false);
        QDir(m_dir.path()).removeRecursively();
        QVERIFY(QDir().mkpath(m_dir.path()));
    }

    void creation()
    {
        RecordingExtension extension;
        setDefaultJobUiDelegateExtension(&extension);
        auto copy =
            TovoTest::keep(file_copy(QUrl(QStringLiteral("fake:/a")),
                                     QUrl(QStringLiteral("webdav://user:secret@host/dir/b")), -1, HideProgressInfo));
        auto move = TovoTest::keep(file_move(QUrl(QStringLiteral("fake:/a")), QUrl(QStringLiteral("fake:/b"))));
        auto del = TovoTest::keep(file_delete(QUrl(QStringLiteral("fake:/a"))));
        setDefaultJobUiDelegateExtension(nullptr);
        // The password never reaches a progress display.
        QCOMPARE(copy->property("destUrl").toString(), QStringLiteral("webdav://user@host/dir/b"));
        QCOMPARE(copy->destUrl().password(), QStringLiteral("secret"));
        QCOMPARE(extension.modes, (QList<JobUiDelegateExtension::ClipboardUpdaterMode>{
                                      JobUiDelegateExtension::UpdateContent, JobUiDelegateExtension::RemoveContent}));
        for (MJob *job :
             {static_cast<MJob *>(copy.get()), static_cast<MJob *>(move.get()), static_cast<MJob *>(del.get())}) {
            job->kill();
        }
    }

    // Which command the first sub-job sends, and its overwrite byte.
    void chooseMethod_data()
    {
        QTest::addColumn<QString>("src");
        QTest::addColumn<QString>("dest");
        QTest::addColumn<bool>("move");
        QTest::addColumn<bool>("overwrite");
        QTest::addColumn<bool>("held");
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("overwriteByte");
        for (bool overwrite : {false, true}) {
            const char *tag = overwrite ? ", overwrite" : "";
            QTest::addRow("move on one worker%s", tag)
                << "fake:/a"
                << "fake:/b" << true << overwrite << false << "fake" << int(CMD_RENAME) << (overwrite ? 4 : 0);
            QTest::addRow("file to file%s", tag)
                << "file:///t/a"
                << "file:///t/b" << false << overwrite << false << "file" << int(CMD_COPY) << (overwrite ? 4 : 0);
            QTest::addRow("two workers%s", tag)
                << "fakesrc:/a"
                << "fake:/b" << false << overwrite << false << "fake" << int(CMD_PUT) << (overwrite ? 1 : 0);
        }
        QTest::newRow("copier to file") << "tovocopier:/a"
                                        << "file:///t/b" << false << false << false << "tovocopier" << int(CMD_COPY)
                                        << 0;
        QTest::newRow("copier to file, source worker held")
            << "tovocopier:/a"
            << "file:///t/b" << false << false << true << "file" << int(CMD_PUT) << 0;
    }

    void chooseMethod()
    {
        QFETCH(QString, src);
        QFETCH(QString, dest);
        QFETCH(bool, move);
        QFETCH(bool, overwrite);
        QFETCH(bool, held);
        QFETCH(QString, protocol);
        QFETCH(int, command);
        QFETCH(int, overwriteByte);
        for (const char *name : {"fake", "fakesrc", "file", "tovocopier"}) {
            m_pool.add(QString::fromLatin1(name), 2);
        }
        const QUrl srcUrl(src);
        RecordingWorker *heldWorker = nullptr;
        if (held) {
            TransferJob *get = Tovo::get(srcUrl, NoReload, HideProgressInfo);
            heldWorker = m_pool.running(CMD_GET, QStringLiteral("tovocopier"));
            QVERIFY(heldWorker);
            get->putOnHold();
            QVERIFY(currentSchedulerPrivate()->hasHeldWorkerFor(srcUrl));
        }
        const JobFlags flags = overwrite ? JobFlags(Overwrite) : JobFlags();
        FileCopyJob *job = move ? file_move(srcUrl, QUrl(dest), -1, flags) : file_copy(srcUrl, QUrl(dest), -1, flags);
        ResultRecorder result;
        result.watch(job);

        RecordingWorker *worker = m_pool.running(command, protocol);
        QVERIFY(worker);
        QCOMPARE(::overwriteByte(command, payloadOf(worker, command)), overwriteByte);
        if (command == CMD_PUT) {
            Q_EMIT worker->canResume(0);
            RecordingWorker *getWorker = m_pool.running(CMD_GET);
            QVERIFY(getWorker);
            // A held worker serves the get instead of a copy of its own.
            QCOMPARE(getWorker == heldWorker, held);
            QCOMPARE(pumpThrough(getWorker, worker, "abc"), (QList<QByteArray>{"abc", ""}));
        }
        Q_EMIT worker->finished();
        QVERIFY(ended(result));
        QCOMPARE(result.error, 0);
        if (command != CMD_PUT) {
            // One command and nothing else: no data, no delete of a renamed source.
            QCOMPARE(m_pool.commands(), QList<int>{command});
            QCOMPARE(m_pool.dataFrames(), 0);
        }
    }

    // A refused rename (and a refused copy) hands over to the next method; the permissions and
    // the delete of the source follow only once the data is complete.
    void fallback_data()
    {
        QTest::addColumn<bool>("copyRefused");
        QTest::addColumn<int>("permissions");
        QTest::newRow("rename refused, copied") << false << 0640;
        QTest::newRow("rename and copy refused, pumped") << true << 0640;
        QTest::newRow("no permissions") << true << -1;
    }

    void fallback()
    {
        QFETCH(bool, copyRefused);
        QFETCH(int, permissions);
        m_pool.add(QStringLiteral("fake"), 4);
        FileCopyJob *job = file_move(QUrl(QStringLiteral("fake:/a")), QUrl(QStringLiteral("fake:/b")), permissions);
        ResultRecorder result;
        result.watch(job);

        RecordingWorker *rename = m_pool.running(CMD_RENAME);
        QVERIFY(rename);
        Q_EMIT rename->error(ERR_UNSUPPORTED_ACTION, QStringLiteral("no"));
        RecordingWorker *copy = m_pool.running(CMD_COPY);
        QVERIFY(copy);
        RecordingWorker *last = copy;
        if (copyRefused) {
            Q_EMIT copy->error(ERR_UNSUPPORTED_ACTION, QStringLiteral("no"));
            RecordingWorker *put = m_pool.running(CMD_PUT);
            QVERIFY(put);
            Q_EMIT put->canResume(0);
            RecordingWorker *get = m_pool.running(CMD_GET);
            QVERIFY(get);
            // The get is done, the data not yet written.
            QCOMPARE(pumpThrough(get, put, "abc"), (QList<QByteArray>{"abc", ""}));
            QTest::qWait(20);
            last = put;
        }
        QVERIFY(!m_pool.commands().contains(CMD_CHMOD));
        QVERIFY(!m_pool.commands().contains(CMD_DEL));
        Q_EMIT last->finished();

        RecordingWorker *del = m_pool.running(CMD_DEL);
        QVERIFY(del);
        QDataStream delArgs(payloadOf(del, CMD_DEL));
        QUrl deleted;
        qint8 isFile = 0;
        delArgs >> deleted >> isFile;
        QCOMPARE(deleted, QUrl(QStringLiteral("fake:/a")));
        QCOMPARE(isFile, qint8(1));
        if (permissions != -1) {
            RecordingWorker *chmod = m_pool.running(CMD_CHMOD);
            QVERIFY(chmod);
            QDataStream chmodArgs(payloadOf(chmod, CMD_CHMOD));
            QUrl changed;
            qint32 mode = 0;
            chmodArgs >> changed >> mode;
            QCOMPARE(changed, QUrl(QStringLiteral("fake:/b")));
            QCOMPARE(mode, permissions);
            Q_EMIT chmod->finished();
        } else {
            QVERIFY(!m_pool.commands().contains(CMD_CHMOD));
        }
        QCOMPARE(result.count, 0);
        Q_EMIT del->finished();
        QVERIFY(ended(result));
        QCOMPARE(result.error, 0);
    }

    // Between file systems the rename gives 108: the file is copied, keeps its time, gets its
    // permissions and the source goes.
    void crossDeviceMove()
    {
        QTemporaryDir shm(QStringLiteral("/dev/shm/filecopyjobtest-XXXXXX"));
        if (!shm.isValid() || sameDevice(shm.path(), m_dir.path())) {
            QSKIP("no /dev/shm on another file system");
        }
        const QByteArray content = pattern(0, 100000);
        QVERIFY(TovoTest::writeFile(path(QStringLiteral("a")), content));
        QVERIFY(setModified(path(QStringLiteral("a")), PastTime));
        const QString dest = shm.filePath(QStringLiteral("b"));
        auto job = TovoTest::keep(file_move(fileUrl(QStringLiteral("a")), QUrl::fromLocalFile(dest), 0604));
        ResultRecorder result;
        runToEnd(job.get(), result);
        QCOMPARE(result.error, 0);
        QVERIFY(!QFile::exists(path(QStringLiteral("a"))));
        QVERIFY(TovoTest::readFile(dest) == content);
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(dest).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), 0604);
        QCOMPARE(modifiedSeconds(dest), PastTime.toSecsSinceEpoch());
    }

    // The destination keeps the source's time, or the one the job was given, on every path.
    void modificationTime_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<bool>("given");
        QTest::newRow("rename") << "rename" << false;
        QTest::newRow("direct copy") << "copy" << false;
        QTest::newRow("direct copy, time given") << "copy" << true;
        QTest::newRow("get and put, time given") << "getput" << true;
    }

    void modificationTime()
    {
        QFETCH(QString, method);
        QFETCH(bool, given);
        const QDateTime givenTime = PastTime.addDays(400);
        QVERIFY(TovoTest::writeFile(path(QStringLiteral("a")), "some bytes"));
        QVERIFY(setModified(path(QStringLiteral("a")), PastTime));
        FileCopyJob *job = method == QLatin1String("rename") ? file_move(fileUrl(QStringLiteral("a")), fileUrl("b"))
                           : method == QLatin1String("copy") ? file_copy(fileUrl(QStringLiteral("a")), fileUrl("b"))
                                                             : file_copy(dataUrl(5000), fileUrl("b"));
        if (given) {
            job->setModificationTime(givenTime);
        }
        ResultRecorder result;
        runToEnd(job, result);
        QCOMPARE(result.error, 0);
        QCOMPARE(modifiedSeconds(path(QStringLiteral("b"))), (given ? givenTime : PastTime).toSecsSinceEpoch());
    }

    // A 1000-byte ".part" that is not the source's beginning shows which offset was taken: a
    // resumed copy keeps it, one from the start replaces it.
    void resume_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<int>("answer"); // -1: no ask-user interface
        QTest::addColumn<bool>("autoResume");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("outcome"); // "source", "resumed" or "part kept"
        for (const char *method : {"put", "copy"}) {
            QTest::addRow("%s overwrite", method) << method << int(Result_Overwrite) << false << 0 << "source";
            QTest::addRow("%s overwrite all", method) << method << int(Result_OverwriteAll) << false << 0 << "source";
            QTest::addRow("%s resume", method) << method << int(Result_Resume) << false << 0 << "resumed";
            QTest::addRow("%s resume all", method) << method << int(Result_ResumeAll) << false << 0 << "resumed";
            QTest::addRow("%s cancel", method) << method << int(Result_Cancel) << false << 1 << "part kept";
            // Neither names an offset: appending would corrupt the destination.
            QTest::addRow("%s skip", method) << method << int(Result_Skip) << false << 1 << "part kept";
            QTest::addRow("%s rename", method) << method << int(Result_Rename) << false << 1 << "part kept";
            QTest::addRow("%s auto-resume", method) << method << int(Result_Cancel) << true << 0 << "resumed";
            QTest::addRow("%s no interface", method) << method << -1 << false << 0 << "resumed";
        }
        // A put told it may resume still says from where.
        QTest::newRow("put with Resume") << "put resume" << -1 << false << 0 << "resumed";
    }

    void resume()
    {
        QFETCH(QString, method);
        QFETCH(int, answer);
        QFETCH(bool, autoResume);
        QFETCH(int, error);
        QFETCH(QString, outcome);
        constexpr int Size = 3000;
        const QByteArray part(1000, 'x');
        plantPart(QStringLiteral("b"), part);
        QUrl src = dataUrl(Size);
        if (method == QLatin1String("copy")) {
            QVERIFY(TovoTest::writeFile(path(QStringLiteral("a")), pattern(0, Size)));
            src = fileUrl(QStringLiteral("a"));
        }
        setAutoResume(autoResume);
        const JobFlags flags = method == QLatin1String("put resume") ? JobFlags(Resume) : JobFlags();
        auto job = TovoTest::keep(file_copy(src, fileUrl(QStringLiteral("b")), -1, flags));
        job->setSourceSize(Size);
        FakeAskUser *asker = nullptr;
        if (answer >= 0) {
            asker = FakeAskUser::giveTo(job.get());
            asker->standingRenameAnswer = FakeAskUser::RenameAnswer{RenameDialog_Result(answer), QUrl()};
        }
        ResultRecorder result;
        runToEnd(job.get(), result);
        QCOMPARE(result.error, error);
        if (asker) {
            QCOMPARE(asker->renames.size(), autoResume ? 0 : 1);
        }
        if (asker && !autoResume) {
            const FakeAskUser::RenameQuestion &question = asker->renames.first();
            QCOMPARE(question.title, QStringLiteral("File Already Exists"));
            QCOMPARE(int(question.options), 0x51);
            QCOMPARE(question.sizeSrc, quint64(Size));
            QCOMPARE(question.sizeDest, quint64(1000));
            QCOMPARE(question.job, job.get());
        }
        const QString dest = path(QStringLiteral("b"));
        if (outcome == QLatin1String("part kept")) {
            QVERIFY(!QFile::exists(dest));
            QTest::qWait(50);
            QCOMPARE(TovoTest::readFile(dest + QStringLiteral(".part")), part);
        } else {
            const QByteArray expected =
                outcome == QLatin1String("source") ? pattern(0, Size) : part + pattern(1000, Size - 1000);
            QVERIFY(TovoTest::readFile(dest) == expected);
            QVERIFY(!QFile::exists(dest + QStringLiteral(".part")));
        }
    }

    // Where the get has its say: a get that cannot start at the offset, an offer the source is
    // too short for, and a get with nothing left to send.
    void resumeEdges_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("extra");
        QTest::addColumn<QByteArray>("part");
        QTest::addColumn<qint64>("sourceSize");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("get cannot resume")
            << 3000 << "&range=ignore" << QByteArray(1000, 'x') << qint64(-1) << pattern(0, 3000);
        QTest::newRow("offer at the source size")
            << 1000 << "" << QByteArray(1000, 'x') << qint64(1000) << pattern(0, 1000);
        QTest::newRow("offer above the source size")
            << 1000 << "" << QByteArray(1500, 'x') << qint64(1000) << pattern(0, 1000);
        // Confirmed, and nothing left: the ".part" is the whole file, never replaced by nothing.
        QTest::newRow("get without data") << 1000 << "" << pattern(0, 1000) << qint64(-1) << pattern(0, 1000);
        QTest::newRow("empty source") << 0 << "" << QByteArray() << qint64(-1) << QByteArray();
    }

    void resumeEdges()
    {
        QFETCH(int, size);
        QFETCH(QString, extra);
        QFETCH(QByteArray, part);
        QFETCH(qint64, sourceSize);
        QFETCH(QByteArray, expected);
        if (!part.isEmpty()) {
            plantPart(QStringLiteral("b"), part);
        }
        auto job = TovoTest::keep(file_copy(dataUrl(size, extra), fileUrl(QStringLiteral("b"))));
        job->setSourceSize(filesize_t(sourceSize));
        FakeAskUser *asker = FakeAskUser::giveTo(job.get());
        asker->standingRenameAnswer = FakeAskUser::RenameAnswer{Result_Resume, QUrl()};
        ResultRecorder result;
        runToEnd(job.get(), result);
        QCOMPARE(result.error, 0);
        QVERIFY(QFile::exists(path(QStringLiteral("b"))));
        QVERIFY(TovoTest::readFile(path(QStringLiteral("b"))) == expected);
        // An offer the source cannot continue is not put to the user.
        QCOMPARE(asker->renames.size(), sourceSize != -1 || part.isEmpty() ? 0 : 1);
    }

    // The frames of a resumed pump: "range-start" only for a kept offset, and the put's answer
    // at the first data, which says whether the get confirmed it.
    void resumeFrames_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<bool>("rangeStart");
        QTest::addColumn<int>("putAnswer");
        QTest::newRow("overwrite") << int(Result_Overwrite) << false << false << int(CMD_NONE);
        QTest::newRow("resume, confirmed") << int(Result_Resume) << true << true << int(CMD_RESUME_ANSWER);
        QTest::newRow("resume, not confirmed") << int(Result_Resume) << false << true << int(CMD_NONE);
    }

    void resumeFrames()
    {
        QFETCH(int, answer);
        QFETCH(bool, confirmed);
        QFETCH(bool, rangeStart);
        QFETCH(int, putAnswer);
        m_pool.add(QStringLiteral("fake"), 2);
        m_pool.add(QStringLiteral("fakesrc"), 2);
        FileCopyJob *job = file_copy(QUrl(QStringLiteral("fakesrc:/a")), QUrl(QStringLiteral("fake:/b")));
        FakeAskUser *asker = FakeAskUser::giveTo(job);
        asker->standingRenameAnswer = FakeAskUser::RenameAnswer{RenameDialog_Result(answer), QUrl()};
        ResultRecorder result;
        result.watch(job);

        RecordingWorker *put = m_pool.running(CMD_PUT);
        QVERIFY(put);
        Q_EMIT put->canResume(1000);
        RecordingWorker *get = m_pool.running(CMD_GET);
        QVERIFY(get);
        QCOMPARE(asker->renames.size(), 1);
        const QString meta = metaFrames(get);
        QVERIFY2(meta.contains(QLatin1String("AllowCompressedPage=false")), qPrintable(meta));
        QCOMPARE(meta.contains(QLatin1String("range-start=1000")), rangeStart);
        QCOMPARE(meta.contains(QLatin1String("range-start")), rangeStart);
        QCOMPARE(put->offset(), filesize_t(rangeStart ? 1000 : 0));
        put->takeFrames();
        if (confirmed) {
            Q_EMIT get->canResume(0);
        }
        QCOMPARE(pumpThrough(get, put, "rest"), (QList<QByteArray>{"rest", ""}));
        // The answer goes first, at the first data.
        const QString data = QStringLiteral("cmd %1").arg(int(MSG_DATA));
        QCOMPARE(put->takeFrames(), (QStringList{QStringLiteral("cmd %1").arg(putAnswer), data, data}));
        Q_EMIT put->finished();
        QVERIFY(ended(result));
        QCOMPARE(result.error, 0);
    }

    // A direct copy's worker waits for an answer only after an offer above 0.
    void directCopyOffer_data()
    {
        QTest::addColumn<int>("offer");
        QTest::addColumn<int>("answer"); // -1: no ask-user interface
        QTest::addColumn<bool>("overwrite");
        QTest::addColumn<QStringList>("frames");
        QTest::newRow("offer 0") << 0 << int(Result_Overwrite) << false << QStringList();
        QTest::newRow("resumed") << 500 << -1 << false << QStringList{QStringLiteral("cmd 84")};
        QTest::newRow("overwrite answer")
            << 500 << int(Result_Overwrite) << false << QStringList{QStringLiteral("cmd 65")};
        QTest::newRow("overwrite flag") << 500 << int(Result_Resume) << true << QStringList{QStringLiteral("cmd 65")};
    }

    void directCopyOffer()
    {
        QFETCH(int, offer);
        QFETCH(int, answer);
        QFETCH(bool, overwrite);
        QFETCH(QStringList, frames);
        m_pool.add(QStringLiteral("fake"), 1);
        FileCopyJob *job = file_copy(QUrl(QStringLiteral("fake:/a")), QUrl(QStringLiteral("fake:/b")), -1,
                                     overwrite ? JobFlags(Overwrite) : JobFlags());
        FakeAskUser *asker = nullptr;
        if (answer >= 0) {
            asker = FakeAskUser::giveTo(job);
            asker->standingRenameAnswer = FakeAskUser::RenameAnswer{RenameDialog_Result(answer), QUrl()};
        }
        ResultRecorder result;
        result.watch(job);
        RecordingWorker *copy = m_pool.running(CMD_COPY);
        QVERIFY(copy);
        copy->takeFrames();
        Q_EMIT copy->canResume(filesize_t(offer));
        QTest::qWait(20);
        QCOMPARE(copy->takeFrames(), frames);
        if (asker) {
            QCOMPARE(asker->renames.size(), offer > 0 && !overwrite ? 1 : 0);
        }
        Q_EMIT copy->finished();
        QVERIFY(ended(result));
        QCOMPARE(result.error, 0);
    }

    // Byte-exact through the pump, with one delivery in the buffer at a time and a percent that
    // only rises.
    void pump_data()
    {
        QTest::addColumn<int>("size");
        constexpr int Chunk = 1000;
        for (int size : {0, 1, Chunk - 1, Chunk, Chunk + 1, 3 * Chunk + 7}) {
            QTest::addRow("%d bytes", size) << size;
        }
    }

    void pump()
    {
        QFETCH(int, size);
        constexpr int Chunk = 1000;
        auto job = TovoTest::keep(file_copy(dataUrl(size, QStringLiteral("&chunk=%1").arg(Chunk)), sinkUrl()));
        QList<unsigned long> percents;
        connect(job.get(), &MJob::percentChanged, this,
                [&percents](MJob *, unsigned long percent) { percents.append(percent); });
        const std::shared_ptr<MetaData> report = sinkReport(job.get());
        ResultRecorder result;
        runToEnd(job.get(), result);
        QCOMPARE(result.error, 0);
        QCOMPARE(report->value(QStringLiteral("received")), QString::number(size));
        QCOMPARE(report->value(QStringLiteral("checksum")), md5(pattern(0, size)));
        const FileCopyJobPrivate::PumpStats &stats = FileCopyJobPrivate::get(job.get())->m_pumpStats;
        QVERIFY(stats.peakBuffer <= stats.largestDelivery);
        QVERIFY(stats.largestDelivery <= Chunk);
        QCOMPARE(stats.getSuspends, (size + Chunk - 1) / Chunk);
        QVERIFY(std::is_sorted(percents.cbegin(), percents.cend()));
        if (size > 0) {
            QCOMPARE(percents.last(), 100UL);
        }
    }

    // A method that takes over starts from 0 again, a total may change: the percent stays.
    void percentNeverGoesDown()
    {
        m_pool.add(QStringLiteral("fake"), 3);
        auto job = TovoTest::keep(file_copy(QUrl(QStringLiteral("fake:/a")), QUrl(QStringLiteral("fake:/b"))));
        QList<unsigned long> percents;
        connect(job.get(), &MJob::percentChanged, this,
                [&percents](MJob *, unsigned long percent) { percents.append(percent); });
        ResultRecorder result;
        result.watch(job.get());
        RecordingWorker *copy = m_pool.running(CMD_COPY);
        QVERIFY(copy);
        Q_EMIT copy->totalSize(100);
        Q_EMIT copy->processedSize(60);
        QCOMPARE(job->percent(), 60UL);
        Q_EMIT copy->error(ERR_UNSUPPORTED_ACTION, QStringLiteral("no"));
        RecordingWorker *put = m_pool.running(CMD_PUT);
        QVERIFY(put);
        Q_EMIT put->canResume(0);
        RecordingWorker *get = m_pool.running(CMD_GET);
        QVERIFY(get);
        Q_EMIT get->totalSize(100);
        Q_EMIT get->processedSize(10);
        Q_EMIT get->processedSize(80);
        QCOMPARE(job->percent(), 80UL);
        QVERIFY(std::is_sorted(percents.cbegin(), percents.cend()));

        job->setSourceSize(filesize_t(-1));
        QCOMPARE(job->totalAmount(MJob::Bytes), 100ULL);
        job->setSourceSize(250);
        QCOMPARE(job->totalAmount(MJob::Bytes), 250ULL);
        job->kill();
    }

    // A failing sub-job ends the job with its error, its partner is killed and a move's source
    // is never deleted.
    void failures_data()
    {
        QTest::addColumn<bool>("move");
        QTest::addColumn<QString>("failing");
        for (bool move : {false, true}) {
            const char *kind = move ? "move" : "copy";
            QTest::addRow("%s, get fails", kind) << move << "get";
            QTest::addRow("%s, put fails", kind) << move << "put";
            QTest::addRow("%s, put asks too early", kind) << move << "early";
        }
        QTest::newRow("move, rename fails") << true << "rename";
        QTest::newRow("move, copy fails") << true << "copy";
        QTest::newRow("move, delete fails") << true << "delete";
    }

    void failures()
    {
        QFETCH(bool, move);
        QFETCH(QString, failing);
        m_pool.add(QStringLiteral("fake"), 3);
        m_pool.add(QStringLiteral("fakesrc"), 3);
        const bool pumped =
            failing == QLatin1String("get") || failing == QLatin1String("put") || failing == QLatin1String("early");
        const QUrl src(pumped ? QStringLiteral("fakesrc:/a") : QStringLiteral("fake:/a"));
        const QUrl dest(QStringLiteral("fake:/b"));
        FileCopyJob *job = move ? file_move(src, dest) : file_copy(src, dest);
        ResultRecorder result;
        result.watch(job);

        int expected = ERR_CANNOT_WRITE;
        if (pumped) {
            RecordingWorker *put = m_pool.running(CMD_PUT);
            QVERIFY(put);
            if (failing == QLatin1String("early")) {
                // Data asked for before the resume question: the job cannot know where to start.
                Q_EMIT put->dataReq();
                expected = ERR_INTERNAL;
                QVERIFY(ended(result));
                QVERIFY(!put->isAlive());
            } else {
                Q_EMIT put->canResume(0);
                RecordingWorker *get = m_pool.running(CMD_GET);
                QVERIFY(get);
                Q_EMIT get->data(QByteArray("abc"));
                RecordingWorker *failed = failing == QLatin1String("get") ? get : put;
                RecordingWorker *partner = failing == QLatin1String("get") ? put : get;
                Q_EMIT failed->error(ERR_CANNOT_WRITE, QStringLiteral("broke"));
                QVERIFY(ended(result));
                QVERIFY(!partner->isAlive());
            }
        } else {
            RecordingWorker *rename = m_pool.running(CMD_RENAME);
            QVERIFY(rename);
            if (failing == QLatin1String("rename")) {
                Q_EMIT rename->error(ERR_CANNOT_WRITE, QStringLiteral("broke"));
            } else {
                Q_EMIT rename->error(ERR_UNSUPPORTED_ACTION, QStringLiteral("no"));
                RecordingWorker *copy = m_pool.running(CMD_COPY);
                QVERIFY(copy);
                if (failing == QLatin1String("copy")) {
                    Q_EMIT copy->error(ERR_CANNOT_WRITE, QStringLiteral("broke"));
                } else {
                    Q_EMIT copy->finished();
                    RecordingWorker *del = m_pool.running(CMD_DEL);
                    QVERIFY(del);
                    Q_EMIT del->error(ERR_CANNOT_WRITE, QStringLiteral("broke"));
                }
            }
            QVERIFY(ended(result));
        }
        QTest::qWait(20);
        QCOMPARE(result.count, 1);
        QCOMPARE(result.error, expected);
        if (failing != QLatin1String("delete")) {
            QVERIFY(!m_pool.commands().contains(CMD_DEL));
        }
    }

    // A kill ends the job with one result wherever it comes, and deletes nothing.
    void kill_data()
    {
        QTest::addColumn<QString>("stage");
        for (const char *stage : {"before start", "question", "pump", "delete"}) {
            QTest::newRow(stage) << QString::fromLatin1(stage);
        }
    }

    void kill()
    {
        QFETCH(QString, stage);
        m_pool.add(QStringLiteral("fake"), 3);
        m_pool.add(QStringLiteral("fakesrc"), 3);
        FileCopyJob *job = file_move(QUrl(QStringLiteral("fakesrc:/a")), QUrl(QStringLiteral("fake:/b")));
        FakeAskUser *asker = FakeAskUser::giveTo(job);
        ResultRecorder result;
        result.watch(job);
        RecordingWorker *running = nullptr;
        if (stage != QLatin1String("before start")) {
            RecordingWorker *put = m_pool.running(CMD_PUT);
            QVERIFY(put);
            running = put;
            if (stage == QLatin1String("question")) {
                Q_EMIT put->canResume(1000);
                QCOMPARE(asker->renames.size(), 1);
            } else {
                Q_EMIT put->canResume(0);
                RecordingWorker *get = m_pool.running(CMD_GET);
                QVERIFY(get);
                if (stage == QLatin1String("delete")) {
                    pumpThrough(get, put, "abc");
                    Q_EMIT put->finished();
                    running = m_pool.running(CMD_DEL);
                    QVERIFY(running);
                } else {
                    Q_EMIT get->data(QByteArray("abc"));
                }
            }
        }
        QVERIFY(job->kill(MJob::EmitResult));
        // A late answer finds nothing to act on.
        Q_EMIT asker->askUserRenameResult(Result_Resume, QUrl(), job);
        QTest::qWait(50);
        QCOMPARE(result.count, 1);
        QCOMPARE(result.error, int(MJob::KilledJobError));
        if (running) {
            QVERIFY(!running->isAlive());
        }
        const int deletes = int(m_pool.commands().count(CMD_DEL));
        QCOMPARE(deletes, stage == QLatin1String("delete") ? 1 : 0);
    }

    // Real workers: a kill while the put worker waits for its answer, or while data flows.
    void killRealWorkers_data()
    {
        QTest::addColumn<bool>("duringQuestion");
        QTest::newRow("question") << true;
        QTest::newRow("pump") << false;
    }

    void killRealWorkers()
    {
        QFETCH(bool, duringQuestion);
        const QByteArray content = pattern(0, 4 * 1024 * 1024);
        QVERIFY(TovoTest::writeFile(path(QStringLiteral("a")), content));
        const QByteArray part(1000, 'x');
        FileCopyJob *job = nullptr;
        FakeAskUser *asker = nullptr;
        if (duringQuestion) {
            plantPart(QStringLiteral("b"), part);
            job = file_move(dataUrl(content.size()), fileUrl(QStringLiteral("b")));
            asker = FakeAskUser::giveTo(job);
        } else {
            job = file_move(fileUrl(QStringLiteral("a")), sinkUrl());
        }
        ResultRecorder result;
        if (duringQuestion) {
            result.watch(job);
            QVERIFY(QTest::qWaitFor([asker] { return !asker->renames.isEmpty(); }, 10000));
            QVERIFY(job->kill(MJob::EmitResult));
        } else {
            // At the first bytes, from within the get's own report of them.
            connect(job, &MJob::processedAmountChanged, job, [job] { job->kill(MJob::EmitResult); });
            QVERIFY(result.waitFor(job));
        }
        QCOMPARE(result.count, 1);
        QCOMPARE(result.error, int(MJob::KilledJobError));
        QTest::qWait(100);
        QCOMPARE(result.count, 1);
        QVERIFY(TovoTest::readFile(path(QStringLiteral("a"))) == content);
        if (duringQuestion) {
            QCOMPARE(TovoTest::readFile(path(QStringLiteral("b.part"))), part);
            QVERIFY(!QFile::exists(path(QStringLiteral("b"))));
        }
    }

    // Without Overwrite an existing destination stays as it is, whatever the method; a file is
    // never copied onto itself.
    void noOverwrite_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<bool>("overwrite");
        QTest::addColumn<int>("error");
        QTest::newRow("rename") << "rename" << false << int(ERR_FILE_ALREADY_EXISTS);
        QTest::newRow("direct copy") << "copy" << false << int(ERR_FILE_ALREADY_EXISTS);
        QTest::newRow("cross-device move") << "shm" << false << int(ERR_FILE_ALREADY_EXISTS);
        QTest::newRow("get and put") << "getput" << false << int(ERR_FILE_ALREADY_EXISTS);
        QTest::newRow("onto itself") << "itself" << false << int(ERR_IDENTICAL_FILES);
        QTest::newRow("onto itself, overwrite") << "itself" << true << int(ERR_IDENTICAL_FILES);
        QTest::newRow("onto itself, moved") << "itself-move" << true << int(ERR_IDENTICAL_FILES);
    }

    void noOverwrite()
    {
        QFETCH(QString, method);
        QFETCH(bool, overwrite);
        QFETCH(int, error);
        QTemporaryDir shm(QStringLiteral("/dev/shm/filecopyjobtest-XXXXXX"));
        if (method == QLatin1String("shm") && (!shm.isValid() || sameDevice(shm.path(), m_dir.path()))) {
            QSKIP("no /dev/shm on another file system");
        }
        const QByteArray source = pattern(0, 2000);
        const QByteArray existing("already here");
        QVERIFY(TovoTest::writeFile(path(QStringLiteral("a")), source));
        QString dest = path(QStringLiteral("b"));
        if (method == QLatin1String("shm")) {
            dest = shm.filePath(QStringLiteral("b"));
        } else if (method.startsWith(QLatin1String("itself"))) {
            dest = path(QStringLiteral("a"));
        }
        if (!method.startsWith(QLatin1String("itself"))) {
            QVERIFY(TovoTest::writeFile(dest, existing));
        }
        const QUrl src = method == QLatin1String("getput") ? dataUrl(2000) : fileUrl(QStringLiteral("a"));
        const JobFlags flags = overwrite ? JobFlags(Overwrite) : JobFlags();
        const bool move = method == QLatin1String("rename") || method == QLatin1String("shm")
                          || method == QLatin1String("itself-move");
        FileCopyJob *job = move ? file_move(src, QUrl::fromLocalFile(dest), -1, flags)
                                : file_copy(src, QUrl::fromLocalFile(dest), -1, flags);
        ResultRecorder result;
        runToEnd(job, result);
        QCOMPARE(result.error, error);
        QVERIFY(TovoTest::readFile(path(QStringLiteral("a"))) == source);
        if (!method.startsWith(QLatin1String("itself"))) {
            QCOMPARE(TovoTest::readFile(dest), existing);
        }
    }

    // With a private nginx: a download into a file, an upload to WebDAV that refuses to replace
    // without Overwrite, and a download killed halfway that resumes where it stopped.
    void webServer()
    {
        if (!startNginx()) {
            QSKIP("nginx with the dav-ext and echo modules is not available");
        }
        const QByteArray big = pattern(0, 400 * 1024 + 17);
        QVERIFY(m_nginx.writeFile(QStringLiteral("big.bin"), big));
        QVERIFY(m_nginx.writeFile(QStringLiteral("slow/big.bin"), big));
        {
            auto job = TovoTest::keep(file_copy(m_nginx.url(QStringLiteral("/big.bin")), fileUrl("down.bin")));
            ResultRecorder result;
            runToEnd(job.get(), result);
            QCOMPARE(result.error, 0);
            QVERIFY(TovoTest::readFile(path(QStringLiteral("down.bin"))) == big);
        }
        QVERIFY(TovoTest::writeFile(path(QStringLiteral("up.bin")), big));
        const QUrl davUrl = m_nginx.url(QStringLiteral("/up.bin"), QStringLiteral("webdav"));
        for (bool overwrite : {false, true}) {
            if (overwrite) {
                QVERIFY(m_nginx.writeFile(QStringLiteral("up.bin"), "old"));
            }
            auto job = TovoTest::keep(
                file_copy(fileUrl(QStringLiteral("up.bin")), davUrl, -1, overwrite ? JobFlags(Overwrite) : JobFlags()));
            ResultRecorder result;
            runToEnd(job.get(), result);
            QCOMPARE(result.error, 0);
            QVERIFY(m_nginx.readFile(QStringLiteral("up.bin")) == big);
        }
        {
            QVERIFY(m_nginx.writeFile(QStringLiteral("up.bin"), "old"));
            auto job = TovoTest::keep(file_copy(fileUrl(QStringLiteral("up.bin")), davUrl));
            ResultRecorder result;
            runToEnd(job.get(), result);
            QCOMPARE(result.error, int(ERR_FILE_ALREADY_EXISTS));
            QCOMPARE(m_nginx.readFile(QStringLiteral("up.bin")), QByteArray("old"));
        }

        // Killed once the fast part has arrived; the ".part" stays for the second run.
        const QString part = path(QStringLiteral("slow.bin.part"));
        {
            FileCopyJob *job = file_copy(m_nginx.url(QStringLiteral("/slow/big.bin")), fileUrl("slow.bin"));
            QVERIFY(QTest::qWaitFor([&] { return QFileInfo(part).size() >= 128 * 1024; }, 20000));
            job->kill();
            QTest::qWait(100);
        }
        const qint64 kept = QFileInfo(part).size();
        QVERIFY2(kept >= 128 * 1024 && kept < big.size(), qPrintable(QString::number(kept)));
        auto job = TovoTest::keep(file_copy(m_nginx.url(QStringLiteral("/slow/big.bin")), fileUrl("slow.bin")));
        ResultRecorder result;
        runToEnd(job.get(), result);
        QCOMPARE(result.error, 0);
        QVERIFY(TovoTest::readFile(path(QStringLiteral("slow.bin"))) == big);
        const QString log = m_nginx.accessLog();
        QVERIFY2(log.contains(QStringLiteral("\"GET /slow/big.bin HTTP/1.1\" 206")), qPrintable(log.right(1000)));
        QVERIFY2(log.contains(QStringLiteral("range=\"bytes=%1-\"").arg(kept)), qPrintable(log.right(1000)));
    }
};

QTEST_GUILESS_MAIN(FileCopyJobTest)
#include "filecopyjobtest.moc"

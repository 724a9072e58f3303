// The HTTP and WebDAV worker in tovoworker processes against a private nginx: downloads and
// resumption, uploads with and without overwrite, WebDAV requests, posts, redirections, basic
// authentication, certificates, compression, and servers that lie (a scripted socket server).
#include "nginxserver.h"

#include "buildtree.h"
#include "davjob.h"
#include "errorcodes.h"
#include "fakeaskuser.h"
#include "jobtesthelpers.h"
#include "mimetypefinderjob.h"
#include "mimetypejob.h"
#include "packing_p.h"
#include "protoqueue_p.h"
#include "scheduler_p.h"
#include "simplejob_p.h"
#include "statjob.h"
#include "storedtransferjob.h"
#include "worker.h"
#include "workercommands.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace Tovo;
using TovoTest::FakeAskUser;
using TovoTest::ResultRecorder;

namespace {

// Byte i is i % 251, so the byte at 1000001 is 17. Because 251 is prime, the sequence never lines
// up with power-of-two buffer sizes, and a chunk that is dropped, repeated or out of place makes
// the comparison fail.
QByteArray pattern(int size)
{
    // The fill is skipped because the loop below writes every byte.
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) {
        bytes[i] = char(i % 251);
    }
    return bytes;
}

// Runs a job to its result and keeps what it said.
struct Outcome
{
    // Holds the error and the result count; run() waits on that count and never on the job.
    ResultRecorder result;
    QByteArray data;
    QString mimeType;
    QList<QUrl> redirections;
    // Only the targets are kept; the source URL of a permanent redirection is dropped.
    QList<QUrl> permanent;
    // Counts the canResume signals, so a test can tell one announcement from none or from several.
    int canResume = 0;
    MetaData metaData;
};

// Collects into outcome by reference, so outcome must live until the job has finished. Returns
// false if no result comes within 30 seconds; the job's own error is in outcome.result and has to
// be checked separately.
bool run(TransferJob *job, Outcome &outcome)
{
    outcome.result.watch(job);
    // Data arrives in pieces of any size; appending them in order rebuilds the body. Using the job
    // as context ends the connections with the job.
    QObject::connect(job, &TransferJob::data, job,
                     [&outcome](Job *, const QByteArray &bytes) { outcome.data += bytes; });
    QObject::connect(job, &TransferJob::mimeTypeFound, job,
                     [&outcome](Job *, const QString &type) { outcome.mimeType = type; });
    QObject::connect(job, &TransferJob::redirection, job,
                     [&outcome](Job *, const QUrl &url) { outcome.redirections.append(url); });
    QObject::connect(job, &TransferJob::permanentRedirection, job,
                     [&outcome](Job *, const QUrl &, const QUrl &to) { outcome.permanent.append(to); });
    QObject::connect(job, &TransferJob::canResume, job, [&outcome](Job *, filesize_t) { ++outcome.canResume; });
    // The metadata is copied inside the result signal, while the job still exists; after run() the
    // job pointer may no longer be usable.
    QObject::connect(job, &MJob::result, job, [&outcome, job]() { outcome.metaData = job->metaData(); });
    // qWaitFor keeps the event loop running, which is what delivers the job's signals here.
    return QTest::qWaitFor([&] { return outcome.result.count > 0; }, 30000);
}

// The short form of run() for tests that need only the error, or that read the answer from the job
// itself. Like run(), true means that a result came, not that the job succeeded.
bool runJob(MJob *job, ResultRecorder &result)
{
    result.watch(job);
    return QTest::qWaitFor([&] { return result.count > 0; }, 30000);
}

// The finder stays after its result so the test can read it.
bool runFinder(MimeTypeFinderJob &finder, ResultRecorder &result)
{
    // The callers also keep the finder on the stack, so it must not delete itself.
    finder.setAutoDelete(false);
    // The recorder is attached before start(), so even an immediate result is counted.
    result.watch(&finder);
    finder.start();
    return QTest::qWaitFor([&] { return result.count > 0; }, 30000);
}

// A server that answers every request with one canned response and closes: for servers that
// lie about lengths, ranges and WebDAV answers.
class ScriptedServer : public QTcpServer
{
public:
    // With close false the connection stays open after the response: a server that stalls.
    explicit ScriptedServer(const QByteArray &response, bool close = true)
        : m_response(response)
    {
        // The close flag is captured by value because the constructor's argument is gone when
        // connections come in.
        connect(this, &QTcpServer::newConnection, this, [this, close]() {
            // One newConnection signal may stand for several waiting connections, so the queue is
            // emptied each time.
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, close]() {
                    // The request header may arrive over several reads, so it is collected before
                    // it is searched.
                    m_request += socket->readAll();
                    // The blank line ends the header. A request body, such as that of a PROPFIND,
                    // is not waited for, since the answer does not depend on it.
                    if (m_request.contains("\r\n\r\n")) {
                        socket->write(m_response);
                        if (close) {
                            // disconnectFromHost() first sends what write() has queued, so the
                            // client gets the whole canned response before the connection closes.
                            socket->disconnectFromHost();
                        }
                    }
                });
                // Frees the socket as soon as its connection ends instead of keeping it as a child
                // of the server.
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        // Port 0 lets the system choose a free port; url() reads it back through serverPort().
        listen(QHostAddress::LocalHost, 0);
    }

    // The path matters only to the client, as every request gets the same response. With the
    // scheme webdav the same server serves the WebDAV tests.
    QUrl url(const QString &path, const QString &scheme = QStringLiteral("http")) const
    {
        return QUrl(QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme).arg(serverPort()).arg(path));
    }

private:
    QByteArray m_response;
    QByteArray m_request;
};

// The content of hello.txt, and so the body expected after every followed redirection and after an
// accepted certificate.
const QByteArray Hello = QByteArrayLiteral("hello world\n");
} // namespace

// All tests share one nginx and one document root, started and filled by initTestCase(). Each test
// that writes uses a path of its own (upload/, made/, huge.bin), so the tests do not disturb each
// other; a new one should do the same.
class HttpWorkerTest : public QObject
{
    Q_OBJECT

    NginxServer m_server;
    // The bytes of big.bin, kept in memory to compare downloads with.
    QByteArray m_big;

private Q_SLOTS:
    void initTestCase()
    {
        // Has to come before the first job, so that the workers of the build tree can be found.
        TovoTest::addBuildTreePlugins();
        // QSignalSpy can only record arguments whose types are known to the meta-type system, and
        // the spied signals carry a Job pointer.
        qRegisterMetaType<Tovo::Job *>();
        if (!NginxServer::isAvailable()) {
            // A skip in initTestCase() skips all the test functions, so a machine without these
            // modules reports no failures.
            QSKIP("nginx with the dav-ext and echo modules is not installed");
        }
        QString error;
        // HTTPS is switched on for untrustedCertificate(); no extra locations are needed.
        QVERIFY2(m_server.start({true, QString()}, &error), qPrintable(error));
        // 3145745 bytes: many reads long, and the extra 17 keep the end off a round block
        // boundary.
        m_big = pattern(3 * 1024 * 1024 + 17);
        QVERIFY(m_server.writeFile(QStringLiteral("hello.txt"), Hello));
        QVERIFY(m_server.writeFile(QStringLiteral("big.bin"), m_big));
        // The content and the .bin extension disagree on purpose: nginx has no type for .bin and
        // sends its default, and mimeTypes() checks that this answer is the one reported.
        QVERIFY(m_server.writeFile(QStringLiteral("attach/doc.bin"), "%PDF-1.4 not really\n"));
        QVERIFY(m_server.writeFile(QStringLiteral("private/secret.txt"), "classified\n"));
        // One repeated letter compresses to almost nothing, so a compressed transfer could not be
        // mistaken for the 200000 stored bytes.
        QVERIFY(m_server.writeFile(QStringLiteral("gz/text.txt"), QByteArray(200000, 'z')));
        QVERIFY(m_server.writeFile(QStringLiteral("tree/a.txt"), "a"));
        QVERIFY(m_server.writeFile(QStringLiteral("tree/sub/b.txt"), "bb"));
    }

    void getAndResume()
    {
        Outcome whole;
        QVERIFY(run(get(m_server.url(QStringLiteral("/big.bin")), NoReload, HideProgressInfo), whole));
        QCOMPARE(whole.result.error, 0);
        // The size is compared first, because a short download is then reported with two numbers
        // instead of a bare failure.
        QCOMPARE(whole.data.size(), m_big.size());
        QVERIFY(whole.data == m_big);
        QCOMPARE(whole.mimeType, QStringLiteral("application/octet-stream"));
        QCOMPARE(whole.metaData.value(QStringLiteral("ssl_in_use")), QStringLiteral("FALSE"));
        // A get from the start must not announce a resumption.
        QCOMPARE(whole.canResume, 0);

        // A resumed get: a 206 at the offset, announced with canResume.
        const int offset = 1000001;
        TransferJob *job = get(m_server.url(QStringLiteral("/big.bin")), NoReload, HideProgressInfo);
        // Metadata has to be added before run() enters the event loop.
        job->addMetaData(QStringLiteral("range-start"), QString::number(offset));
        Outcome resumed;
        QVERIFY(run(job, resumed));
        QCOMPARE(resumed.result.error, 0);
        QCOMPARE(resumed.canResume, 1);
        // The tail is 3145745 - 1000001 = 2145744 bytes. A server or worker that ignored the
        // offset would deliver the whole file and fail here.
        QVERIFY(resumed.data == m_big.mid(offset));
    }

    void errorStatuses_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("error");
        // This location returns its status with a short text, so there is an error body that could
        // wrongly reach the caller.
        QTest::newRow("404") << QStringLiteral("/missing-page") << int(ERR_DOES_NOT_EXIST);
        QTest::newRow("403") << QStringLiteral("/denied") << int(ERR_ACCESS_DENIED);
        QTest::newRow("500") << QStringLiteral("/broken") << int(ERR_INTERNAL_SERVER);
        // No special location matches this path, so the 404 comes from nginx looking for a real
        // file.
        QTest::newRow("no file") << QStringLiteral("/nothing/here.txt") << int(ERR_DOES_NOT_EXIST);
    }

    void errorStatuses()
    {
        QFETCH(QString, path);
        QFETCH(int, error);
        Outcome outcome;
        QVERIFY(run(get(m_server.url(path), NoReload, HideProgressInfo), outcome));
        QCOMPARE(outcome.result.error, error);
        // An error page is never data.
        QVERIFY(outcome.data.isEmpty());
    }

    void refusedConnection()
    {
        quint16 port = 0;
        {
            // The probe finds a port that was free a moment ago. Leaving the inner block closes
            // it, so nothing listens there when the get connects.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            port = probe.serverPort();
        }
        Outcome outcome;
        QVERIFY(run(get(QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(port)), NoReload, HideProgressInfo), outcome));
        QCOMPARE(outcome.result.error, int(ERR_CANNOT_CONNECT));
    }

    void redirections_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("redirections");
        QTest::addColumn<bool>("permanent");
        // 301 and 308 are the permanent redirections of HTTP; the others must not raise
        // permanentRedirection.
        QTest::newRow("301") << QStringLiteral("/r301") << 1 << true;
        QTest::newRow("302") << QStringLiteral("/r302") << 1 << false;
        QTest::newRow("303") << QStringLiteral("/r303") << 1 << false;
        QTest::newRow("308") << QStringLiteral("/r308") << 1 << true;
        // /chain/1 leads to /chain/2, then /chain/3, then /hello.txt, which makes three
        // redirections.
        QTest::newRow("chain") << QStringLiteral("/chain/1") << 3 << false;
    }

    void redirections()
    {
        QFETCH(QString, path);
        QFETCH(int, redirections);
        QFETCH(bool, permanent);
        Outcome outcome;
        QVERIFY(run(get(m_server.url(path), NoReload, HideProgressInfo), outcome));
        QCOMPARE(outcome.result.error, 0);
        // nginx sends a small page with each redirection; exact equality shows that none of those
        // pages was passed on as data.
        QCOMPARE(outcome.data, Hello);
        QCOMPARE(outcome.redirections.size(), redirections);
        // The reported target is a full URL with host and port, not just a path.
        QCOMPARE(outcome.redirections.last(), m_server.url(QStringLiteral("/hello.txt")));
        QCOMPARE(outcome.permanent.size(), permanent ? 1 : 0);
    }

    void redirectionLoopAndLocalTarget()
    {
        Outcome loop;
        QVERIFY(run(get(m_server.url(QStringLiteral("/loop")), NoReload, HideProgressInfo), loop));
        // /loop points at itself. Six redirections are reported before the job gives up with a
        // cyclic link error, so a change to that limit has to change the number below.
        QCOMPARE(loop.result.error, int(ERR_CYCLIC_LINK));
        QCOMPARE(loop.redirections.size(), 6);

        // A web server cannot make a get read a local file.
        Outcome local;
        // Beyond silencing the warning, ignoreMessage() makes it mandatory: the test fails if no
        // warning containing REJECTED appears.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("REJECTED")));
        QVERIFY(run(get(m_server.url(QStringLiteral("/to-local")), NoReload, HideProgressInfo), local));
        // The refused target must not even be announced, as a listener might follow it by itself.
        QVERIFY(local.redirections.isEmpty());
        // Lines of /etc/passwd begin with an account name, so this text would show that the file
        // had been read.
        QVERIFY(!local.data.contains("root:"));
    }

    void putWithAndWithoutOverwrite()
    {
        const QUrl url = m_server.url(QStringLiteral("/upload/new.bin"), QStringLiteral("webdav"));
        const QByteArray body = pattern(200000);
        ResultRecorder created;
        // The upload folder does not exist yet; create_full_put_path in the nginx configuration
        // lets the PUT create it.
        QVERIFY(runJob(storedPut(body, url, -1, HideProgressInfo), created));
        QCOMPARE(created.error, 0);
        QVERIFY(m_server.readFile(QStringLiteral("upload/new.bin")) == body);

        ResultRecorder refused;
        // Without the Overwrite flag an existing target must be refused.
        QVERIFY(runJob(storedPut(QByteArray("other"), url, -1, HideProgressInfo), refused));
        QCOMPARE(refused.error, int(ERR_FILE_ALREADY_EXISTS));
        // The error alone is not enough: the first body must still be on disk, untouched by the
        // refused put.
        QVERIFY(m_server.readFile(QStringLiteral("upload/new.bin")) == body);

        // From a device this time, replacing the file.
        QBuffer device;
        device.setData("replaced");
        // The buffer has to be open before the job reads it, and it must outlive the job; runJob()
        // returns only after the result or the time-out.
        device.open(QIODevice::ReadOnly);
        ResultRecorder replaced;
        QVERIFY(runJob(storedPut(&device, url, -1, Overwrite | HideProgressInfo), replaced));
        QCOMPARE(replaced.error, 0);
        // The new content is far shorter than the old 200000 bytes, so equality also shows that
        // nothing of the old file remains behind it.
        QCOMPARE(m_server.readFile(QStringLiteral("upload/new.bin")), QByteArray("replaced"));
    }

    void webDavTree()
    {
        // PROPFIND through the WebDAV job: the whole multi-status answer, nothing as data.
        DavJob *job = davPropFind(m_server.url(QStringLiteral("/tree/"), QStringLiteral("webdav")),
                                  QStringLiteral("<D:propfind xmlns:D=\"DAV:\"><D:allprop/></D:propfind>"),
                                  QStringLiteral("1"), HideProgressInfo);
        // Keeps the job beyond its result, because responseData() is read afterwards. The value
        // must stay in scope until then.
        auto kept = TovoTest::keep(job);
        // Connected before the job runs, so that an early data signal would be counted too.
        QSignalSpy data(job, &TransferJob::data);
        ResultRecorder result;
        QVERIFY(runJob(job, result));
        QCOMPARE(result.error, 0);
        QCOMPARE(data.count(), 0);
        const QByteArray answer = job->responseData();
        QVERIFY2(answer.contains("multistatus"), answer.constData());
        QVERIFY(answer.contains("/tree/a.txt"));
        // The subfolder itself is listed at depth 1, with a trailing slash.
        QVERIFY(answer.contains("/tree/sub/"));

        // A listing (through the worker handle: the list job comes with the folder jobs).
        const QUrl tree = m_server.url(QStringLiteral("/tree/"), QStringLiteral("webdav"));
        int error = 0;
        QString errorText;
        // No job or scheduler stands between the test and this worker, so the test must set the
        // host, send the command and end the worker itself.
        Worker *worker = Worker::createWorker(QStringLiteral("webdav"), tree, error, errorText);
        QVERIFY2(worker, qPrintable(errorText));
        QMap<QString, bool> names; // name -> is a folder
        bool done = false;
        // Entries can come in several batches; inserting into one map joins them, and the sorted
        // map makes the order of the server's answer irrelevant.
        connect(worker, &WorkerInterface::listEntries, worker, [&names](const UDSEntryList &entries) {
            for (const UDSEntry &entry : entries) {
                names.insert(entry.stringValue(UDSEntry::UDS_NAME), entry.isDir());
            }
        });
        connect(worker, &WorkerInterface::finished, worker, [&done]() { done = true; });
        // An error also sets done, so a failed listing ends the wait at once and its code is
        // compared below.
        connect(worker, &WorkerInterface::error, worker, [&done, &error](int code) {
            error = code;
            done = true;
        });
        // The host and port must be known to the worker before the command that needs them.
        worker->setHost(tree.host(), quint16(tree.port()), QString(), QString());
        worker->send(CMD_LIST_DIR, Tovo::pack(tree));
        QVERIFY(QTest::qWaitFor([&] { return done; }, 30000));
        // Ended before the comparisons, so a wrong listing does not leave the process running.
        worker->kill();
        QCOMPARE(error, 0);
        const QMap<QString, bool> expected{
            {QStringLiteral("."), true}, {QStringLiteral("a.txt"), false}, {QStringLiteral("sub"), true}};
        // The folder itself appears as "." and sub/b.txt does not appear, so the listing went
        // exactly one level deep.
        QCOMPARE(names, expected);

        // stat is a PROPFIND of depth 0.
        StatJob *file =
            Tovo::stat(m_server.url(QStringLiteral("/tree/sub/b.txt"), QStringLiteral("webdav")), HideProgressInfo);
        auto keptFile = TovoTest::keep(file);
        ResultRecorder fileResult;
        QVERIFY(runJob(file, fileResult));
        QCOMPARE(fileResult.error, 0);
        QCOMPARE(file->statResult().stringValue(UDSEntry::UDS_NAME), QStringLiteral("b.txt"));
        // The file holds "bb", so its size is 2.
        QCOMPARE(file->statResult().numberValue(UDSEntry::UDS_SIZE), 2);
        QVERIFY(!file->statResult().isDir());

        StatJob *folder =
            Tovo::stat(m_server.url(QStringLiteral("/tree/sub/"), QStringLiteral("webdav")), HideProgressInfo);
        auto keptFolder = TovoTest::keep(folder);
        ResultRecorder folderResult;
        QVERIFY(runJob(folder, folderResult));
        QCOMPARE(folderResult.error, 0);
        QVERIFY(folder->statResult().isDir());
    }

    // The steps build on each other: the folder is made, filled, and then used for the renames and
    // deletions. Moving or removing a step changes what the later ones find.
    void webDavCommands()
    {
        const auto url = [this](const QString &path) { return m_server.url(path, QStringLiteral("webdav")); };
        ResultRecorder made;
        // The command is sent directly as a simple job. The URL is given twice: once for the job
        // and once packed as the command's argument, followed by -1 for the permissions.
        QVERIFY(runJob(SimpleJobPrivate::createJob(url(QStringLiteral("/made/")), CMD_MKDIR,
                                                   Tovo::pack(url(QStringLiteral("/made/")), -1), HideProgressInfo),
                       made));
        QCOMPARE(made.error, 0);
        ResultRecorder again;
        QVERIFY(runJob(SimpleJobPrivate::createJob(url(QStringLiteral("/made/")), CMD_MKDIR,
                                                   Tovo::pack(url(QStringLiteral("/made/")), -1), HideProgressInfo),
                       again));
        // A second MKCOL on the same path must give the folder's own error, distinct from the one
        // for an existing file.
        QCOMPARE(again.error, int(ERR_FOLDER_ALREADY_EXISTS));

        // Written straight to the document root, so the rename tests do not depend on uploads
        // working.
        QVERIFY(m_server.writeFile(QStringLiteral("made/one.txt"), "1"));
        QVERIFY(m_server.writeFile(QStringLiteral("made/two.txt"), "2"));
        ResultRecorder clash;
        QVERIFY(runJob(
            Tovo::rename(url(QStringLiteral("/made/one.txt")), url(QStringLiteral("/made/two.txt")), HideProgressInfo),
            clash));
        // Without Overwrite, a rename onto an existing file is refused.
        QCOMPARE(clash.error, int(ERR_FILE_ALREADY_EXISTS));
        ResultRecorder moved;
        QVERIFY(runJob(Tovo::rename(url(QStringLiteral("/made/one.txt")), url(QStringLiteral("/made/three.txt")),
                                    HideProgressInfo),
                       moved));
        // This rename uses the same source as the refused one, so it also shows that the clash
        // left one.txt in place.
        QCOMPARE(moved.error, 0);
        QCOMPARE(m_server.readFile(QStringLiteral("made/three.txt")), QByteArray("1"));

        ResultRecorder deleted;
        QVERIFY(runJob(http_delete(url(QStringLiteral("/made/three.txt")), HideProgressInfo), deleted));
        QCOMPARE(deleted.error, 0);
        ResultRecorder gone;
        QVERIFY(runJob(http_delete(url(QStringLiteral("/made/three.txt")), HideProgressInfo), gone));
        // The second deletion shows that the first really removed the file on the server.
        QCOMPARE(gone.error, int(ERR_DOES_NOT_EXIST));
    }

    void postEcho()
    {
        const QByteArray body = QByteArrayLiteral("name=tovo&value=42");
        StoredTransferJob *job = storedHttpPost(body, m_server.url(QStringLiteral("/echo")), HideProgressInfo);
        // The metadata value is the complete header line, including the header's name.
        job->addMetaData(QStringLiteral("content-type"), QStringLiteral("Content-Type: text/plain"));
        auto kept = TovoTest::keep(job);
        ResultRecorder result;
        QVERIFY(runJob(job, result));
        QCOMPARE(result.error, 0);
        // /echo sends the request body back, so equality covers both the upload and the download.
        QCOMPARE(job->data(), body);

        // A bigger body from a device, through the non-stored post.
        const QByteArray large = pattern(300000);
        QBuffer device;
        device.setData(large);
        device.open(QIODevice::ReadOnly);
        Outcome outcome;
        QVERIFY(run(http_post(m_server.url(QStringLiteral("/echo")), &device, -1, HideProgressInfo), outcome));
        QCOMPARE(outcome.result.error, 0);
        QVERIFY(outcome.data == large);
    }

    void basicAuthentication_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("error");
        QTest::newRow("right") << NginxServer::user() << NginxServer::password() << 0;
        QTest::newRow("wrong password") << NginxServer::user() << QStringLiteral("Wr0ngPassw0rd")
                                        << int(ERR_CANNOT_LOGIN);
        // With both parts empty the URL carries no credentials, and with nobody to ask for them
        // the login must fail.
        QTest::newRow("none") << QString() << QString() << int(ERR_CANNOT_LOGIN);
    }

    void basicAuthentication()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(int, error);
        QUrl url = m_server.url(QStringLiteral("/private/secret.txt"));
        // The credentials travel in the URL itself.
        url.setUserName(user);
        url.setPassword(password);
        Outcome outcome;
        QVERIFY(run(get(url, NoReload, HideProgressInfo), outcome));
        QCOMPARE(outcome.result.error, error);
        if (error) {
            QVERIFY(outcome.data.isEmpty());
            // The error names the realm, which tells the user what the password was wanted for.
            QVERIFY2(outcome.result.errorText.contains(NginxServer::realm()), qPrintable(outcome.result.errorText));
            // The message must not reveal the password that was tried. The isEmpty() check is
            // needed because every string contains the empty string, which would fail the row
            // without credentials.
            QVERIFY(password.isEmpty() || !outcome.result.errorString.contains(password));
        } else {
            QCOMPARE(outcome.data, QByteArray("classified\n"));
        }
    }

    void untrustedCertificate()
    {
        // Nobody to ask: refused.
        Outcome refused;
        QVERIFY(
            run(get(m_server.url(QStringLiteral("/hello.txt"), QStringLiteral("https")), NoReload, HideProgressInfo),
                refused));
        // The certificate is self-signed and made out to localhost, while the URL says 127.0.0.1.
        QCOMPARE(refused.result.error, int(ERR_CANNOT_CONNECT));
        QVERIFY(refused.data.isEmpty());

        // First the answer 0, which refuses, then 1, which accepts. Each pass must ask exactly
        // once, so the refusal must not be remembered for the second pass.
        for (const int answer : {0, 1}) {
            TransferJob *job =
                get(m_server.url(QStringLiteral("/hello.txt"), QStringLiteral("https")), NoReload, HideProgressInfo);
            // The answering interface has to be in place before the job runs, or the job would
            // behave as in the refused case above.
            FakeAskUser *askUser = FakeAskUser::giveTo(job);
            askUser->standingSslAnswer = answer;
            // Read while the job lives: the interface goes with it.
            QList<FakeAskUser::SslQuestion> asked;
            connect(job, &MJob::result, job, [&asked, askUser] { asked = askUser->sslQuestions; });
            Outcome outcome;
            QVERIFY(run(job, outcome));
            QCOMPARE(asked.size(), 1);
            QCOMPARE(asked.first().errorData.value(QStringLiteral("hostname")).toString(), QStringLiteral("127.0.0.1"));
            if (answer) {
                QCOMPARE(outcome.result.error, 0);
                QCOMPARE(outcome.data, Hello);
                QCOMPARE(outcome.metaData.value(QStringLiteral("ssl_in_use")), QStringLiteral("TRUE"));
            } else {
                QCOMPARE(outcome.result.error, int(ERR_CANNOT_CONNECT));
            }
        }
    }

    void compression()
    {
        const QByteArray text(200000, 'z');
        // Asked without compression, the body and its size are the stored ones.
        TransferJob *identity = get(m_server.url(QStringLiteral("/gz/text.txt")), NoReload, HideProgressInfo);
        identity->addMetaData(QStringLiteral("AllowCompressedPage"), QStringLiteral("false"));
        // Connected before the run, as the total is announced while the download is going on.
        QSignalSpy total(identity, &MJob::totalAmountChanged);
        Outcome plain;
        QVERIFY(run(identity, plain));
        QCOMPARE(plain.result.error, 0);
        QVERIFY(plain.data == text);
        QVERIFY(!total.isEmpty());
        // The argument at index 2 is the amount. The last signal counts, in case the total is
        // announced more than once.
        QCOMPARE(total.last().at(2).toULongLong(), qulonglong(text.size()));

        // Resumed, too: the offset refers to the stored bytes.
        TransferJob *resumed = get(m_server.url(QStringLiteral("/gz/text.txt")), NoReload, HideProgressInfo);
        // 200000 - 150000 leaves 50000 bytes. AllowCompressedPage is not set here, so the get
        // itself must see to it that the offset is not applied to a compressed body.
        resumed->addMetaData(QStringLiteral("range-start"), QStringLiteral("150000"));
        Outcome tail;
        QVERIFY(run(resumed, tail));
        QCOMPARE(tail.result.error, 0);
        // Only the size is telling, since every byte of the file is the same.
        QCOMPARE(tail.data.size(), 50000);
    }

    void mimeTypes()
    {
        MimetypeJob *job = Tovo::mimetype(m_server.url(QStringLiteral("/hello.txt")), HideProgressInfo);
        auto kept = TovoTest::keep(job);
        ResultRecorder result;
        QVERIFY(runJob(job, result));
        QCOMPARE(result.error, 0);
        // nginx maps the txt extension to this type in the configuration written by NginxServer.
        QCOMPARE(job->mimetype(), QStringLiteral("text/plain"));

        // The server's file name is kept, reduced to its last segment.
        MimeTypeFinderJob finder(m_server.url(QStringLiteral("/attach/doc.bin")));
        ResultRecorder found;
        QVERIFY(runFinder(finder, found));
        QCOMPARE(found.error, 0);
        // The server suggests "../../etc/report.pdf"; keeping the folders would let it choose
        // where a download is saved.
        QCOMPARE(finder.suggestedFileName(), QStringLiteral("report.pdf"));
        // The type is the one the server sent, not a guess from the .pdf name or from the "%PDF"
        // at the start of the content.
        QCOMPARE(finder.mimeType(), QStringLiteral("application/octet-stream"));

        // On WebDAV the type comes from a stat.
        MimeTypeFinderJob davFinder(m_server.url(QStringLiteral("/tree/sub/"), QStringLiteral("webdav")));
        ResultRecorder davFound;
        QVERIFY(runFinder(davFinder, davFound));
        QCOMPARE(davFound.error, 0);
        // A folder has no content to examine, so this type can only come from its properties.
        QCOMPARE(davFinder.mimeType(), QStringLiteral("inode/directory"));
    }

    // Once the type is known the download stops: no body, and no worker kept busy or on hold.
    void finderStopsTheDownload()
    {
        QFile huge(m_server.documentRoot() + QStringLiteral("/huge.bin"));
        QVERIFY(huge.open(QIODevice::WriteOnly));
        // 8 GiB without using that much disk space. The cast is needed because 8 << 30 does not
        // fit in a 32-bit int.
        QVERIFY(huge.resize(qint64(8) << 30)); // sparse
        huge.close();
        QElapsedTimer timer;
        timer.start();
        MimeTypeFinderJob finder(m_server.url(QStringLiteral("/huge.bin")));
        ResultRecorder found;
        QVERIFY(runFinder(finder, found));
        QCOMPARE(found.error, 0);
        QCOMPARE(finder.mimeType(), QStringLiteral("application/octet-stream"));
        ProtoQueue *queue = currentSchedulerPrivate()->existingQueue(QStringLiteral("http"));
        QVERIFY(queue);
        // The worker may be released shortly after the result, so the count is polled rather than
        // read once.
        QTRY_COMPARE(queue->runningJobsCount(), 0);
        // A held worker would keep its connection to the huge download for a later job.
        QVERIFY(!currentSchedulerPrivate()->heldWorker());
        QVERIFY(timer.elapsed() < 20000);
        huge.remove();
    }

    void lyingServers_data()
    {
        QTest::addColumn<QByteArray>("response");
        QTest::addColumn<QString>("rangeStart");
        QTest::addColumn<int>("error");
        // 1000 bytes are promised and 16 are sent before the connection closes; the short body
        // must not pass as a complete file.
        QTest::newRow("length too large")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 1000\r\n"
                          "Connection: close\r\n\r\nonly a few bytes")
            << QString() << int(ERR_CONNECTION_BROKEN);
        // Offset 3 was asked for, but the range starts at 0. Appending this to a partial file
        // would corrupt it.
        QTest::newRow("206 for another range")
            << QByteArray("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-4/5\r\nContent-Length: 5\r\n"
                          "Connection: close\r\n\r\nabcde")
            << QStringLiteral("3") << int(ERR_CANNOT_RESUME);
        // No range was asked for, so accepting the answer would silently lose the first two bytes.
        QTest::newRow("206 unasked") << QByteArray(
            "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 2-4/5\r\nContent-Length: 3\r\n"
            "Connection: close\r\n\r\ncde")
                                     << QString() << int(ERR_CANNOT_RESUME);
        // A redirection with no target leaves nothing to follow, and its empty body must not count
        // as success.
        QTest::newRow("redirect without location")
            << QByteArray("HTTP/1.1 302 Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n") << QString()
            << int(ERR_INTERNAL_SERVER);
    }

    void lyingServers()
    {
        QFETCH(QByteArray, response);
        QFETCH(QString, rangeStart);
        QFETCH(int, error);
        // Must live until run() returns, as it answers from this thread's event loop.
        ScriptedServer server(response);
        TransferJob *job = get(server.url(QStringLiteral("/file")), NoReload, HideProgressInfo);
        // Rows with an empty rangeStart send no range at all, which differs from asking for offset
        // 0.
        if (!rangeStart.isEmpty()) {
            job->addMetaData(QStringLiteral("range-start"), rangeStart);
        }
        Outcome outcome;
        QVERIFY(run(job, outcome));
        QCOMPARE(outcome.result.error, error);
    }

    // A body that stops coming ends in a time-out, not a hang.
    void stallingServer()
    {
        // 3 of 1000 bytes arrive and the connection stays open, so no close tells the worker that
        // the rest is not coming.
        ScriptedServer server("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nabc", false);
        TransferJob *job = get(server.url(QStringLiteral("/slow")), NoReload, HideProgressInfo);
        // Keeps the worker's time-out well inside the 30 seconds run() waits; otherwise the test
        // would fail on the wait instead of seeing the error.
        job->addMetaData(QStringLiteral("ReadTimeout"), QStringLiteral("1"));
        Outcome outcome;
        QVERIFY(run(job, outcome));
        QCOMPARE(outcome.result.error, int(ERR_SERVER_TIMEOUT));
    }

    void lyingWebDavServers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("error");
        // The XML stops inside an open element.
        QTest::newRow("malformed") << QByteArray("<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>")
                                   << int(ERR_WORKER_DEFINED);
        // Well-formed, but the root element is not a multistatus.
        QTest::newRow("not multistatus") << QByteArray("<html>hello</html>") << int(ERR_WORKER_DEFINED);
        // Valid in form and with a 200 status, but the only entry belongs to another host. It must
        // not be taken for the requested folder, which therefore does not exist.
        QTest::newRow("only foreign hrefs")
            << QByteArray("<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>http://elsewhere.example/x</D:href>"
                          "<D:propstat><D:prop/><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>"
                          "</D:multistatus>")
            << int(ERR_DOES_NOT_EXIST);
    }

    void lyingWebDavServers()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, error);
        // The length is computed from the body, so the HTTP layer is correct and only the WebDAV
        // answer is at fault.
        ScriptedServer server("HTTP/1.1 207 Multi-Status\r\nContent-Type: text/xml\r\nContent-Length: "
                              + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        ResultRecorder result;
        QVERIFY(runJob(Tovo::stat(server.url(QStringLiteral("/dir/"), QStringLiteral("webdav")), HideProgressInfo),
                       result));
        QCOMPARE(result.error, error);
    }

    // Also runs after a skipped or failed start; stop() then finds no process and returns.
    void cleanupTestCase() { m_server.stop(); }
};

// Runs on a core application, so no display is needed.
QTEST_GUILESS_MAIN(HttpWorkerTest)
#include "httpworkertest.moc"

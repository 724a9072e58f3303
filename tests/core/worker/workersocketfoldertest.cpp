// Where the worker sockets go. The folder is decided once per process, so each case runs this
// test's own executable as a probe with the case's environment: it prints the folder and two
// listening addresses, and starts a real "file" worker in a thread and as a process.
#include "anotheruser.h"
#include "buildtree.h"
#include "connectionserver.h"
#include "worker.h"
#include "workercommands.h"
#include "workersocketfolder_p.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Passed as the only argument when the test starts itself; main() compares against it.
constexpr char ProbeArgument[] = "--probe";

// Runs in the child process. Its standard output is what probe() parses: one line starting with
// "folder", two with "socket" and one with "worker".
int runProbe()
{
    // The application name becomes the start of the socket names, which folder() checks as
    // "/probe".
    QCoreApplication::setApplicationName(QStringLiteral("probe"));
    TovoTest::addBuildTreePlugins();
    std::printf("folder %s\n", Tovo::workerSocketFolder().path.constData());
    Tovo::ConnectionServer first;
    Tovo::ConnectionServer second;
    first.listenForRemote();
    second.listenForRemote();
    std::printf("socket %s\nsocket %s\n", QFile::encodeName(first.address().path()).constData(),
                QFile::encodeName(second.address().path()).constData());
    int error = 0;
    QString errorText;
    Tovo::Worker *worker = Tovo::Worker::createWorker(QStringLiteral("file"), QUrl(), error, errorText);
    if (!worker) {
        std::printf("worker failed %d %s\n", error, qPrintable(errorText));
        // Still exits with 0, because probe() throws away the output of a failed process. This way
        // the error code and text reach the final comparison in folder() and appear in its failure
        // message.
        return 0;
    }
    // The spy is connected before the command is sent, so the answer cannot be missed.
    QSignalSpy status(worker, &Tovo::Worker::workerStatus);
    worker->send(Tovo::CMD_WORKER_STATUS);
    // Waits at most 30 seconds, less than the 60 that probe() allows, so a silent worker is
    // reported as such before the parent gives up.
    std::printf(status.wait(30000) ? "worker answered\n" : "worker silent\n");
    worker->kill();
    return 0;
}

struct ProbeResult
{
    QByteArray folder;
    QList<QByteArray> sockets;
    QByteArray worker;
};

// Starts this executable again with the given environment and collects its output. A timeout or a
// non-zero exit code gives an empty result, which then fails the comparisons in folder().
ProbeResult probe(const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    // Warnings of the child go to the test's own error output, where they can be read and do not
    // mix with the lines parsed below.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(ProbeArgument)});
    ProbeResult result;
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        return result;
    }
    for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
        if (line.startsWith("folder ")) {
            // All three prefixes, including the space, are seven characters long, so the value
            // starts at index 7.
            result.folder = line.mid(7);
        } else if (line.startsWith("socket ")) {
            result.sockets.append(line.mid(7));
        } else if (line.startsWith("worker ")) {
            result.worker = line.mid(7);
        }
    }
    return result;
}

// Uses lstat so that a link is judged as a link and fails the directory test, even if it points to
// a private folder. The permissions must be exactly 0700; the sticky, setuid and setgid bits are
// not compared.
bool isOwnPrivateFolder(const QByteArray &path)
{
    struct stat st = {};
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()
           && (st.st_mode & 0777) == 0700;
}

// What a case sets up in its temporary folder before the probe runs.
enum class Setup {
    OwnRuntime, // $XDG_RUNTIME_DIR: a folder of the user with mode 0700
    OpenRuntime, // $XDG_RUNTIME_DIR: a folder of the user with mode 0755
    LinkedRuntime, // $XDG_RUNTIME_DIR: a link to a folder of the user with mode 0700
    ForeignRuntime, // $XDG_RUNTIME_DIR: a folder of another user with mode 0700
    NoRuntime, // no $XDG_RUNTIME_DIR, nothing in the temporary folder
    ForeignConventional, // no $XDG_RUNTIME_DIR; another user made runtime-<user> first, mode 0777
    OpenConventional, // no $XDG_RUNTIME_DIR; runtime-<user> of the user, mode 0755
};

// Which folder the sockets must land in.
enum class Expected { Runtime, Conventional, Private };
} // namespace

// These macros specialise a Qt template and so have to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(Setup)
Q_DECLARE_METATYPE(Expected)

class WorkerSocketFolderTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void folder_data();
    void folder();

private:
    // Created once in initTestCase() and used by all rows that need a folder of somebody else.
    std::unique_ptr<TovoTest::TemporaryUser> m_otherUser;
};

// Lacking a second user is not a failure here. The reason is logged once, and folder() skips the
// affected rows one by one.
void WorkerSocketFolderTest::initTestCase()
{
    m_otherUser = std::make_unique<TovoTest::TemporaryUser>();
    if (!m_otherUser->isValid()) {
        qInfo("Cases with another user are skipped: %s", m_otherUser->whyNot().constData());
    }
}

void WorkerSocketFolderTest::folder_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QString>("threads");
    QTest::addColumn<Expected>("expected");
    // The expected folders form a chain: the runtime folder if it qualifies, else the conventional
    // one in the temporary folder, else a new private one. The last two cases have no runtime
    // folder and spoil the conventional one, which forces the final step.
    const QList<std::tuple<const char *, Setup, Expected>> cases = {
        {"own runtime folder", Setup::OwnRuntime, Expected::Runtime},
        {"runtime folder open to others", Setup::OpenRuntime, Expected::Conventional},
        {"runtime folder is a link", Setup::LinkedRuntime, Expected::Conventional},
        {"runtime folder of another user", Setup::ForeignRuntime, Expected::Conventional},
        {"no runtime folder", Setup::NoRuntime, Expected::Conventional},
        {"fallback made first by another user", Setup::ForeignConventional, Expected::Private},
        {"fallback open to others", Setup::OpenConventional, Expected::Private},
    };
    // Each case runs with the worker as a thread and as a process, which makes 14 rows out of 7
    // cases. The text "1" or "0" becomes the value of an environment variable.
    for (const auto &[name, setup, expected] : cases) {
        QTest::addRow("%s, thread", name) << setup << QStringLiteral("1") << expected;
        QTest::addRow("%s, process", name) << setup << QStringLiteral("0") << expected;
    }
}

void WorkerSocketFolderTest::folder()
{
    QFETCH(Setup, setup);
    QFETCH(QString, threads);
    QFETCH(Expected, expected);
    const bool needsOtherUser = setup == Setup::ForeignRuntime || setup == Setup::ForeignConventional;
    if (needsOtherUser && !m_otherUser->isValid()) {
        QSKIP(m_otherUser->whyNot().constData());
    }

    // A temporary folder like /tmp, where every user may make folders.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray temporary = QFile::encodeName(dir.path());
    // QTemporaryDir makes a folder only its owner can enter. Mode 01777 lets the other user create
    // folders in it too, with the sticky bit protecting each user's entries from the rest.
    QCOMPARE(::chmod(temporary.constData(), 01777), 0);
    const QByteArray runtime = temporary + "/xdg";
    // The name is derived from the effective user, the same one whose ownership
    // isOwnPrivateFolder() checks.
    const QByteArray conventional = temporary + "/runtime-" + ::getpwuid(::geteuid())->pw_name;

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), dir.path());
    environment.insert(QStringLiteral("TOVO_ENABLE_WORKER_THREADS"), threads);
    // Removes the value inherited from the session running the test; otherwise the cases without a
    // runtime folder would use the real one. It is set again below for the four cases that want
    // it.
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    // The mode is set by a separate chmod because mkdir applies the umask: with a umask of 077,
    // asking for 0755 would give 0700 and the case would test nothing. An already existing folder
    // makes it return false.
    const auto makeOwnFolder = [](const QByteArray &path, mode_t mode) {
        return ::mkdir(path.constData(), 0700) == 0 && ::chmod(path.constData(), mode) == 0;
    };
    switch (setup) {
    case Setup::OwnRuntime:
        QVERIFY(makeOwnFolder(runtime, 0700));
        break;
    case Setup::OpenRuntime:
        QVERIFY(makeOwnFolder(runtime, 0755));
        break;
    case Setup::LinkedRuntime:
        // The target itself would qualify, so the link is the only reason for it to be turned
        // down.
        QVERIFY(makeOwnFolder(runtime + "-target", 0700));
        QCOMPARE(::symlink(QByteArray(runtime + "-target").constData(), runtime.constData()), 0);
        break;
    case Setup::ForeignRuntime:
        QVERIFY(m_otherUser->makeFolder(runtime, 0700));
        break;
    case Setup::ForeignConventional:
        // Mode 0777 lets the user write there, so a mere check for write access would accept this
        // folder.
        QVERIFY(m_otherUser->makeFolder(conventional, 0777));
        break;
    case Setup::OpenConventional:
        QVERIFY(makeOwnFolder(conventional, 0755));
        break;
    case Setup::NoRuntime:
        break;
    }
    if (setup == Setup::OwnRuntime || setup == Setup::OpenRuntime || setup == Setup::LinkedRuntime
        || setup == Setup::ForeignRuntime) {
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QFile::decodeName(runtime));
    }

    const ProbeResult result = probe(environment);
    switch (expected) {
    case Expected::Runtime:
        QCOMPARE(result.folder, runtime);
        break;
    case Expected::Conventional:
        QCOMPARE(result.folder, conventional);
        // Nothing made this folder beforehand in these cases, so the probe must have created it
        // with the right owner and mode. It stays after the probe has ended, unlike the private
        // one.
        QVERIFY(isOwnPrivateFolder(conventional));
        break;
    case Expected::Private:
        QVERIFY2(result.folder.startsWith(QByteArray(temporary + "/tovo-runtime-")), result.folder.constData());
        // Made for the process and gone with it.
        QVERIFY(!QFileInfo::exists(QFile::decodeName(result.folder)));
        break;
    }
    QCOMPARE(result.sockets.size(), 2);
    for (const QByteArray &socket : std::as_const(result.sockets)) {
        // Both sockets must lie directly in the reported folder. Skipping the folder's length plus
        // one slash leaves the bare file name, which may not contain another slash.
        QVERIFY2(socket.startsWith(QByteArray(result.folder + "/probe")), socket.constData());
        QVERIFY(!socket.mid(result.folder.size() + 1).contains('/'));
    }
    // Nothing landed in a folder that is not the user's alone.
    for (const QByteArray &foreign : {runtime, conventional}) {
        if (!isOwnPrivateFolder(foreign)) {
            QDir folder(QFile::decodeName(foreign));
            QVERIFY2(folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).isEmpty(),
                     foreign.constData());
        }
    }
    // An answer shows that the worker could reach its socket in the chosen folder, so the location
    // works and is not merely reported.
    QCOMPARE(result.worker, QByteArray("answered"));
}

int main(int argc, char **argv)
{
    // The probe has to be recognised before Qt Test sees the arguments, as it would reject the
    // unknown option and the child would never print its lines.
    if (argc == 2 && qstrcmp(argv[1], ProbeArgument) == 0) {
        QCoreApplication app(argc, argv);
        return runProbe();
    }
    QCoreApplication app(argc, argv);
    WorkerSocketFolderTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "workersocketfoldertest.moc"

// The "file" worker, loaded from its plug-in and run in a worker thread, on a temporary folder.
#include "buildtree.h"
#include "enginefixture.h"
#include "errorcodes.h"
#include "files.h"
#include "workerbase.h"
#include "workerfactory.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QPluginLoader>
#include <QTemporaryDir>
#include <QTest>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Tovo;
using namespace TovoTest;

namespace {

// The five lowest detail bits, 1 + 2 + 4 + 8 + 16. It therefore includes 0x1 and 0x2, by which
// stat() below decides whether to check the size and the user.
constexpr unsigned DefaultDetails = 31;

// The loader is static, so the plug-in is loaded once and shared by all fixtures. The result is
// null when the library does not load or its root object is no WorkerFactory; initTestCase() turns
// that into a clear failure.
WorkerFactory *fileFactory()
{
    static QPluginLoader loader(workerPluginPath(QStringLiteral("tovo_file")));
    return qobject_cast<WorkerFactory *>(loader.instance());
}

QUrl fileUrl(const QString &path)
{
    return QUrl::fromLocalFile(path);
}

// One file worker in a thread, on one temporary folder.
struct Fixture : EngineFixture<WorkerBase>
{
    Fixture()
        : EngineFixture([](const QByteArray &address) -> std::unique_ptr<WorkerBase> {
              // Without a factory there is no worker to run, so tests check `connected` before
              // they send anything.
              WorkerFactory *factory = fileFactory();
              return factory ? factory->createWorker(QByteArray(), address) : nullptr;
          })
    { }
    // The worker may still touch the folder until it stops.
    ~Fixture() { stop(); }

    QString path(const QString &name) const { return dir.filePath(name); }
    // Runs one CMD_STAT with the given detail bits and returns the first entry, or an empty one
    // when none came. The error is 0 on MSG_FINISHED but also when no frame arrived at all, so a
    // caller that expects success has to look at the entry as well.
    UDSEntry stat(const QString &name, unsigned details, int *error = nullptr)
    {
        const QList<Frame> frames = command(CMD_STAT, pack(fileUrl(path(name))),
                                            {{{QStringLiteral("details"), QString::number(details)},
                                              {QStringLiteral("statSide"), QStringLiteral("source")}}});
        if (error)
            *error = frames.isEmpty() || frames.last().cmd == MSG_FINISHED ? 0 : frames.last().errorCode();
        const QList<Frame> entries = framesWith(frames, MSG_STAT_ENTRY);
        return entries.isEmpty() ? UDSEntry() : entries.first().value<UDSEntry>();
    }

    // Members of Fixture are destroyed after its destructor body but before the EngineFixture
    // base. The stop() in the body is thus what ends the worker while this folder still exists;
    // leaving it to the base would come too late.
    QTemporaryDir dir;
};

// The field order is that of CMD_PUT: URL, overwrite, resume, permissions. The casts give each
// field its exact type, and namesAreBytes() packs the same four by hand. Permissions are mode bits
// such as 0640, with -1 for none given.
QByteArray putPayload(const QString &path, bool overwrite, bool resume = false, int permissions = -1)
{
    return pack(fileUrl(path), qint8(overwrite), qint8(resume), qint32(permissions));
}

// Answers every data request with the next chunk, then with the end of the data.
QList<Frame> feedPut(AppEndpoint &app, const QList<QByteArray> &chunks)
{
    QList<Frame> frames;
    qsizetype next = 0;
    while (true) {
        const Frame frame = app.next();
        // With no further frame the loop gives up and returns what it has, which may be empty or
        // lack a closing frame. Callers therefore test isEmpty() before they use last().
        if (!frame.isValid())
            return frames;
        frames.append(frame);
        if (frame.endsCommand())
            return frames;
        // With the chunks "new " and "data", the first two requests get these and the third gets
        // an empty array, which ends the data. Other frames, such as MSG_RESUME_OFFSET, are
        // recorded but not answered, so a test that wants to resume must send CMD_RESUME_ANSWER
        // before it calls this.
        if (frame.cmd == MSG_DATA_REQUEST)
            app.send(MSG_DATA, next < chunks.size() ? chunks.at(next++) : QByteArray());
    }
}
} // namespace

// Tests talk to the worker in raw frames and then look at the disk. Each test function makes its
// own Fixture, so every data row starts with a new worker and an empty folder and no row depends
// on another. Where a table has an "error" column, 0 stands for success.
class FileWorkerTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void stat_data();
    void stat();
    void listDir();
    void get();
    void getResumes();
    void put_data();
    void put();
    void putKeepsOriginalUntilComplete();
    void putNeverClobbersAFileMadeMeanwhile_data();
    void putNeverClobbersAFileMadeMeanwhile();
    void putResumesPartialFile();
    void putNeverWritesThroughAPlantedLink();
    void abortedPutDropsSmallPartialFile();
    void copy();
    void copyResumes();
    void copyRefuses_data();
    void copyRefuses();
    void rename_data();
    void rename();
    void symlinkAndMkdir();
    void deleteNonRecursive();
    void recursiveDeleteStaysInTree();
    void attributes();
    void changesNeverFollowLinks_data();
    void changesNeverFollowLinks();
    void openFile();
    void malformedUrls_data();
    void malformedUrls();
    void namesAreBytes_data();
    void namesAreBytes();
};

// Qt Test runs this first and, if it fails, skips the tests, so a plug-in that does not load gives
// one message rather than a failure in every row.
void FileWorkerTest::initTestCase()
{
    QVERIFY2(fileFactory(), "the file worker plug-in does not load as a worker factory");
}

void FileWorkerTest::stat_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<uint>("details");
    QTest::addColumn<qlonglong>("fileType");
    QTest::addColumn<bool>("isLink");
    QTest::addColumn<int>("error");
    // File types are the S_IFMT bits of a mode: 0x8000 is a regular file, 0x4000 a folder and
    // 0xA000 a symbolic link. A value of -1 means that the entry has no type field, as stat()
    // reads the field with that default.
    QTest::newRow("file") << "file" << DefaultDetails << 0x8000LL << false << 0;
    QTest::newRow("folder") << "folder" << DefaultDetails << 0x4000LL << false << 0;
    // The same link is asked for with three sets of bits. With 31 the type is that of the target,
    // with 1 it is the link's own, so following a link hangs on one of the higher bits. isLink()
    // holds in either case.
    QTest::newRow("link to folder, resolved") << "link" << DefaultDetails << 0x4000LL << true << 0;
    QTest::newRow("link, basic details") << "link" << 1u << 0xA000LL << true << 0;
    // Even with no details asked for, a link says it is one.
    QTest::newRow("link, no details") << "link" << 0u << -1LL << true << 0;
    // There is no target to describe, so the entry falls back to the link itself instead of
    // reporting an error. That differs from "missing", where no entry stands at the path.
    QTest::newRow("dangling link") << "dangling" << DefaultDetails << 0xA000LL << true << 0;
    QTest::newRow("missing") << "missing" << DefaultDetails << -1LL << false << int(ERR_DOES_NOT_EXIST);
}

void FileWorkerTest::stat()
{
    QFETCH(QString, name);
    QFETCH(uint, details);
    QFETCH(qlonglong, fileType);
    QFETCH(bool, isLink);
    QFETCH(int, error);
    Fixture f;
    QVERIFY(f.connected);
    QVERIFY(writeFile(f.path(QStringLiteral("file")), "hello"));
    QVERIFY(QDir(f.dir.path()).mkdir(QStringLiteral("folder")));
    QVERIFY(QFile::link(f.path(QStringLiteral("folder")), f.path(QStringLiteral("link"))));
    QVERIFY(QFile::link(f.path(QStringLiteral("nothing")), f.path(QStringLiteral("dangling"))));

    // -1 is no expected error, so the comparison fails should the helper leave the value
    // untouched.
    int result = -1;
    const UDSEntry entry = f.stat(name, details, &result);
    QCOMPARE(result, error);
    // An error brings no entry, so the remaining columns of such a row, like the -1 type of
    // "missing", are not compared.
    if (error)
        return;
    QCOMPARE(entry.stringValue(UDSEntry::UDS_NAME), name);
    QCOMPARE(entry.numberValue(UDSEntry::UDS_FILE_TYPE, -1), fileType);
    QCOMPARE(entry.isLink(), isLink);
    // Owner and size are checked just for rows that ask for them: 31 & 0x2 is 2, while the rows
    // with 1 and 0 skip the user. The size of 5 is that of "hello".
    if (details & 0x2)
        QVERIFY(!entry.stringValue(UDSEntry::UDS_USER).isEmpty());
    if (name == QLatin1String("file") && (details & 0x1))
        QCOMPARE(entry.numberValue(UDSEntry::UDS_SIZE), 5);
}

// Lists a folder holding a file, a subfolder and a link that leads out of it, then asks for
// listings of things that are no folder. The details value of 1 is the one with which stat()
// leaves links unresolved, so "outside" must show type 0xA000 and its destination, not the type of
// /tmp.
void FileWorkerTest::listDir()
{
    Fixture f;
    QVERIFY(f.connected);
    QVERIFY(writeFile(f.path(QStringLiteral("a")), "a"));
    QVERIFY(QDir(f.dir.path()).mkdir(QStringLiteral("sub")));
    QVERIFY(QFile::link(QStringLiteral("/tmp"), f.path(QStringLiteral("outside"))));

    QList<Frame> frames =
        f.command(CMD_LIST_DIR, pack(fileUrl(f.dir.path())), {{{QStringLiteral("details"), QStringLiteral("1")}}});
    QCOMPARE(frames.last().cmd, int(MSG_FINISHED));
    // A map sorts the names, so the comparison below does not depend on the order in which the
    // folder is read. Entries may also be spread over several MSG_LIST_ENTRIES frames, which the
    // two loops merge.
    QMap<QString, UDSEntry> byName;
    for (const Frame &frame : framesWith(frames, MSG_LIST_ENTRIES)) {
        for (const UDSEntry &entry : frame.entries())
            byName.insert(entry.stringValue(UDSEntry::UDS_NAME), entry);
    }
    // "." and ".." are part of the listing, and "." must describe a folder.
    QCOMPARE(byName.keys(), (QStringList{QStringLiteral("."), QStringLiteral(".."), QStringLiteral("a"),
                                         QStringLiteral("outside"), QStringLiteral("sub")}));
    QVERIFY(byName.value(QStringLiteral(".")).isDir());
    QCOMPARE(byName.value(QStringLiteral("outside")).numberValue(UDSEntry::UDS_FILE_TYPE), 0xA000);
    QCOMPARE(byName.value(QStringLiteral("outside")).stringValue(UDSEntry::UDS_LINK_DEST), QStringLiteral("/tmp"));

    // The same worker goes on to serve these commands, so this also shows that a finished listing
    // leaves it ready for more.
    QCOMPARE(f.result(CMD_LIST_DIR, pack(fileUrl(f.path(QStringLiteral("a"))))), int(ERR_IS_FILE));
    QCOMPARE(f.result(CMD_LIST_DIR, pack(fileUrl(f.path(QStringLiteral("none"))))), int(ERR_DOES_NOT_EXIST));
}

void FileWorkerTest::get()
{
    Fixture f;
    QVERIFY(f.connected);
    const QByteArray content = "hello, world\n";
    QVERIFY(writeFile(f.path(QStringLiteral("hello.txt")), content));
    // The exchange has a fixed order: the worker names the MIME type, waits for a reply, here
    // CMD_NONE, and then sends size and data. Without that reply untilDone() would wait for frames
    // that do not come.
    f.app.send(CMD_GET, pack(fileUrl(f.path(QStringLiteral("hello.txt")))));
    const Frame mime = f.app.next();
    QCOMPARE(mime.cmd, int(MSG_MIME_TYPE));
    QCOMPARE(mime.value<QString>(), QStringLiteral("text/plain"));
    f.app.send(CMD_NONE);
    const QList<Frame> frames = f.app.untilDone();
    QCOMPARE(frames.last().cmd, int(MSG_FINISHED));
    // value(0) gives a default frame when the list is empty, so a missing size fails the
    // comparison instead of reading past the end.
    QCOMPARE(framesWith(frames, MSG_TOTAL_SIZE).value(0).value<qint64>(), qint64(content.size()));
    const QList<Frame> data = framesWith(frames, MSG_DATA);
    // The 13 bytes fit in one data frame; the second, empty one marks the end of the data.
    QCOMPARE(data.size(), 2);
    QCOMPARE(data.first().data, content);
    QVERIFY(data.last().data.isEmpty());

    QCOMPARE(f.result(CMD_GET, pack(fileUrl(f.dir.path()))), int(ERR_IS_FOLDER));
    QCOMPARE(f.result(CMD_GET, pack(fileUrl(f.path(QStringLiteral("none"))))), int(ERR_DOES_NOT_EXIST));
}

void FileWorkerTest::getResumes()
{
    Fixture f;
    QVERIFY(f.connected);
    QVERIFY(writeFile(f.path(QStringLiteral("data.bin")), "0123456789"));
    // Metadata goes ahead of the command it applies to. With range-start 4 the worker confirms
    // with MSG_CAN_RESUME before the MIME type, skips the bytes "0123" and sends "456789".
    f.app.sendMetaData({{{QStringLiteral("range-start"), QStringLiteral("4")}}});
    f.app.send(CMD_GET, pack(fileUrl(f.path(QStringLiteral("data.bin")))));
    QCOMPARE(f.app.next().cmd, int(MSG_CAN_RESUME));
    QCOMPARE(f.app.next().cmd, int(MSG_MIME_TYPE));
    f.app.send(CMD_NONE);
    const QList<Frame> frames = f.app.untilDone();
    QCOMPARE(framesWith(frames, MSG_DATA).value(0).data, QByteArray("456789"));
}

// Crosses an existing destination with the overwrite flag, and runs the successful cases both with
// and without a partial file. The refused row expects "old", so the test also proves that the
// refusal left the content alone.
void FileWorkerTest::put_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<bool>("overwrite");
    QTest::addColumn<bool>("markPartial");
    QTest::addColumn<int>("error");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("new file") << false << false << true << 0 << QByteArray("new data");
    QTest::newRow("new file, no partial") << false << false << false << 0 << QByteArray("new data");
    QTest::newRow("exists, no overwrite") << true << false << true << int(ERR_FILE_ALREADY_EXISTS) << QByteArray("old");
    QTest::newRow("exists, overwrite") << true << true << true << 0 << QByteArray("new data");
    QTest::newRow("exists, overwrite, no partial") << true << true << false << 0 << QByteArray("new data");
}

void FileWorkerTest::put()
{
    QFETCH(bool, exists);
    QFETCH(bool, overwrite);
    QFETCH(bool, markPartial);
    QFETCH(int, error);
    QFETCH(QByteArray, expected);
    Fixture f;
    QVERIFY(f.connected);
    const QString dest = f.path(QStringLiteral("dest"));
    if (exists)
        QVERIFY(writeFile(dest, "old"));
    // The configuration and the metadata must both reach the worker before CMD_PUT, which makes
    // use of them.
    f.app.send(CMD_CONFIG, packMetaData({{{QStringLiteral("MarkPartial"),
                                           markPartial ? QStringLiteral("true") : QStringLiteral("false")}}}));
    f.app.sendMetaData({{{QStringLiteral("modified"), QStringLiteral("2020-01-02T03:04:05Z")}}});
    f.app.send(CMD_PUT, putPayload(dest, overwrite, false, 0640));
    // Two chunks arrive as separate frames and must be joined into "new data".
    const QList<Frame> frames = feedPut(f.app, {QByteArray("new "), QByteArray("data")});
    QVERIFY(!frames.isEmpty());
    QCOMPARE(frames.last().cmd, error ? int(MSG_ERROR) : int(MSG_FINISHED));
    if (error)
        QCOMPARE(frames.last().errorCode(), error);
    QCOMPARE(readFile(dest), expected);
    // No partial file may be left in any row, whether the put succeeded, was refused or worked
    // without one.
    QVERIFY(!QFile::exists(dest + QStringLiteral(".part")));
    if (!error) {
        QCOMPARE(QFileInfo(dest).lastModified().toUTC(), QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::UTC));
        // Qt keeps permissions as four hex digits: owner, current user, group, others. The mode
        // 0640 becomes 0x6640, with the user digit equal to the owner's because the test's user
        // owns the file. The mask 0x7777 keeps exactly these digits.
        QCOMPARE(int(QFileInfo(dest).permissions() & 0x7777),
                 int(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadUser | QFile::WriteUser));
    }
}

// Steps through an overwriting put by hand rather than with feedPut(), so that it can stop between
// two chunks and look at both files.
void FileWorkerTest::putKeepsOriginalUntilComplete()
{
    Fixture f;
    QVERIFY(f.connected);
    const QString dest = f.path(QStringLiteral("precious"));
    QVERIFY(writeFile(dest, "original"));
    f.app.send(CMD_PUT, putPayload(dest, true));
    QCOMPARE(f.app.next().cmd, int(MSG_RESUME_OFFSET));
    QCOMPARE(f.app.next().cmd, int(MSG_DATA_REQUEST));
    f.app.send(MSG_DATA, QByteArrayLiteral("replace"));
    // The second request shows that the worker is done with the first chunk. Reading the files
    // before it arrives would race with the worker's thread.
    QCOMPARE(f.app.next().cmd, int(MSG_DATA_REQUEST));
    // Half-way: the new data sits in the partial file, the original is whole.
    QCOMPARE(readFile(dest), QByteArray("original"));
    QCOMPARE(readFile(dest + QStringLiteral(".part")), QByteArray("replace"));
    f.app.send(MSG_DATA, QByteArrayLiteral("ment"));
    QCOMPARE(f.app.next().cmd, int(MSG_DATA_REQUEST));
    // A data frame without payload ends the transfer; after that the content becomes visible under
    // the real name.
    f.app.send(MSG_DATA);
    QCOMPARE(f.app.next().cmd, int(MSG_FINISHED));
    QCOMPARE(readFile(dest), QByteArray("replacement"));
}

void FileWorkerTest::putNeverClobbersAFileMadeMeanwhile_data()
{
    QTest::addColumn<bool>("markPartial");
    QTest::newRow("partial file") << true;
    QTest::newRow("direct") << false;
}

// Opens the gap between the worker's look at the destination and its final step, and puts a
// foreign file there. A check at the start alone would not notice it, so the last step itself has
// to refuse an existing name. Both ways of writing, with a partial file and directly, must do so.
void FileWorkerTest::putNeverClobbersAFileMadeMeanwhile()
{
    QFETCH(bool, markPartial);
    Fixture f;
    QVERIFY(f.connected);
    const QString dest = f.path(QStringLiteral("racy"));
    f.app.send(CMD_CONFIG, packMetaData({{{QStringLiteral("MarkPartial"),
                                           markPartial ? QStringLiteral("true") : QStringLiteral("false")}}}));
    f.app.send(CMD_PUT, putPayload(dest, false));
    // Reaching the data request means that the worker has found the destination free and accepted
    // the put. Just then the file is made.
    QCOMPARE(f.app.next().cmd, int(MSG_RESUME_OFFSET));
    QCOMPARE(f.app.next().cmd, int(MSG_DATA_REQUEST));
    // Someone else makes the file after the worker looked and before it writes.
    QVERIFY(writeFile(dest, "someone else's"));
    f.app.send(MSG_DATA, QByteArrayLiteral("mine"));
    // The worker may report the error at once or ask for more data first. feedPut() covers both,
    // as it answers a request with the end of the data and stops at the closing frame.
    const QList<Frame> frames = feedPut(f.app, {});
    QVERIFY(!frames.isEmpty());
    QCOMPARE(frames.last().cmd, int(MSG_ERROR));
    QCOMPARE(frames.last().errorCode(), int(ERR_FILE_ALREADY_EXISTS));
    QCOMPARE(readFile(dest), QByteArray("someone else's"));
}

// The put does not ask to resume, yet the worker finds the 10 bytes in the partial file and offers
// that offset. CMD_RESUME_ANSWER accepts it, so "abc" is added after byte 10 and the file ends up
// with 13 bytes. Without an answer the worker would take the partial file as not wanted.
void FileWorkerTest::putResumesPartialFile()
{
    Fixture f;
    QVERIFY(f.connected);
    const QString dest = f.path(QStringLiteral("big"));
    QVERIFY(writeFile(dest + QStringLiteral(".part"), "0123456789"));
    f.app.send(CMD_PUT, putPayload(dest, false));
    const Frame offer = f.app.next();
    QCOMPARE(offer.cmd, int(MSG_RESUME_OFFSET));
    QCOMPARE(offer.value<qint64>(), qint64(10));
    f.app.send(CMD_RESUME_ANSWER);
    const QList<Frame> frames = feedPut(f.app, {QByteArray("abc")});
    QVERIFY(!frames.isEmpty());
    QCOMPARE(frames.last().cmd, int(MSG_FINISHED));
    QCOMPARE(readFile(dest), QByteArray("0123456789abc"));
}

// The name of the partial file can be foreseen, so something else may already stand there. Here it
// is a link to a file in another folder: opening it for writing in the usual way would follow the
// link and change the victim. The put must still succeed, with its data in a file of its own.
void FileWorkerTest::putNeverWritesThroughAPlantedLink()
{
    Fixture f;
    QVERIFY(f.connected);
    QTemporaryDir outside;
    const QString victim = outside.filePath(QStringLiteral("victim"));
    QVERIFY(writeFile(victim, "untouched"));
    const QString dest = f.path(QStringLiteral("dest"));
    QVERIFY(QFile::link(victim, dest + QStringLiteral(".part")));
    f.app.send(CMD_PUT, putPayload(dest, false));
    const QList<Frame> frames = feedPut(f.app, {QByteArray("data")});
    QVERIFY(!frames.isEmpty());
    QCOMPARE(frames.last().cmd, int(MSG_FINISHED));
    QCOMPARE(readFile(dest), QByteArray("data"));
    QCOMPARE(readFile(victim), QByteArray("untouched"));
}

// Cuts the connection after 7 bytes of an overwriting put. The worker must leave the original as
// it was and remove the small partial file, since so little data is not worth resuming.
void FileWorkerTest::abortedPutDropsSmallPartialFile()
{
    Fixture f;
    QVERIFY(f.connected);
    const QString dest = f.path(QStringLiteral("aborted"));
    QVERIFY(writeFile(dest, "original"));
    f.app.send(CMD_PUT, putPayload(dest, true));
    QCOMPARE(f.app.next().cmd, int(MSG_RESUME_OFFSET));
    QCOMPARE(f.app.next().cmd, int(MSG_DATA_REQUEST));
    f.app.send(MSG_DATA, QByteArrayLiteral("partial"));
    QCOMPARE(f.app.next().cmd, int(MSG_DATA_REQUEST));
    // The application goes away in the middle of the transfer.
    f.app.connection().close();
    // The cleanup runs in the worker's thread, so the files can be judged only after that thread
    // has ended.
    QVERIFY(QTest::qWaitFor([&f] { return f.runner.isFinished(); }, 20000));
    QCOMPARE(readFile(dest), QByteArray("original"));
    QVERIFY(!QFile::exists(dest + QStringLiteral(".part")));
}

// Copies a large file with default options, then overwrites the result with explicit permissions.
// The first copy takes over mode and modification time from the source; in the second the given
// mode 0600 counts.
void FileWorkerTest::copy()
{
    Fixture f;
    QVERIFY(f.connected);
    const QString src = f.path(QStringLiteral("src"));
    // 3145745 bytes: several megabytes so that the copy takes more than one step, and 17 more so
    // that the last step is a short one.
    QByteArray content(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    for (qsizetype i = 0; i < content.size(); ++i)
        content[i] = char(i * 7);
    QVERIFY(writeFile(src, content));
    QVERIFY(QFile::setPermissions(src, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    const QDateTime mtime(QDate(2019, 5, 6), QTime(7, 8, 9), Qt::UTC);
    {
        // Setting the time needs an open file. The block closes it before the copy starts, so no
        // later flush can touch the time again.
        QFile file(src);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(mtime, QFileDevice::FileModificationTime));
    }

    const QString dest = f.path(QStringLiteral("dest"));
    // The fields are source, destination, permissions and overwrite. Permissions of -1 mean that
    // none are asked for, and the comparison below shows that the source's are used then.
    const QList<Frame> frames = f.command(CMD_COPY, pack(fileUrl(src), fileUrl(dest), qint32(-1), qint8(0)));
    QCOMPARE(frames.last().cmd, int(MSG_FINISHED));
    QCOMPARE(framesWith(frames, MSG_TOTAL_SIZE).value(0).value<qint64>(), qint64(content.size()));
    // Progress may come in any number of frames, so just the last is compared: it has to reach the
    // total.
    QCOMPARE(framesWith(frames, MSG_PROCESSED_SIZE).last().value<qint64>(), qint64(content.size()));
    QCOMPARE(readFile(dest), content);
    QCOMPARE(QFileInfo(dest).permissions(), QFileInfo(src).permissions());
    QCOMPARE(QFileInfo(dest).lastModified().toUTC(), mtime);
    QVERIFY(!QFile::exists(dest + QStringLiteral(".part")));

    // Overwriting replaces the content.
    QVERIFY(writeFile(src, "short"));
    QCOMPARE(f.result(CMD_COPY, pack(fileUrl(src), fileUrl(dest), qint32(0600), qint8(1))), 0);
    QCOMPARE(readFile(dest), QByteArray("short"));
    // Mode 0600 is 0x6600 in Qt's digits, owner and user alike, and no longer the 0640 that the
    // first copy left.
    QCOMPARE(int(QFileInfo(dest).permissions() & 0x7777),
             int(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser));
}

// Leaves the first 40000 of 100000 bytes in a partial file and lets the copy go on from there. The
// whole content is compared, so both the kept part and the added part must be right.
void FileWorkerTest::copyResumes()
{
    Fixture f;
    QVERIFY(f.connected);
    const QString src = f.path(QStringLiteral("src"));
    const QString dest = f.path(QStringLiteral("dest"));
    QByteArray content(100000, Qt::Uninitialized);
    // The pattern repeats every 253 bytes, which shares no factor with a power of two, so a part
    // copied from the wrong block shows. At offset 40000 the value is 26, as 253 * 158 is 39974; a
    // copy that went on from the start of the source would put 0 there.
    for (qsizetype i = 0; i < content.size(); ++i)
        content[i] = char(i % 253);
    QVERIFY(writeFile(src, content));
    QVERIFY(writeFile(dest + QStringLiteral(".part"), content.left(40000)));
    f.app.send(CMD_COPY, pack(fileUrl(src), fileUrl(dest), qint32(-1), qint8(0)));
    const Frame offer = f.app.next();
    QCOMPARE(offer.cmd, int(MSG_RESUME_OFFSET));
    QCOMPARE(offer.value<qint64>(), qint64(40000));
    f.app.send(CMD_RESUME_ANSWER);
    QCOMPARE(f.app.untilDone().last().cmd, int(MSG_FINISHED));
    QCOMPARE(readFile(dest), content);
    QVERIFY(!QFile::exists(dest + QStringLiteral(".part")));
}

// Every row is refused without the overwrite flag. "new" is a name that does not exist, so the
// rows that use it can also prove that a failed copy leaves no empty destination behind.
void FileWorkerTest::copyRefuses_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("dest");
    QTest::addColumn<int>("error");
    QTest::newRow("existing destination") << "src"
                                          << "other" << int(ERR_FILE_ALREADY_EXISTS);
    QTest::newRow("folder destination") << "src"
                                        << "folder" << int(ERR_FOLDER_ALREADY_EXISTS);
    // The destination exists here too, but the more exact error for identical files must win over
    // "already exists".
    QTest::newRow("same file") << "src"
                               << "src" << int(ERR_IDENTICAL_FILES);
    QTest::newRow("missing source") << "none"
                                    << "new" << int(ERR_DOES_NOT_EXIST);
    QTest::newRow("folder source") << "folder"
                                   << "new" << int(ERR_IS_FOLDER);
}

void FileWorkerTest::copyRefuses()
{
    QFETCH(QString, source);
    QFETCH(QString, dest);
    QFETCH(int, error);
    Fixture f;
    QVERIFY(f.connected);
    QVERIFY(writeFile(f.path(QStringLiteral("src")), "source"));
    QVERIFY(writeFile(f.path(QStringLiteral("other")), "precious"));
    QVERIFY(QDir(f.dir.path()).mkdir(QStringLiteral("folder")));
    QCOMPARE(f.result(CMD_COPY, pack(fileUrl(f.path(source)), fileUrl(f.path(dest)), qint32(-1), qint8(0))), error);
    // These checks hold for every row: neither file has changed and no "new" was made, whatever
    // the reason for the refusal.
    QCOMPARE(readFile(f.path(QStringLiteral("other"))), QByteArray("precious"));
    QCOMPARE(readFile(f.path(QStringLiteral("src"))), QByteArray("source"));
    QVERIFY(!QFile::exists(f.path(QStringLiteral("new"))));
}

// The error depends on what stands at the destination: a file and a folder have separate codes, as
// in copyRefuses_data(). The overwrite row is the one in which an existing file may be lost.
void FileWorkerTest::rename_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("dest");
    QTest::addColumn<bool>("overwrite");
    QTest::addColumn<int>("error");
    QTest::newRow("to a new name") << "a"
                                   << "new" << false << 0;
    // Without overwrite nothing is ever replaced.
    QTest::newRow("onto a file") << "a"
                                 << "b" << false << int(ERR_FILE_ALREADY_EXISTS);
    QTest::newRow("onto a folder") << "a"
                                   << "folder" << false << int(ERR_FOLDER_ALREADY_EXISTS);
    QTest::newRow("onto a file, overwrite") << "a"
                                            << "b" << true << 0;
    QTest::newRow("missing source") << "none"
                                    << "new" << false << int(ERR_DOES_NOT_EXIST);
    // "folder/inner" lies below the folder to be moved, so the move would cut the tree off from
    // its parent. It gets an error of its own instead of a general failure.
    QTest::newRow("folder into itself") << "folder"
                                        << "folder/inner" << false << int(ERR_CANNOT_MOVE_INTO_ITSELF);
}

void FileWorkerTest::rename()
{
    QFETCH(QString, source);
    QFETCH(QString, dest);
    QFETCH(bool, overwrite);
    QFETCH(int, error);
    Fixture f;
    QVERIFY(f.connected);
    QVERIFY(writeFile(f.path(QStringLiteral("a")), "from a"));
    QVERIFY(writeFile(f.path(QStringLiteral("b")), "from b"));
    QVERIFY(QDir(f.dir.path()).mkdir(QStringLiteral("folder")));
    QCOMPARE(f.result(CMD_RENAME, pack(fileUrl(f.path(source)), fileUrl(f.path(dest)), qint8(overwrite))), error);
    // The successful rows all rename "a", so its text must turn up at the destination, also where
    // "b" stood before. In the failing rows both files must still hold their own text.
    if (error == 0) {
        QVERIFY(!QFile::exists(f.path(source)));
        QCOMPARE(readFile(f.path(dest)), QByteArray("from a"));
    } else {
        QCOMPARE(readFile(f.path(QStringLiteral("a"))), QByteArray("from a"));
        QCOMPARE(readFile(f.path(QStringLiteral("b"))), QByteArray("from b"));
    }
}

// Checks for both commands what happens when the name is taken, with and without permission to
// replace what is there.
void FileWorkerTest::symlinkAndMkdir()
{
    Fixture f;
    QVERIFY(f.connected);
    const QString link = f.path(QStringLiteral("link"));
    QCOMPARE(f.result(CMD_SYMLINK, pack(QStringLiteral("target1"), fileUrl(link), qint8(0))), 0);
    // The link stores the relative text "target1", and symLinkTarget() returns it as an absolute
    // path beside the link. The target does not exist and need not, since making a link does not
    // look at it.
    QCOMPARE(QFile::symLinkTarget(link), f.path(QStringLiteral("target1")));
    QCOMPARE(f.result(CMD_SYMLINK, pack(QStringLiteral("target2"), fileUrl(link), qint8(0))),
             int(ERR_FILE_ALREADY_EXISTS));
    QCOMPARE(f.result(CMD_SYMLINK, pack(QStringLiteral("target2"), fileUrl(link), qint8(1))), 0);
    QCOMPARE(QFile::symLinkTarget(link), f.path(QStringLiteral("target2")));

    const QString folder = f.path(QStringLiteral("folder"));
    // Mode 0700 shows as 0x7700 in Qt's digits, again with the same value for owner and user.
    QCOMPARE(f.result(CMD_MKDIR, pack(fileUrl(folder), qint32(0700))), 0);
    QCOMPARE(int(QFileInfo(folder).permissions() & 0x7777), int(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                                | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser));
    // What is in the way decides the error: a folder gives ERR_FOLDER_ALREADY_EXISTS, a file
    // ERR_FILE_ALREADY_EXISTS. A caller can thus merge into a folder but has to ask about a file.
    QCOMPARE(f.result(CMD_MKDIR, pack(fileUrl(folder), qint32(-1))), int(ERR_FOLDER_ALREADY_EXISTS));
    QVERIFY(writeFile(f.path(QStringLiteral("file")), "x"));
    QCOMPARE(f.result(CMD_MKDIR, pack(fileUrl(f.path(QStringLiteral("file"))), qint32(-1))),
             int(ERR_FILE_ALREADY_EXISTS));
    // The copy job may let a file make way for a folder.
    QCOMPARE(f.result(CMD_MKDIR, pack(fileUrl(f.path(QStringLiteral("file"))), qint32(-1)),
                      {{{QStringLiteral("overwrite"), QStringLiteral("true")}}}),
             0);
    QVERIFY(QFileInfo(f.path(QStringLiteral("file"))).isDir());
    // Just the last part of a path is made; a missing parent is an error and is not created along
    // the way.
    QCOMPARE(f.result(CMD_MKDIR, pack(fileUrl(f.path(QStringLiteral("no/parent"))), qint32(-1))),
             int(ERR_CANNOT_MKDIR));
}

// The last field of CMD_DEL tells what the caller believes the entry to be: 1 for a file, 0 for a
// folder. A wrong belief is an error in both directions, so an entry that was swapped since it was
// listed is not removed by mistake. Without the "recurse" metadata a folder must also be empty.
void FileWorkerTest::deleteNonRecursive()
{
    Fixture f;
    QVERIFY(f.connected);
    QVERIFY(writeFile(f.path(QStringLiteral("file")), "x"));
    QVERIFY(QDir(f.dir.path()).mkpath(QStringLiteral("full/inner")));
    QCOMPARE(f.result(CMD_DEL, pack(fileUrl(f.path(QStringLiteral("full"))), qint8(0))), int(ERR_CANNOT_RMDIR));
    // The refusal has to come before anything inside the folder is removed.
    QVERIFY(QFileInfo::exists(f.path(QStringLiteral("full/inner"))));
    QCOMPARE(f.result(CMD_DEL, pack(fileUrl(f.path(QStringLiteral("file"))), qint8(0))), int(ERR_IS_FILE));
    QCOMPARE(f.result(CMD_DEL, pack(fileUrl(f.path(QStringLiteral("full"))), qint8(1))), int(ERR_IS_FOLDER));
    QCOMPARE(f.result(CMD_DEL, pack(fileUrl(f.path(QStringLiteral("file"))), qint8(1))), 0);
    QVERIFY(!QFile::exists(f.path(QStringLiteral("file"))));
    // "full/inner" is empty, so the same command that failed for its parent works here.
    QCOMPARE(f.result(CMD_DEL, pack(fileUrl(f.path(QStringLiteral("full/inner"))), qint8(0))), 0);
    QCOMPARE(f.result(CMD_DEL, pack(fileUrl(f.path(QStringLiteral("gone"))), qint8(1))), int(ERR_DOES_NOT_EXIST));
}

// Builds a tree with two links that lead out of it, one to a folder and one to a file, at
// different depths. Deleting the tree must remove the links themselves and leave their targets
// alone.
void FileWorkerTest::recursiveDeleteStaysInTree()
{
    Fixture f;
    QVERIFY(f.connected);
    QTemporaryDir outside;
    QVERIFY(writeFile(outside.filePath(QStringLiteral("keep.txt")), "keep"));
    const QDir tree(f.path(QStringLiteral("tree")));
    QVERIFY(tree.mkpath(QStringLiteral("a/b/c")));
    QVERIFY(writeFile(tree.filePath(QStringLiteral("a/b/c/deep.txt")), "deep"));
    QVERIFY(writeFile(tree.filePath(QStringLiteral("top.txt")), "top"));
    QVERIFY(QFile::link(outside.path(), tree.filePath(QStringLiteral("a/link-to-outside"))));
    QVERIFY(QFile::link(outside.filePath(QStringLiteral("keep.txt")), tree.filePath(QStringLiteral("a/b/file-link"))));
    // Recursion is asked for by metadata, so the CMD_DEL payload stays the same as in
    // deleteNonRecursive().
    const MetaData recurse{{{QStringLiteral("recurse"), QStringLiteral("true")}}};

    // A link to a folder named as the folder to delete is not followed either.
    QCOMPARE(f.result(CMD_DEL, pack(fileUrl(tree.filePath(QStringLiteral("a/link-to-outside"))), qint8(0)), recurse),
             int(ERR_IS_FILE));
    QCOMPARE(f.result(CMD_DEL, pack(fileUrl(tree.path()), qint8(0)), recurse), 0);
    QVERIFY(!QFileInfo::exists(tree.path()));
    // Both the content and the list of names are checked, as a walk through the folder link would
    // have emptied the outside folder.
    QCOMPARE(readFile(outside.filePath(QStringLiteral("keep.txt"))), QByteArray("keep"));
    QCOMPARE(QDir(outside.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             QStringList{QStringLiteral("keep.txt")});
}

// Goes through the commands that change or read attributes: mode, time, owner, free space and MIME
// type.
void FileWorkerTest::attributes()
{
    Fixture f;
    QVERIFY(f.connected);
    const QString file = f.path(QStringLiteral("file"));
    QVERIFY(writeFile(file, "x"));
    QCOMPARE(f.result(CMD_CHMOD, pack(fileUrl(file), qint32(0604))), 0);
    // Mode 0604 becomes 0x6604: read and write for owner and user, nothing for the group, read for
    // others.
    QCOMPARE(int(QFileInfo(file).permissions() & 0x7777),
             int(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser | QFile::ReadOther));
    const QDateTime mtime(QDate(2001, 2, 3), QTime(4, 5, 6), Qt::UTC);
    QCOMPARE(f.result(CMD_SET_MODIFICATION_TIME, pack(fileUrl(file), mtime)), 0);
    QCOMPARE(QFileInfo(file).lastModified().toUTC(), mtime);
    QCOMPARE(f.result(CMD_SET_MODIFICATION_TIME, pack(fileUrl(f.path(QStringLiteral("none"))), mtime)),
             int(ERR_DOES_NOT_EXIST));
    // Two empty names ask for no change of user or group, which succeeds without special rights.
    // An unknown user name has no fitting standard code, so the worker reports an error of its
    // own.
    QCOMPARE(f.result(CMD_CHOWN, pack(fileUrl(file), QString(), QString())), 0);
    QCOMPARE(f.result(CMD_CHOWN, pack(fileUrl(file), QStringLiteral("no-such-user-here"), QString())),
             int(ERR_WORKER_DEFINED));

    const QList<Frame> frames = f.command(CMD_FILE_SYSTEM_FREE_SPACE, pack(fileUrl(f.dir.path())));
    // Exactly two frames are expected: the numbers come as metadata, and no data follows.
    QCOMPARE(commandsOf(frames), (QList<int>{MSG_META_DATA, MSG_FINISHED}));
    const MetaData space = frames.first().metaData();
    bool totalOk = false;
    bool availableOk = false;
    // The total must be above zero, but a full disk may rightly have 0 bytes available. For that
    // value just the conversion to a number is checked.
    QVERIFY(space.value(QStringLiteral("total")).toULongLong(&totalOk) > 0);
    space.value(QStringLiteral("available")).toULongLong(&availableOk);
    QVERIFY(totalOk && availableOk);

    // CMD_MIMETYPE has the same exchange as the start of a get: type, reply, and then the end,
    // here without data.
    f.app.send(CMD_MIMETYPE, pack(fileUrl(f.dir.path())));
    const Frame mime = f.app.next();
    QCOMPARE(mime.value<QString>(), QStringLiteral("inode/directory"));
    f.app.send(CMD_NONE);
    QCOMPARE(f.app.next().cmd, int(MSG_FINISHED));
}

// A link planted where a listing saw a file or folder: permissions and times never reach the
// target, which lies outside the folder. What is no link still changes, whatever it is.
void FileWorkerTest::changesNeverFollowLinks_data()
{
    QTest::addColumn<QString>("kind"); // of what stands at the path
    QTest::addColumn<int>("cmd");
    QTest::addColumn<int>("error");
    // A link's mode cannot be set on its own, so chmod on a link must fail rather than reach the
    // target. A link's times can be set, which is why the two "set time" rows expect success.
    QTest::newRow("chmod, link to a file") << "link to file" << int(CMD_CHMOD) << int(ERR_CANNOT_CHMOD);
    QTest::newRow("chmod, link to a folder") << "link to folder" << int(CMD_CHMOD) << int(ERR_CANNOT_CHMOD);
    QTest::newRow("chmod, dangling link") << "dangling link" << int(CMD_CHMOD) << int(ERR_CANNOT_CHMOD);
    // This file has mode 0, so an ordinary user cannot open it. The change has to work without
    // opening the file for reading or writing.
    QTest::newRow("chmod, file without rights") << "file" << int(CMD_CHMOD) << 0;
    QTest::newRow("chmod, folder") << "folder" << int(CMD_CHMOD) << 0;
    // Opening a pipe can block until another process opens the other end, so the worker must
    // change the mode without waiting for one.
    QTest::newRow("chmod, pipe") << "pipe" << int(CMD_CHMOD) << 0;
    QTest::newRow("chmod, nothing") << "nothing" << int(CMD_CHMOD) << int(ERR_DOES_NOT_EXIST);
    QTest::newRow("set time, link to a file") << "link to file" << int(CMD_SET_MODIFICATION_TIME) << 0;
    QTest::newRow("set time, link to a folder") << "link to folder" << int(CMD_SET_MODIFICATION_TIME) << 0;
}

// Puts one item of the given kind at the path, sends the command and checks three things: the
// reply, the two targets outside the folder, and the item itself.
void FileWorkerTest::changesNeverFollowLinks()
{
    QFETCH(QString, kind);
    QFETCH(int, cmd);
    QFETCH(int, error);
    Fixture f;
    QVERIFY(f.connected);
    QTemporaryDir outside;
    const QByteArray file = QFile::encodeName(outside.filePath(QStringLiteral("file")));
    const QByteArray folder = QFile::encodeName(outside.filePath(QStringLiteral("folder")));
    QVERIFY(writeFile(QFile::decodeName(file), "keep"));
    QCOMPARE(::chmod(file.constData(), 0600), 0);
    QCOMPARE(::mkdir(folder.constData(), 0700), 0);
    // Both targets get a modification time of 1000 seconds after the epoch, far from the present
    // and from the time sent below, so any change to them shows.
    const struct timespec past[2] = {{1000, 0}, {1000, 0}};
    for (const QByteArray &target : {file, folder})
        QCOMPARE(::utimensat(AT_FDCWD, target.constData(), past, 0), 0);

    const QString path = f.path(QStringLiteral("item"));
    const QByteArray native = QFile::encodeName(path);
    // The kind "nothing" matches no branch, which leaves the path empty for the row that expects
    // ERR_DOES_NOT_EXIST.
    if (kind == QLatin1String("link to file"))
        QCOMPARE(::symlink(file.constData(), native.constData()), 0);
    else if (kind == QLatin1String("link to folder"))
        QCOMPARE(::symlink(folder.constData(), native.constData()), 0);
    else if (kind == QLatin1String("dangling link"))
        QCOMPARE(::symlink("gone", native.constData()), 0);
    else if (kind == QLatin1String("file"))
        QVERIFY(writeFile(path, "x") && ::chmod(native.constData(), 0) == 0);
    else if (kind == QLatin1String("folder"))
        QCOMPARE(::mkdir(native.constData(), 0700), 0);
    else if (kind == QLatin1String("pipe"))
        QCOMPARE(::mkfifo(native.constData(), 0600), 0);

    // One date serves both set-time rows; the chmod rows send 0645 instead, a mode that neither
    // target has.
    const QDateTime mtime(QDate(2001, 2, 3), QTime(4, 5, 6), Qt::UTC);
    const QList<Frame> frames =
        f.command(cmd, cmd == CMD_CHMOD ? pack(fileUrl(path), qint32(0645)) : pack(fileUrl(path), mtime));
    QVERIFY(!frames.isEmpty());
    QCOMPARE(frames.last().cmd == MSG_FINISHED ? 0 : frames.last().errorCode(), error);
    // The error names the path the caller sent, not the target of a link.
    if (error != 0)
        QCOMPARE(frames.last().errorText(), path);

    // stat() on the outside files must still give 0600, 0700 and the time 1000, in the rows that
    // succeed as well as in those that fail.
    struct stat st;
    QCOMPARE(::stat(file.constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 07777), 0600);
    QCOMPARE(qint64(st.st_mtime), qint64(1000));
    QCOMPARE(::stat(folder.constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 07777), 0700);
    QCOMPARE(qint64(st.st_mtime), qint64(1000));
    if (error == 0) {
        // lstat() looks at the item without following it, so in the set-time rows this reads the
        // link's own time and proves that the change landed there.
        QCOMPARE(::lstat(native.constData(), &st), 0);
        if (cmd == CMD_CHMOD)
            QCOMPARE(int(st.st_mode & 07777), 0645);
        else
            QCOMPARE(qint64(st.st_mtime), mtime.toSecsSinceEpoch());
    }
}

// Drives one open file through write, seek, read, truncate and close. The position and the size
// carry over from one command to the next, so the order of the steps matters.
void FileWorkerTest::openFile()
{
    Fixture f;
    QVERIFY(f.connected);
    const QString file = f.path(QStringLiteral("random"));
    // The file does not exist yet; opening it for reading and writing makes it. The worker sends
    // type, size and MSG_OPENED, and waits for a reply after the first of them.
    f.app.send(CMD_OPEN, pack(fileUrl(file), qint32(QIODevice::ReadWrite)));
    Frame frame = f.app.next();
    QCOMPARE(frame.cmd, int(MSG_MIME_TYPE));
    f.app.send(CMD_NONE);
    QCOMPARE(f.app.next().cmd, int(MSG_TOTAL_SIZE));
    QCOMPARE(f.app.next().cmd, int(MSG_OPENED));

    f.app.send(CMD_WRITE, QByteArrayLiteral("abcdef"));
    frame = f.app.next();
    QCOMPARE(frame.cmd, int(MSG_WRITTEN));
    QCOMPARE(frame.value<qint64>(), qint64(6));
    // After six bytes were written, seeking to 2 and reading 3 gives "cde". Truncating to 4 then
    // leaves "abcd".
    f.app.send(CMD_SEEK, pack(qint64(2)));
    QCOMPARE(f.app.next().value<qint64>(), qint64(2));
    f.app.send(CMD_READ, pack(qint64(3)));
    frame = f.app.next();
    QCOMPARE(frame.cmd, int(MSG_DATA));
    QCOMPARE(frame.data, QByteArray("cde"));
    f.app.send(CMD_TRUNCATE, pack(qint64(4)));
    frame = f.app.next();
    QCOMPARE(frame.cmd, int(MSG_TRUNCATED));
    QCOMPARE(frame.value<qint64>(), qint64(4));
    f.app.send(CMD_CLOSE);
    // MSG_FINISHED answers the close and ends the whole open command; the file is read after that.
    QCOMPARE(f.app.next().cmd, int(MSG_FINISHED));
    QCOMPARE(readFile(file), QByteArray("abcd"));

    // A folder is refused in the very first frame, before any MIME type, so no reply is due.
    f.app.send(CMD_OPEN, pack(fileUrl(f.dir.path()), qint32(QIODevice::ReadOnly)));
    frame = f.app.next();
    QCOMPARE(frame.cmd, int(MSG_ERROR));
    QCOMPARE(frame.errorCode(), int(ERR_IS_FOLDER));
}

void FileWorkerTest::malformedUrls_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::newRow("relative path") << QUrl(QStringLiteral("file:relative/path"));
    // "%00" decodes to a NUL byte. System calls end a path there and would act on "/tmp/a", a file
    // the caller did not name.
    QTest::newRow("NUL in path") << QUrl(QStringLiteral("file:///tmp/a%00b"));
    // The path alone would name the local /tmp, so the worker must look at the host as well and
    // not drop it.
    QTest::newRow("other host") << QUrl(QStringLiteral("file://elsewhere/tmp"));
    QTest::newRow("other scheme") << QUrl(QStringLiteral("http://localhost/tmp"));
}

void FileWorkerTest::malformedUrls()
{
    QFETCH(QUrl, url);
    Fixture f;
    QVERIFY(f.connected);
    // One command that reads and one that changes something must both refuse the URL before they
    // touch the disk.
    QCOMPARE(f.result(CMD_STAT, pack(url)), int(ERR_MALFORMED_URL));
    QCOMPARE(f.result(CMD_DEL, pack(url, qint8(1))), int(ERR_MALFORMED_URL));
}

namespace {
// Files named by raw bytes, which QFile cannot name when they are not UTF-8.
bool writeNative(const QByteArray &path, const QByteArray &content)
{
    // O_EXCL makes the call fail when the name is taken, so a test cannot write over a file that
    // the worker made.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd == -1)
        return false;
    // A short write counts as a failure, as the tests compare exact sizes and content.
    const bool written = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    // close() stands first so that it runs even after a failed write and the descriptor does not
    // leak.
    return ::close(fd) == 0 && written;
}

bool existsNative(const QByteArray &path)
{
    // lstat() finds a dangling link too, so the answer is about the name itself and not about
    // where it leads.
    struct stat st;
    return ::lstat(path.constData(), &st) == 0;
}

// The names in a folder, as bytes: QDir drops those it cannot decode.
QList<QByteArray> nativeEntries(const QByteArray &folder)
{
    QList<QByteArray> names;
    DIR *dir = ::opendir(folder.constData());
    // A folder that cannot be opened ends the loop at once and gives the same empty list as an
    // empty folder. Names come in the order readdir() returns them, unsorted.
    while (const struct dirent *ent = dir ? ::readdir(dir) : nullptr) {
        const QByteArray name(ent->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    if (dir)
        ::closedir(dir);
    return names;
}

// Empties a flat folder by bytes, which QTemporaryDir cannot do for such names.
struct NativeCleanup
{
    ~NativeCleanup()
    {
        // The names are collected before the first unlink(), so the folder is not changed while it
        // is being read. unlink() does not remove folders, which is why this serves flat folders
        // alone.
        for (const QByteArray &name : nativeEntries(folder))
            ::unlink(QByteArray(folder + '/' + name).constData());
    }
    QByteArray folder;
};

// The URL the entry leads to: its own, or its folder's with the display name.
QUrl entryUrl(const UDSEntry &entry, const QString &folder)
{
    // A URL in the entry goes first, because the display name may have lost the bytes needed to
    // find the file.
    const QString url = entry.stringValue(UDSEntry::UDS_URL);
    return url.isEmpty() ? fileUrl(folder + QLatin1Char('/') + entry.stringValue(UDSEntry::UDS_NAME)) : QUrl(url);
}
} // namespace

// Names that cannot pass through a QString unchanged, and two that can. A hex escape takes in
// every hex digit after it, so the byte order mark row splits its literal before "bom"; joined,
// the "b" would become part of the escape.
void FileWorkerTest::namesAreBytes_data()
{
    QTest::addColumn<QByteArray>("name");
    // How the URL of a name without a faithful display form ends; empty for the others.
    QTest::addColumn<QByteArray>("urlTail");
    QTest::newRow("not UTF-8") << QByteArray("bad\xff\xfe") << QByteArray("/bad%FF%FE");
    // 0xC0 0xAF is an overlong form of "/": the bits of the two bytes combine to 0x2F. A lenient
    // decoder would see a path separator inside the name.
    QTest::newRow("overlong slash") << QByteArray("a\xc0\xaf") << QByteArray("/a%C0%AF");
    // Valid UTF-8, but the decode drops the byte order mark.
    QTest::newRow("byte order mark") << QByteArray("\xef\xbb\xbf"
                                                   "bom")
                                     << QByteArray("/%EF%BB%BFbom");
    QTest::newRow("UTF-8") << QByteArray("caf\xc3\xa9") << QByteArray();
    // A "%" in a name has to survive exactly one round of encoding and decoding; a second round
    // would take "% s" for an escape.
    QTest::newRow("percent and space") << QByteArray("100% sure") << QByteArray();
}

// Follows one file from the listing through every command by the URL the worker itself gave, then
// checks the folder by raw bytes. The "-copy", "-put" and "-renamed" names show that destinations
// keep their bytes just as sources do.
void FileWorkerTest::namesAreBytes()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, urlTail);
    Fixture f;
    QVERIFY(f.connected);
    const QByteArray folder = QFile::encodeName(f.dir.path());
    // Declared after the fixture and so destroyed before it, also when a check returns early. The
    // files are gone by the time QTemporaryDir removes the folder.
    const NativeCleanup cleanup{folder};
    // Hex digits make the content plain text that differs by name: five bytes such as
    // "caf\xc3\xa9" give 11 + 10 = 21 characters.
    const QByteArray content = "content of " + name.toHex();
    QVERIFY(writeNative(folder + '/' + name, content));

    // The listing shows the display name and, where that leads nowhere, the exact URL.
    QList<Frame> frames = f.command(CMD_LIST_DIR, pack(fileUrl(f.dir.path())));
    QCOMPARE(frames.last().cmd, int(MSG_FINISHED));
    // Stays empty when no entry has the decoded name, and the name comparison below then fails.
    UDSEntry listed;
    for (const Frame &frame : framesWith(frames, MSG_LIST_ENTRIES)) {
        for (const UDSEntry &entry : frame.entries()) {
            if (entry.stringValue(UDSEntry::UDS_NAME) == QFile::decodeName(name))
                listed = entry;
        }
    }
    QCOMPARE(listed.stringValue(UDSEntry::UDS_NAME), QFile::decodeName(name));
    const QString listedUrl = listed.stringValue(UDSEntry::UDS_URL);
    // A URL must be present exactly for the names that need one; an ordinary name carries none.
    QCOMPARE(listedUrl.isEmpty(), urlTail.isEmpty());
    if (!urlTail.isEmpty())
        QVERIFY2(listedUrl.endsWith(QLatin1String(urlTail)), qPrintable(listedUrl));
    const QUrl url = entryUrl(listed, f.dir.path());

    // Stat, read, copy, rename and delete all reach the file through that URL.
    frames = f.command(CMD_STAT, pack(url));
    QCOMPARE(frames.last().cmd, int(MSG_FINISHED));
    const UDSEntry stated = framesWith(frames, MSG_STAT_ENTRY).value(0).value<UDSEntry>();
    // A stat by URL must describe the file as the listing did, with the same display name and the
    // same URL, so that either result can be used for later commands.
    QCOMPARE(stated.stringValue(UDSEntry::UDS_NAME), listed.stringValue(UDSEntry::UDS_NAME));
    QCOMPARE(stated.stringValue(UDSEntry::UDS_URL), listedUrl);
    QCOMPARE(stated.numberValue(UDSEntry::UDS_SIZE), content.size());

    f.app.send(CMD_GET, pack(url));
    QCOMPARE(f.app.next().cmd, int(MSG_MIME_TYPE));
    f.app.send(CMD_NONE);
    QCOMPARE(framesWith(f.app.untilDone(), MSG_DATA).value(0).data, content);

    // toString() keeps bytes that are not UTF-8 percent-encoded, so the suffix joins the exact
    // name: "bad%FF%FE" becomes "bad%FF%FE-copy".
    const QUrl copied(url.toString() + QStringLiteral("-copy"));
    QCOMPARE(f.result(CMD_COPY, pack(url, copied, qint32(-1), qint8(0))), 0);
    // A partial file sits beside its destination under the destination's bytes.
    QVERIFY(writeNative(folder + '/' + name + "-put.part", "partial"));
    f.app.send(CMD_PUT, pack(QUrl(url.toString() + QStringLiteral("-put")), qint8(0), qint8(0), qint32(-1)));
    const Frame offer = f.app.next();
    QCOMPARE(offer.cmd, int(MSG_RESUME_OFFSET));
    // 7 is the length of "partial"; the offer shows that the worker looked for the partial file by
    // its bytes.
    QCOMPARE(offer.value<qint64>(), qint64(7));
    f.app.send(CMD_RESUME_ANSWER);
    const QList<Frame> put = feedPut(f.app, {QByteArray("!")});
    QVERIFY(!put.isEmpty());
    QCOMPARE(put.last().cmd, int(MSG_FINISHED));
    QVERIFY(existsNative(folder + '/' + name + "-put"));
    // Removed here so that the last look at the folder finds nothing but the renamed file.
    QCOMPARE(f.result(CMD_DEL, pack(QUrl(url.toString() + QStringLiteral("-put")), qint8(1))), 0);

    const QUrl renamed(url.toString() + QStringLiteral("-renamed"));
    // Comes after the other uses of `url`, which leads nowhere once the file has its new name.
    QCOMPARE(f.result(CMD_RENAME, pack(url, renamed, qint8(0))), 0);
    QVERIFY(!existsNative(folder + '/' + name));
    QVERIFY(existsNative(folder + '/' + name + "-renamed"));
    QVERIFY(existsNative(folder + '/' + name + "-copy"));
    QCOMPARE(f.result(CMD_DEL, pack(copied, qint8(1))), 0);
    QVERIFY(!existsNative(folder + '/' + name + "-copy"));
    // Nothing was made under a display name.
    QCOMPARE(nativeEntries(folder), QList<QByteArray>{name + "-renamed"});
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc file is included
// because the class with Q_OBJECT is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(FileWorkerTest)
#include "fileworkertest.moc"

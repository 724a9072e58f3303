// The "trash" worker in tovoworker processes, on a home trash in a temporary folder: moving in
// on one file system and across two (/dev/shm), restoring, emptying, hand-written and broken
// info files, paths that try to leave the trash, and names that are not UTF-8.
#include "emptytrashjob.h"
#include "errorcodes.h"
#include "files.h"
#include "jobtesthelpers.h"
#include "listjob.h"
#include "packing_p.h"
#include "restorejob.h"
#include "simplejob_p.h"
#include "statjob.h"
#include "storedtransferjob.h"
#include "workercommands.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace Tovo;
using TovoTest::nativePathExists;
using TovoTest::readNativeFile;
using TovoTest::ResultRecorder;
using TovoTest::writeNativeFile;

namespace {
// A local path as a URL that keeps its exact bytes.
QUrl localUrl(const QByteArray &path)
{
    // Each byte outside the unreserved characters and "/" becomes an escape, so the byte 0xff
    // turns into "%FF". TolerantMode keeps such escapes as they are. A path decoded to a QString
    // first would lose bytes that are not UTF-8.
    QUrl url;
    url.setScheme(QStringLiteral("file"));
    url.setPath(QString::fromLatin1(path.toPercentEncoding("/")), QUrl::TolerantMode);
    return url;
}

// Hidden and System are needed to see dot files and broken links as well. The names come sorted,
// so they can be compared with a fixed list. A folder that does not exist gives an empty list too.
QStringList entryNames(const QByteArray &folder)
{
    return QDir(QFile::decodeName(folder))
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}
} // namespace

// The tests share one home trash, and init() empties it before each of them. The stored names they
// expect, such as "same name.txt" without a number, depend on that clean start.
class TrashWorkerTest : public QObject
{
    Q_OBJECT

    // Names that are not UTF-8 land in it, which QTemporaryDir cannot remove.
    TovoTest::NativeTemporaryDir m_home;
    // The trash folder as native bytes, with "files" for the items and "info" for their .trashinfo
    // files. The tests look into it directly, to check the worker's answers against the disk.
    QByteArray m_trash;

    // Trashes a local path the way file moves do: CMD_RENAME on the trash URL.
    int trash(const QByteArray &path, QString *trashUrl = nullptr)
    {
        // The target is named after the last part of the path: "/x/a.txt" asks for "trash:/a.txt".
        // The worker may store the item under another name, which is why the real URL is read back
        // below.
        const QUrl dest(QStringLiteral("trash:/") + QFile::decodeName(path.mid(path.lastIndexOf('/') + 1)));
        // The job is kept beyond its result, because its metadata is queried after the wait.
        const auto job =
            TovoTest::keep(SimpleJobPrivate::newJob(dest, CMD_RENAME, Tovo::pack(localUrl(path), dest, qint8(0))));
        ResultRecorder result;
        if (!result.waitFor(job.get())) {
            return -1;
        }
        // The worker reports where the item went under a key made of the prefix and the source
        // path.
        if (trashUrl) {
            *trashUrl = job->queryMetaData(QStringLiteral("trashURL-") + QFile::decodeName(path));
        }
        return result.error;
    }

    // Runs a job and returns its error code, or -1 when it does not end in time. It takes
    // ownership: the job is deleted when this returns, so callers must copy what they need from it
    // in a slot connected beforehand.
    int runJob(MJob *job, QString *errorText = nullptr)
    {
        // With automatic deletion left on, the job and the unique_ptr would both delete it.
        job->setAutoDelete(false);
        const std::unique_ptr<MJob> kept(job);
        ResultRecorder result;
        if (!result.waitFor(job)) {
            return -1;
        }
        if (errorText) {
            *errorText = result.errorText;
        }
        return result.error;
    }

    // Entries may come in several batches, which are joined here. The job's error is dropped, so a
    // failed listing looks like an empty or short one, and callers must check that the item they
    // look for was seen.
    UDSEntryList listRoot(const QUrl &url = QUrl(QStringLiteral("trash:/")))
    {
        UDSEntryList all;
        auto *job = Tovo::listDir(url, HideProgressInfo);
        connect(job, &ListJob::entries, this, [&all](Job *, const UDSEntryList &list) { all += list; });
        runJob(job);
        return all;
    }

    // The worker notes in trashrc whether the trash is empty, as the text "true" or "false". A
    // missing entry gives an empty string, which matches neither.
    QString status()
    {
        QSettings settings(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/trashrc"), QSettings::IniFormat);
        return settings.value(QStringLiteral("Status/Empty")).toString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Before the first job: the worker process inherits them.
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("data"))));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("config"))));
        // The config folder is made in advance, while the data folder and the trash in it are left
        // to the worker.
        QVERIFY(QDir().mkpath(m_home.filePath(QStringLiteral("config"))));
        m_trash = QFile::encodeName(m_home.filePath(QStringLiteral("data/Trash")));
    }

    // Runs before each test. The first time there is no trash folder yet, so emptying a trash that
    // does not exist must succeed too.
    void init() { QCOMPARE(runJob(Tovo::emptyTrash()), 0); }

    // On one file system: the info first, then the rename; same names get new ones; the trash
    // URL comes back; both items restore to where they were.
    void moveInAndRestore()
    {
        // The source folder lies in the same home as the trash, so that a plain rename can move
        // the items.
        QTemporaryDir dir(m_home.filePath(QStringLiteral("src-XXXXXX")));
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("one")));
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("two")));
        const QByteArray first = QFile::encodeName(dir.filePath(QStringLiteral("one/same name.txt")));
        const QByteArray second = QFile::encodeName(dir.filePath(QStringLiteral("two/same name.txt")));
        QVERIFY(writeNativeFile(first, "first"));
        QVERIFY(writeNativeFile(second, "second"));

        QString firstUrl;
        QString secondUrl;
        // The order decides the names: the first item keeps its own, and the second finds it taken
        // and gets " (1)" before its extension.
        QCOMPARE(trash(first, &firstUrl), 0);
        QCOMPARE(trash(second, &secondUrl), 0);
        QCOMPARE(firstUrl, QStringLiteral("trash:/0-same name.txt"));
        QCOMPARE(secondUrl, QStringLiteral("trash:/0-same name (1).txt"));
        QVERIFY(!nativePathExists(first) && !nativePathExists(second));
        // On disk the item has no "0-" in front; that prefix belongs to the URL.
        QCOMPARE(readNativeFile(m_trash + "/files/same name (1).txt"), QByteArray("second"));
        const QByteArray info = readNativeFile(m_trash + "/info/same name.txt.trashinfo");
        // The path is stored percent-encoded with its slashes kept, so the space in the name is
        // written as "%20". It is escaped for the pattern because a dot in it would match any
        // character. The date is checked by its form alone, as its value depends on the clock.
        QVERIFY(
            QRegularExpression(
                QStringLiteral("^\\[Trash Info\\]\nPath=%1\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n$")
                    .arg(QRegularExpression::escape(QString::fromLatin1(first.toPercentEncoding("/")))))
                .match(QString::fromLatin1(info))
                .hasMatch());
        QCOMPARE(status(), QStringLiteral("false"));

        // The listing names items "0-<name>" and shows where they came from.
        const UDSEntryList entries = listRoot();
        bool sawSecond = false;
        for (const UDSEntry &entry : entries) {
            if (entry.stringValue(UDSEntry::UDS_NAME) == QLatin1String("0-same name (1).txt")) {
                sawSecond = true;
                // The name shown is the original one, without the number that keeps the stored
                // names apart.
                QCOMPARE(entry.stringValue(UDSEntry::UDS_DISPLAY_NAME), QStringLiteral("same name.txt"));
                QCOMPARE(entry.stringValue(UDSEntry::UDS_EXTRA), QFile::decodeName(second));
                QVERIFY(!entry.stringValue(UDSEntry::UDS_EXTRA + 1).isEmpty());
            }
        }
        // Without this flag a listing that lacks the item would pass, since the checks in the loop
        // would not run.
        QVERIFY(sawSecond);

        QCOMPARE(runJob(Tovo::restoreFromTrash({QUrl(firstUrl), QUrl(secondUrl)}, HideProgressInfo)), 0);
        QCOMPARE(readNativeFile(first), QByteArray("first"));
        QCOMPARE(readNativeFile(second), QByteArray("second"));
        // A restore takes the info file away along with the item.
        QCOMPARE(entryNames(m_trash + "/info"), QStringList());
        // Restoring the last item counts as emptying: the status turns back without an empty job.
        QCOMPARE(status(), QStringLiteral("true"));
    }

    // Across file systems: a complete copy (links stay links), then the source goes. A copy
    // that cannot be completed leaves the source untouched and no trace in the trash.
    void moveInAcrossDevices()
    {
        if (!QFileInfo(QStringLiteral("/dev/shm")).isWritable()) {
            QSKIP("no /dev/shm");
        }
        QTemporaryDir dir(QStringLiteral("/dev/shm/trashworkertest-XXXXXX"));
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("tree/sub")));
        const QByteArray tree = QFile::encodeName(dir.filePath(QStringLiteral("tree")));
        QVERIFY(writeNativeFile(tree + "/sub/file", "payload"));
        // The link points out of the tree. It must arrive as a link with the same target;
        // following it would put a copy of the target's content into the trash.
        QVERIFY(::symlink("/etc/hostname", QByteArray(tree + "/link").constData()) == 0);
        QCOMPARE(trash(tree), 0);
        QVERIFY(!nativePathExists(tree));
        QCOMPARE(readNativeFile(m_trash + "/files/tree/sub/file"), QByteArray("payload"));
        QCOMPARE(QFile::symLinkTarget(QFile::decodeName(m_trash + "/files/tree/link")),
                 QStringLiteral("/etc/hostname"));

        // A socket cannot be copied: nothing moves.
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("odd")));
        // Listening creates a socket file inside "odd", which makes the copy of that folder fail.
        QLocalServer server;
        QVERIFY(server.listen(dir.filePath(QStringLiteral("odd/socket"))));
        const QByteArray odd = QFile::encodeName(dir.filePath(QStringLiteral("odd")));
        // An ordinary file next to the socket shows that a source which could be copied in part is
        // not deleted in part.
        QVERIFY(writeNativeFile(odd + "/keep", "kept"));
        QCOMPARE(trash(odd), int(ERR_CANNOT_OPEN_FOR_READING));
        QCOMPARE(readNativeFile(odd + "/keep"), QByteArray("kept"));
        // Neither the partial copy nor the info file written for it may stay behind, or the trash
        // would list an item that was never moved.
        QVERIFY(!nativePathExists(m_trash + "/files/odd"));
        QVERIFY(!nativePathExists(m_trash + "/info/odd.trashinfo"));
    }

    // Of three restores the second fails (its place is taken): the first is back whole, the
    // third never left.
    void restoreStopsAtTheFirstFailure()
    {
        QTemporaryDir dir(m_home.filePath(QStringLiteral("src-XXXXXX")));
        QList<QUrl> urls;
        QByteArrayList paths;
        // Each file holds its own name as content, so the checks below can tell which one came
        // back.
        for (const char *name : {"a", "b", "c"}) {
            const QByteArray path = QFile::encodeName(dir.filePath(QString::fromLatin1(name)));
            QVERIFY(writeNativeFile(path, name));
            QString url;
            QCOMPARE(trash(path, &url), 0);
            urls.append(QUrl(url));
            paths.append(path);
        }
        // A new file now stands where the second item came from, and the restore must not
        // overwrite it.
        QVERIFY(writeNativeFile(paths.at(1), "newer"));
        QString errorText;
        QCOMPARE(runJob(Tovo::restoreFromTrash(urls, HideProgressInfo), &errorText), int(ERR_FILE_ALREADY_EXISTS));
        // The error text is the bare path of the item that failed, so the user can be told which
        // one it was.
        QCOMPARE(errorText, QFile::decodeName(paths.at(1)));
        QCOMPARE(readNativeFile(paths.at(0)), QByteArray("a"));
        QCOMPARE(readNativeFile(paths.at(1)), QByteArray("newer"));
        QVERIFY(!nativePathExists(paths.at(2)));
        // The failed item and the one not reached both stay in the trash and can be restored
        // later.
        QCOMPARE(entryNames(m_trash + "/files"), (QStringList{"b", "c"}));

        // A missing parent folder: does not exist.
        QVERIFY(dir.remove());
        // The third item is still in the trash, but the folder it came from is gone. The restore
        // reports that and does not create the folder anew.
        QCOMPARE(runJob(Tovo::restoreFromTrash({urls.at(2)}, HideProgressInfo)), int(ERR_DOES_NOT_EXIST));
    }

    // Emptying removes every item and info, orphans included, and never follows a link out.
    void emptyTheTrash()
    {
        QTemporaryDir outside(m_home.filePath(QStringLiteral("outside-XXXXXX")));
        const QByteArray victim = QFile::encodeName(outside.filePath(QStringLiteral("victim")));
        QVERIFY(writeNativeFile(victim, "must stay"));
        QTemporaryDir dir(m_home.filePath(QStringLiteral("src-XXXXXX")));
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("tree")));
        const QByteArray tree = QFile::encodeName(dir.filePath(QStringLiteral("tree")));
        // The link inside the trashed folder leads to the folder with the victim. Emptying must
        // remove the link itself; descending through it would delete the victim.
        QVERIFY(::symlink(QFile::encodeName(outside.path()).constData(), QByteArray(tree + "/out").constData()) == 0);
        QCOMPARE(trash(tree), 0);
        // Half an item of each kind: a file without an info, and below it an info without a file.
        // An emptying that went through just one of the two folders would leave one of them
        // behind.
        QVERIFY(writeNativeFile(m_trash + "/files/orphan", "no info"));
        QVERIFY(writeNativeFile(m_trash + "/info/ghost.trashinfo", "[Trash Info]\nPath=/ghost\n"));

        QCOMPARE(runJob(Tovo::emptyTrash()), 0);
        QCOMPARE(entryNames(m_trash + "/files"), QStringList());
        QCOMPARE(entryNames(m_trash + "/info"), QStringList());
        QCOMPARE(readNativeFile(victim), QByteArray("must stay"));
        QCOMPARE(status(), QStringLiteral("true"));
    }

    // Info files written by another program: a good one is read and restores; a broken one
    // leaves the item listed without an original path, and its restore fails clearly.
    void handWrittenInfo_data()
    {
        // The word PATH in an info stands for the item's encoded original path, which is known
        // only once the test has its folder. The match is case-sensitive, so the key "Path" is not
        // touched.
        QTest::addColumn<QByteArray>("info");
        QTest::addColumn<bool>("valid");
        QTest::newRow("good") << QByteArray("[Trash Info]\nPath=PATH\nDeletionDate=2024-05-01T12:30:00\n") << true;
        QTest::newRow("no path") << QByteArray("[Trash Info]\nDeletionDate=2024-05-01T12:30:00\n") << false;
        QTest::newRow("relative") << QByteArray("[Trash Info]\nPath=rel/x\nDeletionDate=2024-05-01T12:30:00\n")
                                  << false;
        QTest::newRow("dot dot") << QByteArray("[Trash Info]\nPath=/tmp/../etc/x\nDeletionDate=2024-05-01T12:30:00\n")
                                 << false;
        // "%00" decodes to a zero byte, where a native path would end: "/tmp/a%00b" would quietly
        // become "/tmp/a".
        QTest::newRow("nul") << QByteArray("[Trash Info]\nPath=/tmp/a%00b\nDeletionDate=2024-05-01T12:30:00\n")
                             << false;
        // One bad field spoils the whole info: the path is good here, yet it is not used.
        QTest::newRow("bad date") << QByteArray("[Trash Info]\nPath=PATH\nDeletionDate=yesterday\n") << false;
        QTest::newRow("no group") << QByteArray("Path=PATH\nDeletionDate=2024-05-01T12:30:00\n") << false;
    }

    void handWrittenInfo()
    {
        QFETCH(QByteArray, info);
        QFETCH(bool, valid);
        QTemporaryDir dir(m_home.filePath(QStringLiteral("src-XXXXXX")));
        // This file is not created. It is just the place the info names, and it must exist after a
        // good restore.
        const QByteArray original = QFile::encodeName(dir.filePath(QStringLiteral("by hand")));
        // When this test runs alone, nothing has been trashed before it, so the two folders may
        // not exist yet.
        QVERIFY(QDir().mkpath(QFile::decodeName(m_trash + "/files")));
        QVERIFY(QDir().mkpath(QFile::decodeName(m_trash + "/info")));
        QVERIFY(writeNativeFile(m_trash + "/files/by hand", "content"));
        QVERIFY(writeNativeFile(m_trash + "/info/by hand.trashinfo",
                                info.replace("PATH", original.toPercentEncoding("/"))));

        bool listed = false;
        for (const UDSEntry &entry : listRoot()) {
            if (entry.stringValue(UDSEntry::UDS_NAME) == QLatin1String("0-by hand")) {
                listed = true;
                // A broken info does not hide the item: it is still listed, with an empty original
                // path.
                QCOMPARE(entry.stringValue(UDSEntry::UDS_EXTRA), valid ? QFile::decodeName(original) : QString());
            }
        }
        QVERIFY(listed);
        const int error = runJob(Tovo::restoreFromTrash({QUrl(QStringLiteral("trash:/0-by hand"))}, HideProgressInfo));
        QCOMPARE(error, valid ? 0 : int(ERR_WORKER_DEFINED));
        // The item is in exactly one place afterwards: back at its origin when the info is good,
        // still in the trash when it is not.
        QCOMPARE(nativePathExists(original), valid);
        QCOMPARE(nativePathExists(m_trash + "/files/by hand"), !valid);
    }

    // trash:/ paths stay inside "files": no "..", no encoded "/", no link followed.
    void pathsThatLeaveTheTrash_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("dot dot") << QStringLiteral("trash:/0-item/%2E%2E/%2E%2E");
        // Decoded before it is split, this would read "item/../../info": from "item" up to
        // "files", up again to the trash, and down into its "info" folder. The "%2F" must
        // therefore not count as a separator.
        QTest::newRow("encoded slash") << QStringLiteral("trash:/0-item%2F..%2F..%2Finfo");
        QTest::newRow("through a link") << QStringLiteral("trash:/0-item/link/victim");
        // The item exists in trash 0, so this row fails on the number alone.
        QTest::newRow("other trash id") << QStringLiteral("trash:/1-item");
        QTest::newRow("nul") << QStringLiteral("trash:/0-item%00");
    }

    void pathsThatLeaveTheTrash()
    {
        QFETCH(QString, url);
        QTemporaryDir outside(m_home.filePath(QStringLiteral("outside-XXXXXX")));
        const QByteArray victim = QFile::encodeName(outside.filePath(QStringLiteral("victim")));
        QVERIFY(writeNativeFile(victim, "must stay"));
        // The item and its link really exist, so the rows that go through "0-item" are refused for
        // where they lead and not because the item is missing.
        QVERIFY(QDir().mkpath(QFile::decodeName(m_trash + "/files/item")));
        QVERIFY(::symlink(QFile::encodeName(outside.path()).constData(),
                          QByteArray(m_trash + "/files/item/link").constData())
                == 0);

        // A path that leads out gets the same answer as one that does not exist, both for looking
        // and for deleting.
        QCOMPARE(runJob(Tovo::stat(QUrl(url), HideProgressInfo)), int(ERR_DOES_NOT_EXIST));
        auto *del = SimpleJobPrivate::newJob(QUrl(url), CMD_DEL, Tovo::pack(QUrl(url), qint8(1)));
        QCOMPARE(runJob(del), int(ERR_DOES_NOT_EXIST));
        // A delete that went through the link would have removed this file before any error could
        // be seen.
        QCOMPARE(readNativeFile(victim), QByteArray("must stay"));
    }

    // Trashing the trash, a folder above it or anything in it would lose the trash itself.
    void trashingTheTrash()
    {
        QTemporaryDir dir(m_home.filePath(QStringLiteral("src-XXXXXX")));
        const QByteArray file = QFile::encodeName(dir.filePath(QStringLiteral("f")));
        QVERIFY(writeNativeFile(file, "x"));
        // The item must be in place first, since the last path in the loop below is that very
        // item.
        QCOMPARE(trash(file), 0);
        // Three positions relative to the trash: the folder itself, its parent, and something
        // already inside it.
        for (const QByteArray &path :
             {m_trash, QFile::encodeName(m_home.filePath(QStringLiteral("data"))), QByteArray(m_trash + "/files/f")}) {
            QCOMPARE(trash(path), int(ERR_CANNOT_MOVE_INTO_ITSELF));
        }
        QCOMPARE(readNativeFile(m_trash + "/files/f"), QByteArray("x"));
    }

    // A name that is not UTF-8 goes in, is listed with a URL of its exact bytes, and comes back.
    void namesThatAreNotUtf8()
    {
        QTemporaryDir dir(m_home.filePath(QStringLiteral("src-XXXXXX")));
        // The bytes 0xff and 0xfe occur in no valid UTF-8 text, so this name cannot pass through a
        // QString and come back the same.
        const QByteArray path = QFile::encodeName(dir.path()) + "/n\xff\xfe";
        // The guard is declared after the folder object and so runs before it is destroyed: the
        // restored file is gone by the time QTemporaryDir, which cannot remove such a name,
        // deletes the folder.
        const auto cleanup = qScopeGuard([path] { ::unlink(path.constData()); });
        QVERIFY(writeNativeFile(path, "bytes"));
        const QUrl dest(QStringLiteral("trash:/n"));
        // The job is built by hand because trash() would put the decoded name into the target URL.
        // The target here is a plain "n", yet the item is stored under the exact bytes of the
        // source, as the check of "files" shows.
        auto *job = SimpleJobPrivate::newJob(dest, CMD_RENAME, Tovo::pack(localUrl(path), dest, qint8(0)));
        QCOMPARE(runJob(job), 0);
        QVERIFY(!nativePathExists(path));
        QCOMPARE(readNativeFile(m_trash + "/files/n\xff\xfe"), QByteArray("bytes"));

        QUrl itemUrl;
        for (const UDSEntry &entry : listRoot()) {
            // UDS_URL is set where the shown name is not enough to find the item again. The trash
            // holds one item, so the URL found here is that item's.
            if (entry.contains(UDSEntry::UDS_URL)) {
                itemUrl = QUrl(entry.stringValue(UDSEntry::UDS_URL));
            }
        }
        // Going from the fully encoded path straight to bytes keeps the check exact; a decoded
        // QString in between could hide a damaged byte.
        QCOMPARE(QByteArray::fromPercentEncoding(itemUrl.path(QUrl::FullyEncoded).toLatin1()),
                 QByteArray("/0-n\xff\xfe"));
        QCOMPARE(runJob(Tovo::restoreFromTrash({itemUrl}, HideProgressInfo)), 0);
        QCOMPARE(readNativeFile(path), QByteArray("bytes"));
    }

    // Inside a trashed folder, a name whose shown form leads elsewhere is named by its bytes:
    // one that is not UTF-8, and one whose leading byte order mark the decode drops.
    void innerNamesKeepTheirBytes()
    {
        QTemporaryDir dir(m_home.filePath(QStringLiteral("src-XXXXXX")));
        const QByteArray folder = QFile::encodeName(dir.path()) + "/inner";
        QCOMPARE(::mkdir(folder.constData(), 0700), 0);
        // The second name is split into two literals because a hex escape takes in as many hex
        // digits as follow, and the "b" of "bom" is one. The third name is ordinary and serves as
        // the counterexample.
        const QList<QByteArray> names{"\xff\xfe",
                                      "\xef\xbb\xbf"
                                      "bom",
                                      "plain"};
        for (const QByteArray &name : names) {
            // The content equals the name, which lets the download below prove that a URL leads to
            // its own file and not to a neighbour.
            QVERIFY(writeNativeFile(folder + '/' + name, name));
        }
        QCOMPARE(trash(folder), 0);

        QList<QByteArray> named;
        for (const UDSEntry &entry : listRoot(QUrl(QStringLiteral("trash:/0-inner")))) {
            if (entry.contains(UDSEntry::UDS_URL)) {
                const QUrl url(entry.stringValue(UDSEntry::UDS_URL));
                // The URL's last part is compared as bytes, so that a dropped byte order mark or a
                // replaced byte shows up.
                const QByteArray path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
                named.append(path.mid(path.lastIndexOf('/') + 1));
                // And leads to that very file.
                QByteArray content;
                auto *get = Tovo::storedGet(url, NoReload, HideProgressInfo);
                // The data is copied in the result slot because runJob() deletes the job before it
                // returns.
                connect(get, &MJob::result, this, [&content, get] { content = get->data(); });
                QCOMPARE(runJob(get), 0);
                QCOMPARE(content, named.constLast());
            }
        }
        // The listing's order is not fixed, so the names are sorted by byte value, which puts 0xef
        // before 0xff.
        std::sort(named.begin(), named.end());
        // "plain" must be absent: its shown name already leads to the file, so it gets no URL of
        // its own.
        QCOMPARE(named, (QList<QByteArray>{"\xef\xbb\xbf"
                                           "bom",
                                           "\xff\xfe"}));
    }
};

QTEST_GUILESS_MAIN(TrashWorkerTest)
#include "trashworkertest.moc"

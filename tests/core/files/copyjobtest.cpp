// The copy job's start, its examination of the destination and the sources, and the direct
// renames of moves, on the "file" worker over temporary folders, on the test worker's JSON tree
// and into a real trash: what is refused before anything is touched, what a rename settles, and
// every answer to a rename conflict.
#include "copyjob.h"
#include "copyjob_p.h"
#include "copyrun.h"
#include "errorcodes.h"
#include "fakeaskuser.h"
#include "files.h"
#include "jobtesthelpers.h"
#include "listerrecorder.h"
#include "mcoredirlister.h"
#include "mdirwatch.h"
#include "mfilesystemtype_p.h"
#include "treefixture.h"
#include "workercommands.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <utime.h>

using namespace Tovo;
using TovoTest::CopyRun;
using TovoTest::ResultRecorder;
using TovoTest::TreeFixture;

namespace {
QUrl localUrl(const QString &path)
{
    return QUrl::fromLocalFile(path);
}

ino_t inodeOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

bool setModificationTime(const QString &path, qint64 seconds)
{
    struct utimbuf times
    {
        time_t(seconds), time_t(seconds)
    };
    return ::utime(QFile::encodeName(path).constData(), &times) == 0;
}

// A tree whose "dst" has the given access bits (none for -1) and a 100-byte file to copy.
QByteArray accessTree(int access, const QByteArray &extra = QByteArray())
{
    const QByteArray bits = access < 0 ? QByteArray() : QByteArray(R"("access": )") + QByteArray::number(access) + ',';
    return R"({"root": {"type": "dir", "children": {
        "src": {"type": "dir", "children": {"f": {"type": "file", "size": 100}}},
        "dst": {)"
           + bits + R"("type": "dir", "children": {}}}})" + extra + "}";
}
} // namespace

class CopyJobTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;

private Q_SLOTS:
    void initTestCase()
    {
        qRegisterMetaType<Tovo::Job *>();
        QVERIFY(m_home.isValid());
        // The trash of these tests lives here.
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("data"))));
        QVERIFY(QDir().mkpath(m_home.filePath(QStringLiteral("data"))));
    }

    void cleanup() { MFileSystemType::setTypesForTesting({}); }

    // Moving a folder into itself is refused before anything is touched, however the
    // destination is spelled; a sibling with a longer name is no part of it, and a copy into
    // its own sub-folder stays finite.
    void intoItself_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("destination");
        QTest::addColumn<bool>("refused");
        QTest::newRow("move into a sub-folder") << int(CopyJob::Move) << "a/b/c" << true;
        QTest::newRow("move into itself") << int(CopyJob::Move) << "a/b" << true;
        QTest::newRow("move through a link to a parent") << int(CopyJob::Move) << "l/b/c" << true;
        QTest::newRow("move into a sibling") << int(CopyJob::Move) << "a/bc" << false;
        QTest::newRow("copy into a sub-folder") << int(CopyJob::Copy) << "a/b/c" << false;
    }

    void intoItself()
    {
        QFETCH(int, mode);
        QFETCH(QString, destination);
        QFETCH(bool, refused);
        QTemporaryDir folder;
        QVERIFY(QDir().mkpath(folder.filePath(QStringLiteral("a/b/c"))));
        QVERIFY(QDir().mkpath(folder.filePath(QStringLiteral("a/bc"))));
        QVERIFY(TovoTest::writeFile(folder.filePath(QStringLiteral("a/b/f")), "f"));
        QVERIFY(QFile::link(folder.filePath(QStringLiteral("a")), folder.filePath(QStringLiteral("l"))));
        const QUrl source = localUrl(folder.filePath(QStringLiteral("a/b")));
        const QUrl dest = localUrl(folder.filePath(destination));
        CopyJob *job = mode == CopyJob::Move ? Tovo::move(source, dest, HideProgressInfo)
                                             : Tovo::copy(source, dest, HideProgressInfo);
        const CopyRun run(job);
        QCOMPARE(run.result.count, 1);
        if (refused) {
            QCOMPARE(run.result.error, int(ERR_CANNOT_MOVE_INTO_ITSELF));
            QCOMPARE(run.subJobs.size(), 0);
        } else {
            QVERIFY(run.result.error != ERR_CANNOT_MOVE_INTO_ITSELF);
        }
        QCOMPARE(TovoTest::readFile(folder.filePath(mode == CopyJob::Move && !refused ? QStringLiteral("a/bc/b/f")
                                                                                      : QStringLiteral("a/b/f"))),
                 QByteArray("f"));
    }

    void linkOntoFat()
    {
        QTemporaryDir folder;
        QVERIFY(QDir().mkpath(folder.filePath(QStringLiteral("stick"))));
        MFileSystemType::setTypesForTesting({{folder.filePath(QStringLiteral("stick")), MFileSystemType::Fat}});
        const CopyRun run(
            Tovo::link(localUrl(folder.path()), localUrl(folder.filePath(QStringLiteral("stick"))), HideProgressInfo));
        QCOMPARE(run.result.error, int(ERR_SYMLINKS_NOT_SUPPORTED));
        QVERIFY(run.result.errorText.endsWith(QLatin1String(" [FAT]")));
        QCOMPARE(run.subJobs.size(), 0);
    }

    // Without privilege execution a destination the worker says is not writable is refused;
    // no bits, or bits that let the group write, are no reason to refuse.
    void writeAccess_data()
    {
        QTest::addColumn<int>("access");
        QTest::addColumn<bool>("refused");
        QTest::newRow("0555") << 0555 << true;
        QTest::newRow("no bits") << -1 << false;
        QTest::newRow("group writable") << 0575 << false;
        QTest::newRow("0755") << 0755 << false;
    }

    void writeAccess()
    {
        QFETCH(int, access);
        QFETCH(bool, refused);
        TreeFixture tree(accessTree(access));
        const CopyRun run(Tovo::copy(tree.url(QStringLiteral("src")), tree.url(QStringLiteral("dst")),
                                     HideProgressInfo | NoPrivilegeExecution));
        QCOMPARE(run.result.error == ERR_WRITE_ACCESS_DENIED, refused);
        QCOMPARE(tree.log().contains(QStringLiteral("list src")), !refused);
    }

    // Not enough room is found before anything exists; an unknown free space never blocks.
    void freeSpace_data()
    {
        QTest::addColumn<QByteArray>("space");
        QTest::addColumn<bool>("full");
        QTest::newRow("too little") << QByteArray(R"(, "space": {"total": 1000, "available": 99})") << true;
        QTest::newRow("enough") << QByteArray(R"(, "space": {"total": 1000, "available": 100})") << false;
        QTest::newRow("unknown") << QByteArray() << false;
    }

    void freeSpace()
    {
        QFETCH(QByteArray, space);
        QFETCH(bool, full);
        TreeFixture tree(accessTree(0755, space));
        const CopyRun run(
            Tovo::copy(tree.url(QStringLiteral("src")), tree.url(QStringLiteral("dst")), HideProgressInfo));
        QCOMPARE(run.result.error == ERR_DISK_FULL, full);
        QCOMPARE(tree.log({QStringLiteral("mkdir"), QStringLiteral("put"), QStringLiteral("copy")}).isEmpty(), full);
    }

    // Names a worker gives that would put an item outside its folder at the destination stop
    // the job before anything is created.
    void hostileNames_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QString>("source");
        QTest::newRow("display name with a slash")
            << QByteArray(R"("f": {"type": "file", "display": "../../evil"})") << "src";
        QTest::newRow("display name ..") << QByteArray(R"("f": {"type": "file", "display": ".."})") << "src";
        QTest::newRow("URL ending in ..") << QByteArray(R"("f": {"type": "file", "url": "tree:src/sub/.."})") << "src";
        QTest::newRow("source's own display name")
            << QByteArray(R"("f": {"type": "file", "display": "x/../../../evil"})") << "src/f";
    }

    void hostileNames()
    {
        QFETCH(QByteArray, entry);
        QFETCH(QString, source);
        TreeFixture tree(R"({"root": {"type": "dir", "children": {
            "src": {"type": "dir", "children": {)"
                         + entry + R"(}},
            "dst": {"type": "dir", "children": {}}}}})");
        const CopyRun run(Tovo::copy(tree.url(source), tree.url(QStringLiteral("dst")), HideProgressInfo));
        QCOMPARE(run.result.error, int(ERR_WORKER_DEFINED));
        QVERIFY(tree.log({QStringLiteral("mkdir"), QStringLiteral("put"), QStringLiteral("copy")}).isEmpty());
    }

    // A source a folder view shows is taken from the lister's cache, not stated.
    void sourceFromTheListerCache()
    {
        TreeFixture tree(accessTree(0755));
        MCoreDirLister lister;
        TovoTest::ListerRecorder recorder(&lister);
        QVERIFY(lister.openUrl(tree.url(QStringLiteral("src"))));
        QVERIFY(recorder.waitForEnds());
        const CopyRun run(
            Tovo::copy(tree.url(QStringLiteral("src/f")), tree.url(QStringLiteral("dst")), HideProgressInfo));
        QCOMPARE(run.result.count, 1);
        QVERIFY(tree.log().contains(QStringLiteral("stat dst")));
        QVERIFY(!tree.log().contains(QStringLiteral("stat src/f")));
        QCOMPARE(run.count(QStringLiteral("StatJob")), 1);
    }

    // A move out of a watched folder is reported once the job restarts watching it: what the
    // lister's cache follows.
    void watcherReportsTheMove()
    {
        QTemporaryDir folder;
        QVERIFY(QDir().mkpath(folder.filePath(QStringLiteral("from"))));
        QVERIFY(QDir().mkpath(folder.filePath(QStringLiteral("to"))));
        QVERIFY(TovoTest::writeFile(folder.filePath(QStringLiteral("from/x")), "x"));
        const QString watched = folder.filePath(QStringLiteral("from"));
        MDirWatch::self()->addDir(watched);
        QSignalSpy dirty(MDirWatch::self(), &MDirWatch::dirty);
        const CopyRun run(Tovo::move(localUrl(watched + QStringLiteral("/x")),
                                     localUrl(folder.filePath(QStringLiteral("to"))), HideProgressInfo));
        QCOMPARE(run.result.error, 0);
        QVERIFY(dirty.size() > 0 || dirty.wait(5000));
        QCOMPARE(dirty.first().first().toString(), watched);
        MDirWatch::self()->removeDir(watched);
    }

    // What the examination hands over: each destination named by the rules of the source's
    // protocol (display names, the last segments of an entry's own URL for a listed entry),
    // a link to another server as a desktop link file, parents before children. No room at
    // the destination keeps the lists as the examination left them.
    void examinedItems()
    {
        TreeFixture tree(R"({"root": {"type": "dir", "children": {
            "src": {"type": "dir", "children": {
                "sub": {"type": "dir", "display": "Sub", "children": {
                    "f": {"type": "file", "size": 7, "url": "tree:elsewhere/deep/sub/f"}}},
                "g": {"type": "file", "size": 5, "display": "Gee"}}},
            "dst": {"type": "dir", "children": {}}}},
            "space": {"total": 1000, "available": 0}})");
        const auto job = TovoTest::keep(
            Tovo::copy(tree.url(QStringLiteral("src")), tree.url(QStringLiteral("dst")), HideProgressInfo));
        ResultRecorder result;
        QVERIFY(result.waitFor(job.get()));
        const CopyJobPrivate *d = CopyJobPrivate::get(job.get());
        QStringList folders;
        for (const CopyItem &item : d->m_folders) {
            folders.append(item.destination.path());
        }
        QStringList files;
        for (const CopyItem &item : d->m_files) {
            files.append(item.destination.path());
        }
        QCOMPARE(folders, (QStringList{"/tree/dst/src", "/tree/dst/src/Sub"}));
        QCOMPARE(files, (QStringList{"/tree/dst/src/Gee", "/tree/dst/src/sub/f"}));
        QCOMPARE(d->m_totalSize, filesize_t(12));

        const auto linkJob = TovoTest::keep(Tovo::link(QUrl(QStringLiteral("https://example.org/a b")),
                                                       tree.url(QStringLiteral("dst")), HideProgressInfo));
        ResultRecorder linkResult;
        QVERIFY(linkResult.waitFor(linkJob.get()));
        const QList<CopyItem> &links = CopyJobPrivate::get(linkJob.get())->m_files;
        QCOMPARE(links.size(), 1);
        QCOMPARE(links.first().destination.fileName(),
                 QStringLiteral("https:\u2044\u2044example.org\u2044a b.desktop"));
    }

    // Suspended before its start, the job waits; resumed, it starts and ends.
    void suspendBeforeStart()
    {
        TreeFixture tree(accessTree(0755));
        CopyJob *job = Tovo::copy(tree.url(QStringLiteral("src")), tree.url(QStringLiteral("dst")), HideProgressInfo);
        QVERIFY(job->suspend());
        QTest::qWait(100);
        QVERIFY(tree.log().isEmpty());
        QVERIFY(job->resume());
        ResultRecorder result;
        QVERIFY(result.waitFor(job));
        QVERIFY(tree.log().contains(QStringLiteral("stat dst")));
    }

    // After a move out of a folder, a view of it hears that the item went.
    void parentListerSeesTheMove()
    {
        QTemporaryDir folder;
        QVERIFY(QDir().mkpath(folder.filePath(QStringLiteral("from"))));
        QVERIFY(QDir().mkpath(folder.filePath(QStringLiteral("to"))));
        QVERIFY(TovoTest::writeFile(folder.filePath(QStringLiteral("from/x")), "x"));
        MCoreDirLister lister;
        TovoTest::ListerRecorder recorder(&lister);
        QVERIFY(lister.openUrl(localUrl(folder.filePath(QStringLiteral("from")))));
        QVERIFY(recorder.waitForEnds());
        recorder.take();
        const CopyRun run(Tovo::move(localUrl(folder.filePath(QStringLiteral("from/x"))),
                                     localUrl(folder.filePath(QStringLiteral("to"))), HideProgressInfo));
        QCOMPARE(run.result.error, 0);
        QVERIFY2(QTest::qWaitFor([&] { return recorder.events.contains(QStringLiteral("itemsDeleted x")); }, 10000),
                 qPrintable(recorder.events.join(QLatin1Char('|'))));
    }

    void emptyList()
    {
        QTemporaryDir folder;
        const CopyRun run(Tovo::copy(QList<QUrl>(), localUrl(folder.path()), HideProgressInfo));
        QCOMPARE(run.result.error, 0);
        QCOMPARE(run.result.count, 1);
    }

    void invalidSource()
    {
        QTemporaryDir folder;
        const CopyRun run(Tovo::copy(QUrl(QStringLiteral("no-scheme")), localUrl(folder.path()), HideProgressInfo));
        QCOMPARE(run.result.error, int(ERR_MALFORMED_URL));
    }

    // On one file system a move is one rename, whatever the size: nothing is listed, the inode
    // stays, and copyingDone reports it as renamed.
    void renameOnOneFileSystem()
    {
        QTemporaryDir folder;
        QVERIFY(QDir().mkpath(folder.filePath(QStringLiteral("tree/sub"))));
        QVERIFY(QDir().mkpath(folder.filePath(QStringLiteral("dest"))));
        QVERIFY(TovoTest::writeFile(folder.filePath(QStringLiteral("tree/sub/f")), "f"));
        QFile big(folder.filePath(QStringLiteral("big")));
        QVERIFY(big.open(QIODevice::WriteOnly) && big.resize(qint64(1) << 30));
        big.close();
        const ino_t treeInode = inodeOf(folder.filePath(QStringLiteral("tree")));
        const ino_t bigInode = inodeOf(folder.filePath(QStringLiteral("big")));
        const QList<QUrl> sources{localUrl(folder.filePath(QStringLiteral("tree"))),
                                  localUrl(folder.filePath(QStringLiteral("big")))};
        const CopyRun run(Tovo::move(sources, localUrl(folder.filePath(QStringLiteral("dest"))), HideProgressInfo));
        QCOMPARE(run.result.error, 0);
        QCOMPARE(run.renames(), 2);
        QCOMPARE(run.count(QStringLiteral("ListJob")), 0);
        QCOMPARE(run.count(QStringLiteral("StatJob")), 1);
        QCOMPARE(inodeOf(folder.filePath(QStringLiteral("dest/tree"))), treeInode);
        QCOMPARE(inodeOf(folder.filePath(QStringLiteral("dest/big"))), bigInode);
        QCOMPARE(run.done.size(), 2);
        for (const CopyRun::Done &done : run.done) {
            QVERIFY(done.renamed);
            QVERIFY(!done.directory);
        }
        QCOMPARE(run.done.at(0).to, localUrl(folder.filePath(QStringLiteral("dest/tree"))));
    }

    // A worker that cannot rename makes the job examine the source for the full copy.
    void unsupportedRenameFallsBack()
    {
        TreeFixture tree(R"({"root": {"type": "dir", "children": {
            "a": {"type": "file", "size": 3}, "dst": {"type": "dir", "children": {}}}},
            "errors": [{"path": "a", "command": "rename", "code": 108}]})");
        const CopyRun run(Tovo::move(tree.url(QStringLiteral("a")), tree.url(QStringLiteral("dst")), HideProgressInfo));
        QCOMPARE(tree.log().mid(0, 4), (QStringList{"stat dst", "space dst", "rename a -> dst/a", "stat a"}));
        QVERIFY(run.result.count == 1);
    }

    // Each answer to a rename conflict, on the tree: "a" (and "b") exist in "dst" already.
    void renameAnswers_data()
    {
        QTest::addColumn<int>("sources");
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("questions");
        QTest::addColumn<int>("options");
        QTest::addColumn<QStringList>("renames");
        const int single = RenameDialog_Overwrite;
        const int multiple = RenameDialog_Overwrite | RenameDialog_MultipleItems | RenameDialog_Skip;
        QTest::newRow("one source: cancel")
            << 1 << QList<int>{Result_Cancel} << 1 << 1 << single << QStringList{"rename a -> dst/a"};
        QTest::newRow("one source: skip")
            << 1 << QList<int>{Result_Skip} << 0 << 1 << single << QStringList{"rename a -> dst/a"};
        QTest::newRow("two sources: rename the first, skip the second")
            << 2 << QList<int>{Result_Rename, Result_Skip} << 0 << 2 << multiple
            << QStringList{"rename a -> dst/a", "rename a -> dst/a2", "rename b -> dst/b"};
        QTest::newRow("two sources: auto skip") << 2 << QList<int>{Result_AutoSkip} << 0 << 1 << multiple
                                                << QStringList{"rename a -> dst/a", "rename b -> dst/b"};
        QTest::newRow("two sources: auto rename")
            << 2 << QList<int>{Result_AutoRename} << 0 << 1 << multiple
            << QStringList{"rename a -> dst/a", "rename a -> dst/a2", "rename b -> dst/b", "rename b -> dst/b (1)"};
    }

    void renameAnswers()
    {
        QFETCH(int, sources);
        QFETCH(QList<int>, answers);
        QFETCH(QStringList, renames);
        TreeFixture tree(R"({"root": {"type": "dir", "children": {
            "a": {"type": "file"}, "b": {"type": "file"},
            "dst": {"type": "dir", "children": {"a": {"type": "file"}, "b": {"type": "file"}}}}}})");
        QList<QUrl> urls{tree.url(QStringLiteral("a"))};
        if (sources == 2) {
            urls.append(tree.url(QStringLiteral("b")));
        }
        CopyJob *job = Tovo::move(urls, tree.url(QStringLiteral("dst")), HideProgressInfo);
        TovoTest::FakeAskUser *asker = TovoTest::FakeAskUser::giveTo(job);
        for (int answer : std::as_const(answers)) {
            asker->renameAnswers.append({RenameDialog_Result(answer), tree.url(QStringLiteral("dst/a2"))});
        }
        QList<TovoTest::FakeAskUser::RenameQuestion> questions;
        connect(job, &MJob::finished, this, [&] { questions = asker->renames; });
        const CopyRun run(job);
        QTEST(run.result.error, "error");
        QTEST(int(questions.size()), "questions");
        QTEST(int(questions.first().options), "options");
        QCOMPARE(questions.first().title, QStringLiteral("File Already Exists"));
        QCOMPARE(tree.log({QStringLiteral("rename")}), renames);
    }

    // Without an interface to ask, the conflict ends the job with the rename's error.
    void renameConflictWithoutInterface_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("error");
        QTest::newRow("file") << "a" << int(ERR_FILE_ALREADY_EXISTS);
        QTest::newRow("folder") << "d" << int(ERR_FOLDER_ALREADY_EXISTS);
    }

    void renameConflictWithoutInterface()
    {
        QFETCH(QString, source);
        QTemporaryDir folder;
        QVERIFY(QDir().mkpath(folder.filePath(QStringLiteral("d"))));
        QVERIFY(QDir().mkpath(folder.filePath(QStringLiteral("dst/d/x"))));
        QVERIFY(TovoTest::writeFile(folder.filePath(QStringLiteral("a")), "a"));
        QVERIFY(TovoTest::writeFile(folder.filePath(QStringLiteral("dst/a")), "old"));
        const CopyRun run(Tovo::move(localUrl(folder.filePath(source)),
                                     localUrl(folder.filePath(QStringLiteral("dst"))), HideProgressInfo));
        QTEST(run.result.error, "error");
        QCOMPARE(TovoTest::readFile(folder.filePath(QStringLiteral("dst/a"))), QByteArray("old"));
    }

    // A local conflict: the question shows the sizes and times of both files, and "when older"
    // compares them: only an older destination goes the full-copy way.
    void whenOlder_data()
    {
        QTest::addColumn<qint64>("destinationTime");
        QTest::addColumn<bool>("overwrites");
        QTest::newRow("destination older") << qint64(1000) << true;
        QTest::newRow("same age") << qint64(2000) << false;
        QTest::newRow("destination newer") << qint64(3000) << false;
    }

    void whenOlder()
    {
        QFETCH(qint64, destinationTime);
        QFETCH(bool, overwrites);
        QTemporaryDir folder;
        QVERIFY(QDir().mkpath(folder.filePath(QStringLiteral("dst"))));
        QVERIFY(TovoTest::writeFile(folder.filePath(QStringLiteral("a")), "new!"));
        QVERIFY(TovoTest::writeFile(folder.filePath(QStringLiteral("dst/a")), "old"));
        QVERIFY(setModificationTime(folder.filePath(QStringLiteral("a")), 2000));
        QVERIFY(setModificationTime(folder.filePath(QStringLiteral("dst/a")), destinationTime));
        CopyJob *job = Tovo::move(localUrl(folder.filePath(QStringLiteral("a"))),
                                  localUrl(folder.filePath(QStringLiteral("dst"))), HideProgressInfo);
        TovoTest::FakeAskUser *asker = TovoTest::FakeAskUser::giveTo(job);
        asker->renameAnswers.append({Result_OverwriteWhenOlder, QUrl()});
        QList<TovoTest::FakeAskUser::RenameQuestion> questions;
        connect(job, &MJob::finished, this, [&] { questions = asker->renames; });
        const CopyRun run(job);
        QCOMPARE(questions.size(), 1);
        QCOMPARE(questions.first().sizeSrc, 4ULL);
        QCOMPARE(questions.first().sizeDest, 3ULL);
        QCOMPARE(questions.first().mtimeSrc.toSecsSinceEpoch(), 2000);
        QCOMPARE(questions.first().mtimeDest.toSecsSinceEpoch(), destinationTime);
        // The full-copy way starts with a stat of the source, after the destination's.
        QCOMPARE(run.count(QStringLiteral("StatJob")) == 2, overwrites);
        QCOMPARE(run.result.error, 0);
        QCOMPARE(TovoTest::readFile(folder.filePath(QStringLiteral("dst/a"))),
                 overwrites ? QByteArray("new!") : QByteArray("old"));
        QCOMPARE(QFileInfo::exists(folder.filePath(QStringLiteral("a"))), !overwrites);
    }

    // A file moved onto itself: never overwritten. The question offers only to overwrite it
    // with itself, an overwrite answer or a remembered one ends with 162, and so does a job
    // without an interface.
    void ontoItself_data()
    {
        QTest::addColumn<bool>("asker");
        QTest::addColumn<int>("flags");
        QTest::newRow("no interface") << false << int(HideProgressInfo);
        QTest::newRow("remembered overwrite") << false << int(HideProgressInfo | Overwrite);
        QTest::newRow("answered overwrite") << true << int(HideProgressInfo);
    }

    void ontoItself()
    {
        QFETCH(bool, asker);
        QFETCH(int, flags);
        QTemporaryDir folder;
        QVERIFY(TovoTest::writeFile(folder.filePath(QStringLiteral("a")), "a"));
        const QUrl url = localUrl(folder.filePath(QStringLiteral("a")));
        CopyJob *job = Tovo::move(url, url, JobFlags(flags));
        TovoTest::FakeAskUser *askUser = nullptr;
        QList<TovoTest::FakeAskUser::RenameQuestion> questions;
        if (asker) {
            askUser = TovoTest::FakeAskUser::giveTo(job);
            askUser->renameAnswers.append({Result_Overwrite, QUrl()});
            connect(job, &MJob::finished, this, [&] { questions = askUser->renames; });
        }
        const CopyRun run(job);
        QCOMPARE(run.result.error, int(ERR_IDENTICAL_FILES));
        QCOMPARE(TovoTest::readFile(folder.filePath(QStringLiteral("a"))), QByteArray("a"));
        if (asker) {
            QCOMPARE(questions.size(), 1);
            QVERIFY(questions.first().options & RenameDialog_OverwriteItself);
            QVERIFY(!(questions.first().options & RenameDialog_Overwrite));
        }
    }

    // Into a real trash: one rename by the trash worker, and copyingDone names the item's
    // place in the trash.
    void trash()
    {
        QTemporaryDir folder(m_home.filePath(QStringLiteral("XXXXXX")));
        QVERIFY(TovoTest::writeFile(folder.filePath(QStringLiteral("old.txt")), "old"));
        const CopyRun run(Tovo::trash(localUrl(folder.filePath(QStringLiteral("old.txt"))), HideProgressInfo));
        QCOMPARE(run.result.error, 0);
        QVERIFY(!QFileInfo::exists(folder.filePath(QStringLiteral("old.txt"))));
        QCOMPARE(run.done.size(), 1);
        QCOMPARE(run.done.first().to.scheme(), QStringLiteral("trash"));
        QVERIFY2(run.done.first().to.path().endsWith(QLatin1String("old.txt")),
                 qPrintable(run.done.first().to.toString()));
        QVERIFY(QFileInfo::exists(m_home.filePath(QStringLiteral("data/Trash/files/old.txt"))));
    }

    // A kill while a question is open ends the job quietly; the late answer does nothing.
    void killWhileAsking()
    {
        TreeFixture tree(R"({"root": {"type": "dir", "children": {
            "a": {"type": "file"}, "dst": {"type": "dir", "children": {"a": {"type": "file"}}}}}})");
        const auto job = TovoTest::keep(
            Tovo::move(tree.url(QStringLiteral("a")), tree.url(QStringLiteral("dst")), HideProgressInfo));
        TovoTest::FakeAskUser *asker = TovoTest::FakeAskUser::giveTo(job.get());
        QSignalSpy result(job.get(), &MJob::result);
        QVERIFY(QTest::qWaitFor([asker] { return !asker->renames.isEmpty(); }, 10000));
        job->kill();
        Q_EMIT asker->askUserRenameResult(Result_Rename, tree.url(QStringLiteral("dst/z")), job.get());
        QTest::qWait(200);
        QCOMPARE(result.size(), 0);
        QCOMPARE(tree.log({QStringLiteral("rename"), QStringLiteral("stat")}).size(), 2);
    }
};

QTEST_GUILESS_MAIN(CopyJobTest)
#include "copyjobtest.moc"

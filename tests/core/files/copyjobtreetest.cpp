// The copy job's folders, transfers and finish on real trees: the "file" worker between tmpfs
// and the build's disk, the test worker's JSON trees for scripted failures, the fake ask-user
// interface for every question, and FAT-typed destinations.
#include "copyjob.h"
#include "copyjob_p.h"
#include "copyrun.h"
#include "errorcodes.h"
#include "fakeaskuser.h"
#include "files.h"
#include "jobtesthelpers.h"
#include "mdesktopfile.h"
#include "mfilesystemtype_p.h"
#include "treefixture.h"
#include "workercommands.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Tovo;
using TovoTest::CopyRun;
using TovoTest::FakeAskUser;
using TovoTest::TreeFixture;

namespace {
QUrl localUrl(const QString &path)
{
    return QUrl::fromLocalFile(path);
}

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

bool setTime(const QString &path, qint64 seconds)
{
    const struct timespec times[2] = {{time_t(seconds), 0}, {time_t(seconds), 0}};
    return ::utimensat(AT_FDCWD, native(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

bool isLink(const QString &path)
{
    struct stat st;
    return ::lstat(native(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The questions an interface was asked, kept when the job ends (the interface goes with it).
struct Questions
{
    Questions(MJob *job, FakeAskUser *asker)
    {
        QObject::connect(job, &MJob::finished, job, [this, asker] {
            renames = asker->renames;
            skips = asker->skips;
        });
    }
    QList<FakeAskUser::RenameQuestion> renames;
    QList<FakeAskUser::SkipQuestion> skips;
};

// A folder on the build's disk (the tests run in the build tree).
QString diskTemplate()
{
    return QDir::currentPath() + QStringLiteral("/copytree-XXXXXX");
}
} // namespace

class CopyJobTreeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { qRegisterMetaType<Tovo::Job *>(); }
    void cleanup() { MFileSystemType::setTypesForTesting({}); }

    // A real tree copied and moved across file systems arrives whole: types, contents, link
    // targets, the access bits of files and folders (a private folder stays private, a
    // read-only one is filled and then made read-only), times in whole seconds, names that are
    // not UTF-8. A move leaves nothing behind, takes its links across as links (copyingLinkDone
    // naming their targets), and removes the source folders before any folder time is set.
    void realTree_data()
    {
        QTest::addColumn<bool>("move");
        QTest::addColumn<bool>("toDisk");
        QTest::newRow("copy tmpfs to disk") << false << true;
        QTest::newRow("copy disk to tmpfs") << false << false;
        QTest::newRow("move tmpfs to disk") << true << true;
        QTest::newRow("move disk to tmpfs") << true << false;
    }

    void realTree()
    {
        QFETCH(bool, move);
        QFETCH(bool, toDisk);
        TovoTest::NativeTemporaryDir disk(diskTemplate());
        std::unique_ptr<QTemporaryDir> shm = TovoTest::otherFileSystemDir(disk.path());
        if (!shm) {
            QSKIP("no tmpfs on another file system here");
        }
        TovoTest::NativeTemporaryDir shmRoot(shm->filePath(QStringLiteral("t-XXXXXX")));
        const QString from = toDisk ? shmRoot.path() : disk.path();
        const QString to = toDisk ? disk.path() : shmRoot.path();
        const QByteArray source = native(from + QStringLiteral("/tree"));
        QVERIFY(TovoTest::writeSampleTree(source));
        if (move) {
            // Its file must go with the move, for users without the right to override.
            QCOMPARE(::chmod(QByteArray(source + "/readonly").constData(), 0755), 0);
        }
        const QStringList before = TovoTest::describeTree(source);
        QVERIFY(before.size() > 10);

        CopyJob *job = move ? Tovo::move(localUrl(QFile::decodeName(source)), localUrl(to), HideProgressInfo)
                            : Tovo::copy(localUrl(QFile::decodeName(source)), localUrl(to), HideProgressInfo);
        // The file count, as the progress display reads it: 1 while the first file goes, the
        // number of files and links at the end.
        int countAtFirstFile = -1;
        const auto firstDone = [job, &countAtFirstFile] {
            if (countAtFirstFile < 0) {
                countAtFirstFile = CopyJobPrivate::get(job)->m_processedFiles;
            }
        };
        connect(job, &CopyJob::copyingDone, this,
                [firstDone](Job *, const QUrl &, const QUrl &, const QDateTime &, bool directory, bool) {
                    if (!directory) {
                        firstDone();
                    }
                });
        connect(job, &CopyJob::copyingLinkDone, this, firstDone);
        const CopyRun run(job);
        QCOMPARE(run.result.error, 0);
        QCOMPARE(TovoTest::describeTree(native(to + QStringLiteral("/tree"))), before);
        QCOMPARE(TovoTest::nativePathExists(source), !move);
        if (!move) {
            QCOMPARE(TovoTest::describeTree(source), before);
        }
        QCOMPARE(countAtFirstFile, 1);
        QCOMPARE(run.processedFiles, 10ULL);

        const bool links = run.links.size() == 3;
        QVERIFY(links);
        QStringList targets;
        for (const CopyRun::LinkDone &link : run.links) {
            targets.append(link.target);
        }
        targets.sort();
        QCOMPARE(targets, (QStringList{"nowhere", "sub", "top.txt"}));
        if (move) {
            int lastRemoval = -1;
            int firstTime = -1;
            for (int i = 0; i < run.subJobs.size(); ++i) {
                const int command = run.subJobs.at(i).command;
                if (command == CMD_DEL && run.subJobs.at(i).url.fileName() == QLatin1String("sub")) {
                    lastRemoval = i;
                }
                if (command == CMD_SET_MODIFICATION_TIME && firstTime < 0) {
                    firstTime = i;
                }
            }
            QVERIFY(lastRemoval >= 0 && firstTime > lastRemoval);
        }
    }

    // A move whose destination fails midway keeps every source not yet moved, and their
    // folders; what was moved is gone from the source.
    void moveStopsMidway()
    {
        TreeFixture source(R"({"root": {"type": "dir", "children": {"src": {"type": "dir", "children": {
            "a": {"type": "file", "size": 1}, "b": {"type": "file", "size": 2}, "c": {"type": "file", "size": 3},
            "sub": {"type": "dir", "children": {"d": {"type": "file", "size": 4}}}}}}}})");
        TreeFixture dest(R"({"root": {"type": "dir", "children": {}},
            "errors": [{"path": "src/b", "command": "put", "code": 184, "text": "no more"}]})");
        const CopyRun run(Tovo::move(source.url(QStringLiteral("src")), dest.url(), HideProgressInfo));
        QCOMPARE(run.result.error, 184);
        QVERIFY(dest.exists(QStringLiteral("src/a")));
        QVERIFY(!source.exists(QStringLiteral("src/a")));
        for (const char *kept : {"src/b", "src/c", "src/sub/d"}) {
            QVERIFY2(source.exists(QString::fromLatin1(kept)), kept);
        }
    }

    // The question about an existing folder: over a folder it offers overwrite (using it as
    // it is), over the source itself only that, over a file neither (overwrite then lets the
    // folder take the file's place).
    void folderQuestions_data()
    {
        QTest::addColumn<QString>("inTheWay");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("options");
        QTest::addColumn<int>("error");
        QTest::newRow("folder exists") << "folder" << int(Result_Cancel) << 397 << 1;
        QTest::newRow("the source itself") << "itself" << int(Result_Cancel) << 398 << 1;
        QTest::newRow("a file in the way") << "file" << int(Result_Cancel) << 140 << 1;
        QTest::newRow("a file in the way, replaced") << "file" << int(Result_Overwrite) << 140 << 0;
    }

    void folderQuestions()
    {
        QFETCH(QString, inTheWay);
        QFETCH(int, answer);
        QTemporaryDir folder;
        QVERIFY(QDir().mkpath(folder.filePath(QStringLiteral("tree"))));
        QVERIFY(TovoTest::writeFile(folder.filePath(QStringLiteral("tree/f")), "f"));
        QString dest = folder.filePath(QStringLiteral("dest"));
        QVERIFY(QDir().mkpath(dest));
        if (inTheWay == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(dest + QStringLiteral("/tree")));
        } else if (inTheWay == QLatin1String("file")) {
            QVERIFY(TovoTest::writeFile(dest + QStringLiteral("/tree"), "file"));
        } else {
            dest = folder.path();
        }
        CopyJob *job = Tovo::copy(localUrl(folder.filePath(QStringLiteral("tree"))), localUrl(dest), HideProgressInfo);
        FakeAskUser *asker = FakeAskUser::giveTo(job);
        asker->renameAnswers.append({RenameDialog_Result(answer), QUrl()});
        const Questions questions(job, asker);
        const CopyRun run(job);
        QTEST(run.result.error, "error");
        QCOMPARE(questions.renames.size(), 1);
        QCOMPARE(questions.renames.first().title, QStringLiteral("Folder Already Exists"));
        QTEST(int(questions.renames.first().options), "options");
        QCOMPARE(TovoTest::readFile(folder.filePath(QStringLiteral("tree/f"))), QByteArray("f"));
        if (answer == Result_Overwrite) {
            QCOMPARE(TovoTest::readFile(dest + QStringLiteral("/tree/f")), QByteArray("f"));
        }
    }

    // The question about an existing file (existing folders are written into): over a file it
    // offers overwrite, over the source itself or a link to it only overwriting it with
    // itself, over a folder neither; skip and the choices for all only when more items follow.
    // Overwriting the source with itself is refused whatever the answer.
    void fileQuestions_data()
    {
        QTest::addColumn<bool>("single");
        QTest::addColumn<QString>("inTheWay");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("options");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("title");
        const QString file = QStringLiteral("File Already Exists");
        QTest::newRow("file exists, one file") << true << "file" << int(Result_Cancel) << 1 << 1 << file;
        QTest::newRow("file exists, a tree") << false << "file" << int(Result_Cancel) << 13 << 1 << file;
        QTest::newRow("the source itself")
            << false << "itself" << int(Result_Overwrite) << 14 << int(ERR_IDENTICAL_FILES) << file;
        QTest::newRow("a link to the source")
            << false << "link" << int(Result_Overwrite) << 14 << int(ERR_IDENTICAL_FILES) << file;
        QTest::newRow("a folder in the way, one file")
            << true << "folder" << int(Result_Cancel) << 128 << 1 << "Already Exists as Folder";
        QTest::newRow("a folder in the way, a tree")
            << false << "folder" << int(Result_Cancel) << 140 << 1 << "Already Exists as Folder";
    }

    void fileQuestions()
    {
        QFETCH(bool, single);
        QFETCH(QString, inTheWay);
        QFETCH(int, answer);
        QTemporaryDir folder;
        const QString source = folder.filePath(QStringLiteral("tree"));
        QVERIFY(QDir().mkpath(source));
        QVERIFY(TovoTest::writeFile(source + QStringLiteral("/f"), "f"));
        QVERIFY(TovoTest::writeFile(source + QStringLiteral("/g"), "g"));
        QString dest = folder.filePath(QStringLiteral("dest/tree"));
        QVERIFY(QDir().mkpath(dest));
        if (inTheWay == QLatin1String("file")) {
            QVERIFY(TovoTest::writeFile(dest + QStringLiteral("/f"), "old"));
        } else if (inTheWay == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(dest + QStringLiteral("/f")));
        } else if (inTheWay == QLatin1String("link")) {
            QVERIFY(QFile::link(source + QStringLiteral("/f"), dest + QStringLiteral("/f")));
            QVERIFY(QFile::link(source + QStringLiteral("/g"), dest + QStringLiteral("/g")));
        } else {
            dest = source;
        }
        const QUrl destFolder = localUrl(QFileInfo(dest).path());
        CopyJob *job = single ? Tovo::copy(localUrl(source + QStringLiteral("/f")), localUrl(dest), HideProgressInfo)
                              : Tovo::copy(localUrl(source), destFolder, HideProgressInfo);
        job->setWriteIntoExistingDirectories(true);
        FakeAskUser *asker = FakeAskUser::giveTo(job);
        asker->renameAnswers.append({RenameDialog_Result(answer), QUrl()});
        const Questions questions(job, asker);
        const CopyRun run(job);
        QTEST(run.result.error, "error");
        QVERIFY(!questions.renames.isEmpty());
        QTEST(questions.renames.first().title, "title");
        QTEST(int(questions.renames.first().options), "options");
        QCOMPARE(TovoTest::readFile(source + QStringLiteral("/f")), QByteArray("f"));
        if (inTheWay == QLatin1String("link")) {
            QVERIFY(isLink(dest + QStringLiteral("/f")));
        }
    }

    // Every answer to file conflicts, over a/b/c existing at the destination with times older,
    // equal and newer than their sources: what each file holds afterwards, how many questions.
    void fileAnswers_data()
    {
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("questions");
        QTest::addColumn<QString>("result");
        QTest::addColumn<int>("renamed");
        // Only the first file asked about is overwritten ("first").
        QTest::newRow("overwrite asks again")
            << QList<int>{Result_Overwrite, Result_Skip, Result_Skip} << 0 << 3 << "first" << 0;
        QTest::newRow("overwrite all") << QList<int>{Result_OverwriteAll} << 0 << 1 << "a:new b:new c:new" << 0;
        QTest::newRow("overwrite when older")
            << QList<int>{Result_OverwriteWhenOlder} << 0 << 1 << "a:new b:old c:old" << 0;
        QTest::newRow("auto skip") << QList<int>{Result_AutoSkip} << 0 << 1 << "a:old b:old c:old" << 0;
        QTest::newRow("auto rename") << QList<int>{Result_AutoRename} << 0 << 1 << "a:old b:old c:old" << 3;
        QTest::newRow("cancel") << QList<int>{Result_Cancel} << 1 << 1 << "a:old b:old c:old" << 0;
    }

    void fileAnswers()
    {
        QFETCH(QList<int>, answers);
        QFETCH(QString, result);
        QFETCH(int, renamed);
        QTemporaryDir folder;
        const QString source = folder.filePath(QStringLiteral("tree"));
        const QString dest = folder.filePath(QStringLiteral("dest/tree"));
        QVERIFY(QDir().mkpath(source) && QDir().mkpath(dest));
        const QStringList names{"a", "b", "c"};
        for (int i = 0; i < names.size(); ++i) {
            QVERIFY(TovoTest::writeFile(source + QLatin1Char('/') + names.at(i), "new"));
            QVERIFY(TovoTest::writeFile(dest + QLatin1Char('/') + names.at(i), "old"));
            QVERIFY(setTime(source + QLatin1Char('/') + names.at(i), 2000));
            QVERIFY(setTime(dest + QLatin1Char('/') + names.at(i), 1000 * (i + 1)));
        }
        CopyJob *job =
            Tovo::copy(localUrl(source), localUrl(folder.filePath(QStringLiteral("dest"))), HideProgressInfo);
        job->setWriteIntoExistingDirectories(true);
        FakeAskUser *asker = FakeAskUser::giveTo(job);
        for (int answer : std::as_const(answers)) {
            asker->renameAnswers.append({RenameDialog_Result(answer), QUrl()});
        }
        const Questions questions(job, asker);
        const CopyRun run(job);
        QTEST(run.result.error, "error");
        QTEST(int(questions.renames.size()), "questions");
        if (result == QLatin1String("first")) {
            const QString first = questions.renames.first().dest.fileName();
            result = QStringLiteral("a:old b:old c:old")
                         .replace(first + QStringLiteral(":old"), first + QStringLiteral(":new"));
        }
        QStringList contents;
        for (const QString &name : names) {
            contents.append(name + QLatin1Char(':') + QString::fromLatin1(TovoTest::readFile(dest + '/' + name)));
        }
        QCOMPARE(contents.join(QLatin1Char(' ')), result);
        QCOMPARE(int(run.renamed.size()), renamed);
        for (const auto &pair : run.renamed) {
            QCOMPARE(TovoTest::readFile(pair.second.toLocalFile()), QByteArray("new"));
        }
    }

    // An existing folder: auto-rename sends it, and everything below it, to the suggested
    // name; with writing into existing folders it is used as it is, with no question; a file
    // in its way stays a conflict then.
    void existingFolders()
    {
        QTemporaryDir folder;
        const QString source = folder.filePath(QStringLiteral("tree"));
        QVERIFY(QDir().mkpath(source + QStringLiteral("/sub/deeper")));
        QVERIFY(TovoTest::writeFile(source + QStringLiteral("/sub/deeper/f"), "f"));
        QVERIFY(TovoTest::writeFile(source + QStringLiteral("/g"), "g"));
        const QString dest = folder.filePath(QStringLiteral("dest"));
        QVERIFY(QDir().mkpath(dest + QStringLiteral("/tree")));

        CopyJob *renaming = Tovo::copy(localUrl(source), localUrl(dest), HideProgressInfo);
        renaming->setAutoRename(true);
        const CopyRun renamed(renaming);
        QCOMPARE(renamed.result.error, 0);
        QCOMPARE(renamed.renamed.size(), 1);
        QCOMPARE(renamed.renamed.first().second.fileName(), QStringLiteral("tree (1)"));
        QCOMPARE(TovoTest::readFile(dest + QStringLiteral("/tree (1)/sub/deeper/f")), QByteArray("f"));
        QCOMPARE(TovoTest::readFile(dest + QStringLiteral("/tree (1)/g")), QByteArray("g"));
        QVERIFY(QDir(dest + QStringLiteral("/tree")).isEmpty());

        CopyJob *into = Tovo::copy(localUrl(source), localUrl(dest), HideProgressInfo);
        into->setWriteIntoExistingDirectories(true);
        const CopyRun reused(into);
        QCOMPARE(reused.result.error, 0);
        QVERIFY(reused.done.first().directory);
        QCOMPARE(reused.done.first().to, localUrl(dest + QStringLiteral("/tree")));
        QCOMPARE(TovoTest::readFile(dest + QStringLiteral("/tree/sub/deeper/f")), QByteArray("f"));

        QVERIFY(QDir(dest + QStringLiteral("/tree/sub")).removeRecursively());
        QVERIFY(TovoTest::writeFile(dest + QStringLiteral("/tree/sub"), "in the way"));
        CopyJob *blocked = Tovo::copy(localUrl(source), localUrl(dest), HideProgressInfo);
        blocked->setWriteIntoExistingDirectories(true);
        const CopyRun conflict(blocked);
        QCOMPARE(conflict.result.error, int(ERR_FILE_ALREADY_EXISTS));
        QCOMPARE(TovoTest::readFile(dest + QStringLiteral("/tree/sub")), QByteArray("in the way"));
    }

    // Skipping an existing folder in a move skips everything below it and keeps its source,
    // and the source folders above it; the rest is moved and its folders removed.
    void moveSkipsFolder()
    {
        TreeFixture source(R"({"root": {"type": "dir", "children": {"src": {"type": "dir", "children": {
            "a": {"type": "file", "size": 1},
            "keep": {"type": "dir", "children": {"k": {"type": "file"}, "deep": {"type": "dir", "children": {
                "d": {"type": "file"}}}}},
            "gone": {"type": "dir", "children": {"g": {"type": "file"}}}}}}}})");
        TreeFixture dest(R"({"root": {"type": "dir", "children": {"src": {"type": "dir", "children": {
            "keep": {"type": "dir", "children": {}}}}}}})");
        CopyJob *job = Tovo::move(source.url(QStringLiteral("src")), dest.url(), HideProgressInfo);
        job->setWriteIntoExistingDirectories(false);
        FakeAskUser *asker = FakeAskUser::giveTo(job);
        // The top folder exists too: it is used as it is, then "keep" is skipped.
        asker->renameAnswers = {{Result_Overwrite, QUrl()}, {Result_Skip, QUrl()}};
        const CopyRun run(job);
        QCOMPARE(run.result.error, 0);
        QVERIFY(dest.exists(QStringLiteral("src/a")) && dest.exists(QStringLiteral("src/gone/g")));
        QVERIFY(!dest.exists(QStringLiteral("src/keep/k")) && !dest.exists(QStringLiteral("src/keep/deep")));
        QVERIFY(!source.exists(QStringLiteral("src/a")) && !source.exists(QStringLiteral("src/gone")));
        for (const char *kept : {"src", "src/keep/k", "src/keep/deep/d"}) {
            QVERIFY2(source.exists(QString::fromLatin1(kept)), kept);
        }
    }

    // A FAT destination refuses ten characters in names, NUL among them: a folder "a:b" is
    // asked about (replace offered, and the choices for all while more folders follow), and
    // replace makes "a_b" with everything below it; a file name likewise, one by one.
    void fatNames()
    {
        TreeFixture source(R"({"root": {"type": "dir", "children": {"src": {"type": "dir", "children": {
            "a:b": {"type": "dir", "children": {"f": {"type": "file", "size": 1},
                "deeper": {"type": "dir", "children": {"g": {"type": "file", "size": 1}}}}},
            "ok": {"type": "file", "size": 1}}},
            "x\u0000y": {"type": "file", "size": 1}}}})");
        QTemporaryDir folder;
        MFileSystemType::setTypesForTesting({{folder.path(), MFileSystemType::Fat}});
        // A listing drops names holding NUL; a source's own name may hold one.
        const QList<QUrl> sources{source.url(QStringLiteral("src")), source.url(QStringLiteral("x%1y").arg(QChar(0)))};
        CopyJob *job = Tovo::copy(sources, localUrl(folder.path()), HideProgressInfo);
        FakeAskUser *asker = FakeAskUser::giveTo(job);
        asker->skipAnswers = {Result_Replace, Result_Replace};
        const Questions questions(job, asker);
        const CopyRun run(job);
        QCOMPARE(run.result.error, 0);
        QCOMPARE(questions.skips.size(), 2);
        QCOMPARE(int(questions.skips.at(0).options), int(SkipDialog_ReplaceAndRetry | SkipDialog_MultipleItems));
        QVERIFY(questions.skips.at(0).errorText.contains(QLatin1String("in folder names: <>:\"/\\|?*")));
        QVERIFY(questions.skips.at(0).errorText.contains(QLatin1String("(FAT)")));
        QVERIFY(questions.skips.at(1).errorText.contains(QLatin1String("in file names")));
        QCOMPARE(int(questions.skips.at(1).options), int(SkipDialog_ReplaceAndRetry));
        QVERIFY(QFileInfo::exists(folder.filePath(QStringLiteral("src/a_b/f"))));
        QVERIFY(QFileInfo::exists(folder.filePath(QStringLiteral("src/a_b/deeper/g"))));
        QVERIFY(QFileInfo::exists(folder.filePath(QStringLiteral("x_y"))));
        QCOMPARE(QDir(folder.filePath(QStringLiteral("src"))).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 (QStringList{"a_b", "ok"}));
    }

    // FAT holds no file of 4 GiB: the copy ends with 174 before it starts, unless the file lies
    // below a skipped folder. A link is asked about (no retry), and skipped.
    void fatLimits()
    {
        QTemporaryDir folder;
        const QString source = folder.filePath(QStringLiteral("src"));
        QVERIFY(QDir().mkpath(source + QStringLiteral("/a:b")));
        QFile big(source + QStringLiteral("/a:b/big"));
        QVERIFY(big.open(QIODevice::WriteOnly) && big.resize(qint64(1) << 32));
        big.close();
        QVERIFY(TovoTest::writeFile(source + QStringLiteral("/f"), "f"));
        QVERIFY(QFile::link(QStringLiteral("f"), source + QStringLiteral("/link")));
        const QString stick = folder.filePath(QStringLiteral("stick"));
        QVERIFY(QDir().mkpath(stick));
        MFileSystemType::setTypesForTesting({{stick, MFileSystemType::Fat}});

        const CopyRun tooLarge(
            Tovo::copy(localUrl(source + QStringLiteral("/a:b/big")), localUrl(stick), HideProgressInfo));
        QCOMPARE(tooLarge.result.error, int(ERR_FILE_TOO_LARGE_FOR_DESTINATION));
        QCOMPARE(QDir(stick).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());

        CopyJob *job = Tovo::copy(localUrl(source), localUrl(stick), HideProgressInfo);
        FakeAskUser *asker = FakeAskUser::giveTo(job);
        asker->skipAnswers = {Result_Skip, Result_Skip};
        const Questions questions(job, asker);
        const CopyRun skipped(job);
        QCOMPARE(skipped.result.error, 0);
        QCOMPARE(questions.skips.size(), 2);
        QCOMPARE(int(questions.skips.at(1).options), int(SkipDialog_HideRetry | SkipDialog_MultipleItems));
        QVERIFY(questions.skips.at(1).errorText.contains(QLatin1String("doesn't support symlinks")));
        QCOMPARE(QDir(stick + QStringLiteral("/src")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList{"f"});
    }

    // With nobody to ask, a refused name or link ends the job with an error and the reason,
    // never as success with the rest left undone.
    void fatWithoutInterface_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("text");
        QTest::newRow("folder name") << "a:b" << int(MJob::UserDefinedError) << "disallows the following characters";
        QTest::newRow("file name") << "c?d" << int(MJob::UserDefinedError) << "in file names";
        QTest::newRow("link") << "link" << int(ERR_SYMLINKS_NOT_SUPPORTED) << "/stick/src/link";
    }

    void fatWithoutInterface()
    {
        QFETCH(QString, item);
        QTemporaryDir folder;
        const QString source = folder.filePath(QStringLiteral("src"));
        QVERIFY(QDir().mkpath(source));
        if (item == QLatin1String("a:b")) {
            QVERIFY(QDir().mkpath(source + QStringLiteral("/a:b")));
        } else if (item == QLatin1String("link")) {
            QVERIFY(QFile::link(QStringLiteral("nowhere"), source + QStringLiteral("/link")));
        } else {
            QVERIFY(TovoTest::writeFile(source + QLatin1Char('/') + item, "x"));
        }
        const QString stick = folder.filePath(QStringLiteral("stick"));
        QVERIFY(QDir().mkpath(stick));
        MFileSystemType::setTypesForTesting({{stick, MFileSystemType::Fat}});
        const CopyRun run(Tovo::copy(localUrl(source), localUrl(stick), HideProgressInfo));
        QTEST(run.result.error, "error");
        QFETCH(QString, text);
        QVERIFY2(run.result.errorText.contains(text), qPrintable(run.result.errorText));
        QVERIFY(QFileInfo::exists(source + QLatin1Char('/') + item) || isLink(source + QLatin1Char('/') + item));
    }

    // Link mode: on one server a symbolic link to the source; from another server into a
    // local folder a desktop link file named after the URL, never over an existing file; into
    // a folder that is not local, 159.
    void linkMode()
    {
        QTemporaryDir folder;
        QVERIFY(TovoTest::writeFile(folder.filePath(QStringLiteral("f")), "f"));
        const QString dest = folder.filePath(QStringLiteral("dest"));
        QVERIFY(QDir().mkpath(dest));
        const QUrl page(QStringLiteral("https://user:secret@example.org/dir/page.html"));
        const CopyRun run(
            Tovo::link({localUrl(folder.filePath(QStringLiteral("f"))), page, QUrl(QStringLiteral("trash:/"))},
                       localUrl(dest), HideProgressInfo));
        QCOMPARE(run.result.error, 0);
        QCOMPARE(QFile::symLinkTarget(dest + QStringLiteral("/f")), folder.filePath(QStringLiteral("f")));
        QCOMPARE(run.links.size(), 1);
        QCOMPARE(run.links.first().target, folder.filePath(QStringLiteral("f")));

        const QString pageFile =
            dest + QStringLiteral("/https:\u2044\u2044user@example.org\u2044dir\u2044page.html.desktop");
        QVERIFY2(QFileInfo::exists(pageFile), qPrintable(QDir(dest).entryList().join(QLatin1Char(','))));
        const MDesktopFile desktop(pageFile);
        QCOMPARE(desktop.readType(), QStringLiteral("Link"));
        QCOMPARE(desktop.readUrl(), QStringLiteral("https://user@example.org/dir/page.html"));
        QCOMPARE(desktop.readName(), QStringLiteral("https://user@example.org/dir/page.html"));
        QCOMPARE(desktop.readIcon(), QStringLiteral("text-html"));
        QVERIFY(!TovoTest::readFile(pageFile).contains("secret"));

        const MDesktopFile trash(dest + QStringLiteral("/trash:\u2044.desktop"));
        QCOMPARE(trash.readName(), QStringLiteral("Trash"));
        QCOMPARE(trash.readIcon(), QStringLiteral("user-trash-full"));
        QCOMPARE(trash.desktopGroup().readEntry(QStringLiteral("EmptyIcon")), QStringLiteral("user-trash"));
        QCOMPARE(trash.readUrl(), QStringLiteral("trash:/"));

        // Again: the file is there, and nobody is asked.
        QVERIFY(TovoTest::writeFile(pageFile, "mine"));
        const CopyRun again(Tovo::link(page, localUrl(dest), HideProgressInfo));
        QCOMPARE(again.result.error, int(ERR_FILE_ALREADY_EXISTS));
        QCOMPARE(TovoTest::readFile(pageFile), QByteArray("mine"));

        TreeFixture tree(R"({"root": {"type": "dir", "children": {"dst": {"type": "dir", "children": {}}}}})");
        const CopyRun remote(Tovo::link(page, tree.url(QStringLiteral("dst")), HideProgressInfo));
        QCOMPARE(remote.result.error, int(ERR_CANNOT_SYMLINK));
    }

    // A desktop link file's name is cut to fit the destination's path, never inside a
    // character.
    void longLinkName()
    {
        QTemporaryDir folder;
        QString path = QStringLiteral("/");
        for (int i = 0; i < 200; ++i) {
            path += QStringLiteral("\u00e9");
        }
        const QUrl url(QStringLiteral("https://example.org") + path);
        const CopyRun run(Tovo::link(url, localUrl(folder.path()), HideProgressInfo));
        QCOMPARE(run.result.error, 0);
        const QStringList names = QDir(folder.path()).entryList(QDir::Files);
        QCOMPARE(names.size(), 1);
        const QString name = names.first();
        QVERIFY(name.endsWith(QLatin1String(".desktop")));
        QVERIFY(!name.contains(QChar::ReplacementCharacter));
        QVERIFY(QFile::encodeName(folder.path()).size() + 1 + QFile::encodeName(name).size() <= 255 + 8 + 1);
        QCOMPARE(MDesktopFile(folder.filePath(name)).readUrl(), url.toString());
    }

    // A move killed at any point loses nothing: each file is whole at its source or at its
    // destination, and no partial file stands under a final name.
    void killedMove_data()
    {
        QTest::addColumn<int>("after");
        for (int after : {0, 1, 3, 6, 9, 12, 15}) {
            QTest::addRow("after %d items", after) << after;
        }
    }

    void killedMove()
    {
        QFETCH(int, after);
        TovoTest::NativeTemporaryDir disk(diskTemplate());
        std::unique_ptr<QTemporaryDir> shm = TovoTest::otherFileSystemDir(disk.path());
        if (!shm) {
            QSKIP("no tmpfs on another file system here");
        }
        TovoTest::NativeTemporaryDir shmRoot(shm->filePath(QStringLiteral("t-XXXXXX")));
        const QByteArray source = native(shmRoot.path() + QStringLiteral("/tree"));
        QVERIFY(TovoTest::writeSampleTree(source));
        QCOMPARE(::chmod(QByteArray(source + "/readonly").constData(), 0755), 0);
        QList<QPair<QByteArray, QByteArray>> files;
        for (const QString &line : TovoTest::describeTree(source)) {
            if (line.section(QLatin1Char(' '), 1, 1) == QLatin1String("f")) {
                const QByteArray name =
                    QByteArray::fromPercentEncoding(line.section(QLatin1Char(' '), 0, 0).toLatin1());
                files.append({name, TovoTest::readNativeFile(source + '/' + name)});
            }
        }
        const QByteArray dest = native(disk.path() + QStringLiteral("/tree"));

        const auto job =
            TovoTest::keep(Tovo::move(localUrl(QFile::decodeName(source)), localUrl(disk.path()), HideProgressInfo));
        int done = 0;
        const auto count = [&job, &done, after] {
            if (done++ == after) {
                job->kill();
            }
        };
        if (after == 0) {
            QTimer::singleShot(0, job.get(), [&job] { job->kill(); });
        }
        connect(job.get(), &CopyJob::copyingDone, this, count);
        connect(job.get(), &CopyJob::copyingLinkDone, this, count);
        // An event loop, not a polling wait: each step of the job runs at once.
        QEventLoop loop;
        bool finished = false;
        connect(job.get(), &MJob::finished, &loop, [&finished, &loop] {
            finished = true;
            loop.quit();
        });
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
        QVERIFY(finished);
        // What the workers were doing when the job was killed has ended too.
        QTest::qWait(100);
        for (const auto &[name, content] : std::as_const(files)) {
            const bool atSource = TovoTest::nativePathExists(source + '/' + name);
            const bool atDest = TovoTest::nativePathExists(dest + '/' + name);
            QVERIFY2(atSource || atDest, name.constData());
            if (atSource) {
                QCOMPARE(TovoTest::readNativeFile(source + '/' + name), content);
            }
            if (atDest) {
                QCOMPARE(TovoTest::readNativeFile(dest + '/' + name), content);
            }
        }
    }

    // A destination folder removed while the job runs: without an interface the job ends with
    // the transfer's error; with one, the error is asked about and skipping goes on.
    void destinationFolderRemoved_data()
    {
        QTest::addColumn<bool>("asker");
        QTest::newRow("nobody to ask") << false;
        QTest::newRow("skipped") << true;
    }

    void destinationFolderRemoved()
    {
        QFETCH(bool, asker);
        QTemporaryDir folder;
        const QString source = folder.filePath(QStringLiteral("tree"));
        QVERIFY(QDir().mkpath(source + QStringLiteral("/sub")));
        for (const char *name : {"sub/b", "sub/c", "d"}) {
            QVERIFY(TovoTest::writeFile(source + QLatin1Char('/') + QLatin1String(name), name));
        }
        const QString dest = folder.filePath(QStringLiteral("dest"));
        QVERIFY(QDir().mkpath(dest));
        CopyJob *job = Tovo::copy(localUrl(source), localUrl(dest), HideProgressInfo);
        connect(job, &CopyJob::copyingDone, this,
                [dest](Job *, const QUrl &, const QUrl &to, const QDateTime &, bool directory, bool) {
                    if (directory && to.fileName() == QLatin1String("sub")) {
                        QDir(dest + QStringLiteral("/tree/sub")).removeRecursively();
                    }
                });
        FakeAskUser *askUser = asker ? FakeAskUser::giveTo(job) : nullptr;
        if (askUser) {
            askUser->skipAnswers = {Result_AutoSkip};
        }
        const CopyRun run(job);
        QCOMPARE(run.result.error == 0, asker);
        if (asker) {
            QVERIFY(QFileInfo::exists(dest + QStringLiteral("/tree/d")));
        }
        QVERIFY(!QFileInfo::exists(dest + QStringLiteral("/tree/sub")));
    }

    // Moves that the destination's file system does as renames take no room there: a tree
    // holding a file far larger than the free space moves into an existing folder of the same
    // file system, file by file, without 161. Overwrite never copies a file onto itself.
    void renamesTakeNoRoom()
    {
        TovoTest::NativeTemporaryDir disk(diskTemplate());
        const QString source = disk.filePath(QStringLiteral("tree"));
        QVERIFY(QDir().mkpath(source + QStringLiteral("/sub")));
        QFile big(source + QStringLiteral("/sub/big"));
        // Sparse: it takes no blocks, but more than any free space here.
        QVERIFY(big.open(QIODevice::WriteOnly) && big.resize(qint64(1) << 40));
        big.close();
        struct stat before;
        QCOMPARE(::stat(native(big.fileName()).constData(), &before), 0);
        const QString dest = disk.filePath(QStringLiteral("dest"));
        QVERIFY(QDir().mkpath(dest + QStringLiteral("/tree")));

        CopyJob *job = Tovo::move(localUrl(source), localUrl(dest), HideProgressInfo);
        job->setWriteIntoExistingDirectories(true);
        const CopyRun run(job);
        QCOMPARE(run.result.error, 0);
        struct stat after;
        QCOMPARE(::stat(native(dest + QStringLiteral("/tree/sub/big")).constData(), &after), 0);
        QCOMPARE(after.st_ino, before.st_ino);
        QVERIFY(!QFileInfo::exists(source));

        QVERIFY(TovoTest::writeFile(dest + QStringLiteral("/tree/f"), "f"));
        const CopyRun ontoItself(
            Tovo::copy(localUrl(dest + QStringLiteral("/tree")), localUrl(dest), HideProgressInfo | Overwrite));
        QVERIFY(ontoItself.result.error != 0);
        QCOMPARE(TovoTest::readFile(dest + QStringLiteral("/tree/f")), QByteArray("f"));
    }

    // A source that grows between the examination and its copy: the job's total follows what
    // it transferred, and the copy is whole.
    void sourceGrows()
    {
        QTemporaryDir folder;
        const QString source = folder.filePath(QStringLiteral("tree"));
        QVERIFY(QDir().mkpath(source + QStringLiteral("/sub")));
        QVERIFY(TovoTest::writeFile(source + QStringLiteral("/sub/f"), QByteArray(1000, 'a')));
        const QString dest = folder.filePath(QStringLiteral("dest"));
        QVERIFY(QDir().mkpath(dest));
        CopyJob *job = Tovo::copy(localUrl(source), localUrl(dest), HideProgressInfo);
        // The folders are made before any file goes.
        connect(job, &CopyJob::copyingDone, this,
                [source](Job *, const QUrl &, const QUrl &to, const QDateTime &, bool directory, bool) {
                    if (directory && to.fileName() == QLatin1String("sub")) {
                        TovoTest::writeFile(source + QStringLiteral("/sub/f"), QByteArray(300000, 'b'));
                    }
                });
        qulonglong total = 0;
        connect(job, &MJob::finished, this, [job, &total] { total = job->totalAmount(MJob::Bytes); });
        const CopyRun run(job);
        QCOMPARE(run.result.error, 0);
        QCOMPARE(TovoTest::readFile(dest + QStringLiteral("/tree/sub/f")), QByteArray(300000, 'b'));
        QVERIFY2(total >= 300000, qPrintable(QString::number(total)));
    }

    // Retry in the error question transfers the same item again; skip then goes on.
    void retryAfterError()
    {
        TreeFixture source(R"({"root": {"type": "dir", "children": {"src": {"type": "dir", "children": {
            "a": {"type": "file", "size": 1}, "b": {"type": "file", "size": 2}}}}}})");
        TreeFixture dest(R"({"root": {"type": "dir", "children": {}},
            "errors": [{"path": "src/a", "command": "put", "code": 184, "text": "no more"}]})");
        CopyJob *job = Tovo::copy(source.url(QStringLiteral("src")), dest.url(), HideProgressInfo);
        FakeAskUser *asker = FakeAskUser::giveTo(job);
        asker->skipAnswers = {Result_Retry, Result_Skip};
        const Questions questions(job, asker);
        const CopyRun run(job);
        QCOMPARE(run.result.error, 0);
        QCOMPARE(dest.log({QStringLiteral("put")}), (QStringList{"put src/a", "put src/a", "put src/b"}));
        QCOMPARE(questions.skips.size(), 2);
        QCOMPARE(int(questions.skips.first().options), int(SkipDialog_MultipleItems));
        QVERIFY(questions.skips.first().errorText.contains(QLatin1String("no more")));
    }
};

QTEST_GUILESS_MAIN(CopyJobTreeTest)
#include "copyjobtreetest.moc"

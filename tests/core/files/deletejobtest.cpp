// The delete job on the "file" worker over temporary folders and on the test worker's JSON
// tree: the order of removals, links that lead out of the tree, folders the protocol removes
// whole, failures that stop the job, kills, and folders whose watching it pauses.
#include "deletejob.h"
#include "deletejob_p.h"
#include "deletejobioworker_p.h"
#include "errorcodes.h"
#include "files.h"
#include "jobtesthelpers.h"
#include "listerrecorder.h"
#include "mcoredirlister.h"
#include "mdirwatch.h"
#include "nginxserver.h"
#include "subjobrecorder.h"
#include "treefixture.h"
#include "workercommands.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace Tovo;
using TovoTest::ResultRecorder;
using TovoTest::TreeFixture;

namespace {
// A tree with a folder outside the one deleted, reached through links: whatever happens, its
// "keep" must stay.
const QByteArray OutsideTree = R"({"root": {"type": "dir", "children": {
    "top": {"type": "dir", "children": {
        "a": {"type": "file"},
        "b": {"type": "dir", "children": {
            "c": {"type": "file"},
            "l": {"type": "link", "target": "tree:outside", "shownAs": "dir"}}},
        "z": {"type": "file"},
        "bare": {"type": "link", "target": "tree:outside"},
        "typed": {"type": "link"}}},
    "outside": {"type": "dir", "children": {"keep": {"type": "file"}}}}}})";

QUrl localUrl(const QString &path)
{
    return QUrl::fromLocalFile(path);
}

// Runs the job to its result.
ResultRecorder run(DeleteJob *job)
{
    ResultRecorder result;
    if (!result.waitFor(job)) {
        qWarning("the delete job did not end in time");
    }
    return result;
}

// Whether this process may write into a folder its bits forbid (root with CAP_DAC_OVERRIDE).
bool canWriteIntoReadOnlyFolders()
{
    QTemporaryDir folder;
    QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::ExeOwner);
    const bool wrote = TovoTest::writeFile(folder.filePath(QStringLiteral("probe")), "p");
    QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return wrote;
}

// A folder with files a..e and a sub-folder, for the local tests.
bool makeLocalTree(const QString &root)
{
    bool ok = QDir().mkpath(root + QLatin1String("/sub"));
    for (const char *name : {"a", "b", "c", "d", "e"}) {
        ok = ok && TovoTest::writeFile(root + QLatin1Char('/') + QLatin1String(name), name);
    }
    return ok && TovoTest::writeFile(root + QLatin1String("/sub/f"), "f");
}
} // namespace

class DeleteJobTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_folder;

    QString path(const QString &name) const { return m_folder.filePath(name); }

private Q_SLOTS:
    void initTestCase()
    {
        qRegisterMetaType<Tovo::Job *>();
        QVERIFY(m_folder.isValid());
    }

    void cleanup() { tovo_resolve_local_urls = true; }

    // Files and links go first, in the order found, then folders deepest first; a linked
    // folder in the tree is never listed, and only the link goes.
    void order()
    {
        TreeFixture tree(OutsideTree);
        QVERIFY(tree.isValid());
        DeleteJob *job = del(tree.url(QStringLiteral("top")), HideProgressInfo);
        auto *recorder = new TovoTest::SubJobRecorder(job);
        QList<TovoTest::SubJobRecorder::SubJob> subJobs;
        connect(job, &MJob::finished, this, [&] { subJobs = recorder->subJobs; });
        const ResultRecorder result = run(job);
        QCOMPARE(result.error, 0);
        // Listed folders are only ever removed empty: never with "recurse".
        for (const auto &subJob : std::as_const(subJobs)) {
            QVERIFY(!subJob.metaData.contains(QStringLiteral("recurse")));
        }
        QCOMPARE(tree.log({QStringLiteral("del")}),
                 (QStringList{"del top/a", "del top/z", "del top/b/c", "del top/bare", "del top/typed", "del top/b/l",
                              "del top/b", "del top"}));
        QVERIFY(!tree.log().contains(QStringLiteral("list top/b/l")));
        QVERIFY(tree.exists(QStringLiteral("outside/keep")));
        QVERIFY(!tree.exists(QStringLiteral("top")));
    }

    void emptyList()
    {
        const auto job = TovoTest::keep(del(QList<QUrl>(), HideProgressInfo));
        const ResultRecorder result = run(job.get());
        QCOMPARE(result.error, 0);
        QCOMPARE(result.count, 1);
        QCOMPARE(job->totalAmount(MJob::Files), 0ULL);
        QCOMPARE(job->processedAmount(MJob::Files), 0ULL);
        QCOMPARE(job->processedAmount(MJob::Folders), 0ULL);
    }

    // A link to a folder outside, in the tree deleted or as the source itself, through a stat,
    // a listing and the file system directly: the outside contents survive.
    void linkedFolderSurvives_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("resolveLocalUrls");
        QTest::newRow("tree: typed as folder") << "tree"
                                               << "top/b/l" << true;
        QTest::newRow("tree: target only") << "tree"
                                           << "top/bare" << true;
        QTest::newRow("tree: link type only") << "tree"
                                              << "top/typed" << true;
        QTest::newRow("file: in the tree") << "file"
                                           << "tree" << true;
        QTest::newRow("file: as the source") << "file"
                                             << "tree/l" << true;
        QTest::newRow("file: in the tree, from the file system") << "file"
                                                                 << "tree" << false;
        QTest::newRow("file: as the source, from the file system") << "file"
                                                                   << "tree/l" << false;
    }

    void linkedFolderSurvives()
    {
        QFETCH(QString, kind);
        QFETCH(QString, source);
        QFETCH(bool, resolveLocalUrls);
        tovo_resolve_local_urls = resolveLocalUrls;
        if (kind != QLatin1String("file")) {
            TreeFixture tree(OutsideTree);
            // A view that shows the link's folder: the job takes the link from its cache.
            MCoreDirLister lister;
            TovoTest::ListerRecorder recorder(&lister);
            if (kind == QLatin1String("cached")) {
                QVERIFY(lister.openUrl(tree.url(QStringLiteral("top/b"))));
                QVERIFY(recorder.waitForEnds());
                QVERIFY(!MCoreDirLister::cachedItemForUrl(tree.url(source)).isNull());
            }
            QCOMPARE(run(del(tree.url(source), HideProgressInfo)).error, 0);
            QCOMPARE(tree.log().contains(QStringLiteral("stat ") + source), kind != QLatin1String("cached"));
            QVERIFY(!tree.exists(source));
            QVERIFY(tree.exists(QStringLiteral("outside/keep")));
            QVERIFY(!tree.log().contains(QStringLiteral("list ") + source));
            return;
        }
        QTemporaryDir folder;
        QVERIFY(QDir().mkpath(folder.filePath(QStringLiteral("outside"))));
        QVERIFY(QDir().mkpath(folder.filePath(QStringLiteral("tree/sub"))));
        QVERIFY(TovoTest::writeFile(folder.filePath(QStringLiteral("outside/keep")), "keep"));
        QVERIFY(TovoTest::writeFile(folder.filePath(QStringLiteral("tree/sub/f")), "f"));
        QVERIFY(QFile::link(QStringLiteral("../outside"), folder.filePath(QStringLiteral("tree/l"))));
        QVERIFY(QFile::link(QStringLiteral("../../outside"), folder.filePath(QStringLiteral("tree/sub/l2"))));
        QCOMPARE(run(del(localUrl(folder.filePath(source)), HideProgressInfo)).error, 0);
        QVERIFY(!QFileInfo(folder.filePath(source)).isSymLink() && !QFileInfo::exists(folder.filePath(source)));
        QCOMPARE(TovoTest::readFile(folder.filePath(QStringLiteral("outside/keep"))), QByteArray("keep"));
    }

    // A protocol that removes trees itself: no listing, and after the direct removal fails
    // (the folder is not empty), one recursive removal by the worker.
    void fileTreeIsRemovedWhole()
    {
        QTemporaryDir folder;
        QVERIFY(makeLocalTree(folder.filePath(QStringLiteral("t"))));
        DeleteJob *job = del(localUrl(folder.filePath(QStringLiteral("t"))), HideProgressInfo);
        auto *recorder = new TovoTest::SubJobRecorder(job);
        const QPointer<TovoTest::SubJobRecorder> guard(recorder);
        QList<TovoTest::SubJobRecorder::SubJob> subJobs;
        connect(job, &MJob::finished, this, [&] { subJobs = recorder->subJobs; });
        QCOMPARE(run(job).error, 0);
        QVERIFY(!QFileInfo::exists(folder.filePath(QStringLiteral("t"))));
        QCOMPARE(subJobs.size(), 2);
        QCOMPARE(subJobs.at(0).kind, QStringLiteral("StatJob"));
        QCOMPARE(subJobs.at(1).command, int(CMD_DEL));
        QCOMPARE(subJobs.at(1).metaData.value(QStringLiteral("recurse")), QStringLiteral("true"));
    }

    // Sources given twice, or inside another, are deleted once and report no error.
    void repeatedSources_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("tree") << "tree";
        QTest::newRow("file") << "file";
    }

    void repeatedSources()
    {
        QFETCH(QString, kind);
        if (kind == QLatin1String("tree")) {
            TreeFixture tree(OutsideTree);
            const QList<QUrl> urls{tree.url(QStringLiteral("top/b")), tree.url(QStringLiteral("top")),
                                   tree.url(QStringLiteral("top/b/c")), tree.url(QStringLiteral("top"))};
            QCOMPARE(run(del(urls, HideProgressInfo)).error, 0);
            const QStringList deletes = tree.log({QStringLiteral("del")});
            QCOMPARE(deletes.size(), 8);
            QCOMPARE(QSet<QString>(deletes.cbegin(), deletes.cend()).size(), 8);
            QVERIFY(!tree.exists(QStringLiteral("top")));
            return;
        }
        QTemporaryDir folder;
        QVERIFY(makeLocalTree(folder.filePath(QStringLiteral("t"))));
        const QList<QUrl> urls{
            localUrl(folder.filePath(QStringLiteral("t/sub"))), localUrl(folder.filePath(QStringLiteral("t"))),
            localUrl(folder.filePath(QStringLiteral("t/a"))), localUrl(folder.filePath(QStringLiteral("t/")))};
        QCOMPARE(run(del(urls, HideProgressInfo)).error, 0);
        QVERIFY(!QFileInfo::exists(folder.filePath(QStringLiteral("t"))));
    }

    // What ends the job before or while it deletes: nothing after the failed item goes.
    void failures_data()
    {
        QTest::addColumn<QByteArray>("errors");
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("error");
        QTest::addColumn<QStringList>("deleted");
        QTest::newRow("missing source") << QByteArray("[]") << "nothing" << int(ERR_DOES_NOT_EXIST) << QStringList();
        QTest::newRow("refused file") << QByteArray(R"([{"path": "top/z", "command": "del", "code": 115}])") << "top"
                                      << int(ERR_ACCESS_DENIED) << QStringList{"del top/a", "del top/z"};
        QTest::newRow("worker dies") << QByteArray(R"([{"path": "top/z", "command": "del", "crash": true}])") << "top"
                                     << int(ERR_WORKER_DIED) << QStringList{"del top/a", "del top/z"};
        // An entry whose URL points outside the folder listed: nothing at all is deleted.
        QTest::newRow("URL outside") << QByteArray("[]") << "evil" << int(ERR_WORKER_DEFINED) << QStringList();
    }

    void failures()
    {
        QFETCH(QByteArray, errors);
        QFETCH(QString, source);
        QFETCH(QStringList, deleted);
        QByteArray json = OutsideTree;
        json.chop(1);
        json += R"(, "errors": )" + errors + "}";
        json.replace(R"("outside": {)",
                     R"("evil": {"type": "dir", "children": {"x": {"type": "file", "url": "tree:outside/keep"}}},
                        "outside": {)");
        TreeFixture tree(json);
        QVERIFY(tree.isValid());
        QTEST(run(del(tree.url(source), HideProgressInfo)).error, "error");
        QCOMPARE(tree.log({QStringLiteral("del")}), deleted);
        QVERIFY(tree.exists(QStringLiteral("outside/keep")));
    }

    void invalidUrl()
    {
        QCOMPARE(run(del(QUrl(QStringLiteral("no-scheme")), HideProgressInfo)).error, int(ERR_MALFORMED_URL));
    }

    // A file the worker cannot remove (its folder is read-only) among other sources: the error
    // ends the job and nothing after it goes.
    void readOnlyFolder()
    {
        if (::geteuid() == 0 && canWriteIntoReadOnlyFolders()) {
            QSKIP("root passes the folder's bits: deletejobtest-restricted runs this without that right");
        }
        QTemporaryDir folder;
        QVERIFY(QDir().mkpath(folder.filePath(QStringLiteral("ro"))));
        for (const char *name : {"a", "ro/b", "c"}) {
            QVERIFY(TovoTest::writeFile(folder.filePath(QLatin1String(name)), name));
        }
        QVERIFY(QFile::setPermissions(folder.filePath(QStringLiteral("ro")),
                                      QFile::ReadOwner | QFile::ExeOwner | QFile::ReadUser | QFile::ExeUser));
        const QList<QUrl> urls{localUrl(folder.filePath(QStringLiteral("a"))),
                               localUrl(folder.filePath(QStringLiteral("ro/b"))),
                               localUrl(folder.filePath(QStringLiteral("c")))};
        const ResultRecorder result = run(del(urls, HideProgressInfo));
        QFile::setPermissions(folder.filePath(QStringLiteral("ro")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(result.error, int(ERR_ACCESS_DENIED));
        QVERIFY(!QFileInfo::exists(folder.filePath(QStringLiteral("a"))));
        QVERIFY(QFileInfo::exists(folder.filePath(QStringLiteral("ro/b"))));
        QVERIFY(QFileInfo::exists(folder.filePath(QStringLiteral("c"))));
    }

    // A folder that became a link after it was examined: the direct removal fails (no
    // folder), the worker's plain removal reports it, and the link's target stays whole.
    void folderReplacedByLink()
    {
        QTemporaryDir folder;
        QVERIFY(makeLocalTree(folder.filePath(QStringLiteral("t"))));
        QVERIFY(makeLocalTree(folder.filePath(QStringLiteral("outside"))));
        DeleteJob *job = del(localUrl(folder.filePath(QStringLiteral("t/sub"))), HideProgressInfo);
        auto *recorder = new TovoTest::SubJobRecorder(job);
        QList<TovoTest::SubJobRecorder::SubJob> subJobs;
        connect(job, &MJob::finished, this, [&] { subJobs = recorder->subJobs; });
        // Swapped once the examination has ended, before the folder's turn.
        connect(job, &MJob::description, this, [&folder](MJob *) {
            const QString sub = folder.filePath(QStringLiteral("t/sub"));
            if (QFileInfo(sub).isDir() && !QFileInfo(sub).isSymLink()) {
                QDir(sub).removeRecursively();
                QFile::link(folder.filePath(QStringLiteral("outside")), sub);
            }
        });
        const ResultRecorder result = run(job);
        QCOMPARE(result.error, int(ERR_IS_FILE));
        // Not "not empty": a plain removal, never the worker's recursive one.
        QCOMPARE(subJobs.last().command, int(CMD_DEL));
        QVERIFY(!subJobs.last().metaData.contains(QStringLiteral("recurse")));
        QCOMPARE(QDir(folder.filePath(QStringLiteral("outside"))).entryList(QDir::Files).size(), 5);
    }

    // Over WebDAV the file goes by an HTTP DELETE, with no parent job.
    void webdav()
    {
        if (!NginxServer::isAvailable()) {
            QSKIP("nginx with the dav-ext and echo modules is not installed");
        }
        NginxServer server;
        QString error;
        QVERIFY2(server.start({}, &error), qPrintable(error));
        QVERIFY(server.writeFile(QStringLiteral("gone.txt"), "bye"));
        DeleteJob *job = del(server.url(QStringLiteral("/gone.txt"), QStringLiteral("webdav")), HideProgressInfo);
        auto *recorder = new TovoTest::SubJobRecorder(job);
        QList<TovoTest::SubJobRecorder::SubJob> subJobs;
        connect(job, &MJob::finished, this, [&] { subJobs = recorder->subJobs; });
        QCOMPARE(run(job).error, 0);
        QVERIFY(!QFileInfo::exists(server.documentRoot() + QStringLiteral("/gone.txt")));
        QCOMPARE(subJobs.last().kind, QStringLiteral("TransferJob"));
        QVERIFY(!subJobs.last().hasParentJob);
    }

    // A kill ends the job quietly at any point: nothing is reported, and nothing more goes.
    void kill_data()
    {
        QTest::addColumn<QString>("when");
        QTest::newRow("before the start") << "start";
        QTest::newRow("end of the examination") << "examined";
        QTest::newRow("while removing locally") << "removing";
    }

    void kill()
    {
        QFETCH(QString, when);
        QTemporaryDir folder;
        QVERIFY(makeLocalTree(folder.filePath(QStringLiteral("t"))));
        tovo_resolve_local_urls = false;
        QList<QUrl> urls;
        for (const char *name : {"a", "b", "c", "d", "e"}) {
            urls.append(localUrl(folder.filePath(QStringLiteral("t/") + QLatin1String(name))));
        }
        const auto job = TovoTest::keep(del(urls, HideProgressInfo));
        QSignalSpy finished(job.get(), &MJob::finished);
        QSignalSpy result(job.get(), &MJob::result);
        if (when == QLatin1String("start")) {
            job->kill();
        } else if (when == QLatin1String("examined")) {
            connect(job.get(), &MJob::description, job.get(), [&job] { job->kill(); });
        } else {
            DeleteJobPrivate *d = DeleteJobPrivate::get(job.get());
            QVERIFY(QTest::qWaitFor([d] { return !d->m_ioWorker.isNull(); }, 10000));
            job->kill();
        }
        QTest::qWait(300);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(result.size(), 0);
        const int left = int(QDir(folder.filePath(QStringLiteral("t"))).entryList(QDir::Files).size());
        // A removal already handed to the input/output thread may still finish.
        QVERIFY2(left >= (when == QLatin1String("removing") ? 4 : 5), qPrintable(QString::number(left)));
    }

    // The folder a view watches reports the deletion once, when the job restarts its watching:
    // what the lister's cache follows. The removals themselves, made while it was paused, are
    // not reported one by one.
    void watcherReportsTheDeletion()
    {
        QTemporaryDir folder;
        QVERIFY(makeLocalTree(folder.filePath(QStringLiteral("t"))));
        const QString watched = folder.filePath(QStringLiteral("t"));
        MDirWatch::self()->addDir(watched);
        QSignalSpy dirty(MDirWatch::self(), &MDirWatch::dirty);
        QSignalSpy deleted(MDirWatch::self(), &MDirWatch::deleted);
        DeleteJob *job = del({localUrl(watched + QStringLiteral("/a")), localUrl(watched + QStringLiteral("/sub"))},
                             HideProgressInfo);
        QCOMPARE(run(job).error, 0);
        QVERIFY(dirty.size() > 0 || dirty.wait(5000));
        QTest::qWait(100);
        QCOMPARE(dirty.size(), 1);
        QCOMPARE(dirty.first().first().toString(), watched);
        QCOMPARE(deleted.size(), 0);
        MDirWatch::self()->removeDir(watched);
    }

    // A view of the parent folder learns of the deletion once watching restarts.
    void parentListerSeesTheDeletion()
    {
        QTemporaryDir folder;
        QVERIFY(makeLocalTree(folder.filePath(QStringLiteral("t"))));
        MCoreDirLister lister;
        TovoTest::ListerRecorder recorder(&lister);
        QVERIFY(lister.openUrl(localUrl(folder.filePath(QStringLiteral("t")))));
        QVERIFY(recorder.waitForEnds());
        recorder.take();
        const QList<QUrl> urls{localUrl(folder.filePath(QStringLiteral("t/a"))),
                               localUrl(folder.filePath(QStringLiteral("t/sub")))};
        QCOMPARE(run(del(urls, HideProgressInfo)).error, 0);
        // The names each itemsDeleted reported, whatever the batches.
        const auto deletedNames = [&recorder] {
            QStringList names;
            for (const QString &event : recorder.events.filter(QStringLiteral("itemsDeleted "))) {
                names += event.section(QLatin1Char(' '), 1).split(QLatin1Char(','));
            }
            return names;
        };
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return deletedNames().contains(QStringLiteral("a"))
                                && deletedNames().contains(QStringLiteral("sub"));
                     },
                     10000),
                 qPrintable(recorder.events.join(QLatin1Char('|'))));
    }

    // Deleting the job while its input/output thread is stuck in a removal returns at once.
    void destructionDoesNotWaitForTheThread()
    {
        QTemporaryDir folder;
        QVERIFY(makeLocalTree(folder.filePath(QStringLiteral("t"))));
        tovo_resolve_local_urls = false;
        auto job = TovoTest::keep(del(localUrl(folder.filePath(QStringLiteral("t/a"))), HideProgressInfo));
        DeleteJobPrivate *d = DeleteJobPrivate::get(job.get());
        QVERIFY(QTest::qWaitFor([d] { return !d->m_ioWorker.isNull(); }, 10000));
        // Shared with the thread, which outlives the job and this test function.
        struct Gate
        {
            QSemaphore release;
            std::atomic<bool> stillBlocked{true};
        };
        const auto gate = std::make_shared<Gate>();
        QMetaObject::invokeMethod(d->m_ioWorker, [gate] {
            gate->release.tryAcquire(1, 20000);
            gate->stillBlocked = false;
        });
        job.reset();
        QVERIFY(gate->stillBlocked);
        gate->release.release();
    }

    // Watching of the sources' folders (and of a folder source itself) is paused while the
    // job works and restarted however it ends.
    void watchingRestarts_data()
    {
        QTest::addColumn<bool>("killed");
        QTest::newRow("finished") << false;
        QTest::newRow("killed") << true;
    }

    void watchingRestarts()
    {
        QFETCH(bool, killed);
        QTemporaryDir folder;
        QVERIFY(makeLocalTree(folder.filePath(QStringLiteral("t"))));
        MDirWatch *watch = MDirWatch::self();
        const QString parent = folder.path();
        const QString source = folder.filePath(QStringLiteral("t"));
        watch->addDir(parent);
        watch->addDir(source);
        DeleteJob *job =
            del({localUrl(source + QStringLiteral("/sub")), localUrl(source + QStringLiteral("/a"))}, HideProgressInfo);
        if (killed) {
            connect(job, &MJob::description, job, [job] { job->kill(); });
            QSignalSpy finished(job, &MJob::finished);
            QVERIFY(finished.wait(10000));
        } else {
            QCOMPARE(run(job).error, 0);
        }
        QSignalSpy created(watch, &MDirWatch::created);
        QVERIFY(TovoTest::writeFile(source + QStringLiteral("/new"), "n"));
        QVERIFY(created.wait(5000));
        watch->removeDir(source);
        watch->removeDir(parent);
    }
};

QTEST_GUILESS_MAIN(DeleteJobTest)
#include "deletejobtest.moc"

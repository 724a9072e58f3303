// The lister cache moving and removing folders: redirected first listings (to an unknown, a
// held and a cached folder), the watch requests that follow them, renames of folders and
// items through the notification slots, overwritten destinations, remote changes, and removed
// folder trees. Runs on the scriptable test worker and on real folders with the "file" worker.
#include "cacheddir_p.h"
#include "mcoredirlister.h"
#include "mcoredirlistercache_p.h"

#include "files.h"
#include "listerrecorder.h"
#include "mauthorizedinternal.h"
#include "mdirwatch.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using TovoTest::CountingLister;
using TovoTest::ListerRecorder;
using TovoTest::testList;

namespace {
constexpr int WaitMs = 20000;

QUrl redirectTo(const QUrl &target)
{
    return QUrl(QStringLiteral("tovotest:/redirect?to=")
                + QString::fromLatin1(QUrl::toPercentEncoding(target.toString())));
}

void rename(const QUrl &from, const QUrl &to, const QString &dstPath = QString())
{
    QVERIFY(QMetaObject::invokeMethod(threadListerCache(), "slotFileRenamed", Q_ARG(QString, from.toString()),
                                      Q_ARG(QString, to.toString()), Q_ARG(QString, dstPath)));
}

int watchCount(const QUrl &url)
{
    const CachedDir *dir = threadListerCache()->dirItemFor(url);
    return dir ? dir->watchCount : -1;
}
} // namespace

class MCoreDirListerRenameTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString makeFolder(const QString &name, const QStringList &files)
    {
        return TovoTest::makeFolder(m_dir.path(), name, files);
    }

    static void open(MCoreDirLister &lister, ListerRecorder &recorder, const QUrl &url,
                     MCoreDirLister::OpenUrlFlags flags = MCoreDirLister::NoOpenFlags)
    {
        QVERIFY(recorder.open(lister, url, flags));
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // To a folder nobody lists: clear, redirection, then the new folder's entries as a first
    // listing. A lister showing several folders gets clearDir instead of clear.
    void redirectToUnknown()
    {
        const QUrl target = testList(QStringLiteral("names=x,y"));
        MCoreDirLister lister;
        ListerRecorder recorder(&lister);
        lister.openUrl(redirectTo(target));
        QVERIFY(recorder.waitForEnds());
        QCOMPARE(recorder.take(),
                 (QStringList{"clear", "started redirect", "clear", "redirection redirect list", "itemsAdded list x,y",
                              "newItems x,y", "listingDirCompleted list", "completed"}));
        QCOMPARE(lister.url(), target);
        QCOMPARE(lister.directories(), QList<QUrl>{target});

        MCoreDirLister tree;
        ListerRecorder treeRecorder(&tree);
        open(tree, treeRecorder, testList(QStringLiteral("names=t")));
        tree.openUrl(redirectTo(testList(QStringLiteral("names=z"))), MCoreDirLister::KeepShown);
        QVERIFY(treeRecorder.waitForEnds(2));
        QCOMPARE(treeRecorder.take().mid(0, 3),
                 (QStringList{"started redirect", "clearDir redirect", "redirection redirect list"}));
        QCOMPARE(tree.directories().size(), 2);
    }

    // To a folder another lister holds, or one in the idle cache: its items at once, the
    // redirected listing compared with them, so each item arrives once.
    void redirectToKnown_data()
    {
        QTest::addColumn<bool>("cached");
        QTest::newRow("held") << false;
        QTest::newRow("cached") << true;
    }

    void redirectToKnown()
    {
        QFETCH(bool, cached);
        const QUrl target = testList(cached ? QStringLiteral("names=c,d&cached=1") : QStringLiteral("names=h,i"));
        CountingLister holder;
        ListerRecorder holderRecorder(&holder);
        open(holder, holderRecorder, target);
        if (cached) {
            open(holder, holderRecorder, testList(QStringLiteral("names=elsewhere")));
            QVERIFY(threadListerCache()->idleDirUrls().contains(target));
        }
        CountingLister lister;
        ListerRecorder recorder(&lister);
        lister.openUrl(redirectTo(target));
        QVERIFY(recorder.waitForEnds());
        QTest::qWait(50);
        const QString names = cached ? QStringLiteral("c,d") : QStringLiteral("h,i");
        const QStringList events = recorder.take();
        QCOMPARE(events.mid(0, 6), (QStringList{"clear", "started redirect", "clear", "redirection redirect list",
                                                "itemsAdded list " + names, "newItems " + names}));
        QCOMPARE(events.mid(6), (QStringList{"listingDirCompleted list", "completed"}));
        QCOMPARE(ListerRecorder::names(recorder.added), names);
        QCOMPARE(lister.items().size(), 2);
        if (!cached) {
            QCOMPARE(holderRecorder.take(), (QStringList{"started list", "listingDirCompleted list", "completed"}));
        }
    }

    // Watch requests follow a redirected lister onto the folder: one per lister with
    // automatic updates, the idle cache's own request given up, and releasing one lister
    // never unwatches a folder another holds.
    void watchesFollowRedirections()
    {
        const QString path = makeFolder(QStringLiteral("watched"), {"w"});
        const QUrl url = QUrl::fromLocalFile(path);
        // A worker may send a client to a local folder only where an application allows it.
        MAuthorizedInternal::allowUrlAction(QStringLiteral("redirect"), redirectTo(url), url);
        auto holder = std::make_unique<MCoreDirLister>();
        ListerRecorder holderRecorder(holder.get());
        open(*holder, holderRecorder, url);
        QCOMPARE(watchCount(url), 1);

        auto redirected = std::make_unique<MCoreDirLister>();
        ListerRecorder recorder(redirected.get());
        open(*redirected, recorder, redirectTo(url));
        QCOMPARE(redirected->url(), url);
        QCOMPARE(watchCount(url), 2);
        holder.reset();
        QCOMPARE(watchCount(url), 1);
        QVERIFY(MDirWatch::self()->contains(path));
        redirected.reset();
        // Cached now, with the cache's own request.
        QCOMPARE(watchCount(url), 1);
        QVERIFY(threadListerCache()->dirItemFor(url)->cacheHoldsWatch);

        MCoreDirLister again;
        ListerRecorder againRecorder(&again);
        open(again, againRecorder, redirectTo(url));
        QCOMPARE(watchCount(url), 1);
        QVERIFY(!threadListerCache()->dirItemFor(url)->cacheHoldsWatch);
    }

    // Folder X renamed to Y: a refresh pair per item, redirection to its holders (which keep
    // their items), cached copies below X gone, and a listing of X under way restarted as an
    // update of Y.
    void renameFolder()
    {
        const QString parent = makeFolder(QStringLiteral("renames"), {});
        const QString x = makeFolder(QStringLiteral("renames/X"), {"f1", "f2"});
        makeFolder(QStringLiteral("renames/X/sub"), {"s"});
        const QUrl xUrl = QUrl::fromLocalFile(x);
        const QUrl yUrl = QUrl::fromLocalFile(parent + "/Y");
        const QUrl subUrl = QUrl::fromLocalFile(x + "/sub");
        MCoreDirLister lister;
        lister.setAutoUpdate(false);
        ListerRecorder recorder(&lister);
        open(lister, recorder, subUrl);
        open(lister, recorder, xUrl);
        QVERIFY(threadListerCache()->idleDirUrls().contains(subUrl));
        QVERIFY(QDir().rename(x, parent + "/Y"));

        rename(xUrl, yUrl);
        QCOMPARE(recorder.take(), (QStringList{"refreshItems f1,f2,sub", "redirection X Y"}));
        QCOMPARE(lister.url(), yUrl);
        QCOMPARE(lister.findByName("f1").url(), QUrl::fromLocalFile(parent + "/Y/f1"));
        QVERIFY(!threadListerCache()->idleDirUrls().contains(subUrl));

        // Long enough that the job still runs after its first batch of entries (300 ms).
        const QUrl from = testList(QStringLiteral("count=60&delay=10"));
        const QUrl to = testList(QStringLiteral("names=n"));
        CountingLister listing;
        ListerRecorder listingRecorder(&listing);
        listing.openUrl(from);
        QVERIFY(QTest::qWaitFor([&] { return listing.rootItem().isNull() == false; }, WaitMs));
        rename(from, to);
        QVERIFY(listingRecorder.waitForEnds());
        QTest::qWait(50);
        QCOMPARE(listing.jobs.size(), 2);
        QCOMPARE(listing.url(), to);
        QCOMPARE(ListerRecorder::names(listing.items()), QStringLiteral("n"));
        QVERIFY(listingRecorder.events.contains("listingDirCanceled list"));
    }

    // A name-only rename of an item with its own URL; a rename onto a known item removes that
    // item first.
    void renameItems()
    {
        const QUrl tree(QStringLiteral("tovotest:/tree?.=f:a:Shown:ownurl"));
        MCoreDirLister lister;
        ListerRecorder recorder(&lister);
        open(lister, recorder, tree);
        const MFileItem item = lister.findByName("a");
        QVERIFY(!item.isNull());
        QUrl renamedUrl = item.url();
        renamedUrl.setPath(QStringLiteral("/tree/b"));
        rename(item.url(), renamedUrl);
        QCOMPARE(recorder.take(), QStringList{"refreshItems b"});
        QCOMPARE(lister.items().constFirst().url(), item.url());

        const QString path = makeFolder(QStringLiteral("overwrite"), {"a", "b"});
        MCoreDirLister local;
        local.setAutoUpdate(false);
        ListerRecorder localRecorder(&local);
        open(local, localRecorder, QUrl::fromLocalFile(path));
        QVERIFY(QFile::remove(path + "/b"));
        QVERIFY(QFile::rename(path + "/a", path + "/b"));
        rename(QUrl::fromLocalFile(path + "/a"), QUrl::fromLocalFile(path + "/b"));
        QCOMPARE(localRecorder.take(), (QStringList{"itemsDeleted b", "refreshItems b"}));
        QCOMPARE(ListerRecorder::names(local.items()), QStringLiteral("b"));
    }

    // A changed item of another protocol: a refresh pair when its folder's update ends, even
    // though nothing in its entry differs.
    void remoteChange()
    {
        const QUrl url = testList(QStringLiteral("names=r,s"));
        MCoreDirLister lister;
        ListerRecorder recorder(&lister);
        open(lister, recorder, url);
        QVERIFY(QMetaObject::invokeMethod(threadListerCache(), "slotFilesChanged",
                                          Q_ARG(QStringList, QStringList{lister.findByName("s").url().toString()})));
        QVERIFY(recorder.waitForEnds(2));
        QCOMPARE(recorder.take(),
                 (QStringList{"started list", "refreshItems s", "listingDirCompleted list", "completed"}));
    }

    // A removed top folder: itemsDeleted with its own item, then clear; a lister showing it
    // among other folders gets clearDir.
    void removeFolder()
    {
        const QString parent = makeFolder(QStringLiteral("removed"), {"p"});
        const QString gone = makeFolder(QStringLiteral("removed/gone"), {"g"});
        MCoreDirLister top;
        ListerRecorder topRecorder(&top);
        open(top, topRecorder, QUrl::fromLocalFile(gone));
        MCoreDirLister tree;
        ListerRecorder treeRecorder(&tree);
        open(tree, treeRecorder, QUrl::fromLocalFile(parent));
        open(tree, treeRecorder, QUrl::fromLocalFile(gone), MCoreDirLister::KeepShown);
        const MFileItem root = top.rootItem();
        QVERIFY(!root.isNull());

        QVERIFY(QDir(gone).removeRecursively());
        QVERIFY(QTest::qWaitFor([&] { return topRecorder.events.contains("clear"); }, WaitMs));
        QVERIFY(QTest::qWaitFor([&] { return treeRecorder.events.contains("clearDir gone"); }, WaitMs));
        // The file inside goes first, as the tree is removed from the bottom.
        QCOMPARE(topRecorder.take(), (QStringList{"itemsDeleted g", "itemsDeleted " + root.name(), "clear"}));
        QCOMPARE(treeRecorder.take(), (QStringList{"itemsDeleted g", "itemsDeleted gone", "clearDir gone"}));
        QVERIFY(top.directories().isEmpty());
        QCOMPARE(tree.directories(), QList<QUrl>{QUrl::fromLocalFile(parent)});
        QVERIFY(threadListerCache()->dirItemFor(QUrl::fromLocalFile(gone)) == nullptr);
    }
};

QTEST_GUILESS_MAIN(MCoreDirListerRenameTest)
#include "mcoredirlisterrenametest.moc"

// The lister cache keeping listed folders true to the file system: the change queue and its
// timer, update listings and their comparison, stale cached folders, folders reached through
// links, the watcher paused and resumed, and reports that name nothing the cache knows. Runs
// on real temporary folders with the "file" worker and the inotify watcher, and on the
// scriptable test worker. Waits have generous limits; no duration is asserted.
#include "cacheddir_p.h"
#include "mcoredirlister.h"
#include "mcoredirlistercache_p.h"

#include "files.h"
#include "listerrecorder.h"
#include "mdirwatch.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <sys/time.h>

using TovoTest::CountingLister;
using TovoTest::ListerRecorder;
using TovoTest::testList;

namespace {
constexpr int WaitMs = 20000;

// A whole second away from what the file had, so that cmp sees the change.
void touchAgo(const QString &path, int seconds)
{
    struct timeval times[2];
    ::gettimeofday(&times[0], nullptr);
    times[0].tv_sec -= seconds;
    times[1] = times[0];
    QCOMPARE(::utimes(QFile::encodeName(path).constData(), times), 0);
}

void invoke(const char *slot, const QString &argument)
{
    QVERIFY(QMetaObject::invokeMethod(threadListerCache(), slot, Q_ARG(QString, argument)));
}

void invoke(const char *slot, const QStringList &argument)
{
    QVERIFY(QMetaObject::invokeMethod(threadListerCache(), slot, Q_ARG(QStringList, argument)));
}

bool waitForEvent(const ListerRecorder &recorder, const QString &prefix)
{
    return QTest::qWaitFor(
        [&] {
            return std::any_of(recorder.events.cbegin(), recorder.events.cend(),
                               [&](const QString &event) { return event.startsWith(prefix); });
        },
        WaitMs);
}

// Waits until nothing runs or is queued and no event came for a while.
void settle(const ListerRecorder &recorder, int quietMs = 400)
{
    QElapsedTimer quiet;
    quiet.start();
    qsizetype seen = recorder.events.size();
    QVERIFY(QTest::qWaitFor(
        [&] {
            MCoreDirListerCache *cache = threadListerCache();
            if (recorder.events.size() != seen || cache->runningListJobCount() > 0 || cache->pendingFileCount() > 0
                || cache->pendingDirCount() > 0) {
                seen = recorder.events.size();
                quiet.restart();
            }
            return quiet.elapsed() >= quietMs;
        },
        60000));
}
} // namespace

class MCoreDirListerUpdateTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString makeFolder(const QString &name, const QStringList &files)
    {
        return TovoTest::makeFolder(m_dir.path(), name, files);
    }

    static void open(MCoreDirLister &lister, ListerRecorder &recorder, const QString &path,
                     MCoreDirLister::OpenUrlFlags flags = MCoreDirLister::NoOpenFlags)
    {
        QVERIFY(recorder.open(lister, QUrl::fromLocalFile(path), flags));
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // Two files changed in one window: one refreshItems with both after the timer, and nothing
    // listed again. A new file: the folder is listed again and the file arrives as new.
    void modifiedAndCreated()
    {
        const QString path = makeFolder(QStringLiteral("modified"), {"a", "b", "c"});
        CountingLister lister;
        ListerRecorder recorder(&lister);
        open(lister, recorder, path);
        QVERIFY(TovoTest::writeFile(path + "/a", "longer"));
        touchAgo(path + "/b", 10);
        QVERIFY(waitForEvent(recorder, "refreshItems"));
        settle(recorder);
        QCOMPARE(recorder.take(), QStringList{"refreshItems a,b"});
        QCOMPARE(lister.findByName("a").size(), 6);
        QCOMPARE(lister.jobs.size(), 1);

        QVERIFY(TovoTest::writeFile(path + "/d", "x"));
        QVERIFY(waitForEvent(recorder, "completed"));
        settle(recorder);
        // The writes to the new file may come while it is listed: one more listing then.
        const QStringList events = recorder.take();
        QCOMPARE(events.mid(0, 5), (QStringList{"started modified", "itemsAdded modified d", "newItems d",
                                                "listingDirCompleted modified", "completed"}));
        for (const QString &event : events.mid(5)) {
            QVERIFY2(!event.startsWith("items") && !event.startsWith("newItems"), qPrintable(event));
        }
    }

    // A file reported dirty and deleted before the timer: a deletion, and it leaves the items.
    // Automatic updates are off, so the watcher stays silent.
    void dirtyThenDeleted()
    {
        const QString path = makeFolder(QStringLiteral("dirtydeleted"), {"a", "b"});
        MCoreDirLister lister;
        lister.setAutoUpdate(false);
        ListerRecorder recorder(&lister);
        open(lister, recorder, path);
        invoke("slotFileDirty", path + "/a");
        QCOMPARE(threadListerCache()->pendingFileCount(), 1);
        QVERIFY(QFile::remove(path + "/a"));
        QVERIFY(waitForEvent(recorder, "itemsDeleted"));
        QCOMPARE(recorder.take(), QStringList{"itemsDeleted a"});
        QCOMPARE(ListerRecorder::names(lister.items()), QStringLiteral("b"));
    }

    // Ten file reports and one for their folder: one listing, no file refreshes. Reports for
    // one path are held once however many come.
    void folderReportCoversItsFiles()
    {
        QStringList files;
        for (int i = 0; i < 10; ++i) {
            files.append(QStringLiteral("f%1").arg(i));
        }
        const QString path = makeFolder(QStringLiteral("tenfiles"), files);
        CountingLister lister;
        lister.setAutoUpdate(false);
        ListerRecorder recorder(&lister);
        open(lister, recorder, path);
        for (int round = 0; round < 3; ++round) {
            for (const QString &file : std::as_const(files)) {
                invoke("slotFileDirty", path + '/' + file);
            }
        }
        QCOMPARE(threadListerCache()->pendingFileCount(), 10);
        invoke("slotFileDirty", path);
        invoke("slotFileDirty", path);
        QCOMPARE(threadListerCache()->pendingFileCount(), 0);
        QCOMPARE(threadListerCache()->pendingDirCount(), 1);
        QVERIFY(waitForEvent(recorder, "completed"));
        settle(recorder);
        QCOMPARE(recorder.take(), (QStringList{"started tenfiles", "listingDirCompleted tenfiles", "completed"}));
        QCOMPARE(lister.jobs.size(), 2);
    }

    // updateDirectory while the folder is listed: no second job now, exactly one after.
    void updateWhileListing()
    {
        // Long enough that the job still runs after its first batch of entries (300 ms).
        const QUrl url = testList(QStringLiteral("count=60&delay=10"));
        CountingLister lister;
        ListerRecorder recorder(&lister);
        lister.openUrl(url);
        QVERIFY(QTest::qWaitFor([&] { return !recorder.added.isEmpty(); }, WaitMs));
        lister.updateDirectory(url);
        lister.updateDirectory(url);
        QCOMPARE(threadListerCache()->runningListJobCount(), 1);
        QVERIFY(recorder.waitForEnds(2));
        settle(recorder);
        QCOMPARE(lister.jobs.size(), 2);
        QCOMPARE(recorder.added.size(), 60);
    }

    // An unheld folder whose parent is held lists the parent again; a folder that is only
    // cached becomes stale without a job, and when taken back gives its old items, then the
    // corrections.
    void unheldAndCachedFolders()
    {
        const QString parent = makeFolder(QStringLiteral("parent"), {"p"});
        const QString child = makeFolder(QStringLiteral("parent/child"), {"a", "b"});
        const QString elsewhere = makeFolder(QStringLiteral("elsewhere"), {});
        CountingLister lister;
        lister.setAutoUpdate(false);
        ListerRecorder recorder(&lister);
        open(lister, recorder, parent);
        lister.updateDirectory(QUrl::fromLocalFile(child));
        QCOMPARE(lister.jobs.size(), 2);
        QVERIFY(recorder.waitForEnds(2));

        open(lister, recorder, child);
        open(lister, recorder, elsewhere);
        QVERIFY(threadListerCache()->idleDirUrls().contains(QUrl::fromLocalFile(child)));
        QVERIFY(QFile::remove(child + "/a"));
        QVERIFY(TovoTest::writeFile(child + "/c", "x"));
        lister.updateDirectory(QUrl::fromLocalFile(child));
        QCOMPARE(threadListerCache()->runningListJobCount(), 0);
        QVERIFY(!threadListerCache()->dirItemFor(QUrl::fromLocalFile(child))->complete);

        const int ends = recorder.ends;
        lister.openUrl(QUrl::fromLocalFile(child));
        QVERIFY(recorder.waitForEnds(ends + 2));
        settle(recorder);
        QCOMPARE(recorder.take(),
                 (QStringList{"clear", "started child", "itemsAdded child a,b", "newItems a,b",
                              "listingDirCompleted child", "completed", "started child", "itemsDeleted a",
                              "itemsAdded child c", "newItems c", "listingDirCompleted child", "completed"}));
    }

    // A failed update: only the cancel signals, no error, and the items stay.
    void failedUpdate()
    {
        const QString path = makeFolder(QStringLiteral("failing"), {"a"});
        MCoreDirLister lister;
        lister.setAutoUpdate(false);
        ListerRecorder recorder(&lister);
        open(lister, recorder, path);
        QVERIFY(QDir(path).removeRecursively());
        lister.updateDirectory(QUrl::fromLocalFile(path));
        QVERIFY(recorder.waitForEnds(2));
        QCOMPARE(recorder.take(), (QStringList{"started failing", "listingDirCanceled failing", "canceled"}));
        QCOMPARE(ListerRecorder::names(lister.items()), QStringLiteral("a"));
    }

    // A folder reached through a link and directly: a change and a removal reach both.
    void throughALink()
    {
        const QString real = makeFolder(QStringLiteral("real"), {"a", "b"});
        const QString link = QDir(m_dir.path()).canonicalPath() + "/link";
        QVERIFY(QFile::link(real, link));
        MCoreDirLister direct;
        MCoreDirLister linked;
        ListerRecorder directRecorder(&direct);
        ListerRecorder linkedRecorder(&linked);
        open(direct, directRecorder, real);
        open(linked, linkedRecorder, link);
        touchAgo(real + "/a", 20);
        QVERIFY(waitForEvent(directRecorder, "refreshItems"));
        QVERIFY(waitForEvent(linkedRecorder, "refreshItems"));
        QVERIFY(QFile::remove(real + "/b"));
        QVERIFY(waitForEvent(directRecorder, "itemsDeleted"));
        QVERIFY(waitForEvent(linkedRecorder, "itemsDeleted"));
        settle(linkedRecorder);
        QCOMPARE(directRecorder.take(), (QStringList{"refreshItems a", "itemsDeleted b"}));
        QCOMPARE(linkedRecorder.take(), (QStringList{"refreshItems a", "itemsDeleted b"}));
        QCOMPARE(linked.findByName("a").url(), QUrl::fromLocalFile(link + "/a"));
    }

    // Watching paused while files go and come, as a delete or move job pauses it: at the
    // restart the folder is listed again and the views follow.
    void pausedWatching()
    {
        const QString path = makeFolder(QStringLiteral("paused"), {"a", "b"});
        MCoreDirLister lister;
        ListerRecorder recorder(&lister);
        open(lister, recorder, path);
        QVERIFY(MDirWatch::self()->stopDirScan(path));
        QVERIFY(QFile::remove(path + "/a"));
        QVERIFY(TovoTest::writeFile(path + "/z", "x"));
        QTest::qWait(300);
        QCOMPARE(recorder.events, QStringList());
        QVERIFY(MDirWatch::self()->restartDirScan(path));
        QVERIFY(waitForEvent(recorder, "completed"));
        QCOMPARE(recorder.take(), (QStringList{"started paused", "itemsDeleted a", "itemsAdded paused z", "newItems z",
                                               "listingDirCompleted paused", "completed"}));
    }

    // Removed items go to listers still listing the folder too, and only those a lister
    // showed: a file its filter hides is never reported as deleted.
    void deletionsReachWhoShowedThem()
    {
        const QString path = makeFolder(QStringLiteral("filtered"), {"a.txt", "b.log", ".c.txt"});
        MCoreDirLister lister;
        lister.setNameFilter(QStringLiteral("*.txt"));
        ListerRecorder recorder(&lister);
        open(lister, recorder, path);
        for (const char *name : {"b.log", ".c.txt", "a.txt"}) {
            QVERIFY(QFile::remove(path + '/' + name));
        }
        QVERIFY(waitForEvent(recorder, "itemsDeleted"));
        settle(recorder);
        QCOMPARE(recorder.take(), QStringList{"itemsDeleted a.txt"});

        const QUrl url = testList(QStringLiteral("count=30&delay=10"));
        MCoreDirLister listing;
        ListerRecorder listingRecorder(&listing);
        listing.openUrl(url);
        QVERIFY(QTest::qWaitFor([&] { return !listingRecorder.added.isEmpty(); }, WaitMs));
        const MFileItem first = listingRecorder.added.constFirst();
        invoke("slotFilesRemoved", QStringList{first.url().toString()});
        QVERIFY(listingRecorder.events.contains("itemsDeleted " + first.name()));
        QVERIFY(listingRecorder.waitForEnds());
    }

    // Reports and notifications that name nothing known, or nothing at all: dropped, and the
    // pending sets stay empty.
    void badInput()
    {
        const QString path = makeFolder(QStringLiteral("bad"), {"a"});
        MCoreDirLister lister;
        ListerRecorder recorder(&lister);
        open(lister, recorder, path);
        const QStringList texts{QString(), "relative/path", "a b", "::::", "file:", "%zz", "/"};
        for (const QString &text : texts) {
            for (const char *slot : {"slotFileDirty", "slotFileCreated", "slotFileDeleted", "slotFilesAdded"}) {
                invoke(slot, text);
            }
            invoke("slotFilesRemoved", QStringList{text});
            invoke("slotFilesChanged", QStringList{text});
            QVERIFY(QMetaObject::invokeMethod(threadListerCache(), "slotFileRenamed", Q_ARG(QString, text),
                                              Q_ARG(QString, text), Q_ARG(QString, text)));
        }
        for (int i = 0; i < 1000; ++i) {
            invoke("slotFileDirty", QStringLiteral("/nowhere/known/%1").arg(i));
            invoke("slotFileDirty", QFile::decodeName(QByteArray("/nowhere/\xff\xfe")));
        }
        const QString file = QUrl::fromLocalFile(path + "/a").toString();
        const QString below = QUrl::fromLocalFile(path + "/a/b").toString();
        QVERIFY(QMetaObject::invokeMethod(threadListerCache(), "slotFileRenamed", Q_ARG(QString, file),
                                          Q_ARG(QString, file), Q_ARG(QString, QString())));
        QVERIFY(QMetaObject::invokeMethod(threadListerCache(), "slotFileRenamed", Q_ARG(QString, file),
                                          Q_ARG(QString, below), Q_ARG(QString, QString())));
        QCOMPARE(threadListerCache()->pendingFileCount(), 0);
        settle(recorder);
        QCOMPARE(ListerRecorder::names(lister.items()), QStringLiteral("a"));
    }
};

QTEST_GUILESS_MAIN(MCoreDirListerUpdateTest)
#include "mcoredirlisterupdatetest.moc"

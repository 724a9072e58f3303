// The thread's lister cache: one job per folder however many listers want it, held and
// released folders served from memory without a worker, the ten-folder idle cache and its
// watches, folder URLs spelled several ways, failures per lister, ".hidden" files, and the
// folder record's sorted merge and name index. Runs on the "file" worker over temporary
// folders and on the scriptable test worker.
#include "cacheddir_p.h"
#include "mcoredirlister.h"
#include "mcoredirlister_p.h"
#include "mcoredirlistercache_p.h"

#include "files.h"
#include "jobuidelegatefactory.h"
#include "listerrecorder.h"
#include "mdirwatch.h"
#include "recordingworker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaMethod>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

using TovoTest::CountingLister;
using TovoTest::ListerRecorder;
using TovoTest::testList;
constexpr auto names = &ListerRecorder::names;

namespace {
QStringList sortedNames(const MFileItemList &items)
{
    QStringList result;
    for (const MFileItem &item : items) {
        result.append(item.name());
    }
    result.sort();
    return result;
}

// Counts the errors shown through the jobs' delegates.
class CountingDelegate : public MJobUiDelegate
{
public:
    explicit CountingDelegate(int *shown)
        : m_shown(shown)
    { }
    void showErrorMessage() override { ++*m_shown; }

private:
    int *m_shown;
};

class CountingFactory : public Tovo::JobUiDelegateFactory
{
public:
    MJobUiDelegate *createDelegate() const override { return new CountingDelegate(&shown); }
    MJobUiDelegate *createDelegate(MJobUiDelegate::Flags, QWidget *) const override
    {
        return new CountingDelegate(&shown);
    }
    mutable int shown = 0;
};

// An item of folder tovotest:/f named name, tagged with size so equal URLs can be told apart.
MFileItem taggedItem(const QString &name, int tag)
{
    Tovo::UDSEntry entry;
    entry.fastInsert(Tovo::UDSEntry::UDS_NAME, name);
    entry.fastInsert(Tovo::UDSEntry::UDS_FILE_TYPE, 0x8000);
    entry.fastInsert(Tovo::UDSEntry::UDS_SIZE, tag);
    return MFileItem(entry, QUrl(QStringLiteral("tovotest:/f")), false, true);
}

QList<MFileItem> taggedItems(const QString &tagList)
{
    QList<MFileItem> items;
    for (const QString &part : tagList.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        items.append(taggedItem(part.left(1), part.mid(1).toInt()));
    }
    return items;
}

QString tags(const QList<MFileItem> &items)
{
    QStringList parts;
    for (const MFileItem &item : items) {
        parts.append(item.name() + QString::number(item.size()));
    }
    return parts.join(QLatin1Char(' '));
}

// Each name's index entry against a scan in list order.
bool nameIndexMatchesScan(const CachedDir &dir)
{
    for (const MFileItem &item : dir.items()) {
        const MFileItem scanned = MFileItemList(dir.items()).findByName(item.name());
        const MFileItem hashed = dir.findByName(item.name());
        if (hashed.url() != scanned.url() || hashed.size() != scanned.size()) {
            return false;
        }
    }
    return true;
}
} // namespace

class MCoreDirListerCacheTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString makeFolder(const QString &name, const QStringList &files)
    {
        return TovoTest::makeFolder(m_dir.path(), name, files);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // Two listers want one folder: one job runs. The joining lister gets each item once, from
    // memory first and then with the later batches, and its end after its items.
    void sharedListing()
    {
        const QUrl url = testList(QStringLiteral("count=40&delay=10"));
        CountingLister first;
        CountingLister second;
        ListerRecorder firstRecorder(&first);
        ListerRecorder secondRecorder(&second);
        first.openUrl(url);
        QVERIFY(QTest::qWaitFor([&] { return !firstRecorder.added.isEmpty(); }, 10000));
        second.openUrl(url);
        QCOMPARE(threadListerCache()->runningListJobCount(), 1);
        QCOMPARE(first.jobs.size(), 1);
        QCOMPARE(second.jobs.size(), 1);
        QCOMPARE(second.jobs.constFirst().data(), first.jobs.constFirst().data());
        // A batch between the join and the delivery from memory, as the job hands it over.
        Tovo::UDSEntry extra;
        extra.fastInsert(Tovo::UDSEntry::UDS_NAME, QStringLiteral("extra"));
        extra.fastInsert(Tovo::UDSEntry::UDS_FILE_TYPE, 0x8000);
        QVERIFY(QMetaObject::invokeMethod(threadListerCache(), "slotEntries",
                                          Q_ARG(Tovo::Job *, first.jobs.constFirst().data()),
                                          Q_ARG(Tovo::UDSEntryList, Tovo::UDSEntryList{extra})));
        QVERIFY(secondRecorder.waitForEnds());
        QVERIFY(firstRecorder.waitForEnds());
        QCOMPARE(sortedNames(secondRecorder.added), sortedNames(first.items()));
        QCOMPARE(secondRecorder.added.size(), 41);
        QCOMPARE(secondRecorder.events.mid(0, 2), (QStringList{"clear", "started list"}));
        QCOMPARE(secondRecorder.events.mid(secondRecorder.events.size() - 2),
                 (QStringList{"listingDirCompleted list", "completed"}));
    }

    // A lister that joins in the last moment, when the job ends before its delivery from
    // memory ran: the delivery comes first, then the job's completion.
    void joinAsTheJobEnds()
    {
        const QUrl url = testList(QStringLiteral("names=a,b,c&batch=1"));
        CountingLister first;
        CountingLister second;
        ListerRecorder secondRecorder(&second);
        first.openUrl(url);
        QCOMPARE(first.jobs.size(), 1);
        // finished() comes right before the result the cache handles.
        connect(first.jobs.constFirst().data(), &MJob::finished, &second, [&] { second.openUrl(url); });
        QVERIFY(secondRecorder.waitForEnds());
        QCOMPARE(secondRecorder.events, (QStringList{"clear", "started list", "itemsAdded list a,b,c", "newItems a,b,c",
                                                     "listingDirCompleted list", "completed"}));
        QTest::qWait(10);
        QCOMPARE(secondRecorder.events.size(), 6);
    }

    // A held folder, and one released a moment ago: started at once, the items and the
    // completion on the next turn, without a job or a worker command. ReloadDir lists again.
    void fromMemory()
    {
        const QString path = makeFolder(QStringLiteral("memory"), {QStringLiteral("one"), QStringLiteral("two")});
        const QUrl url = QUrl::fromLocalFile(path);
        CountingLister holder;
        ListerRecorder holderRecorder(&holder);
        holder.openUrl(url);
        QVERIFY(holderRecorder.waitForEnds());

        // From here on every "file" job would go to a worker that records what it is sent.
        TovoTest::RecordingWorker *worker =
            TovoTest::addIdleWorker(TovoTest::freshQueue(QStringLiteral("file"), 1, 1), QStringLiteral("file"));
        worker->takeFrames();

        CountingLister second;
        ListerRecorder secondRecorder(&second);
        second.openUrl(url);
        QCOMPARE(secondRecorder.events, (QStringList{"clear", "started memory"}));
        QVERIFY(secondRecorder.waitForEnds());
        QCOMPARE(secondRecorder.events.mid(2), (QStringList{"itemsAdded memory one,two", "newItems one,two",
                                                            "listingDirCompleted memory", "completed"}));
        QVERIFY(second.jobs.isEmpty());

        // Released by both, then taken back from the idle cache.
        holder.forgetDirs(url);
        second.stop();
        second.forgetDirs(url);
        QVERIFY(threadListerCache()->idleDirUrls().contains(url));
        secondRecorder.take();
        second.openUrl(url);
        QVERIFY(secondRecorder.waitForEnds(2));
        QCOMPARE(secondRecorder.take(), (QStringList{"clear", "started memory", "itemsAdded memory one,two",
                                                     "newItems one,two", "listingDirCompleted memory", "completed"}));
        QVERIFY(second.jobs.isEmpty());
        QVERIFY(worker->frames.isEmpty());
        QVERIFY(!threadListerCache()->idleDirUrls().contains(url));

        // A fresh queue again, with real workers: ReloadDir lists anew.
        TovoTest::freshQueue(QStringLiteral("file"), 10, 10);
        second.openUrl(QUrl::fromLocalFile(makeFolder(QStringLiteral("elsewhere"), {})));
        QVERIFY(secondRecorder.waitForEnds(3));
        QVERIFY(threadListerCache()->idleDirUrls().contains(url));
        second.openUrl(url, MCoreDirLister::ReloadDir);
        QVERIFY(secondRecorder.waitForEnds(4));
        QCOMPARE(second.jobs.size(), 2);
        QCOMPARE(names(second.items()), QStringLiteral("one,two"));
    }

    // The eleventh released folder evicts the least recently used one and its watch; a
    // folder opened through a link records its alias once, and the alias goes with it.
    void evictionAndAliases()
    {
        const QString target = makeFolder(QStringLiteral("target"), {QStringLiteral("t")});
        const QString link = QFileInfo(target).absolutePath() + QStringLiteral("/link");
        QVERIFY(QFile::link(target, link));
        const QUrl linkUrl = QUrl::fromLocalFile(link);
        const QUrl targetUrl = QUrl::fromLocalFile(target);
        MDirWatch *watcher = MDirWatch::self();

        MCoreDirLister lister;
        ListerRecorder recorder(&lister);
        lister.openUrl(linkUrl);
        QVERIFY(recorder.waitForEnds());
        MCoreDirLister other;
        ListerRecorder otherRecorder(&other);
        other.openUrl(linkUrl);
        QVERIFY(otherRecorder.waitForEnds());
        QCOMPARE(threadListerCache()->aliasesRecordedFor(targetUrl), QList<QUrl>{linkUrl});
        QVERIFY(watcher->contains(target));
        other.forgetDirs(linkUrl);

        QStringList paths;
        for (int i = 0; i < 11; ++i) {
            paths.append(makeFolder(QStringLiteral("evict%1").arg(i), {QStringLiteral("f")}));
            lister.openUrl(QUrl::fromLocalFile(paths.constLast()));
            QVERIFY(recorder.waitForEnds(i + 2));
        }
        // Released: the link folder, evict0 ... evict9; the link folder was the oldest.
        const QList<QUrl> idle = threadListerCache()->idleDirUrls();
        QCOMPARE(idle.size(), 10);
        QVERIFY(!idle.contains(linkUrl));
        QVERIFY(!watcher->contains(target));
        QVERIFY(threadListerCache()->aliasesRecordedFor(targetUrl).isEmpty());
        for (int i = 0; i < 10; ++i) {
            QVERIFY(idle.contains(QUrl::fromLocalFile(paths.at(i))));
            // Cached folders keep a watch of their own.
            QVERIFY(watcher->contains(paths.at(i)));
        }
        QVERIFY(watcher->contains(paths.at(10)));
    }

    // Trailing and doubled slashes and dot segments name the same folder.
    void spellings_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::newRow("trailing slash") << "/";
        QTest::newRow("doubled slash") << "//";
        QTest::newRow("dot segment") << "/../spelled";
    }

    void spellings()
    {
        QFETCH(QString, suffix);
        const QString path = makeFolder(QStringLiteral("spelled"), {QStringLiteral("s")});
        QString doubled = path;
        doubled.insert(doubled.lastIndexOf(QLatin1Char('/')), QLatin1Char('/'));
        CountingLister first;
        CountingLister second;
        ListerRecorder recorder(&second);
        first.openUrl(QUrl::fromLocalFile(path), MCoreDirLister::ReloadDir);
        second.openUrl(QUrl::fromLocalFile((suffix == QLatin1String("//") ? doubled : path + suffix)));
        // One job, followed by both.
        QCOMPARE(first.jobs.size(), 1);
        QCOMPARE(second.jobs.size(), 1);
        QCOMPARE(second.jobs.constFirst().data(), first.jobs.constFirst().data());
        QVERIFY(recorder.waitForEnds());
        QCOMPARE(second.directories(), first.directories());
        QCOMPARE(names(recorder.added), QStringLiteral("s"));
    }

    // The look-up for other code: it finds what a lister of the thread knows, and in a thread
    // that never had a lister it makes no cache.
    void cachedItemForUrl()
    {
        const QString path = makeFolder(QStringLiteral("lookup"), {QStringLiteral("found")});
        MCoreDirLister lister;
        ListerRecorder recorder(&lister);
        lister.openUrl(QUrl::fromLocalFile(path));
        QVERIFY(recorder.waitForEnds());
        const QUrl itemUrl = QUrl::fromLocalFile(path + QStringLiteral("/found"));
        QCOMPARE(MCoreDirLister::cachedItemForUrl(itemUrl).url(), itemUrl);
        QCOMPARE(MCoreDirLister::cachedItemForUrl(QUrl::fromLocalFile(path)).url(), QUrl::fromLocalFile(path));
        QVERIFY(MCoreDirLister::cachedItemForUrl(QUrl::fromLocalFile(path + QStringLiteral("/none"))).isNull());

        bool found = true;
        bool madeCache = true;
        QThread *thread = QThread::create([&] {
            found = !MCoreDirLister::cachedItemForUrl(itemUrl).isNull();
            madeCache = hasThreadListerCache();
        });
        thread->start();
        QVERIFY(thread->wait(10000));
        delete thread;
        QVERIFY(!found);
        QVERIFY(!madeCache);
    }

    // A failed listing: every lister gets jobError and the cancel signals, the error is shown
    // once per job, and the folder is never cached.
    void failure()
    {
        CountingFactory factory;
        Tovo::setDefaultJobUiDelegateFactory(&factory);
        const QUrl url = testList(QStringLiteral("count=5&delay=20&fail=151"));
        CountingLister first;
        CountingLister second;
        CountingLister quiet;
        quiet.setAutoErrorHandlingEnabled(false);
        ListerRecorder firstRecorder(&first);
        ListerRecorder secondRecorder(&second);
        first.openUrl(url);
        second.openUrl(url);
        QVERIFY(firstRecorder.waitForEnds());
        QVERIFY(secondRecorder.waitForEnds());
        Tovo::setDefaultJobUiDelegateFactory(nullptr);
        for (const ListerRecorder *recorder : {&firstRecorder, &secondRecorder}) {
            QCOMPARE(recorder->events.mid(recorder->events.size() - 3),
                     (QStringList{"jobError 151", "listingDirCanceled list", "canceled"}));
        }
        QCOMPARE(factory.shown, 1);
        QVERIFY(first.isFinished());

        // Released and opened again: listed again, not taken from memory.
        first.openUrl(QUrl::fromLocalFile(makeFolder(QStringLiteral("away"), {})));
        second.openUrl(QUrl::fromLocalFile(makeFolder(QStringLiteral("away"), {})));
        QVERIFY(!threadListerCache()->idleDirUrls().contains(url));
        ListerRecorder quietRecorder(&quiet);
        Tovo::setDefaultJobUiDelegateFactory(&factory);
        quiet.openUrl(url);
        QVERIFY(quietRecorder.waitForEnds());
        Tovo::setDefaultJobUiDelegateFactory(nullptr);
        QCOMPARE(quiet.jobs.size(), 1);
        QCOMPARE(factory.shown, 1);
    }

    // Stopping: a stopped job gives the cancel signals and no jobError; a silent stop (opening
    // another folder) none at all. A lister that joined and stops lets the job run on.
    void stopping()
    {
        const QUrl url = testList(QStringLiteral("count=50&delay=20"));
        CountingLister lister;
        ListerRecorder recorder(&lister);
        lister.openUrl(url);
        QTest::qWait(50);
        lister.stop();
        QCOMPARE(recorder.take(), (QStringList{"clear", "started list", "listingDirCanceled list", "canceled"}));
        QVERIFY(lister.isFinished());
        QCOMPARE(threadListerCache()->runningListJobCount(), 0);

        const QString other = makeFolder(QStringLiteral("stopped"), {});
        lister.openUrl(url);
        lister.openUrl(QUrl::fromLocalFile(other));
        QVERIFY(recorder.waitForEnds(2));
        QCOMPARE(recorder.take(), (QStringList{"clear", "started list", "clear", "started stopped",
                                               "listingDirCompleted stopped", "completed"}));

        CountingLister joined;
        ListerRecorder joinedRecorder(&joined);
        lister.openUrl(url);
        QTest::qWait(50);
        joined.openUrl(url);
        // After its delivery from memory: the job alone is left to stop.
        QTRY_VERIFY(MCoreDirListerPrivate::get(&joined)->m_cachedItemsJobs.isEmpty());
        joined.stop();
        QVERIFY(joined.isFinished());
        QCOMPARE(joinedRecorder.take(), (QStringList{"clear", "started list", "canceled", "listingDirCanceled list"}));
        QVERIFY(recorder.waitForEnds(3));
        QCOMPARE(lister.items().size(), 50);
        QVERIFY(joinedRecorder.events.isEmpty());
    }

    // ".hidden" names whole lines exactly; it is read again only when its time changes.
    void hiddenFile()
    {
        const QString path = makeFolder(QStringLiteral("hiding"), {QStringLiteral("a"), QStringLiteral("A"),
                                                                   QStringLiteral(" a"), QStringLiteral("b")});
        const QString hidden = path + QStringLiteral("/.hidden");
        QVERIFY(TovoTest::writeFile(hidden, "a\nnot-there\n"));
        const QByteArray hiddenPath = QFile::encodeName(hidden);
        struct timeval times[2] = {{1000000000, 0}, {1000000000, 0}};
        QCOMPARE(::utimes(hiddenPath.constData(), times), 0);

        MCoreDirLister lister;
        ListerRecorder recorder(&lister);
        const auto list = [&](int ends) {
            lister.openUrl(QUrl::fromLocalFile(path), MCoreDirLister::ReloadDir);
            return recorder.waitForEnds(ends);
        };
        QVERIFY(list(1));
        QCOMPARE(sortedNames(lister.items(MCoreDirLister::VisibleItems)), (QStringList{" a", "A", "b"}));
        QVERIFY(lister.findByName(QStringLiteral("a")).isHidden());

        // Same time: the names read before still count.
        QVERIFY(TovoTest::writeFile(hidden, "b\n"));
        QCOMPARE(::utimes(hiddenPath.constData(), times), 0);
        QVERIFY(list(2));
        QCOMPARE(sortedNames(lister.items(MCoreDirLister::VisibleItems)), (QStringList{" a", "A", "b"}));

        times[1].tv_sec += 10;
        QCOMPARE(::utimes(hiddenPath.constData(), times), 0);
        QVERIFY(list(3));
        QCOMPARE(sortedNames(lister.items(MCoreDirLister::VisibleItems)), (QStringList{" a", "A", "a"}));
    }

    // A held folder goes to a lister with no other filter than the hidden-files switch as the
    // per-item filters would pass it, also after an update changed which items are hidden.
    void heldFolderHidesAsFiltered()
    {
        const QString path =
            makeFolder(QStringLiteral("held"), {QStringLiteral("a"), QStringLiteral(".dot"), QStringLiteral("b")});
        const QString hidden = path + QStringLiteral("/.hidden");
        QVERIFY(TovoTest::writeFile(hidden, "b\n"));
        const QByteArray hiddenPath = QFile::encodeName(hidden);
        struct timeval times[2] = {{1000000000, 0}, {1000000000, 0}};
        QCOMPARE(::utimes(hiddenPath.constData(), times), 0);
        const QUrl url = QUrl::fromLocalFile(path);
        MCoreDirLister holder;
        holder.setAutoUpdate(false);
        ListerRecorder holderRecorder(&holder);
        holder.openUrl(url);
        QVERIFY(holderRecorder.waitForEnds());

        const auto shownToNewLister = [&](bool showHidden) {
            MCoreDirLister lister;
            lister.setShowHiddenFiles(showHidden);
            ListerRecorder recorder(&lister);
            lister.openUrl(url);
            if (!recorder.waitForEnds()) {
                return QStringList{QStringLiteral("no end")};
            }
            const QStringList visible = sortedNames(lister.items(MCoreDirLister::VisibleItems));
            return sortedNames(recorder.added) == visible ? visible : QStringList{QStringLiteral("mismatch")};
        };
        QCOMPARE(shownToNewLister(false), (QStringList{"a"}));
        QCOMPARE(shownToNewLister(true), (QStringList{".dot", ".hidden", "a", "b"}));

        QVERIFY(TovoTest::writeFile(hidden, "a\n"));
        times[1].tv_sec += 10;
        QCOMPARE(::utimes(hiddenPath.constData(), times), 0);
        holder.updateDirectory(url);
        QVERIFY(holderRecorder.waitForEnds(2));
        QCOMPARE(shownToNewLister(false), (QStringList{"b"}));
        QCOMPARE(shownToNewLister(true), (QStringList{".dot", ".hidden", "a", "b"}));
    }

    // A ".hidden" that is no regular file or is too large is not read: no folder blocks on a
    // FIFO or reads a device or a flood.
    void unreadableHiddenFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("fifo") << "fifo";
        QTest::newRow("device link") << "device";
        QTest::newRow("too large") << "large";
    }

    void unreadableHiddenFile()
    {
        QFETCH(QString, kind);
        const QString path = makeFolder(QStringLiteral("odd-") + kind, {QStringLiteral("a")});
        const QString hidden = path + QStringLiteral("/.hidden");
        if (kind == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(QFile::encodeName(hidden).constData(), 0644), 0);
        } else if (kind == QLatin1String("device")) {
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), hidden));
        } else {
            QVERIFY(TovoTest::writeFile(hidden, "a\n" + QByteArray(1024 * 1024, '\n')));
        }
        MCoreDirLister lister;
        ListerRecorder recorder(&lister);
        lister.openUrl(QUrl::fromLocalFile(path));
        QVERIFY(recorder.waitForEnds(1, 10000));
        QCOMPARE(names(lister.items(MCoreDirLister::VisibleItems)), QStringLiteral("a"));
    }

    // The merge gives what inserting one by one gives: each item before the equal ones already
    // there. The name index answers as a scan in list order would.
    void merge_data()
    {
        QTest::addColumn<QString>("existing");
        QTest::addColumn<QString>("batch");
        QTest::addColumn<QString>("expected");
        QTest::newRow("into empty") << ""
                                    << "a1 b1"
                                    << "a1 b1";
        QTest::newRow("after all") << "a0 b0"
                                   << "c1 d1"
                                   << "a0 b0 c1 d1";
        QTest::newRow("before all") << "m0"
                                    << "a1 b1"
                                    << "a1 b1 m0";
        QTest::newRow("interleaved") << "a0 c0 e0"
                                     << "b1 d1 f1"
                                     << "a0 b1 c0 d1 e0 f1";
        QTest::newRow("equal goes first") << "a0 b0"
                                          << "b1"
                                          << "a0 b1 b0";
        QTest::newRow("equal at the end") << "a0 b0"
                                          << "b1 c1"
                                          << "a0 b1 b0 c1";
        QTest::newRow("equals in the batch") << "b0"
                                             << "a1 b1 b2"
                                             << "a1 b2 b1 b0";
    }

    void merge()
    {
        QFETCH(QString, existing);
        QFETCH(QString, batch);
        CachedDir dir(QUrl(QStringLiteral("tovotest:/f")), QString());
        dir.mergeSorted(taggedItems(existing));
        dir.mergeSorted(taggedItems(batch));
        QTEST(tags(dir.items()), "expected");
        QVERIFY(nameIndexMatchesScan(dir));
    }

    // The folder's compact keys order items as their URLs do, whatever the names hold.
    void sortKeys_data()
    {
        QTest::addColumn<QUrl>("folder");
        QTest::newRow("local") << QUrl::fromLocalFile(QStringLiteral("/tmp/some folder"));
        QTest::newRow("query") << QUrl(QStringLiteral("tovotest:/list?names=a"));
        QTest::newRow("host") << QUrl(QStringLiteral("tovotest://user@host:8080/a%20b/"));
    }

    void sortKeys()
    {
        QFETCH(QUrl, folder);
        const QStringList names{"a",
                                "A",
                                "a b",
                                "a%b",
                                "a#b",
                                "a?b",
                                "%41",
                                "\u00e4",
                                "日本",
                                "😀",
                                "a+b",
                                "[x]",
                                "a;b",
                                "~",
                                "\u00a0",
                                "a\\b",
                                "a|b",
                                "a^b",
                                "`",
                                "\"",
                                "a<b",
                                "file12345",
                                "file1234",
                                "file123456789012",
                                "file123456789013",
                                "file1234567890123x",
                                "abcdefghijkl",
                                "abcdefghijklm",
                                "-",
                                "."};
        CachedDir dir(folder, QString());
        QList<MFileItem> items;
        for (const QString &name : names) {
            Tovo::UDSEntry entry;
            entry.fastInsert(Tovo::UDSEntry::UDS_NAME, name);
            items.append(MFileItem(entry, folder, false, true));
        }
        // Items whose URL is elsewhere compare as whole URLs.
        items.append(MFileItem(QUrl(QStringLiteral("tovotest:/elsewhere")), QString(), 0100644));
        items.append(MFileItem(QUrl(QStringLiteral("file:///tmp/some folder/sub/x")), QString(), 0100644));
        for (const MFileItem &a : std::as_const(items)) {
            for (const MFileItem &b : std::as_const(items)) {
                QVERIFY2(dir.lessByKey(a, b) == (a < b), qPrintable(a.url().toString() + " vs " + b.url().toString()));
            }
        }
        QList<MFileItem> sorted = items;
        std::stable_sort(sorted.begin(), sorted.end());
        dir.mergeSorted(sorted);
        for (const MFileItem &item : std::as_const(items)) {
            QCOMPARE(dir.findByUrl(item.url()).url(), item.url());
        }
    }

    // Random batches against one-by-one insertion, with removals and replacements between.
    void mergeMatchesInsertion()
    {
        QRandomGenerator random(16);
        CachedDir dir(QUrl(QStringLiteral("tovotest:/f")), QString());
        QList<MFileItem> reference;
        int tag = 0;
        for (int round = 0; round < 300; ++round) {
            QList<MFileItem> batch;
            const int size = random.bounded(6);
            for (int i = 0; i < size; ++i) {
                batch.append(taggedItem(QString(QChar(u'a' + random.bounded(12))), ++tag));
            }
            std::stable_sort(batch.begin(), batch.end());
            for (const MFileItem &item : std::as_const(batch)) {
                reference.insert(std::lower_bound(reference.begin(), reference.end(), item) - reference.begin(), item);
            }
            dir.mergeSorted(batch);
            if (!reference.isEmpty() && random.bounded(4) == 0) {
                const qsizetype index = random.bounded(int(reference.size()));
                reference.removeAt(index);
                dir.removeAt(index);
            }
            if (!reference.isEmpty() && random.bounded(4) == 0) {
                const qsizetype index = random.bounded(int(reference.size()));
                const MFileItem replacement = taggedItem(reference.at(index).name(), ++tag);
                reference[index] = replacement;
                dir.replaceAt(index, replacement);
            }
            if (round % 50 == 49) {
                const auto odd = [](const MFileItem &item) { return item.size() % 2 == 1; };
                reference.removeIf(odd);
                dir.removeIf(odd);
            }
            QCOMPARE(tags(dir.items()), tags(reference));
            QVERIFY(nameIndexMatchesScan(dir));
        }
        QVERIFY(dir.findByName(QStringLiteral("zz")).isNull());
        dir.clearItems();
        QVERIFY(dir.findByName(QStringLiteral("a")).isNull());
    }

    // The cache's update, watcher and notification slots, in the order its meta-object gives
    // them; the notification slots are reachable by name.
    void slotOrder()
    {
        const QMetaObject &meta = MCoreDirListerCache::staticMetaObject;
        QStringList slotNames;
        for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
            if (meta.method(i).methodType() == QMetaMethod::Slot) {
                slotNames.append(QString::fromLatin1(meta.method(i).methodSignature()));
            }
        }
        QCOMPARE(slotNames,
                 (QStringList{"slotFilesAdded(QString)", "slotFilesRemoved(QStringList)",
                              "slotFilesChanged(QStringList)", "slotFileRenamed(QString,QString,QString)",
                              "slotFileDirty(QString)", "slotFileCreated(QString)", "slotFileDeleted(QString)",
                              "slotEntries(Tovo::Job*,Tovo::UDSEntryList)", "slotResult(MJob*)",
                              "slotRedirection(Tovo::Job*,QUrl)", "slotUpdateEntries(Tovo::Job*,Tovo::UDSEntryList)",
                              "slotUpdateResult(MJob*)", "processPendingUpdates()"}));
        QVERIFY(QMetaObject::invokeMethod(threadListerCache(), "slotFilesAdded", Q_ARG(QString, QString())));
    }
};

QTEST_GUILESS_MAIN(MCoreDirListerCacheTest)
#include "mcoredirlistercachetest.moc"

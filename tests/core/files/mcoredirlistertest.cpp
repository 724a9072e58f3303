// The folder lister as a view sees it: the signals of a first listing and their order, the
// entries that never become items, the filters and their re-evaluation, combined job progress,
// listers deleted from their own slots, and bad URLs. Runs on the scriptable test worker and on
// the "file" worker over temporary folders.
#include "mcoredirlister.h"
#include "mcoredirlister_p.h"
#include "mcoredirlistercache_p.h"

#include "files.h"
#include "listerrecorder.h"

#include <QDir>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using TovoTest::CountingLister;
using TovoTest::ListerRecorder;
using TovoTest::testList;
constexpr auto names = &ListerRecorder::names;

namespace {
// A job that only reports the progress the test gives it.
class ProgressJob : public MJob
{
public:
    void start() override { }
};
} // namespace

class MCoreDirListerTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_folder;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Folders, files by type, dot names: what the filters tell apart.
        m_folder = m_dir.filePath(QStringLiteral("mixed"));
        QVERIFY(QDir().mkpath(m_folder + QStringLiteral("/docs")));
        QVERIFY(QDir().mkpath(m_folder + QStringLiteral("/.dotdir")));
        for (const char *name : {"a.TXT", "b.png", "c.html", "notes.md", ".dotfile"}) {
            QVERIFY(TovoTest::writeFile(m_folder + QLatin1Char('/') + QLatin1String(name), "x"));
        }
    }

    // A first listing: per batch itemsAdded then newItems, sorted by URL; the other item
    // signals only when not empty; then listingDirCompleted and completed. "." sets only the
    // root item; "..", empty names and names that would lead out of the folder never become
    // items.
    void firstListing_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("dropped");
        QTest::addColumn<bool>("hasRoot");
        QTest::newRow("names and root") << testList(QStringLiteral("names=b,..,,a,x%2Fy&batch=1"))
                                        << QStringList{"clear",
                                                       "started list",
                                                       "itemsAdded list a,b",
                                                       "newItems a,b",
                                                       "listingDirCompleted list",
                                                       "completed"}
                                        << QStringList{"x/y"} << true;
        QTest::newRow("no dot entry")
            << testList(QStringLiteral("names=c&dot=0&batch=1"))
            << QStringList{"clear",    "started list", "itemsAdded list c", "newItems c", "listingDirCompleted list",
                           "completed"}
            << QStringList() << false;
        QTest::newRow("NUL in a name")
            << testList(QStringLiteral("names=a%00b,d&batch=1"))
            << QStringList{"clear",    "started list", "itemsAdded list d", "newItems d", "listingDirCompleted list",
                           "completed"}
            << QStringList{QStringLiteral("a") + QChar(0) + QStringLiteral("b")} << true;
        QTest::newRow("nothing but dots")
            << testList(QStringLiteral("names=..,&batch=1"))
            << QStringList{"clear", "started list", "listingDirCompleted list", "completed"} << QStringList() << true;
    }

    void firstListing()
    {
        QFETCH(QUrl, url);
        QFETCH(QStringList, dropped);
        for (qsizetype i = 0; i < dropped.size(); ++i) {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Dropping the entry")));
        }
        MCoreDirLister lister;
        ListerRecorder recorder(&lister);
        QVERIFY(lister.isFinished());
        QVERIFY(lister.items().isEmpty());
        lister.openUrl(url);
        QVERIFY(!lister.isFinished());
        QVERIFY(recorder.waitForEnds());
        QTEST(recorder.events, "events");
        QVERIFY(lister.isFinished());
        QFETCH(bool, hasRoot);
        QCOMPARE(!lister.rootItem().isNull(), hasRoot);
        if (hasRoot) {
            QCOMPARE(lister.rootItem().url(), lister.url());
        }
        // The items are those reported, and none of them stands for the folder itself.
        QCOMPARE(names(lister.items()), names(recorder.added));
    }

    // Batches of a long listing: each gives one itemsAdded/newItems pair sorted by URL, and
    // the folder's items come out merged in URL order.
    void batches()
    {
        MCoreDirLister lister;
        ListerRecorder recorder(&lister);
        lister.openUrl(testList(QStringLiteral("count=450")));
        QVERIFY(recorder.waitForEnds());
        int batches = 0;
        for (qsizetype i = 0; i < recorder.events.size(); ++i) {
            const QString &event = recorder.events.at(i);
            if (!event.startsWith(QLatin1String("itemsAdded list "))) {
                continue;
            }
            ++batches;
            const QStringList batch = event.mid(int(qstrlen("itemsAdded list "))).split(QLatin1Char(','));
            QStringList sorted = batch;
            sorted.sort();
            QCOMPARE(batch, sorted);
            QCOMPARE(recorder.events.value(i + 1), QStringLiteral("newItems ") + batch.join(QLatin1Char(',')));
        }
        QVERIFY2(batches >= 2, "the worker sends a long listing in batches");
        QCOMPARE(recorder.events.mid(recorder.events.size() - 2),
                 (QStringList{QStringLiteral("listingDirCompleted list"), QStringLiteral("completed")}));
        const MFileItemList items = lister.items();
        QCOMPARE(items.size(), 450);
        QVERIFY(std::is_sorted(items.cbegin(), items.cend()));
        QCOMPARE(lister.findByName(QStringLiteral("file321")).url(), items.findByName(QStringLiteral("file321")).url());
        QVERIFY(lister.findByName(QStringLiteral("file450")).isNull());
    }

    // Each filter on a real folder; what is not shown at all never reaches the lister.
    void filters_data()
    {
        QTest::addColumn<QString>("nameFilter");
        QTest::addColumn<QStringList>("mimeFilter");
        QTest::addColumn<QStringList>("mimeExclude");
        QTest::addColumn<bool>("showHidden");
        QTest::addColumn<bool>("dirOnly");
        QTest::addColumn<QString>("added");
        QTest::addColumn<QString>("filteredByMime");
        const QStringList none;
        QTest::newRow("no filter") << QString() << none << none << false << false << "a.TXT,b.png,c.html,docs,notes.md"
                                   << "";
        QTest::newRow("hidden shown") << QString() << none << none << true << false
                                      << ".dotdir,.dotfile,a.TXT,b.png,c.html,docs,notes.md"
                                      << "";
        QTest::newRow("folders only") << QString() << none << none << false << true << "docs"
                                      << "";
        // Patterns ignore case and never hide folders.
        QTest::newRow("two patterns") << "*.txt  *.md" << none << none << false << false << "a.TXT,docs,notes.md"
                                      << "";
        // Sub-types pass: HTML and Markdown are plain text too; a folder is not.
        QTest::newRow("plain text") << QString() << QStringList{"text/plain"} << none << false << false
                                    << "a.TXT,c.html,notes.md"
                                    << "b.png,docs";
        QTest::newRow("all files") << QString() << QStringList{"text/plain", "all/allfiles"} << none << false << false
                                   << "a.TXT,b.png,c.html,docs,notes.md"
                                   << "";
        // Exclusion is by exact name, without sub-types.
        QTest::newRow("exclude html") << QString() << none << QStringList{"text/html", "text/x"} << false << false
                                      << "a.TXT,b.png,docs,notes.md"
                                      << "c.html";
        // The MIME filter only sees what the name filter let through.
        QTest::newRow("names then types")
            << "*.png *.txt" << QStringList{"image/png"} << none << false << false << "b.png"
            << "a.TXT,docs";
    }

    void filters()
    {
        QFETCH(QString, nameFilter);
        QFETCH(QStringList, mimeFilter);
        QFETCH(QStringList, mimeExclude);
        QFETCH(bool, showHidden);
        QFETCH(bool, dirOnly);
        MCoreDirLister lister;
        lister.setNameFilter(nameFilter);
        lister.setMimeFilter(mimeFilter);
        lister.setMimeExcludeFilter(mimeExclude);
        lister.setShowHiddenFiles(showHidden);
        lister.setDirOnlyMode(dirOnly);
        QStringList filtered;
        connect(&lister, &MCoreDirLister::itemsFilteredByMime, this,
                [&filtered](const MFileItemList &items) { filtered.append(names(items)); });
        ListerRecorder recorder(&lister);
        lister.openUrl(QUrl::fromLocalFile(m_folder), MCoreDirLister::ReloadDir);
        QVERIFY(recorder.waitForEnds());
        QTEST(names(recorder.added), "added");
        QTEST(filtered.join(QLatin1Char(',')), "filteredByMime");
        QTEST(names(lister.items(MCoreDirLister::VisibleItems)), "added");
        QCOMPARE(lister.items(MCoreDirLister::AllItems).size(), 7);
    }

    // Filter changes show at emitChanges, for the items already listed.
    void emitChanges()
    {
        MCoreDirLister lister;
        ListerRecorder recorder(&lister);
        lister.openUrl(QUrl::fromLocalFile(m_folder));
        QVERIFY(recorder.waitForEnds());
        recorder.take();

        lister.setShowHiddenFiles(true);
        QVERIFY(recorder.events.isEmpty());
        lister.emitChanges();
        QCOMPARE(recorder.take(), (QStringList{"itemsAdded mixed .dotdir,.dotfile", "newItems .dotdir,.dotfile"}));
        lister.emitChanges();
        QVERIFY(recorder.events.isEmpty());

        lister.setShowHiddenFiles(false);
        lister.setNameFilter(QStringLiteral("*.md"));
        lister.emitChanges();
        QCOMPARE(recorder.take(), (QStringList{"itemsDeleted .dotdir,.dotfile,a.TXT,b.png,c.html"}));

        // Leaving the MIME filter: the item is reported as filtered, then deleted.
        lister.setNameFilter(QString());
        lister.emitChanges();
        recorder.take();
        lister.setMimeFilter({QStringLiteral("image/png")});
        lister.emitChanges();
        QCOMPARE(recorder.take(), (QStringList{"itemsDeleted a.TXT,c.html,docs,notes.md",
                                               "itemsFilteredByMime a.TXT,c.html,docs,notes.md"}));
    }

    // A pending change is applied before a KeepShown open grows the view; an open without keep
    // drops it and lists under the new filters.
    void filterChangeAndOpen()
    {
        const QString other = m_dir.filePath(QStringLiteral("other"));
        QVERIFY(QDir().mkpath(other));
        QVERIFY(TovoTest::writeFile(other + QStringLiteral("/.seen"), "x"));
        MCoreDirLister lister;
        ListerRecorder recorder(&lister);
        lister.openUrl(QUrl::fromLocalFile(m_folder));
        QVERIFY(recorder.waitForEnds());
        recorder.take();

        lister.setShowHiddenFiles(true);
        lister.openUrl(QUrl::fromLocalFile(other), MCoreDirLister::KeepShown);
        QVERIFY(recorder.waitForEnds(2));
        QCOMPARE(recorder.take(),
                 (QStringList{"itemsAdded mixed .dotdir,.dotfile", "newItems .dotdir,.dotfile", "started other",
                              "itemsAdded other .seen", "newItems .seen", "listingDirCompleted other", "completed"}));

        lister.setShowHiddenFiles(false);
        lister.openUrl(QUrl::fromLocalFile(other));
        QVERIFY(recorder.waitForEnds(3));
        QCOMPARE(recorder.take(), (QStringList{"clear", "started other", "listingDirCompleted other", "completed"}));
    }

    // Each folder's items are compared with that folder's earlier state: a name shown in one
    // folder does not hide a newly shown item of that name in another.
    void filterChangesPerFolder()
    {
        const QString first = m_dir.filePath(QStringLiteral("first"));
        const QString second = m_dir.filePath(QStringLiteral("second"));
        QVERIFY(QDir().mkpath(first + QStringLiteral("/same")));
        QVERIFY(QDir().mkpath(second));
        QVERIFY(TovoTest::writeFile(second + QStringLiteral("/same"), "a file"));
        MCoreDirLister lister;
        lister.setDirOnlyMode(true);
        ListerRecorder recorder(&lister);
        lister.openUrl(QUrl::fromLocalFile(first));
        lister.openUrl(QUrl::fromLocalFile(second), MCoreDirLister::KeepShown);
        QVERIFY(recorder.waitForEnds());
        recorder.take();

        lister.setDirOnlyMode(false);
        lister.emitChanges();
        QCOMPARE(recorder.take(), (QStringList{"itemsAdded second same", "newItems same"}));
    }

    // Progress of the followed jobs: percent weighted by total size, in 64 bits; a job the
    // lister no longer follows moves nothing.
    void percent_data()
    {
        QTest::addColumn<QList<quint64>>("totals");
        QTest::addColumn<QList<quint32>>("percents");
        QTest::addColumn<int>("expected");
        QTest::newRow("weighted") << QList<quint64>{100, 300} << QList<quint32>{50, 100} << 87;
        QTest::newRow("no total") << QList<quint64>{0, 0} << QList<quint32>{30, 60} << 100;
        QTest::newRow("terabytes") << QList<quint64>{quint64(1) << 40, quint64(3) << 40} << QList<quint32>{50, 100}
                                   << 87;
    }

    void percent()
    {
        QFETCH(QList<quint64>, totals);
        QFETCH(QList<quint32>, percents);
        MCoreDirLister lister;
        MCoreDirListerPrivate *d = MCoreDirListerPrivate::get(&lister);
        ProgressJob jobs[2];
        QList<int> reported;
        quint64 reportedTotal = 0;
        connect(&lister, &MCoreDirLister::percent, this, [&reported](int value) { reported.append(value); });
        connect(&lister, &MCoreDirLister::totalSize, this, [&reportedTotal](quint64 value) { reportedTotal = value; });
        for (int i = 0; i < 2; ++i) {
            d->jobStarted(&jobs[i]);
            d->forwardJobProgress(&jobs[i]);
        }
        QVERIFY(!lister.isFinished());
        for (int i = 0; i < 2; ++i) {
            Q_EMIT jobs[i].totalSize(&jobs[i], totals.at(i));
            Q_EMIT jobs[i].percentChanged(&jobs[i], percents.at(i));
        }
        QTEST(reported.constLast(), "expected");
        QCOMPARE(reportedTotal, totals.at(0) + totals.at(1));

        d->forgetJob(&jobs[0]);
        const qsizetype count = reported.size();
        Q_EMIT jobs[0].percentChanged(&jobs[0], 10);
        QCOMPARE(reported.size(), count);
        QCOMPARE(d->runningJobCount(), 1);
    }

    // Switching on MIME types while listing releases every folder: the next listing asks for
    // them instead of reusing items without them.
    void requestMimeTypes()
    {
        MCoreDirLister lister;
        ListerRecorder recorder(&lister);
        lister.openUrl(QUrl::fromLocalFile(m_folder));
        QVERIFY(recorder.waitForEnds());
        recorder.take();
        lister.setRequestMimeTypeWhileListing(true);
        QCOMPARE(recorder.take(), QStringList{"clear"});
        QVERIFY(lister.directories().isEmpty());
        lister.setRequestMimeTypeWhileListing(false);
        QVERIFY(recorder.events.isEmpty());
    }

    // A lister destroyed while its listing runs cancels from its destructor, and the job goes
    // with it when no other lister follows it.
    void destroyedWhileListing()
    {
        auto *lister = new MCoreDirLister;
        ListerRecorder recorder(lister);
        lister->openUrl(testList(QStringLiteral("count=50&delay=20")));
        QTest::qWait(50);
        QCOMPARE(threadListerCache()->runningListJobCount(), 1);
        delete lister;
        QCOMPARE(recorder.events.mid(recorder.events.size() - 3),
                 (QStringList{QStringLiteral("listingDirCanceled list"), QStringLiteral("canceled"),
                              QStringLiteral("clear")}));
        QVERIFY(!recorder.events.join(QLatin1Char(' ')).contains(QLatin1String("jobError")));
        QCOMPARE(threadListerCache()->runningListJobCount(), 0);
    }

    // A slot that deletes a lister, its own or another one, while the cache hands out a batch
    // or a result: the deleted lister is never touched again and the other one carries on.
    void deletedFromSlot_data()
    {
        QTest::addColumn<bool>("deleteOwn");
        QTest::addColumn<QString>("when");
        QTest::newRow("another's batch") << false << "itemsAdded";
        QTest::newRow("own batch") << true << "itemsAdded";
        QTest::newRow("own completion") << true << "listingDirCompleted";
        QTest::newRow("another's completion") << false << "listingDirCompleted";
    }

    void deletedFromSlot()
    {
        QFETCH(bool, deleteOwn);
        QFETCH(QString, when);
        const QUrl url = testList(QStringLiteral("count=30&delay=15"));
        CountingLister first;
        ListerRecorder firstRecorder(&first);
        QPointer<MCoreDirLister> second = new MCoreDirLister;
        first.openUrl(url, MCoreDirLister::ReloadDir);
        second->openUrl(url);
        // The second lister joins: its delivery from memory comes on the next turn, and the
        // job's later batches and its end reach both.
        QTest::qWait(0);
        MCoreDirLister *signaller = deleteOwn ? second.data() : static_cast<MCoreDirLister *>(&first);
        const auto deleteSecond = [&second] { delete second.data(); };
        if (when == QLatin1String("itemsAdded")) {
            connect(signaller, &MCoreDirLister::itemsAdded, second, deleteSecond);
        } else {
            connect(signaller, &MCoreDirLister::listingDirCompleted, second, deleteSecond);
        }
        QVERIFY(firstRecorder.waitForEnds());
        QVERIFY(!second);
        QCOMPARE(first.items().size(), 30);
        QCOMPARE(firstRecorder.added.size(), 30);
        QCOMPARE(firstRecorder.events.constLast(), QStringLiteral("completed"));
        QCOMPARE(first.jobs.size(), 1);
    }

    // Bad URLs end as job errors, reported like any failed listing.
    void badUrls_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::newRow("empty") << QUrl();
        QTest::newRow("relative") << QUrl(QStringLiteral("some/where"));
        QTest::newRow("unknown protocol") << QUrl(QStringLiteral("nosuchprotocol:/x"));
    }

    void badUrls()
    {
        QFETCH(QUrl, url);
        MCoreDirLister lister;
        ListerRecorder recorder(&lister);
        QVERIFY(lister.openUrl(url));
        QVERIFY(recorder.waitForEnds());
        QCOMPARE(recorder.events.size(), 5);
        QVERIFY(recorder.events.at(2).startsWith(QLatin1String("jobError ")));
        QVERIFY(recorder.events.at(2) != QLatin1String("jobError 0"));
        QVERIFY(recorder.events.at(3).startsWith(QLatin1String("listingDirCanceled")));
        QCOMPARE(recorder.events.at(4), QStringLiteral("canceled"));
        QVERIFY(lister.isFinished());
    }
};

QTEST_GUILESS_MAIN(MCoreDirListerTest)
#include "mcoredirlistertest.moc"

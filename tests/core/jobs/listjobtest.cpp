// The list job: hidden-file filtering and display names, recursive naming, sub-folder failures,
// names and URLs that would lead out of the tree, refused listings and redirections. Runs on the
// scriptable test worker ("tree" describes a whole folder tree in its URL) and on the "file"
// worker over temporary folders.
#include "listjob.h"
#include "errorcodes.h"
#include "jobtesthelpers.h"
#include "mauthorizedinternal.h"
#include "packing_p.h"
#include "simplejob_p.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace Tovo;
using TovoTest::ResultRecorder;

namespace {
// What a listing delivered: each entry's name and display name, in arrival order.
struct Listing
{
    QStringList names;
    QStringList displayNames;
    QList<UDSEntry> entries;
    int batches = 0;
    bool jobArgumentWasEmitter = true;

    void watch(ListJob *job)
    {
        QObject::connect(job, &ListJob::entries, job, [this, job](Job *emitter, const UDSEntryList &list) {
            ++batches;
            jobArgumentWasEmitter = jobArgumentWasEmitter && emitter == job;
            for (const UDSEntry &entry : list) {
                entries.append(entry);
                names.append(entry.stringValue(UDSEntry::UDS_NAME));
                displayNames.append(entry.contains(UDSEntry::UDS_DISPLAY_NAME)
                                        ? entry.stringValue(UDSEntry::UDS_DISPLAY_NAME)
                                        : QStringLiteral("<none>"));
            }
        });
    }
    QStringList sortedNames() const
    {
        QStringList sorted = names;
        sorted.sort();
        return sorted;
    }
};

// A folder tree for the test worker: each item is "PATH=ENTRIES" (see the worker's "tree" action).
QUrl tree(const QString &query)
{
    return QUrl(QStringLiteral("tovotest:/tree?") + query);
}

bool run(ListJob *job, ResultRecorder &result)
{
    result.watch(job);
    return QTest::qWaitFor([&] { return result.count > 0; }, 30000);
}
} // namespace

class ListJobTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        qRegisterMetaType<Tovo::Job *>();
        qRegisterMetaType<Tovo::ListJob *>();
    }

    void cleanup() { MAuthorizedInternal::clearUrlActionRules(); }

    // One folder: IncludeHidden passes the worker's batches unchanged; otherwise dot names go
    // and every entry gets a display name.
    void oneFolder_data()
    {
        QTest::addColumn<int>("listFlags");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("displayNames");
        const QString none = QStringLiteral("<none>");
        QTest::newRow("include hidden") << int(ListJob::IncludeHidden)
                                        << QStringList{".", "..", ".hidden", "plain", "shown"}
                                        << QStringList{none, none, none, none, QStringLiteral("Shown Name")};
        QTest::newRow("default") << 0 << QStringList{"plain", "shown"} << QStringList{"plain", "Shown Name"};
    }

    void oneFolder()
    {
        QFETCH(int, listFlags);
        const auto jobKept = TovoTest::keep(Tovo::listDir(
            tree(QStringLiteral(".=f:.hidden,f:plain,d:shown:Shown%20Name")), HideProgressInfo, ListFlags(listFlags)));
        ListJob *job = jobKept.get();
        Listing listing;
        listing.watch(job);
        ResultRecorder result;
        QVERIFY(run(job, result));
        QCOMPARE(result.error, 0);
        QCOMPARE(result.count, 1);
        QTEST(listing.names, "names");
        QTEST(listing.displayNames, "displayNames");
        QVERIFY(listing.jobArgumentWasEmitter);
        // The processed amount counts entries, "." and ".." included.
        QCOMPARE(job->processedAmount(MJob::Bytes), 5ULL);
    }

    // A tree: names carry the path below the top ("a/b/y", display names likewise), links are
    // listed but never entered, hidden folders are entered only with IncludeHidden, and "." and
    // ".." of sub-folders never show.
    void recursive_data()
    {
        QTest::addColumn<int>("listFlags");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("displayNames");
        QTest::newRow("default") << 0 << QStringList{"a", "a/b", "a/b/y", "a/x", "link", "top"}
                                 << QStringList{"Alpha", "Alpha/b", "Alpha/b/y", "Alpha/x", "link", "top"};
        QTest::newRow("include hidden") << int(ListJob::IncludeHidden)
                                        << QStringList{".",   "..",    ".hid", ".hid/secret", "a",  "a/.dot",
                                                       "a/b", "a/b/y", "a/x",  "link",        "top"}
                                        << QStringList{};
    }

    void recursive()
    {
        QFETCH(int, listFlags);
        QFETCH(QStringList, names);
        QFETCH(QStringList, displayNames);
        const auto jobKept = TovoTest::keep(Tovo::listRecursive(
            tree(QStringLiteral(".=d:a:Alpha,d:.hid,l:link,f:top&a=d:b,f:x,f:.dot&a/b=f:y&.hid=f:secret"
                                "&link=f:never")),
            HideProgressInfo, ListFlags(listFlags)));
        ListJob *job = jobKept.get();
        Listing listing;
        listing.watch(job);
        QSignalSpy subErrors(job, &ListJob::subError);
        ResultRecorder result;
        QVERIFY(run(job, result));
        QCOMPARE(result.error, 0);
        QCOMPARE(result.count, 1);
        QCOMPARE(subErrors.count(), 0);
        QCOMPARE(listing.sortedNames(), names);
        QVERIFY(listing.jobArgumentWasEmitter);
        if (!displayNames.isEmpty()) {
            QStringList sortedDisplay = listing.displayNames;
            sortedDisplay.sort();
            QCOMPARE(sortedDisplay, displayNames);
        }
    }

    // A sub-folder that cannot be listed is reported and the rest goes on; the top job succeeds.
    void failingSubFolder()
    {
        const auto jobKept = TovoTest::keep(Tovo::listRecursive(
            tree(QStringLiteral(".=d:bad,d:good&bad=f:partial&good=d:deeper&good/deeper=f:z&fail=bad,good/deeper")),
            HideProgressInfo));
        ListJob *job = jobKept.get();
        Listing listing;
        listing.watch(job);
        // Sub-jobs delete themselves after their result: read them while they are reported.
        QStringList failedPaths;
        connect(job, &ListJob::subError, this, [&](ListJob *emitter, ListJob *failed) {
            QCOMPARE(emitter, job);
            QCOMPARE(failed->error(), int(ERR_CANNOT_ENTER_FOLDER));
            failedPaths.append(failed->url().path());
        });
        ResultRecorder result;
        QVERIFY(run(job, result));
        QCOMPARE(result.error, 0);
        QCOMPARE(listing.sortedNames(), (QStringList{"bad", "good", "good/deeper"}));
        failedPaths.sort();
        QCOMPARE(failedPaths, (QStringList{"/tree/bad", "/tree/good/deeper"}));
    }

    // No name of a recursive listing leads out of the tree, and no folder that is the listed
    // one or lies above it is entered again, so the listing ends.
    void namesAndUrlsThatLeaveTheTree()
    {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Dropping the entry .*")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Not entering .*")));
        const auto jobKept = TovoTest::keep(Tovo::listRecursive(
            tree(QStringLiteral(".=d:a%2Fb,d:n%00ul,f:bad%2Fname,d:self::.,d:sub,d:enc::x%252Fy,f:ok"
                                "&sub=d:back::.,d:loop::sub,f:ok2"
                                "&a%2Fb=f:escaped&x%2Fy=f:escaped2")),
            HideProgressInfo));
        ListJob *job = jobKept.get();
        Listing listing;
        listing.watch(job);
        // Every dropped entry and every refused folder is logged once; the count is not fixed.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("^(?!Dropping|Not entering)")));
        ResultRecorder result;
        QVERIFY(run(job, result));
        QCOMPARE(result.error, 0);
        QCOMPARE(listing.sortedNames(), (QStringList{"ok", "self", "sub", "sub/back", "sub/loop", "sub/ok2"}));
    }

    void refusedListing()
    {
        MAuthorizedInternal::UrlActionRule refuse;
        refuse.action = QStringLiteral("list");
        refuse.baseProtocol = QStringLiteral("tovotest");
        refuse.permission = false;
        MAuthorizedInternal::addUrlActionRule(refuse);

        const QUrl url = tree(QStringLiteral(".=f:a"));
        const auto jobKept = TovoTest::keep(Tovo::listDir(url, HideProgressInfo));
        ListJob *job = jobKept.get();
        Listing listing;
        listing.watch(job);
        ResultRecorder result;
        QVERIFY(run(job, result));
        QCOMPARE(result.error, int(ERR_ACCESS_DENIED));
        QCOMPARE(result.errorText, url.toDisplayString());
        QCOMPARE(listing.batches, 0);

        // Unrestricted, the same listing runs.
        const auto unrestrictedKept = TovoTest::keep(Tovo::listDir(url, HideProgressInfo));
        unrestrictedKept->setUnrestricted(true);
        ResultRecorder unrestricted;
        QVERIFY(run(unrestrictedKept.get(), unrestricted));
        QCOMPARE(unrestricted.error, 0);
    }

    void redirection_data()
    {
        QTest::addColumn<bool>("permanent");
        QTest::newRow("temporary") << false;
        QTest::newRow("permanent") << true;
    }

    void redirection()
    {
        QFETCH(bool, permanent);
        const QUrl target = tree(QStringLiteral(".=f:moved"));
        const QUrl start(QStringLiteral("tovotest:/redirect?to=")
                         + QString::fromLatin1(QUrl::toPercentEncoding(target.toString()))
                         + (permanent ? QStringLiteral("&permanent=1") : QString()));
        const auto jobKept = TovoTest::keep(Tovo::listDir(start, HideProgressInfo));
        ListJob *job = jobKept.get();
        Listing listing;
        listing.watch(job);
        QSignalSpy redirected(job, &ListJob::redirection);
        QSignalSpy permanentlyRedirected(job, &ListJob::permanentRedirection);
        ResultRecorder result;
        QVERIFY(run(job, result));
        QCOMPARE(result.error, 0);
        QCOMPARE(redirected.count(), 1);
        QCOMPARE(redirected.at(0).at(1).toUrl(), target);
        QCOMPARE(permanentlyRedirected.count(), permanent ? 1 : 0);
        if (permanent) {
            QCOMPARE(permanentlyRedirected.at(0).at(1).toUrl(), start);
            QCOMPARE(permanentlyRedirected.at(0).at(2).toUrl(), target);
        }
        QCOMPARE(job->url(), target);
        QCOMPARE(SimpleJobPrivate::get(job)->m_packedArgs, Tovo::pack(target));
        QVERIFY(listing.names.contains(QStringLiteral("moved")));
    }

    // The "file" worker: a linked folder is listed, never entered.
    void fileWorkerLinks()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("sub/deeper")));
        QFile(dir.filePath(QStringLiteral("sub/deeper/file"))).open(QIODevice::WriteOnly);
        QVERIFY(QFile::link(dir.path(), dir.filePath(QStringLiteral("loop"))));

        const auto jobKept = TovoTest::keep(Tovo::listRecursive(QUrl::fromLocalFile(dir.path()), HideProgressInfo));
        Listing listing;
        listing.watch(jobKept.get());
        ResultRecorder result;
        QVERIFY(run(jobKept.get(), result));
        QCOMPARE(result.error, 0);
        QCOMPARE(listing.sortedNames(), (QStringList{"loop", "sub", "sub/deeper", "sub/deeper/file"}));
    }

    // A folder whose name is not UTF-8 is entered with its exact bytes, and its entries reach
    // the caller with a URL that keeps them.
    void fileWorkerNamesThatAreNotUtf8()
    {
        QTemporaryDir dir;
        const QByteArray odd = QFile::encodeName(dir.path()) + "/odd\xff";
        const QByteArray inner = odd + "/inner";
        QVERIFY(::mkdir(odd.constData(), 0755) == 0);
        // QTemporaryDir cannot remove a name that is not UTF-8.
        const auto removeOdd = qScopeGuard([&] {
            ::unlink(inner.constData());
            ::rmdir(odd.constData());
        });
        FILE *file = ::fopen(inner.constData(), "w");
        QVERIFY(file);
        ::fclose(file);

        const auto jobKept = TovoTest::keep(Tovo::listRecursive(QUrl::fromLocalFile(dir.path()), HideProgressInfo));
        Listing listing;
        listing.watch(jobKept.get());
        QSignalSpy subErrors(jobKept.get(), &ListJob::subError);
        ResultRecorder result;
        QVERIFY(run(jobKept.get(), result));
        QCOMPARE(result.error, 0);
        QCOMPARE(subErrors.count(), 0);
        bool foundInner = false;
        for (const UDSEntry &entry : std::as_const(listing.entries)) {
            if (entry.stringValue(UDSEntry::UDS_NAME).endsWith(QLatin1String("/inner"))) {
                foundInner = true;
                const QUrl url(entry.stringValue(UDSEntry::UDS_URL));
                QCOMPARE(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()), inner);
            }
        }
        QVERIFY(foundInner);
    }
};

QTEST_GUILESS_MAIN(ListJobTest)
#include "listjobtest.moc"

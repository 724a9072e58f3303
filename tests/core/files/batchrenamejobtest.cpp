// The batch rename job on the "file" worker: the names templates give, the batches it refuses
// before renaming anything, the stop at the first failed move, what it reports, and what it
// announces when a conflict answer moves a file elsewhere or leaves it.
#include "batchrenamejob.h"
#include "errorcodes.h"
#include "fakeaskuser.h"
#include "files.h"
#include "jobtesthelpers.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

using namespace Tovo;
using TovoTest::ResultRecorder;

namespace {
// One job run on files of one folder: its result and the renames it announced as "old -> new"
// file names.
struct BatchRun
{
    ResultRecorder result;
    QStringList renamed;
};

// The signal is connected before waitFor() runs, so the first rename is recorded as well. Both
// names are taken relative to the folder: a file that landed elsewhere would show up with a "../"
// path instead of a bare name.
BatchRun runBatch(BatchRenameJob *job, const QString &folder)
{
    BatchRun run;
    QObject::connect(job, &BatchRenameJob::fileRenamed, job, [&run, folder](const QUrl &from, const QUrl &to) {
        const QDir dir(folder);
        run.renamed.append(dir.relativeFilePath(from.toLocalFile()) + QLatin1String(" -> ")
                           + dir.relativeFilePath(to.toLocalFile()));
    });
    if (!run.result.waitFor(job)) {
        // Marks a run for which waitFor() returned false, so that comparisons with 0 or 1 fail.
        run.result.error = -2;
    }
    return run;
}

// Hidden and system entries are included so a stray leftover shows up too; folders are not listed.
// The order is by name and case-sensitive, as QStringList::sort() gives it, so "P1.jpg" comes
// before "c.jpg".
QStringList namesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}
} // namespace

class BatchRenameJobTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void init()
    {
        // init() runs before every data row, so the counter gives each row an empty folder of its
        // own: "1", "2" and so on. mkdir() fails on an existing folder, which would reveal a
        // reused number.
        m_folder = m_dir.filePath(QString::number(++m_case));
        QVERIFY(QDir().mkdir(m_folder));
    }

    // Each file's new name. A file that has its new name already is passed over: a move onto
    // itself would end the job (no interface is there to ask).
    void names_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("newName");
        QTest::addColumn<int>("start");
        QTest::addColumn<QStringList>("renamed");
        QTest::newRow("a run of placeholders, padded")
            << QStringList{"a.jpg", "b.jpg", "c.png"} << "Photo ###" << 1
            << QStringList{"a.jpg -> Photo 001.jpg", "b.jpg -> Photo 002.jpg", "c.png -> Photo 003.png"};
        QTest::newRow("an index longer than the run")
            << QStringList{"a.txt"} << "File ##" << 1000 << QStringList{"a.txt -> File 1000.txt"};
        // With two separate runs no number is filled in. The suffixes .jpg and .png already keep
        // the names apart, so the # signs stay as written.
        QTest::newRow("two runs, every suffix its own")
            << QStringList{"a.jpg", "b.png"} << "A#B#" << 1 << QStringList{"a.jpg -> A#B#.jpg", "b.png -> A#B#.png"};
        // Both files would become "A#B#.jpg", so the index goes between the name and the suffix: 1
        // for the first, 2 for the second.
        QTest::newRow("two runs, a suffix repeated")
            << QStringList{"a.jpg", "b.jpg"} << "A#B#" << 1 << QStringList{"a.jpg -> A#B#1.jpg", "b.jpg -> A#B#2.jpg"};
        QTest::newRow("no placeholder") << QStringList{"a.jpg", "b.png"} << "New" << 5
                                        << QStringList{"a.jpg -> New.jpg", "b.png -> New.png"};
        QTest::newRow("only placeholders") << QStringList{"a.jpg"} << "###" << 7 << QStringList{"a.jpg -> 007.jpg"};
        // An unknown suffix such as .qqqzz is dropped with the old name, while .tar.gz is kept
        // whole rather than as .gz.
        QTest::newRow("no known suffix, a compound one")
            << QStringList{"README", "b.qqqzz", "c.tar.gz"} << "x#" << 1
            << QStringList{"README -> x1", "b.qqqzz -> x2", "c.tar.gz -> x3.tar.gz"};
        // U+2044, the fraction slash, stands in for "/", which would otherwise make "a" a
        // subfolder in the destination path.
        QTest::newRow("a slash stays in the folder")
            << QStringList{"f.txt"} << "a/#" << 1 << QStringList{QStringLiteral("f.txt -> a\u20441.txt")};
        // The file passed over still uses up its number: "Photo 2.jpg" is second and takes 2, so
        // c.jpg gets 3.
        QTest::newRow("a file that has its new name is passed over")
            << QStringList{"b.jpg", "Photo 2.jpg", "c.jpg"} << "Photo #" << 1
            << QStringList{"b.jpg -> Photo 1.jpg", "c.jpg -> Photo 3.jpg"};
        QTest::newRow("an empty list") << QStringList() << "Photo #" << 1 << QStringList();
    }

    void names()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, newName);
        QFETCH(int, start);
        QFETCH(QStringList, renamed);
        QList<QUrl> urls;
        QVERIFY(makeFiles(files, urls));

        const BatchRun run = runBatch(batchRename(urls, newName, start, QLatin1Char('#'), HideProgressInfo), m_folder);
        QCOMPARE(run.result.error, 0);
        QCOMPARE(run.result.count, 1);
        QCOMPARE(run.renamed, renamed);
        // Every file is there under its new name, with its own content.
        QStringList expected;
        // Works out where each file should be now. A file without a line in the list, such as
        // "Photo 2.jpg" when passed over, keeps its name. As every file holds its original name,
        // the content check also catches two files that were swapped.
        for (const QString &name : std::as_const(files)) {
            QString now = name;
            for (const QString &line : std::as_const(renamed)) {
                // Including the arrow makes the whole old name match, not just the start of a
                // longer one.
                if (line.startsWith(name + QLatin1String(" -> "))) {
                    now = line.section(QLatin1String(" -> "), 1);
                }
            }
            QCOMPARE(TovoTest::readFile(m_folder + QLatin1Char('/') + now), name.toUtf8());
            expected.append(now);
        }
        expected.sort();
        QCOMPARE(namesIn(m_folder), expected);
    }

    // Batches refused as a whole: nothing is renamed, the first file included.
    void refusals_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("newName");
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("message"); // what the error message holds
        QTest::newRow("a negative start index") << QStringList{"a.jpg"} << "Photo ##" << -1 << "negative";
        // The first file could take 2147483647, but the second would need 2147483648, which an int
        // cannot hold.
        QTest::newRow("numbers beyond the largest int")
            << QStringList{"a.jpg", "b.jpg"} << "#" << std::numeric_limits<int>::max() << "2147483647";
        // README has no suffix, so its new name would be just the given text: empty here, "." or
        // ".." in the next two rows. a.jpg comes first to show that it is not moved before README
        // is refused.
        QTest::newRow("an empty name") << QStringList{"a.jpg", "README"} << "" << 1 << "\"\"";
        QTest::newRow("the name \".\"") << QStringList{"a.jpg", "README"} << "." << 1 << "\".\"";
        QTest::newRow("the name \"..\"") << QStringList{"a.jpg", "README"} << ".." << 1 << "\"..\"";
        QTest::newRow("two files given one name")
            << QStringList{"a.jpg", "b.png", "c.jpg"} << "New" << 1 << "would be renamed to";
        // f2.txt would become f1.txt, and a.txt would become f2.txt. The batch is refused even
        // though the first move would have freed that name.
        QTest::newRow("a new name that another file has now")
            << QStringList{"f2.txt", "a.txt"} << "f#" << 1 << "the name of another file being renamed";
    }

    void refusals()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, newName);
        QFETCH(int, start);
        QFETCH(QString, message);
        QList<QUrl> urls;
        QVERIFY(makeFiles(files, urls));
        const BatchRun run = runBatch(batchRename(urls, newName, start, QLatin1Char('#'), HideProgressInfo), m_folder);
        QCOMPARE(run.result.error, int(ERR_WORKER_DEFINED));
        QVERIFY2(run.result.errorString.contains(message), qPrintable(run.result.errorString));
        QCOMPARE(run.renamed, QStringList());
        files.sort();
        QCOMPARE(namesIn(m_folder), files);
    }

    // The first failed move ends the batch with its error; the renames before it stay, the
    // files after it are left. The report counts items: all of them, and those done.
    void stopsAtFirstFailure_data()
    {
        QTest::addColumn<bool>("missing");
        QTest::newRow("all renamed") << false;
        QTest::newRow("the second file is missing") << true;
    }

    void stopsAtFirstFailure()
    {
        QFETCH(bool, missing);
        const QStringList files{"a.jpg", "b.jpg", "c.jpg"};
        QList<QUrl> urls;
        for (const QString &name : files) {
            // The missing file is not written, yet its URL still goes into the batch, so the
            // failure comes from the move.
            if (!(missing && name == QLatin1String("b.jpg"))) {
                QVERIFY(TovoTest::writeFile(m_folder + QLatin1Char('/') + name, "x"));
            }
            urls.append(QUrl::fromLocalFile(m_folder + QLatin1Char('/') + name));
        }
        BatchRenameJob *job = batchRename(urls, QStringLiteral("P#"), 1, QLatin1Char('#'), HideProgressInfo);
        qulonglong total = 0;
        qulonglong processed = 0;
        unsigned long percent = 0;
        QStringList descriptions;
        connect(job, &MJob::totalAmountChanged, this, [&](MJob *, MJob::Unit unit, qulonglong amount) {
            if (unit == MJob::Items) {
                total = amount;
            }
        });
        connect(job, &MJob::processedAmountChanged, this, [&](MJob *, MJob::Unit unit, qulonglong amount) {
            if (unit == MJob::Items) {
                processed = amount;
            }
        });
        connect(job, &MJob::percentChanged, this, [&](MJob *, unsigned long value) { percent = value; });
        connect(
            job, &MJob::description, this,
            [&](MJob *, const QString &title, const QPair<QString, QString> &from, const QPair<QString, QString> &to) {
                // Only the second half of each pair, the path, is used. A line reads "Renaming
                // a.jpg -> P1.jpg".
                descriptions.append(title + QLatin1Char(' ') + QDir(m_folder).relativeFilePath(from.second)
                                    + QLatin1String(" -> ") + QDir(m_folder).relativeFilePath(to.second));
            });

        const BatchRun run = runBatch(job, m_folder);
        QCOMPARE(total, 3u);
        QVERIFY2(!descriptions.isEmpty(), "no report");
        if (missing) {
            QCOMPARE(run.result.error, int(ERR_DOES_NOT_EXIST));
            QCOMPARE(run.renamed, QStringList{"a.jpg -> P1.jpg"});
            QCOMPARE(namesIn(m_folder), (QStringList{"P1.jpg", "c.jpg"}));
            QCOMPARE(processed, 1u);
            QCOMPARE(percent, 33ul);
            // The failed move was described before it ended the batch, so it is the last line,
            // although it was never announced as renamed.
            QCOMPARE(descriptions.constLast(), QStringLiteral("Renaming b.jpg -> P2.jpg"));
        } else {
            QCOMPARE(run.result.error, 0);
            QCOMPARE(run.renamed.size(), 3);
            QCOMPARE(namesIn(m_folder), (QStringList{"P1.jpg", "P2.jpg", "P3.jpg"}));
            QCOMPARE(processed, 3u);
            QCOMPARE(percent, 100ul);
            QCOMPARE(descriptions.constLast(), QStringLiteral("Renaming c.jpg -> P3.jpg"));
        }
    }

    // A job killed before its start renames nothing, then or later.
    void killedBeforeStart()
    {
        QList<QUrl> urls;
        QVERIFY(makeFiles({QStringLiteral("a.jpg")}, urls));
        const auto job = TovoTest::keep(batchRename(urls, QStringLiteral("#"), 1, QLatin1Char('#'), HideProgressInfo));
        QVERIFY(job->kill());
        // Waiting runs the event loop, which gives a start still queued the chance to show itself.
        QTest::qWait(300);
        QCOMPARE(namesIn(m_folder), QStringList{"a.jpg"});
    }

    // "Photo 1.jpg" exists already, outside the batch: the move asks, and the job announces
    // where the file really went, or nothing when it stayed.
    void conflictAnswers_data()
    {
        QTest::addColumn<int>("answer"); // -1: no interface to ask
        QTest::addColumn<int>("error");
        QTest::addColumn<QStringList>("renamed");
        QTest::addColumn<QStringList>("names");
        // The skipped a.jpg does not hand its number on: b.jpg still becomes "Photo 2.jpg".
        QTest::newRow("skip") << int(Result_Skip) << 0 << QStringList{"b.jpg -> Photo 2.jpg"}
                              << QStringList{"Photo 1.jpg", "Photo 2.jpg", "a.jpg"};
        QTest::newRow("rename") << int(Result_Rename) << 0 << QStringList{"a.jpg -> kept.jpg", "b.jpg -> Photo 2.jpg"}
                                << QStringList{"Photo 1.jpg", "Photo 2.jpg", "kept.jpg"};
        // Cancel ends the whole batch with error 1, so b.jpg is left alone although its own new
        // name is free.
        QTest::newRow("cancel") << int(Result_Cancel) << 1 << QStringList()
                                << QStringList{"Photo 1.jpg", "a.jpg", "b.jpg"};
        QTest::newRow("no interface") << -1 << int(ERR_FILE_ALREADY_EXISTS) << QStringList()
                                      << QStringList{"Photo 1.jpg", "a.jpg", "b.jpg"};
    }

    void conflictAnswers()
    {
        QFETCH(int, answer);
        QFETCH(QStringList, renamed);
        for (const char *name : {"a.jpg", "b.jpg", "Photo 1.jpg"}) {
            QVERIFY(TovoTest::writeFile(m_folder + QLatin1Char('/') + QLatin1String(name), name));
        }
        const QList<QUrl> urls{QUrl::fromLocalFile(m_folder + QStringLiteral("/a.jpg")),
                               QUrl::fromLocalFile(m_folder + QStringLiteral("/b.jpg"))};
        BatchRenameJob *job = batchRename(urls, QStringLiteral("Photo #"), 1, QLatin1Char('#'), HideProgressInfo);
        // A negative answer leaves the job with nobody to ask, which turns the conflict into an
        // error.
        if (answer >= 0) {
            // One answer is enough, since only a.jpg meets a conflict. kept.jpg is passed with
            // every answer but shows up only in the "rename" row.
            TovoTest::FakeAskUser::giveTo(job)->renameAnswers.append(
                {RenameDialog_Result(answer), QUrl::fromLocalFile(m_folder + QStringLiteral("/kept.jpg"))});
        }
        const BatchRun run = runBatch(job, m_folder);
        // QTEST fetches the expected value from the named column itself, which is why "error" and
        // "names" have no QFETCH above.
        QTEST(run.result.error, "error");
        QCOMPARE(run.renamed, renamed);
        QTEST(namesIn(m_folder), "names");
        // The file in the way must survive every answer; an overwrite would leave another file's
        // name as its content.
        QCOMPARE(TovoTest::readFile(m_folder + QStringLiteral("/Photo 1.jpg")), QByteArray("Photo 1.jpg"));
    }

private:
    // Each file in the case's folder, holding its own name.
    bool makeFiles(const QStringList &names, QList<QUrl> &urls) const
    {
        // URLs are appended in the order of the names, which is the order the job numbers them in.
        // The first failed write ends the loop with false, leaving the earlier files and URLs in
        // place.
        for (const QString &name : names) {
            const QString path = m_folder + QLatin1Char('/') + name;
            if (!TovoTest::writeFile(path, name.toUtf8())) {
                return false;
            }
            urls.append(QUrl::fromLocalFile(path));
        }
        return true;
    }

    QTemporaryDir m_dir;
    QString m_folder;
    int m_case = 0;
};

// No GUI application is created; a core application supplies the event loop the jobs need.
QTEST_GUILESS_MAIN(BatchRenameJobTest)
#include "batchrenamejobtest.moc"

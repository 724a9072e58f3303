// The folder size job: totals of real trees with hard and symbolic links on the "file" worker,
// the item form, folders that cannot be listed, and how device and inode numbers are told
// apart, on the test worker's tree.
#include "directorysizejob.h"
#include "errorcodes.h"
#include "files.h"
#include "jobtesthelpers.h"
#include "mfileitem.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace Tovo;
using TovoTest::ResultRecorder;

namespace {
// Uses lstat, so a symbolic link would give its own size and not its target's. A failed call gives
// -1, which localTree turns into a huge unsigned number, so its size comparison does not pass
// unnoticed.
qint64 sizeOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? qint64(st.st_size) : -1;
}

// The entry already says S_IFDIR, so the item is a folder from the start, and the tree text
// travels to the worker as the URL's query.
MFileItem testWorkerFolder(const QString &tree)
{
    UDSEntry entry;
    entry.fastInsert(UDSEntry::UDS_NAME, QStringLiteral("tree"));
    entry.fastInsert(UDSEntry::UDS_FILE_TYPE, S_IFDIR);
    return MFileItem(entry, QUrl(QStringLiteral("tovotest:/tree?") + tree));
}
} // namespace

// Each test starts one job, lets a ResultRecorder wait for its end and only then reads the totals.
// Real trees are checked against sizes taken with lstat at run time, because folder sizes differ
// between file systems; the test worker's trees state every size, so those totals are fixed
// numbers.
class DirectorySizeJobTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void init()
    {
        // Runs before each data row, and the function name is the same for all rows of a test, so
        // the counter keeps the folders apart: localTree-1 to localTree-4, then items-5. mkdir
        // needs a name not yet taken.
        m_top = m_dir.filePath(QString::fromLatin1(QTest::currentTestFunction()) + QLatin1Char('-')
                               + QString::number(++m_case));
        QVERIFY(QDir().mkdir(m_top));
    }

    // Trees on disk, each line "f NAME SIZE", "d NAME", "h NAME TARGET" (a hard link) or
    // "l NAME TARGET" (a symbolic link). The expected size adds what each folder reports for
    // itself, the listed one included.
    void localTree_data()
    {
        QTest::addColumn<QStringList>("tree");
        QTest::addColumn<quint64>("files");
        QTest::addColumn<quint64>("subdirs");
        QTest::addColumn<quint64>("fileBytes");
        QTest::newRow("a file and an empty folder") << QStringList{"f a 10", "d sub"} << 1ull << 1ull << 10ull;
        QTest::newRow("two hard links count once") << QStringList{"f a 100", "h b a"} << 1ull << 0ull << 100ull;
        // Four files are a, sub/b and the two links; the bytes are 7 + 2 = 9. Following todir
        // would meet sub/b a second time.
        QTest::newRow("links count as files of no size")
            << QStringList{"f a 7", "d sub", "f sub/b 2", "l tofile a", "l todir sub"} << 4ull << 1ull << 9ull;
        QTest::newRow("hidden names") << QStringList{"d .h", "f .h/.x 3"} << 1ull << 1ull << 3ull;
    }

    void localTree()
    {
        QFETCH(QStringList, tree);
        for (const QString &line : std::as_const(tree)) {
            // Names cannot hold spaces, and lines run in order, so a folder must come before what
            // lies in it and a file before its hard link.
            const QStringList parts = line.split(QLatin1Char(' '));
            const QString path = m_top + QLatin1Char('/') + parts.at(1);
            if (parts.at(0) == QLatin1String("f")) {
                QVERIFY(TovoTest::writeFile(path, QByteArray(parts.at(2).toInt(), 'x')));
            } else if (parts.at(0) == QLatin1String("d")) {
                QVERIFY(QDir().mkdir(path));
            } else if (parts.at(0) == QLatin1String("h")) {
                // link() resolves a relative path against the working directory, so both names are
                // made absolute.
                QCOMPARE(::link(QFile::encodeName(m_top + QLatin1Char('/') + parts.at(2)).constData(),
                                QFile::encodeName(path).constData()),
                         0);
            } else {
                // The target is stored as written and resolved from the link's own folder, so a
                // plain "a" means the file next to it.
                QVERIFY(QFile::link(parts.at(2), path));
            }
        }
        // Folder sizes once everything is in them.
        quint64 folderBytes = quint64(sizeOf(m_top));
        // Only "d" lines add a size here; a link to a folder adds none. For "a file and an empty
        // folder" the sum is the size of m_top plus that of sub, and the 10 file bytes come on top
        // below.
        for (const QString &line : std::as_const(tree)) {
            if (line.startsWith(QLatin1String("d "))) {
                folderBytes += quint64(sizeOf(m_top + QLatin1Char('/') + line.section(QLatin1Char(' '), 1, 1)));
            }
        }

        const auto job = TovoTest::keep(directorySize(QUrl::fromLocalFile(m_top)));
        ResultRecorder run;
        QVERIFY(run.waitFor(job.get()));
        QCOMPARE(run.error, 0);
        QTEST(job->totalFiles(), "files");
        QTEST(job->totalSubdirs(), "subdirs");
        QFETCH(quint64, fileBytes);
        QCOMPARE(job->totalSize(), fileBytes + folderBytes);
        QCOMPARE(run.warnings, QStringList());
    }

    // Items are counted as they are; a link is one file of no size.
    void items()
    {
        const QString a = m_top + QStringLiteral("/a");
        const QString b = m_top + QStringLiteral("/b");
        QVERIFY(TovoTest::writeFile(a, "123") && TovoTest::writeFile(b, "4567"));
        QVERIFY(QFile::link(a, m_top + QStringLiteral("/link")));
        const MFileItemList items{MFileItem(QUrl::fromLocalFile(a)), MFileItem(QUrl::fromLocalFile(b)),
                                  MFileItem(QUrl::fromLocalFile(m_top + QStringLiteral("/link")))};
        const auto job = TovoTest::keep(directorySize(items));
        ResultRecorder run;
        QVERIFY(run.waitFor(job.get()));
        QCOMPARE(run.error, 0);
        QCOMPARE(job->totalFiles(), 3u);
        // 3 + 4 bytes; following the link to a would give 10.
        QCOMPARE(job->totalSize(), 7u);
        QCOMPARE(job->totalSubdirs(), 0u);
    }

    void unlistableUrl()
    {
        const QString missing = m_top + QStringLiteral("/missing");
        const auto job = TovoTest::keep(directorySize(QUrl::fromLocalFile(missing)));
        ResultRecorder run;
        QVERIFY(run.waitFor(job.get()));
        QCOMPARE(run.error, int(ERR_DOES_NOT_EXIST));
        QCOMPARE(run.errorText, missing);
        // The totals are unsigned and cannot cancel each other out, so one sum checks that all
        // three stayed at zero.
        QCOMPARE(job->totalSize() + job->totalFiles() + job->totalSubdirs(), 0u);
    }

    // A folder item that cannot be listed, then a file: no error, the file counted, the folder
    // named in a warning.
    void unlistableItemThenFile()
    {
        const QString file = m_top + QStringLiteral("/file");
        QVERIFY(TovoTest::writeFile(file, "12345"));
        // The failing folder comes first, so counting the file shows that the job goes on after
        // the failure. Here "fail=." names the listed folder itself.
        const auto job = TovoTest::keep(
            directorySize({testWorkerFolder(QStringLiteral("fail=.")), MFileItem(QUrl::fromLocalFile(file))}));
        ResultRecorder run;
        QVERIFY(run.waitFor(job.get()));
        QCOMPARE(run.error, 0);
        QCOMPARE(job->totalFiles(), 1u);
        QCOMPARE(job->totalSize(), 5u);
        QCOMPARE(run.warnings.size(), 1);
        QVERIFY2(run.warnings.constFirst().contains(QLatin1String("tovotest:/tree")),
                 qPrintable(run.warnings.constFirst()));
    }

    // Entries of the test worker's tree, with or without device and inode numbers.
    void entries_data()
    {
        // In the tree text "&" parts the folders, each written as path=entries with "." for the
        // listed one. Commas part the entries, which start with f, d or l and a name and end with
        // their numbers; "fail=" names a folder that cannot be listed.
        QTest::addColumn<QString>("tree");
        QTest::addColumn<quint64>("files");
        QTest::addColumn<quint64>("subdirs");
        QTest::addColumn<quint64>("size");
        QTest::addColumn<QString>("warning"); // a text the one warning holds; empty for none
        // An inode number means nothing without its device, so the equal 7s do not make one file:
        // 5 + 5 = 10.
        QTest::newRow("without device ids all count")
            << ".=f:a:::size=5:ino=7,f:b:::size=5:ino=7" << 2ull << 0ull << 10ull << QString();
        QTest::newRow("one device and inode count once")
            << ".=f:a:::size=5:dev=1:ino=7,f:b:::size=5:dev=1:ino=7" << 1ull << 0ull << 5ull << QString();
        // 4294967297 is 2^32 + 1. Cut to 32 bits it would be 1, the other file's inode, and the
        // total would drop to 5.
        QTest::newRow("inodes above 2^32 stay apart")
            << ".=f:a:::size=5:dev=1:ino=1,f:b:::size=5:dev=1:ino=4294967297" << 2ull << 0ull << 10ull << QString();
        QTest::newRow("devices above 2^32 stay apart")
            << ".=f:a:::size=5:dev=1:ino=7,f:b:::size=5:dev=4294967297:ino=7" << 2ull << 0ull << 10ull << QString();
        // Neither the link's own 100 nor the 9 bytes of x beneath it are added.
        QTest::newRow("a link reported as a folder is one file")
            << ".=l:ln:::size=100:dev=1:ino=3&ln=f:x:::size=9" << 1ull << 0ull << 0ull << QString();
        // 4096 for the listed folder, 4096 for sub from its entry in the parent and 2 for x make
        // 8194. The size 1 that sub reports for itself is left out, or sub would count twice.
        QTest::newRow("the listed folder adds its own size")
            << ".=d:.:::size=4096,d:sub:::size=4096&sub=d:.:::size=1,f:x:::size=2" << 1ull << 1ull << 8194ull
            << QString();
        // The folder still counts, with the size from its parent's entry: 1 + 3 = 4. The 4 bytes
        // of b are never seen.
        QTest::newRow("a sub-folder that cannot be entered")
            << ".=d:sub:::size=1,f:a:::size=3&sub=f:b:::size=4&fail=sub" << 1ull << 1ull << 4ull
            << "tovotest:/tree/sub";
    }

    void entries()
    {
        QFETCH(QString, tree);
        QFETCH(QString, warning);
        const auto job = TovoTest::keep(directorySize(QUrl(QStringLiteral("tovotest:/tree?") + tree)));
        ResultRecorder run;
        QVERIFY(run.waitFor(job.get()));
        QCOMPARE(run.error, 0);
        QTEST(job->totalFiles(), "files");
        QTEST(job->totalSubdirs(), "subdirs");
        QTEST(job->totalSize(), "size");
        // Exactly one warning is wanted when the row has a text, so a repeated one fails too.
        QCOMPARE(run.warnings.size(), warning.isEmpty() ? 0 : 1);
        if (!warning.isEmpty()) {
            QVERIFY2(run.warnings.constFirst().contains(warning), qPrintable(run.warnings.constFirst()));
        }
    }

private:
    // Deletes itself and all the trees in it when the test object goes.
    QTemporaryDir m_dir;
    QString m_top;
    int m_case = 0;
};

QTEST_GUILESS_MAIN(DirectorySizeJobTest)
#include "directorysizejobtest.moc"

// The free-space job: what the worker's figures turn into, errors that must survive, and the
// "file" worker's answer against statvfs.
#include "filesystemfreespacejob.h"
#include "errorcodes.h"
#include "jobtesthelpers.h"

#include <QTemporaryDir>
#include <QTest>

#include <limits>
#include <sys/statvfs.h>

using namespace Tovo;
using TovoTest::ResultRecorder;

namespace {
// The highest value filesize_t can hold. Both sizes are expected to return it until the job has
// finished, which keeps "no answer yet" apart from 0, the value left for a figure that was missing
// or not a number.
constexpr filesize_t Unset = std::numeric_limits<filesize_t>::max();
}

class FileSystemFreeSpaceJobTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:

    void figures_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("errorText");
        QTest::addColumn<qulonglong>("size");
        QTest::addColumn<qulonglong>("available");
        const QString space = QStringLiteral("tovotest:/space?");
        QTest::newRow("both") << space + QStringLiteral("total=1000&available=250") << 0 << QString() << 1000ULL
                              << 250ULL;
        // The two figures are not treated alike. Without a total the job still succeeds and
        // reports a size of 0, while the next row, without the available figure, ends in an error
        // with an empty text.
        QTest::newRow("only available") << space + QStringLiteral("available=250") << 0 << QString() << 0ULL << 250ULL;
        QTest::newRow("only total") << space + QStringLiteral("total=1000") << int(ERR_UNSUPPORTED_ACTION) << QString()
                                    << 1000ULL << 0ULL;
        QTest::newRow("available not a number")
            << space + QStringLiteral("total=1000&available=lots") << int(ERR_UNSUPPORTED_ACTION)
            << QStringLiteral("The free space reported for tovotest:/space?total=1000&available=lots is not a number.")
            << 1000ULL << 0ULL;
        // A negative figure counts as not a number. In this row and the one before it, the figure
        // that could be read is still expected after the error: 250 here, 1000 there.
        QTest::newRow("total not a number")
            << space + QStringLiteral("total=-5&available=250") << int(ERR_UNSUPPORTED_ACTION)
            << QStringLiteral("The free space reported for tovotest:/space?total=-5&available=250 is not a number.")
            << 0ULL << 250ULL;
        QTest::newRow("worker error keeps its code and text")
            << QStringLiteral("tovotest:/fail?code=111&text=/gone") << int(ERR_DOES_NOT_EXIST)
            << QStringLiteral("/gone") << 0ULL << 0ULL;
    }

    void figures()
    {
        QFETCH(QString, url);
        const auto job = TovoTest::keep(Tovo::fileSystemFreeSpace(QUrl(url)));
        // These two checks have to come before the wait, because finishing replaces both values,
        // even when the worker fails.
        QCOMPARE(job->size(), Unset);
        QCOMPARE(job->availableSize(), Unset);
        ResultRecorder result;
        QVERIFY(result.waitFor(job.get()));
        QTEST(result.error, "error");
        QTEST(result.errorText, "errorText");
        // The cast matches the qulonglong column, since QTEST needs the value and the column to
        // have the same type.
        QTEST(qulonglong(job->size()), "size");
        QTEST(qulonglong(job->availableSize()), "available");
    }

    void fileWorker()
    {
        QTemporaryDir dir;
        const auto job = TovoTest::keep(Tovo::fileSystemFreeSpace(QUrl::fromLocalFile(dir.path())));
        ResultRecorder result;
        QVERIFY(result.waitFor(job.get()));
        QCOMPARE(result.error, 0);
        struct statvfs vfs;
        QCOMPARE(::statvfs(QFile::encodeName(dir.path()).constData(), &vfs), 0);
        // statvfs counts blocks in units of f_frsize, so 1000 blocks of 4096 bytes make 4096000.
        // Converting f_blocks first keeps the multiplication in filesize_t. The total does not
        // move when others write, so it is compared exactly.
        QCOMPARE(job->size(), filesize_t(vfs.f_blocks) * vfs.f_frsize);
        // Others write to the same file system meanwhile: near enough, not equal.
        const qint64 drift = qint64(job->availableSize()) - qint64(filesize_t(vfs.f_bavail) * vfs.f_frsize);
        // The difference is signed because space may be taken or freed between the two readings.
        // Anything below 67108864 bytes in either direction passes.
        QVERIFY2(qAbs(drift) < 64 * 1024 * 1024, qPrintable(QString::number(drift)));
    }
};

QTEST_GUILESS_MAIN(FileSystemFreeSpaceJobTest)
#include "filesystemfreespacejobtest.moc"

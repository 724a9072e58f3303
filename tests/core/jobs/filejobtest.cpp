// The file job on the "file" worker: the five operations, what is dropped while the file is not
// open, the size it reports, and writes larger than one frame.
#include "filejob.h"
#include "jobtesthelpers.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Tovo;
using TovoTest::ResultRecorder;

class FileJobTest : public QObject
{
    Q_OBJECT

    // Runs the event loop until the signal came once more.
    template<typename Signal>
    static bool waitFor(FileJob *job, Signal signal)
    {
        QSignalSpy spy(job, signal);
        return spy.wait(20000);
    }

private Q_SLOTS:
    void initTestCase() { qRegisterMetaType<Tovo::Job *>(); }

    void operations()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("data"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("0123456789");
        file.close();

        const auto job = TovoTest::keep(Tovo::open(QUrl::fromLocalFile(path), QIODevice::ReadWrite));
        QByteArray received;
        QList<filesize_t> written;
        connect(job.get(), &FileJob::data, this, [&](Job *, const QByteArray &bytes) { received += bytes; });
        connect(job.get(), &FileJob::written, this, [&](Job *, filesize_t count) { written.append(count); });
        // Before the worker opened the file: dropped, nothing goes out.
        job->read(4);
        job->write("lost");
        QCOMPARE(job->size(), 0ULL);
        QVERIFY(waitFor(job.get(), &FileJob::open));
        QCOMPARE(job->size(), 10ULL);

        job->read(4);
        QTRY_COMPARE(received, QByteArray("0123"));
        QSignalSpy position(job.get(), &FileJob::position);
        job->seek(8);
        QVERIFY(position.wait());
        QCOMPARE(position.at(0).at(1).value<filesize_t>(), 8ULL);
        job->write("AB");
        QTRY_COMPARE(written, (QList<filesize_t>{2}));
        QSignalSpy truncated(job.get(), &FileJob::truncated);
        job->truncate(9);
        QVERIFY(truncated.wait());
        QCOMPARE(truncated.at(0).at(1).value<filesize_t>(), 9ULL);

        QSignalSpy closed(job.get(), &FileJob::fileClosed);
        ResultRecorder result;
        job->close();
        QVERIFY(result.waitFor(job.get()));
        QCOMPARE(result.error, 0);
        QCOMPARE(closed.count(), 1);
        QCOMPARE(job->size(), 0ULL);
        // After closing: dropped again.
        job->read(1);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("01234567A"));
        QCOMPARE(received, QByteArray("0123"));
    }

    // A write above what one command may carry goes out in pieces; one written() reports them all,
    // and a small write after it is reported on its own.
    void largeWrite()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("big"));
        const auto job = TovoTest::keep(Tovo::open(QUrl::fromLocalFile(path), QIODevice::WriteOnly));
        QList<filesize_t> written;
        connect(job.get(), &FileJob::written, this, [&](Job *, filesize_t count) { written.append(count); });
        QVERIFY(waitFor(job.get(), &FileJob::open));

        QByteArray big(2 * FileJob::MaxWriteChunk + 1000, Qt::Uninitialized);
        for (qsizetype i = 0; i < big.size(); ++i) {
            big[i] = char(i % 251);
        }
        job->write(big);
        job->write("tail");
        QTRY_COMPARE_WITH_TIMEOUT(written, (QList<filesize_t>{filesize_t(big.size()), 4}), 20000);
        ResultRecorder result;
        job->close();
        QVERIFY(result.waitFor(job.get()));
        QCOMPARE(result.error, 0);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), big + "tail");
    }

    void openFails()
    {
        const auto job =
            TovoTest::keep(Tovo::open(QUrl::fromLocalFile(QStringLiteral("/no/such/tovo")), QIODevice::ReadOnly));
        QSignalSpy opened(job.get(), &FileJob::open);
        ResultRecorder result;
        QVERIFY(result.waitFor(job.get()));
        QCOMPARE(result.error, 111);
        QCOMPARE(opened.count(), 0);
    }
};

QTEST_GUILESS_MAIN(FileJobTest)
#include "filejobtest.moc"

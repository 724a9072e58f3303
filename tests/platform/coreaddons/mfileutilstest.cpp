// MFileUtils: suggested names for an existing file, and the first free one in a folder; reading
// regular files only; replacing a file whole.
#include "mfileutils.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

// Checks names, contents, error texts and file modes against real files in temporary folders.
// makeSuggestedName works on the text of a name alone, while suggestName also looks at what a
// local folder holds. The read and replace tests build a fresh folder for each row, so rows cannot
// disturb one another. Both expect the error text to be empty exactly when the call succeeds.
class MFileUtilsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void makeSuggestedName_data();
    void makeSuggestedName();
    void suggestNameSkipsTakenNames();
    void suggestNameRemote();
    void readRegularFile_data();
    void readRegularFile();
    void replaceFile_data();
    void replaceFile();
};

void MFileUtilsTest::makeSuggestedName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("extension") << "report.txt"
                               << "report (1).txt";
    QTest::newRow("counter") << "report (1).txt"
                             << "report (2).txt";
    QTest::newRow("counter to two digits") << "report (9).txt"
                                           << "report (10).txt";
    QTest::newRow("counter without blank") << "report(3)"
                                           << "report(4)";
    // The counter goes before the whole ".tar.gz", not just before the last suffix.
    QTest::newRow("double extension") << "archive.tar.gz"
                                      << "archive (1).tar.gz";
    QTest::newRow("no extension") << "notes"
                                  << "notes (1)";
    // The leading dot belongs to the name and starts no extension; otherwise the result would be "
    // (1).profile".
    QTest::newRow("hidden file") << ".profile"
                                 << ".profile (1)";
    QTest::newRow("hidden with extension") << ".config.txt"
                                           << ".config (1).txt";
    // This is 2^64 - 1, the largest 64-bit unsigned value, and one more would wrap to 0. The
    // number is therefore kept as part of the name and a new counter is added after it.
    QTest::newRow("counter too large") << "a (18446744073709551615)"
                                       << "a (18446744073709551615) (1)";
    QTest::newRow("empty") << ""
                           << " (1)";
}

void MFileUtilsTest::makeSuggestedName()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(MFileUtils::makeSuggestedName(name), expected);
}

void MFileUtilsTest::suggestNameSkipsTakenNames()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const char *name : {"a.txt", "a (1).txt", "a (2).txt"}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // A dangling link takes its name too.
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("gone")), dir.filePath(QStringLiteral("a (3).txt"))));
    const QUrl folder = QUrl::fromLocalFile(dir.path());
    // The files take the plain name and counters 1 and 2, the dangling link takes 3, so 4 is the
    // first free one.
    QCOMPARE(MFileUtils::suggestName(folder, QStringLiteral("a.txt")), QStringLiteral("a (4).txt"));
    // No b.txt exists here, yet the answer has a counter: the name passed in is not itself a
    // candidate. The folder's trailing slash makes no difference.
    QCOMPARE(MFileUtils::suggestName(QUrl::fromLocalFile(dir.path() + QLatin1Char('/')), QStringLiteral("b.txt")),
             QStringLiteral("b (1).txt"));
}

void MFileUtilsTest::suggestNameRemote()
{
    // The answer is the plain first suggestion and does not show that the name is free on the
    // host.
    QCOMPARE(MFileUtils::suggestName(QUrl(QStringLiteral("sftp://host/tmp")), QStringLiteral("a.txt")),
             QStringLiteral("a (1).txt"));
}

void MFileUtilsTest::readRegularFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("ok");
    QTest::newRow("file") << "file" << true;
    // Success with empty contents: a caller has to go by the return value, not by the contents, to
    // notice a failure.
    QTest::newRow("empty file") << "empty" << true;
    QTest::newRow("too large") << "large" << false;
    QTest::newRow("fifo") << "fifo" << false;
    QTest::newRow("link to fifo") << "fifolink" << false;
    QTest::newRow("folder") << "folder" << false;
    QTest::newRow("missing") << "missing" << false;
    QTest::newRow("device") << "/dev/zero" << false;
    // Such a file reports size 0 although it has content, so the reported size cannot decide how
    // much to read.
    QTest::newRow("proc file of size 0") << "/proc/self/mountinfo" << true;
}

// Only regular files within the bound are read; a FIFO without a writer must not block.
void MFileUtilsTest::readRegularFile()
{
    QFETCH(QString, name);
    QFETCH(bool, ok);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDir folder(dir.path());
    // A failing check in here returns from the lambda only; the failure is recorded, but the test
    // carries on.
    auto write = [&](const char *file, const QByteArray &data) {
        QFile out(folder.filePath(QString::fromLatin1(file)));
        QVERIFY(out.open(QIODevice::WriteOnly));
        QCOMPARE(out.write(data), data.size());
    };
    write("file", "hello");
    write("empty", "");
    // One byte over the bound of 1024 used below.
    write("large", QByteArray(1025, 'x'));
    QCOMPARE(mkfifo(QFile::encodeName(folder.filePath(QStringLiteral("fifo"))).constData(), 0600), 0);
    QVERIFY(QFile::link(folder.filePath(QStringLiteral("fifo")), folder.filePath(QStringLiteral("fifolink"))));
    QVERIFY(folder.mkdir(QStringLiteral("folder")));

    // The /dev and /proc rows name real system files and are used as they stand; the other names
    // lie in the temporary folder.
    const QString path = name.startsWith(QLatin1Char('/')) ? name : folder.filePath(name);
    // Filled beforehand, so the check after a failure proves that the buffer is cleared and not
    // merely left alone.
    QByteArray contents("stale");
    QString error;
    // The length of mountinfo depends on the machine's mounts, so its bound is a roomy 16 MiB.
    const qint64 bound = name.startsWith(QLatin1String("/proc")) ? (16 << 20) : 1024;
    QCOMPARE(MFileUtils::readRegularFile(path, bound, &contents, &error), ok);
    QCOMPARE(error.isEmpty(), ok);
    if (!ok) {
        QVERIFY(contents.isEmpty());
    } else if (name == QLatin1String("file")) {
        QCOMPARE(contents, QByteArray("hello"));
    } else if (name.startsWith(QLatin1String("/proc"))) {
        // Each mountinfo line has this separator, so finding it shows that real content was read.
        QVERIFY(contents.contains(" - "));
    }
}

namespace {
// lstat does not follow a link, so a link is reported as a link. 0 means that nothing could be
// examined; an existing entry has file type bits and is never 0.
mode_t modeOf(const QString &path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode : 0;
}
} // namespace

void MFileUtilsTest::replaceFile_data()
{
    QTest::addColumn<QString>("setup"); // what is at "target" before
    QTest::addColumn<bool>("ok");
    QTest::addColumn<uint>("mode"); // of the file written, when ok
    QTest::newRow("new file: owner only") << "none" << true << 0600u;
    QTest::newRow("existing file keeps its mode") << "file 0644" << true << 0644u;
    // A mode that forbids writing must neither make the replacement fail nor be loosened by it.
    QTest::newRow("read-only file keeps its mode") << "file 0444" << true << 0444u;
    QTest::newRow("through a link: the link stays") << "link" << true << 0640u;
    QTest::newRow("FIFO refused") << "fifo" << false << 0u;
    QTest::newRow("folder refused") << "folder" << false << 0u;
}

// Readers see the old file or the new one; a new file is never readable by others, not even
// before its content is written; a link keeps pointing where it did.
void MFileUtilsTest::replaceFile()
{
    QFETCH(QString, setup);
    QFETCH(bool, ok);
    QFETCH(uint, mode);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("target"));
    const QString real = dir.filePath(QStringLiteral("real"));
    QString written = target; // where the content lands
    if (setup.startsWith(QLatin1String("file"))) {
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old content");
        old.close();
        // mid(5) skips "file ", so "file 0444" gives "0444", read in base 8. An explicit chmod is
        // needed because the mode at creation depends on the umask.
        QCOMPARE(::chmod(QFile::encodeName(target).constData(), mode_t(setup.mid(5).toUInt(nullptr, 8))), 0);
    } else if (setup == QLatin1String("link")) {
        QFile old(real);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.close();
        QCOMPARE(::chmod(QFile::encodeName(real).constData(), 0640), 0);
        QVERIFY(QFile::link(QStringLiteral("real"), target));
        written = real;
    } else if (setup == QLatin1String("fifo")) {
        QCOMPARE(mkfifo(QFile::encodeName(target).constData(), 0600), 0);
    } else if (setup == QLatin1String("folder")) {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("target")));
    }
    // Holds type and permissions together, for the comparison after a refusal.
    const mode_t before = modeOf(target);

    QString error;
    QCOMPARE(MFileUtils::replaceFile(target, "new content", MFileUtils::ReplaceFlag::Durable, &error), ok);
    QCOMPARE(error.isEmpty(), ok);
    // Nothing is left behind beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System).size(),
             setup == QLatin1String("link")          ? 2
             : setup == QLatin1String("none") && !ok ? 0
                                                     : 1);
    if (!ok) {
        // A refused FIFO or folder must still be there, with the same type and permissions.
        QCOMPARE(modeOf(target), before);
        return;
    }
    QFile in(written);
    QVERIFY(in.open(QIODevice::ReadOnly));
    QCOMPARE(in.readAll(), QByteArray("new content"));
    // The mask drops the file type bits: 0100644 becomes 0644.
    QCOMPARE(modeOf(written) & 07777, mode_t(mode));
    if (setup == QLatin1String("link")) {
        // The content was checked in "real"; the link itself must not have been replaced by a
        // regular file.
        QVERIFY(S_ISLNK(modeOf(target)));
    }
}

QTEST_GUILESS_MAIN(MFileUtilsTest)
#include "mfileutilstest.moc"

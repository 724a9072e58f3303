// MFileUtils: suggested names for an existing file, and the first free one in a folder.
#include "mfileutils.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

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
    QTest::newRow("double extension") << "archive.tar.gz"
                                      << "archive (1).tar.gz";
    QTest::newRow("no extension") << "notes"
                                  << "notes (1)";
    QTest::newRow("hidden file") << ".profile"
                                 << ".profile (1)";
    QTest::newRow("hidden with extension") << ".config.txt"
                                           << ".config (1).txt";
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
    QCOMPARE(MFileUtils::suggestName(folder, QStringLiteral("a.txt")), QStringLiteral("a (4).txt"));
    QCOMPARE(MFileUtils::suggestName(QUrl::fromLocalFile(dir.path() + QLatin1Char('/')), QStringLiteral("b.txt")),
             QStringLiteral("b (1).txt"));
}

void MFileUtilsTest::suggestNameRemote()
{
    QCOMPARE(MFileUtils::suggestName(QUrl(QStringLiteral("sftp://host/tmp")), QStringLiteral("a.txt")),
             QStringLiteral("a (1).txt"));
}

void MFileUtilsTest::readRegularFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("ok");
    QTest::newRow("file") << "file" << true;
    QTest::newRow("empty file") << "empty" << true;
    QTest::newRow("too large") << "large" << false;
    QTest::newRow("fifo") << "fifo" << false;
    QTest::newRow("link to fifo") << "fifolink" << false;
    QTest::newRow("folder") << "folder" << false;
    QTest::newRow("missing") << "missing" << false;
    QTest::newRow("device") << "/dev/zero" << false;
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
    auto write = [&](const char *file, const QByteArray &data) {
        QFile out(folder.filePath(QString::fromLatin1(file)));
        QVERIFY(out.open(QIODevice::WriteOnly));
        QCOMPARE(out.write(data), data.size());
    };
    write("file", "hello");
    write("empty", "");
    write("large", QByteArray(1025, 'x'));
    QCOMPARE(mkfifo(QFile::encodeName(folder.filePath(QStringLiteral("fifo"))).constData(), 0600), 0);
    QVERIFY(QFile::link(folder.filePath(QStringLiteral("fifo")), folder.filePath(QStringLiteral("fifolink"))));
    QVERIFY(folder.mkdir(QStringLiteral("folder")));

    const QString path = name.startsWith(QLatin1Char('/')) ? name : folder.filePath(name);
    QByteArray contents("stale");
    QString error;
    const qint64 bound = name.startsWith(QLatin1String("/proc")) ? (16 << 20) : 1024;
    QCOMPARE(MFileUtils::readRegularFile(path, bound, &contents, &error), ok);
    QCOMPARE(error.isEmpty(), ok);
    if (!ok) {
        QVERIFY(contents.isEmpty());
    } else if (name == QLatin1String("file")) {
        QCOMPARE(contents, QByteArray("hello"));
    } else if (name.startsWith(QLatin1String("/proc"))) {
        QVERIFY(contents.contains(" - "));
    }
}

QTEST_GUILESS_MAIN(MFileUtilsTest)
#include "mfileutilstest.moc"

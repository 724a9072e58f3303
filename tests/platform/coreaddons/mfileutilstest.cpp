// MFileUtils: suggested names for an existing file, and the first free one in a folder.
#include "mfileutils.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class MFileUtilsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void makeSuggestedName_data();
    void makeSuggestedName();
    void suggestNameSkipsTakenNames();
    void suggestNameRemote();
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

QTEST_GUILESS_MAIN(MFileUtilsTest)
#include "mfileutilstest.moc"

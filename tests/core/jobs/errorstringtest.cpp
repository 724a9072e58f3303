// Tovo::buildErrorString and Tovo::Job::errorString: the short message of every code.
#include "errorcodes.h"
#include "job.h"

#include <QTest>

namespace {
const QString BugUrl = QStringLiteral(TOVO_BUG_REPORT_URL);

class FailedJob : public Tovo::Job
{
    Q_OBJECT
public:
    FailedJob(int code, const QString &text)
    {
        setError(code);
        setErrorText(text);
    }
};
} // namespace

class ErrorStringTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void buildErrorString_data();
    void buildErrorString();
    void squeezedPaths_data();
    void squeezedPaths();
    void passwordNeverShown_data();
    void passwordNeverShown();
    void jobErrorString();
};

void ErrorStringTest::buildErrorString_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    const QString x = QStringLiteral("X");
    auto row = [&](int code, const QString &expected) { QTest::addRow("%d", code) << code << x << expected; };
    row(1, QStringLiteral("User canceled action\nX"));
    row(100, x);
    row(101, QStringLiteral("Could not read X."));
    row(102, QStringLiteral("Could not write to X."));
    row(103, QStringLiteral("Could not start process X."));
    row(104, QStringLiteral("Internal Error\nPlease send a full bug report at ") + BugUrl + QStringLiteral("\nX"));
    row(105, QStringLiteral("Malformed URL X."));
    row(106, QStringLiteral("The protocol X is not supported."));
    row(107, QStringLiteral("The protocol X is only a filter protocol."));
    row(108, x);
    row(109, QStringLiteral("X is a folder, but a file was expected."));
    row(110, QStringLiteral("X is a file, but a folder was expected."));
    row(111, QStringLiteral("The file or folder X does not exist."));
    row(112, QStringLiteral("A file named X already exists."));
    row(113, QStringLiteral("A folder named X already exists."));
    row(114, QStringLiteral("Unknown host X"));
    row(115, QStringLiteral("Access denied to X."));
    row(116, QStringLiteral("Access denied.\nCould not write to X."));
    row(117, QStringLiteral("Could not enter folder X."));
    row(118, QStringLiteral("The protocol X does not implement a folder service."));
    row(119, QStringLiteral("Found a cyclic link in X."));
    row(121, QStringLiteral("Found a cyclic link while copying X."));
    row(122, QStringLiteral("Could not create socket for accessing X."));
    row(123, QStringLiteral("Could not connect to host X."));
    row(124, QStringLiteral("Connection to host X is broken."));
    row(125, QStringLiteral("The protocol X is not a filter protocol."));
    row(126, QStringLiteral("Could not mount device.\nThe reported error was:\nX"));
    row(127, QStringLiteral("Could not unmount device.\nThe reported error was:\nX"));
    row(128, QStringLiteral("Could not read file X."));
    row(129, QStringLiteral("Could not write to file X."));
    row(130, QStringLiteral("Could not bind X."));
    row(131, QStringLiteral("Could not listen X."));
    row(132, QStringLiteral("Could not accept X."));
    row(133, x);
    row(134, QStringLiteral("Could not access X."));
    row(135, QStringLiteral("Could not terminate listing X."));
    row(137, QStringLiteral("Could not make folder X."));
    row(138, QStringLiteral("Could not remove folder X."));
    row(139, QStringLiteral("Could not resume file X."));
    row(140, QStringLiteral("Could not rename file X."));
    row(141, QStringLiteral("Could not change permissions for X."));
    row(142, QStringLiteral("Could not delete file X."));
    row(143, QStringLiteral("The process for the X protocol died unexpectedly."));
    row(144, QStringLiteral("Error. Out of memory.\nX"));
    row(145, QStringLiteral("Unknown proxy host\nX"));
    row(146, QStringLiteral("Authorization failed, X authentication not supported"));
    row(147, QStringLiteral("User canceled action\nX"));
    row(148, QStringLiteral("Internal error in server\nX"));
    row(149, QStringLiteral("Timeout on server\nX"));
    row(151, QStringLiteral("Unknown error\nX"));
    row(153, QStringLiteral("Unknown interrupt\nX"));
    row(154, QStringLiteral("Could not delete original file X.\nPlease check permissions."));
    row(155, QStringLiteral("Could not delete partial file X.\nPlease check permissions."));
    row(156, QStringLiteral("Could not rename original file X.\nPlease check permissions."));
    row(157, QStringLiteral("Could not rename partial file X.\nPlease check permissions."));
    row(159, QStringLiteral("Could not create symlink X.\nPlease check permissions."));
    row(160, x);
    row(161, QStringLiteral("There is not enough space on the disk to write X."));
    row(162, QStringLiteral("The source and destination are the same file.\nX"));
    row(163, x);
    row(164, QStringLiteral("X is required by the server, but is not available."));
    row(165, QStringLiteral("Access to restricted port in POST denied."));
    row(168, QStringLiteral("Could not change ownership for X."));
    row(169, QStringLiteral("The required content size information was not provided for a POST operation."));
    row(170, QStringLiteral("A file or folder cannot be dropped onto itself"));
    row(171, QStringLiteral("A folder cannot be moved into itself"));
    row(172, QStringLiteral("Communication with the local password server failed"));
    row(173, QStringLiteral("Unable to create Tovo worker. X"));
    // Markup rendered by the translation rule: the <filename> element is dropped.
    row(174, QStringLiteral("Cannot transfer X because it is too large. The destination filesystem only supports "
                            "files up to 4GiB"));
    row(176, QStringLiteral("Privilege escalation is not necessary because \n'X' is owned by the current user.\n"
                            "Please retry after changing permissions."));
    row(178, QStringLiteral("Cannot create symlinks at X.\nThe destination filesystem doesn't support symlinks."));
    row(179, QStringLiteral("File is too large to be trashed."));

    // Codes without a message of their own, and codes outside the table.
    for (int code : {0, 2, 99, 120, 136, 150, 152, 158, 166, 167, 175, 177, 180, 500, -1}) {
        row(code,
            QStringLiteral("Unknown error code %1\nX\nPlease send a full bug report at %2.").arg(code).arg(BugUrl));
    }

    QTest::newRow("114 empty") << 114 << QString() << QStringLiteral("No hostname specified.");
    QTest::newRow("123 empty") << 123 << QString() << QStringLiteral("Could not connect to host localhost.");
    for (int code : {100, 108, 133, 160, 163}) {
        QTest::addRow("%d empty", code) << code << QString() << QString();
    }
    QTest::newRow("plain text stays plain")
        << 111 << QStringLiteral("/a<b>&c") << QStringLiteral("The file or folder /a<b>&c does not exist.");
    QTest::newRow("placeholder in the text")
        << 111 << QStringLiteral("/%1/%2") << QStringLiteral("The file or folder /%1/%2 does not exist.");
    QTest::newRow("INT_MAX") << std::numeric_limits<int>::max() << x
                             << QStringLiteral("Unknown error code 2147483647\nX\nPlease send a full bug report at ")
                                    + BugUrl + QLatin1Char('.');
}

void ErrorStringTest::buildErrorString()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(Tovo::buildErrorString(code, text), expected);
}

void ErrorStringTest::squeezedPaths_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::newRow("102") << 102 << QStringLiteral("Could not write to ") << QStringLiteral(".");
    QTest::newRow("137") << 137 << QStringLiteral("Could not make folder ") << QStringLiteral(".");
    QTest::newRow("140") << 140 << QStringLiteral("Could not rename file ") << QStringLiteral(".");
}

void ErrorStringTest::squeezedPaths()
{
    QFETCH(int, code);
    QFETCH(QString, before);
    QFETCH(QString, after);
    const QString path =
        QLatin1Char('/') + QString(99, QLatin1Char('a')) + QLatin1Char('/') + QString(99, QLatin1Char('z'));
    const QString message = Tovo::buildErrorString(code, path);
    QVERIFY(message.startsWith(before));
    QVERIFY(message.endsWith(after));
    const QString shown = message.mid(before.size(), message.size() - before.size() - after.size());
    QCOMPARE(shown.size(), 80);
    QVERIFY(shown.startsWith(QLatin1String("/aaa")));
    QVERIFY(shown.contains(QLatin1String("...")));
    QVERIFY(shown.endsWith(QLatin1String("zzz")));
    // Other codes keep the whole path.
    QVERIFY(Tovo::buildErrorString(111, path).contains(path));
}

void ErrorStringTest::passwordNeverShown_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("105 URL") << 105 << QStringLiteral("ftp://joe:s3cret@host/dir")
                             << QStringLiteral("Malformed URL ftp://joe@host/dir.");
    QTest::newRow("163 sentence") << 163 << QStringLiteral("cannot reach sftp://joe:s3cret@host:22/x now")
                                  << QStringLiteral("cannot reach sftp://joe@host:22/x now");
    QTest::newRow("two URLs") << 100 << QStringLiteral("a://u:p1@h/ b://v:p2@k/")
                              << QStringLiteral("a://u@h/ b://v@k/");
    QTest::newRow("no password") << 100 << QStringLiteral("ftp://joe@host/dir") << QStringLiteral("ftp://joe@host/dir");
}

void ErrorStringTest::passwordNeverShown()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const QString message = Tovo::buildErrorString(code, text);
    QCOMPARE(message, expected);
    QVERIFY(!message.contains(QLatin1String("s3cret")));
}

void ErrorStringTest::jobErrorString()
{
    FailedJob job(111, QStringLiteral("/nowhere"));
    job.setAutoDelete(false);
    QCOMPARE(job.errorString(), QStringLiteral("The file or folder /nowhere does not exist."));
    // Code 1 (killed) and code 147 (cancelled) read the same.
    QCOMPARE(Tovo::buildErrorString(1, QStringLiteral("t")), Tovo::buildErrorString(147, QStringLiteral("t")));
}

QTEST_GUILESS_MAIN(ErrorStringTest)
#include "errorstringtest.moc"

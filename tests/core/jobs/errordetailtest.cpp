// Tovo::rawErrorDetail and Tovo::Job::detailedErrorStrings: the long explanations, and that
// everything substituted into their rich text is escaped.
#include "errordetail.h"
#include "errorcodes.h"
#include "job.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QStandardPaths>
#include <QTest>

namespace {

struct Detail
{
    QString errorName;
    QString techName;
    QString description;
    QStringList causes;
    QStringList solutions;
};

Detail detailOf(int code, const QString &text, const QUrl *url = nullptr)
{
    Detail d;
    QDataStream stream(Tovo::rawErrorDetail(code, text, url));
    stream >> d.errorName >> d.techName >> d.description >> d.causes >> d.solutions;
    return d;
}

class FailedJob : public Tovo::Job
{
    Q_OBJECT
public:
    FailedJob(int code, const QString &text)
    {
        setAutoDelete(false);
        setError(code);
        setErrorText(text);
    }
};

const QString Sysadmin = QStringLiteral("Contact your appropriate computer support system, whether the system "
                                        "administrator, or technical support group for further assistance.");
const QString ServerAdmin = QStringLiteral("Contact the administrator of the server for further assistance.");
const QString Access = QStringLiteral("Check your access permissions on this resource.");
const QString Hardware = QStringLiteral("Although unlikely, a hardware error may have occurred.");
const QString Network = QStringLiteral("There may have been a problem with your network connection.");
const QString NetworkStatus = QStringLiteral("Check your network connection status.");
const QString Protocol = QStringLiteral("A protocol error or incompatibility may have occurred.");
const QString RetryAuth =
    QStringLiteral("Retry the request and ensure your authentication details are entered correctly.");

} // namespace

class ErrorDetailTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void names_data();
    void names();
    void requestFacts_data();
    void requestFacts();
    void localOrInternet_data();
    void localOrInternet();
    void timeouts();
    void argumentsEscaped();
    void reportLayout();
    void reportWithoutUrl();
};

void ErrorDetailTest::initTestCase()
{
    // Default time-outs, whatever the user's own settings say.
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setLibraryPaths({QStringLiteral(PROTOCOL_FIXTURES_DIR)});
}

void ErrorDetailTest::names_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("errorName");
    QTest::addColumn<QString>("techName");
    QTest::newRow("1") << 1 << "Request Aborted By User"
                       << "";
    QTest::newRow("103") << 103 << "Cannot Launch Process required by the (unknown) Protocol"
                         << "Unable to Launch Process";
    QTest::newRow("111") << 111 << "File or Folder Does Not Exist"
                         << "";
    QTest::newRow("118") << 118 << "Folder Listing Unavailable"
                         << "Protocol (unknown) is not a Filesystem";
    QTest::newRow("130") << 130 << "Could Not Listen for Network Connections"
                         << "Could Not Bind";
    QTest::newRow("131") << 131 << "Could Not Listen for Network Connections"
                         << "Could Not Listen";
    QTest::newRow("133") << 133 << "Could Not Login: X"
                         << "";
    QTest::newRow("135") << 135 << "Could Not Cancel Listing"
                         << "FIXME: Document this";
    QTest::newRow("147") << 147 << "Request Aborted"
                         << "";
    QTest::newRow("163") << 163 << ""
                         << "";
    QTest::newRow("173") << 173 << "Cannot Initiate the (unknown) Protocol"
                         << "Unable to Create Tovo Worker";
    QTest::newRow("174") << 174 << "Cannot transfer X"
                         << "";
    for (int code : {0, 100, 120, 136, 150, 152, 158, 164, 165, 166, 167, 169, 175, 176, 177, 178, 179, 2, 500}) {
        QTest::addRow("%d", code) << code << "Undocumented Error"
                                  << "";
    }
}

void ErrorDetailTest::names()
{
    QFETCH(int, code);
    QFETCH(QString, errorName);
    QFETCH(QString, techName);
    const Detail d = detailOf(code, QStringLiteral("X"));
    QCOMPARE(d.errorName, errorName);
    QCOMPARE(d.techName, techName);
    if (errorName == QLatin1String("Undocumented Error")) {
        QCOMPARE(d.description, Tovo::buildErrorString(code, QStringLiteral("X")).toHtmlEscaped());
        QVERIFY(d.causes.isEmpty() && d.solutions.isEmpty());
    }
}

void ErrorDetailTest::requestFacts_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("description");
    // Without a URL the error text stands for path, file name, host and URL.
    QTest::newRow("111 no URL") << 111 << ""
                                << "The specified file or folder <strong>X</strong> does not exist.";
    QTest::newRow("111 path") << 111 << "file:///tmp/a%20b"
                              << "The specified file or folder <strong>/tmp/a b</strong> does not exist.";
    QTest::newRow("110 file name")
        << 110 << "file:///tmp/dir/f.txt"
        << "The request expected a folder, however the file <strong>f.txt</strong> was found instead.";
    QTest::newRow("123 host")
        << 123 << "ftp://example.net/x"
        << "The server <strong>example.net</strong> refused to allow this computer to make a connection.";
    QTest::newRow("143 protocol") << 143 << "fish://h/"
                                  << "The program on your computer which provides access to the <strong>fish</strong> "
                                     "protocol has unexpectedly terminated.";
    QTest::newRow("143 no URL")
        << 143 << ""
        << "The program on your computer which provides access to the <strong>(unknown)</strong> "
           "protocol has unexpectedly terminated.";
    QTest::newRow("125 host")
        << 125 << "ftp://h/p"
        << "The <strong>U</strong>niform <strong>R</strong>esource <strong>L</strong>ocator (URL) that "
           "you entered did not refer to a valid mechanism of accessing the specific resource, "
           "<strong>h//p</strong>.";
    QTest::newRow("125 no host")
        << 125 << "file:///p"
        << "The <strong>U</strong>niform <strong>R</strong>esource <strong>L</strong>ocator (URL) "
           "that you entered did not refer to a valid mechanism of accessing the specific "
           "resource, <strong>/p</strong>.";
    QTest::newRow("160 text") << 160 << ""
                              << "X";
    QTest::newRow("148 two args") << 148 << "http://h/"
                                  << "The program on the server which provides access to the <strong>http</strong> "
                                     "protocol has reported an internal error: X.";
}

void ErrorDetailTest::requestFacts()
{
    QFETCH(int, code);
    QFETCH(QString, url);
    QFETCH(QString, description);
    const QUrl requestUrl(url);
    const Detail d = detailOf(code, QStringLiteral("X"), url.isEmpty() ? nullptr : &requestUrl);
    QCOMPARE(d.description, description);
}

void ErrorDetailTest::localOrInternet_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("internet");
    QTest::newRow("internet") << "ftp://host/x" << true;
    QTest::newRow("local class") << "beta://host/x" << false;
    QTest::newRow("no metadata") << "nosuch://host/x" << false;
    QTest::newRow("no URL") << "" << false;
}

// Internet protocols leave out the local-network and protocol suggestions.
void ErrorDetailTest::localOrInternet()
{
    QFETCH(QString, url);
    QFETCH(bool, internet);
    const QUrl requestUrl(url);
    const QUrl *request = url.isEmpty() ? nullptr : &requestUrl;

    const Detail denied = detailOf(115, QStringLiteral("X"), request);
    QCOMPARE(denied.solutions,
             internet ? (QStringList{RetryAuth, Sysadmin}) : (QStringList{RetryAuth, Sysadmin, ServerAdmin}));

    const QString cannotRead = QStringLiteral("You may not have permissions to read from the resource.");
    const Detail read = detailOf(128, QStringLiteral("X"), request);
    QCOMPARE(read.causes,
             internet ? (QStringList{cannotRead, Hardware}) : (QStringList{cannotRead, Network, Hardware}));
    QCOMPARE(read.solutions,
             internet ? (QStringList{Access, Sysadmin}) : (QStringList{Access, NetworkStatus, Sysadmin}));

    for (int code : {137, 138, 140}) {
        QCOMPARE(detailOf(code, QStringLiteral("X"), request).causes.contains(Protocol), !internet);
    }
}

void ErrorDetailTest::timeouts()
{
    const Detail d = detailOf(149, QStringLiteral("X"));
    QVERIFY2(d.description.contains(QLatin1String("connection: 20 seconds")), qPrintable(d.description));
    QVERIFY(d.description.contains(QLatin1String("response: 600 seconds")));
    QVERIFY(d.description.contains(QLatin1String("proxy servers: 10 seconds")));
}

void ErrorDetailTest::argumentsEscaped()
{
    // A server's own words and a path with markup characters, as arguments of rich text.
    const QString nasty = QStringLiteral("<img src=x onerror=alert(1)>&");
    const QString escaped = nasty.toHtmlEscaped();
    for (int code : {101, 114, 126, 145, 148, 151, 154, 160, 161, 163, 174, 120}) {
        const Detail d = detailOf(code, nasty);
        const QString rich = d.description + d.causes.join(QString()) + d.solutions.join(QString());
        QVERIFY2(!rich.contains(nasty), qPrintable(QString::number(code)));
        QVERIFY2(rich.contains(escaped), qPrintable(QString::number(code)));
    }
    const QUrl url(QStringLiteral("ftp://h%3Cb%3E/%3Cscript%3E"));
    QVERIFY(!detailOf(111, QString(), &url).description.contains(QLatin1String("<script>")));

    FailedJob job(133, nasty);
    const QStringList strings = job.detailedErrorStrings();
    QCOMPARE(strings.at(0), QStringLiteral("Could Not Login: ") + nasty); // the plain title stays plain
    for (const QString &rich : strings.mid(1)) {
        QVERIFY(!rich.contains(nasty));
        QVERIFY(rich.contains(escaped));
    }
}

void ErrorDetailTest::reportLayout()
{
    FailedJob job(135, QStringLiteral("/x"));
    const QUrl url(QStringLiteral("sftp://joe:s3cret@host/x"));
    const QStringList strings = job.detailedErrorStrings(&url);
    QCOMPARE(strings.size(), 3);
    QCOMPARE(strings.at(0), QStringLiteral("Could Not Cancel Listing"));
    QCOMPARE(strings.at(1), QStringLiteral("<qt><p><b>Could Not Cancel Listing</b></p><p></p></qt>"));
    const QString &report = strings.at(2);
    QVERIFY(report.startsWith(QLatin1String("<qt><p><b>Technical reason</b>: FIXME: Document this</p>"
                                            "<p><b>Details of the request</b>:</p><ul><li>URL: sftp://joe@host/x</li>"
                                            "<li>Protocol: sftp</li><li>Date and time: ")));
    QVERIFY(report.endsWith(QLatin1String("<li>Additional information: /x</li></ul></qt>")));
    QVERIFY(!report.contains(QLatin1String("s3cret")));
    QVERIFY(!report.contains(QLatin1String("Possible")));
}

void ErrorDetailTest::reportWithoutUrl()
{
    FailedJob job(111, QStringLiteral("ftp://joe:s3cret@host/x"));
    const QStringList strings = job.detailedErrorStrings();
    const QString &report = strings.at(2);
    QVERIFY(report.contains(QLatin1String("<li>URL: (unknown)</li>")));
    QVERIFY(!report.contains(QLatin1String("Protocol:")));
    QVERIFY(report.contains(QLatin1String("<p><b>Possible causes</b>:</p><ul><li>The specified resource may not exist."
                                          "</li></ul><p><b>Possible solutions</b>:</p><ul><li>Ensure that the "
                                          "resource exists, and try again.</li></ul></qt>")));
    for (const QString &text : strings) {
        QVERIFY(!text.contains(QLatin1String("s3cret")));
    }
}

QTEST_GUILESS_MAIN(ErrorDetailTest)
#include "errordetailtest.moc"

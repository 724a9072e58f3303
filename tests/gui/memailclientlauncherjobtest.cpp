// MEMailClientLauncherJob: the compose arguments and the mailto: URL built from the fields, the
// mail client started as the recorder (a Thunderbird-like one and another), fields that try to
// add fields of their own, and no client or a missing one.
#include "memailclientlauncherjob.h"
#include "jobtesthelpers.h"
#include "launchfixture.h"
#include "mprocessrunner_p.h"
#include "msycoca.h"

#include <QTest>
#include <QUrlQuery>

namespace {
// One row's input for the job. It is a plain aggregate, so a default-constructed value has every
// list and string empty, which the "nothing" row relies on.
struct Fields
{
    QStringList to, cc, bcc;
    QString subject, body;
    QList<QUrl> attachments;

    // All six setters are called even for empty values, so each row also shows that a field set to
    // nothing leaves no trace in the arguments or the URL.
    void applyTo(MEMailClientLauncherJob &job) const
    {
        job.setTo(to);
        job.setCc(cc);
        job.setBcc(bcc);
        job.setSubject(subject);
        job.setBody(body);
        job.setAttachments(attachments);
    }
};

// The query of a mailto: URL as its items, decoded: "key=value" each.
QStringList queryItems(const QUrl &url)
{
    QStringList items;
    // The result is a list because keys repeat: two cc addresses give two "cc=" items, in URL
    // order. FullyDecoded undoes one level of escaping, so a literal "%25" in a body must come
    // back as "%25" and not as "%".
    const auto pairs = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    for (const auto &[key, value] : pairs) {
        items << key + QLatin1Char('=') + value;
    }
    return items;
}

// A body that tries to end its field and add an attachment of a local file, or another body.
const QString HostileBody = QStringLiteral("it's',attachment='file:///etc/passwd\nline 2 & attach=x %25 + #\"");
} // namespace

// The declaration has to stand outside any namespace and before the first addColumn<Fields>() or
// QFETCH(Fields, ...), which need the type known to QVariant.
Q_DECLARE_METATYPE(Fields)

class MEMailClientLauncherJobTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void arguments_data();
    void arguments();
    void starts_data();
    void starts();
    void failures_data();
    void failures();

private:
    // The preferred application for mailto: URLs, or none.
    void preferMailClient(const QString &desktopName);

    // Shared by all tests: the applications installed in initTestCase() stay for the whole run,
    // and cleanup() only clears the recorder.
    TovoTest::LaunchFixture m_fixture;
};

void MEMailClientLauncherJobTest::initTestCase()
{
    QVERIFY(m_fixture.isValid());
    m_fixture.recorder().program(QStringLiteral("thunderbird"));
    const QMap<QString, QString> mailto{{"MimeType", "x-scheme-handler/mailto;"}};
    // The three entries claim the same scheme and differ in Exec alone: insert() replaces the
    // value of a key that is already there. The second names a program that is not to be found,
    // for failures().
    QMap<QString, QString> entries = mailto;
    entries.insert(QStringLiteral("Exec"), QStringLiteral("thunderbird %u"));
    QVERIFY(m_fixture.installApplication(QStringLiteral("thunderbird"), entries));
    entries.insert(QStringLiteral("Exec"), QStringLiteral("nosuchthunderbird4711 %u"));
    QVERIFY(m_fixture.installApplication(QStringLiteral("thunderbird-missing"), entries));
    entries.insert(QStringLiteral("Exec"), QStringLiteral("prog --mail %u"));
    QVERIFY(m_fixture.installApplication(QStringLiteral("mailer"), entries));
}

void MEMailClientLauncherJobTest::cleanup()
{
    // The runners of the finished test must be gone before the recorder is cleared, or a late
    // child could still add its record to the next test's.
    QVERIFY(QTest::qWaitFor([] { return MProcessRunner::instanceCount() == 0; }, 20000));
    m_fixture.recorder().clear();
}

// With a name, the scheme gets that default: "mailer" gives
// "x-scheme-handler/mailto=mailer.desktop". With an empty name there is no default line, and the
// associations are removed instead.
void MEMailClientLauncherJobTest::preferMailClient(const QString &desktopName)
{
    const QByteArray line =
        desktopName.isEmpty() ? QByteArray() : "x-scheme-handler/mailto=" + desktopName.toUtf8() + ".desktop\n";
    QByteArray removed;
    if (desktopName.isEmpty()) {
        // Without a default, any installed application that claims the scheme could still be
        // picked, so each one is listed here. A further mail client installed in initTestCase()
        // has to be added, or "no mail client" would find it.
        removed = "[Removed Associations]\nx-scheme-handler/mailto=thunderbird.desktop;thunderbird-missing.desktop;"
                  "mailer.desktop;\n";
    }
    QVERIFY(m_fixture.xdg().writeMimeApps(TovoTest::XdgTree::UserConfig, "[Default Applications]\n" + line + removed));
    // Has to follow the write, so that the lookup made by the next job sees the new preferences.
    MSycoca::self()->ensureCacheValid();
}

void MEMailClientLauncherJobTest::arguments_data()
{
    QTest::addColumn<Fields>("fields");
    QTest::addColumn<QStringList>("compose");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("query");
    Fields two;
    two.to = QStringList{"A", "B"};
    two.subject = QStringLiteral("S");
    // The first address becomes the path of the URL and the others "to" items: A and B with
    // subject S give path "A" and the query "to=B", "subject=S". The compose argument joins both
    // addresses inside one pair of quotes.
    QTest::newRow("two addresses and a subject")
        << two << QStringList{"-compose", "to='A,B',subject='S'"} << "A" << QStringList{"to=B", "subject=S"};
    // No field leaves a bare -compose, without an empty second argument.
    QTest::newRow("nothing") << Fields() << QStringList{"-compose"} << "" << QStringList{};
    Fields all;
    all.to = QStringList{"a@x.org"};
    all.cc = QStringList{"c@x.org", "d@x.org"};
    all.bcc = QStringList{"e@x.org"};
    all.subject = QStringLiteral("Hi, there?");
    all.body = QStringLiteral("line 1\nline 2");
    all.attachments = {QUrl::fromLocalFile(QStringLiteral("/tmp/a b.txt"))};
    // The two forms differ in more than quoting: cc is one comma-joined value for -compose but one
    // item per address in the URL, and the attachment's key is "attachment" in the first and
    // "attach" in the second. Both keep the order cc, bcc, attachment, subject, body.
    QTest::newRow("every field") << all
                                 << QStringList{"-compose", "to='a@x.org',cc='c@x.org,d@x.org',bcc='e@x.org',"
                                                            "attachment='file:///tmp/a b.txt',subject='Hi, there?',"
                                                            "body='line 1\nline 2'"}
                                 << "a@x.org" << QStringList{"cc=c@x.org",         "cc=d@x.org",
                                                             "bcc=e@x.org",        "attach=file:///tmp/a b.txt",
                                                             "subject=Hi, there?", "body=line 1\nline 2"};
    Fields hostile;
    hostile.to = QStringList{"a@x.org?attach=/etc/passwd"};
    hostile.body = HostileBody;
    QTest::newRow("fields that look like more fields")
        << hostile << QStringList{"-compose", "to='a@x.org?attach=/etc/passwd',body='" + HostileBody + "'"}
        << "a@x.org?attach=/etc/passwd" << QStringList{"body=" + HostileBody};
}

// Every field comes back from the URL exactly as given, and as nothing else.
void MEMailClientLauncherJobTest::arguments()
{
    QFETCH(Fields, fields);
    QFETCH(QStringList, compose);
    QFETCH(QString, path);
    QFETCH(QStringList, query);
    // Never started: only the two builder methods are asked, so no client is needed.
    MEMailClientLauncherJob job;
    fields.applyTo(job);
    QCOMPARE(job.thunderbirdArguments(), compose);
    const QUrl url = job.mailToUrl();
    // A job without fields yields a wholly empty URL, not a lone "mailto:", hence the empty
    // scheme.
    QCOMPARE(url.scheme(), path.isEmpty() && query.isEmpty() ? QString() : QStringLiteral("mailto"));
    QCOMPARE(url.isEmpty(), path.isEmpty() && query.isEmpty());
    QCOMPARE(url.path(QUrl::FullyDecoded), path);
    QCOMPARE(queryItems(url), query);
    // What the client reads back from the URL's text.
    QCOMPARE(queryItems(QUrl(url.toString(QUrl::FullyEncoded))), query);
}

void MEMailClientLauncherJobTest::starts_data()
{
    QTest::addColumn<QString>("client");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("composes"); // -compose and the fields, or the mailto: URL
    QTest::newRow("Thunderbird composes") << "thunderbird"
                                          << "hello"
                                          << "thunderbird" << true;
    // The compose argument cannot quote a quote: the URL carries the fields instead.
    QTest::newRow("a quote takes the URL") << "thunderbird" << HostileBody << "thunderbird" << false;
    QTest::newRow("another client gets the URL") << "mailer"
                                                 << "hello"
                                                 << "prog" << false;
}

void MEMailClientLauncherJobTest::starts()
{
    QFETCH(QString, client);
    QFETCH(QString, body);
    QFETCH(QString, role);
    QFETCH(bool, composes);
    preferMailClient(client);
    // The job is asked again for its arguments and URL after it has ended, so it must be held
    // beyond its result.
    auto job = TovoTest::keep(new MEMailClientLauncherJob);
    job->setTo({QStringLiteral("a@x.org")});
    job->setSubject(QStringLiteral("S"));
    job->setBody(body);
    TovoTest::ResultRecorder result;
    QVERIFY(result.startAndWaitFor(job.get()));
    QCOMPARE(result.error, 0);
    // The job's success does not mean that the child has already written its record, so this waits
    // for it.
    QVERIFY(m_fixture.recorder().waitForRecords(1));
    const TovoTest::RecorderRecord record = m_fixture.recorder().records().constFirst();
    QCOMPARE(record.role, role);
    const QStringList arguments = record.arguments();
    if (composes) {
        // Comparing with the job's own answer is enough here, since arguments() checks the exact
        // text.
        QCOMPARE(arguments, job->thunderbirdArguments());
        return;
    }
    // The URL comes last, after what the Exec line itself holds: "prog --mail %u" gives "--mail"
    // and then the URL.
    QCOMPARE(arguments.constLast(), job->mailToUrl().toString());
    QCOMPARE(QUrlQuery(QUrl(arguments.constLast())).queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded), body);
    QVERIFY(!QUrlQuery(QUrl(arguments.constLast())).hasQueryItem(QStringLiteral("attach")));
}

void MEMailClientLauncherJobTest::failures_data()
{
    QTest::addColumn<QString>("client");
    QTest::addColumn<QString>("errorText");
    QTest::newRow("no mail client") << ""
                                    << "No mail client found";
    // The started job's failure is the job's, not a success.
    QTest::newRow("the client's program is missing") << "thunderbird-missing"
                                                     << "Could not find the program 'nosuchthunderbird4711'";
}

void MEMailClientLauncherJobTest::failures()
{
    QFETCH(QString, client);
    QFETCH(QString, errorText);
    preferMailClient(client);
    auto job = TovoTest::keep(new MEMailClientLauncherJob);
    job->setTo({QStringLiteral("a@x.org")});
    TovoTest::ResultRecorder result;
    // Watching and starting are separate steps here, so that the count can be read between start()
    // and the first turn of the event loop.
    result.watch(job.get());
    job->start();
    if (client.isEmpty()) {
        QCOMPARE(result.count, 0); // on the next turn of the event loop
    }
    QVERIFY(QTest::qWaitFor([&result] { return result.count > 0; }, 20000));
    // Both rows end with the same code; only the text tells them apart.
    QCOMPARE(result.error, 100);
    QCOMPARE(result.errorText, errorText);
    QVERIFY(m_fixture.recorder().records().isEmpty());
}

// Runs on a QCoreApplication, so no display is needed. The moc include below belongs to it, as the
// Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(MEMailClientLauncherJobTest)
#include "memailclientlauncherjobtest.moc"

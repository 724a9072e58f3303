// tovo open and tovo terminal as whole processes, with the recorder for every application: what
// was started and its pid, or the error; the terminal's command line and what it ran.
#include "exampleclient.h"
#include "launchfixture.h"

#include <QTest>

// Runs the client as a process against an XDG tree holding two made-up applications, then compares
// its exit code, its output and what the recorder noted. initTestCase() fills the fixture and
// points the client at it once for all slots. open() takes its cases from open_data(), and
// terminal() is a single case of its own. The fixture and the client are shared by the slots, so
// cleanup() has to drop the records in between.
class OpenCommandsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void open_data();
    void open();
    void terminal();

private:
    // Worked out from the path text alone: "x" need not exist, as absolutePath() only cuts off the
    // last part.
    QString folder() const { return QFileInfo(m_fixture.filePath(QStringLiteral("x"))).absolutePath(); }
    TovoTest::ClientRun run(const QStringList &arguments) const;

    TovoTest::LaunchFixture m_fixture; // first: the client inherits its PATH
    TovoTest::ExampleClient m_client;
};

TovoTest::ClientRun OpenCommandsTest::run(const QStringList &arguments) const
{
    // The client is handed its arguments as raw bytes, so the text is encoded as UTF-8 here.
    QByteArrayList bytes;
    for (const QString &argument : arguments) {
        bytes << argument.toUtf8();
    }
    return m_client.run(bytes);
}

void OpenCommandsTest::initTestCase()
{
    QVERIFY(m_fixture.isValid() && m_client.isValid());
    m_client.setWorkingFolder(folder());
    // With both variables set, the client finds its applications and defaults in the fixture's
    // tree, not in those of whoever runs the test.
    m_client.setEnvironment(QStringLiteral("XDG_DATA_HOME"), m_fixture.xdg().path(TovoTest::XdgTree::UserData));
    m_client.setEnvironment(QStringLiteral("XDG_CONFIG_HOME"), m_fixture.xdg().path(TovoTest::XdgTree::UserConfig));
    // The flags --text and --browser differ, so the recorded arguments show which of the two
    // entries was started. %f stands for a local path and %u for a URL.
    QVERIFY(m_fixture.installApplication(QStringLiteral("texteditor"),
                                         {{"Exec", "prog --text %f"}, {"MimeType", "text/plain;"}}));
    QVERIFY(m_fixture.installApplication(QStringLiteral("browser"),
                                         {{"Exec", "prog --browser %u"}, {"MimeType", "x-scheme-handler/https;"}}));
    QVERIFY(m_fixture.xdg().writeMimeApps(TovoTest::XdgTree::UserConfig, "[Default Applications]\n"
                                                                         "text/plain=texteditor.desktop\n"
                                                                         "x-scheme-handler/https=browser.desktop\n"));
    QVERIFY(TovoTest::writeFile(m_fixture.filePath(QStringLiteral("note.txt")), "text"));
    // Just the eight bytes that open a PNG file. Neither entry above lists an image type, which
    // the "no application" row depends on.
    QVERIFY(TovoTest::writeFile(m_fixture.filePath(QStringLiteral("picture.png")), "\x89PNG\r\n\x1a\n"));
}

void OpenCommandsTest::cleanup()
{
    // Runs after each data row too, so the record counts in open() and terminal() start from none.
    m_fixture.recorder().clear();
}

void OpenCommandsTest::open_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("printed"); // a pattern; %1 the files folder
    QTest::addColumn<QStringList>("started"); // the recorder's arguments
    QTest::newRow("a text file") << QStringList{"open", "note.txt"} << 0 << "^Launching texteditor\n\\d+\n$"
                                 << QStringList{"--text", "%1/note.txt"};
    QTest::newRow("a web page") << QStringList{"open", "https://example.invalid/"} << 0 << "^Launching browser\n\\d+\n$"
                                << QStringList{"--browser", "https://example.invalid/"};
    // An empty last column means that nothing may have been started.
    QTest::newRow("a missing file") << QStringList{"open", "missing.txt"} << 111
                                    << "^tovo: The file or folder %1/missing.txt does not exist.\n$" << QStringList{};
    // Nothing takes it, and the platform (off screen) cannot either.
    QTest::newRow("no application") << QStringList{"open", "picture.png"} << 100 << "tovo: Failed to open the file.\n$"
                                    << QStringList{};
    QTest::newRow("no URL") << QStringList{"open"} << 2 << "^usage:" << QStringList{};
}

void OpenCommandsTest::open()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, printed);
    QFETCH(QStringList, started);
    // The folder is escaped because it lands inside a regular expression, where a dot or a plus in
    // the path would have a meaning of its own. The copy is needed as replace() changes the string
    // it is called on.
    TovoTest::verifyRun(run(arguments), exitCode,
                        QString(printed).replace(QLatin1String("%1"), QRegularExpression::escape(folder())));
    if (started.isEmpty()) {
        QVERIFY(m_fixture.recorder().records().isEmpty());
        return;
    }
    // The started program is a process of its own and may write its record after the client has
    // ended, so reading at once could find none.
    QVERIFY(m_fixture.recorder().waitForRecords(1));
    // Here the folder goes in unescaped, since the arguments are compared as plain text.
    QCOMPARE(m_fixture.recorder().records().constFirst().arguments(),
             QStringList(started).replaceInStrings(QLatin1String("%1"), folder()));
}

// The default terminal (the recorder as termora) in the working folder, running the words given.
void OpenCommandsTest::terminal()
{
    const TovoTest::ClientRun terminal =
        run({QStringLiteral("terminal"), QStringLiteral("prog"), QStringLiteral("a b")});
    // The printed line quotes 'a b' as a shell would need it, while prog gets the two letters and
    // the space without quotes.
    TovoTest::verifyRun(
        terminal, 0,
        QStringLiteral("^termora --noclose --workdir %1 -e prog 'a b'\n$").arg(QRegularExpression::escape(folder())));
    // Two records are due: the terminal's own comes first, then that of the prog it ran.
    QVERIFY(m_fixture.recorder().waitForRecords(2));
    const QList<TovoTest::RecorderRecord> records = m_fixture.recorder().records();
    QCOMPARE(records.constFirst().role, QStringLiteral("termora"));
    // One argument, not "a" and "b": the space survived the way through the terminal's command
    // line.
    QCOMPARE(records.at(1).arguments(), (QStringList{QStringLiteral("a b")}));
}

QTEST_GUILESS_MAIN(OpenCommandsTest)
#include "opencommandstest.moc"

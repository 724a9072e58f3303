// Tovo::DesktopExecParser: the field codes, temporary files, the terminal, another user and the
// shell as one table of Exec lines; its errors; the static helpers; and hostile file names, URLs,
// service names and icons run as real processes on every road, arriving byte for byte.
#include "desktopexecparser.h"
#include "desktopentry.h"
#include "errorcodes.h"
#include "mconfiggroup.h"
#include "mservice.h"
#include "msharedconfig.h"
#include "recorder.h"
#include "tovoprivate_p.h"
#include "xdgtree.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using TovoTest::Recorder;
using TovoTest::RecorderRecord;

using Entries = QMap<QString, QString>;

// Checks how an Exec line becomes an argument list, first by comparing lists and then by starting
// the result. initTestCase() builds the folders, links and files that the tests share. Table rows
// hold placeholders such as "$DIR", which expand() fills in when a row runs, and service() writes
// the row's entry to one path, so each call overwrites the entry before it. hostileValues() and
// assignmentsReachTheProgram() go further: they pass the list to run() and read back from the
// recorder what the started programs received.
class DesktopExecParserTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void resultingArguments_data();
    void resultingArguments();
    void missingSwitchUserProgram();
    void valuesThatCannotBeArguments();
    void executablePath_data();
    void executablePath();
    void supportedProtocols_data();
    void supportedProtocols();
    void protocolHelpers();
    void hostileValues_data();
    void hostileValues();
    void assignmentsReachTheProgram();

private:
    // $DIR (files), $ENTRY (the desktop file), $PROG, $TERMORA, $XTERM, $MIREVSU, $ENV, $HELPERS,
    // $BIN (the recorder's folder) replaced in an expected value.
    QString expand(QString text) const;
    QStringList expand(const QStringList &list) const;
    // Gives a null pointer if the entry cannot be written.
    MService::Ptr service(const Entries &entries) const;
    void setTerminal(const QString &terminal);
    // Runs the program and arguments in the marker folder and returns what the recorder wrote.
    QList<RecorderRecord> run(const QStringList &command);

    TovoTest::XdgTree m_xdg;
    Recorder m_recorder;
    // Holds the files the URLs point to as well as the desktop entry itself.
    QTemporaryDir m_files;
    // Registered as the helper program directory, so what is linked here can be found without
    // being on PATH.
    QTemporaryDir m_helpers;
    QTemporaryDir m_marker; // a "$(touch X)" that ran would leave X here
    // Set once in initTestCase(); "$ENTRY" expands to it, and error texts name it.
    QString m_entryPath;
};

void DesktopExecParserTest::initTestCase()
{
    // A failure in initTestCase() keeps the test functions from running, so the later code can
    // rely on these folders.
    QVERIFY(m_xdg.isValid() && m_recorder.isValid() && m_files.isValid() && m_helpers.isValid());
    m_xdg.activate();
    TovoPrivate::setHelperProgramDirectory(m_helpers.path());
    // The rows that expect "$HELPERS/tovoexec" need this link, both as a program named in Exec and
    // as the wrapper for temporary files.
    QVERIFY(QFile::link(Recorder::executable(), m_helpers.filePath(QStringLiteral("tovoexec"))));
    m_entryPath = m_files.filePath(QStringLiteral("app.desktop"));
    // The "Dev" key is what "%v" reads: for file a it gives "/dev/sdb". The files b and c serve
    // the rows with two and three URLs.
    for (const char *name : {"a", "b", "c"}) {
        QVERIFY(TovoTest::writeDesktopEntry(m_files.filePath(QLatin1String(name)), {{"Dev", "/dev/sdb"}}));
    }
    // Found on PATH but not executable, and not executable at an absolute path.
    for (const QString &file : {QString(m_recorder.folder() + "/noexec"), m_files.filePath(QStringLiteral("plain"))}) {
        // Opening for writing creates an empty file without execute permission, which is all the
        // two "not executable" rows need. The destructor closes it.
        QFile plain(file);
        QVERIFY(plain.open(QIODevice::WriteOnly));
    }
}

// Qt Test calls this after each data row too, even a failed one, so a terminal chosen by one row
// cannot leak into the next.
void DesktopExecParserTest::cleanup()
{
    setTerminal(QString());
}

QString DesktopExecParserTest::expand(QString text) const
{
    // Searches PATH at each call. A program that is not found gives an empty string, so the
    // placeholder vanishes and the comparison fails instead of passing by chance.
    const auto find = [](const char *name) { return QStandardPaths::findExecutable(QLatin1String(name)); };
    text.replace(QLatin1String("$DIR"), m_files.path());
    text.replace(QLatin1String("$ENTRY"), m_entryPath);
    text.replace(QLatin1String("$PROG"), find("prog"));
    text.replace(QLatin1String("$TERMORA"), find("termora"));
    text.replace(QLatin1String("$XTERM"), find("xterm"));
    text.replace(QLatin1String("$MIREVSU"), find("mirevsu"));
    text.replace(QLatin1String("$ENV"), find("env"));
    text.replace(QLatin1String("$HELPERS"), m_helpers.path());
    text.replace(QLatin1String("$BIN"), m_recorder.folder());
    return text;
}

QStringList DesktopExecParserTest::expand(const QStringList &list) const
{
    QStringList expanded;
    for (const QString &item : list) {
        expanded << expand(item);
    }
    return expanded;
}

MService::Ptr DesktopExecParserTest::service(const Entries &entries) const
{
    // A default that the row may replace: insert() overwrites an existing key, so {"Name", "50%c
    // %f"} wins over "App".
    Entries all{{QStringLiteral("Name"), QStringLiteral("App")}};
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        // Values are expanded, keys are not. A test whose values may hold a literal "$" has to
        // write its entry without this method.
        all.insert(it.key(), expand(it.value()));
    }
    if (!TovoTest::writeDesktopEntry(m_entryPath, all)) {
        return MService::Ptr();
    }
    return MService::Ptr(new MService(m_entryPath));
}

void DesktopExecParserTest::setTerminal(const QString &terminal)
{
    MSharedConfig::Ptr config = MSharedConfig::openConfig();
    MConfigGroup general(config, QStringLiteral("General"));
    // Empty removes the key instead of storing an empty value, so that the parser falls back to
    // its default, which the terminal rows expect to be termora.
    if (terminal.isEmpty()) {
        general.deleteEntry(QStringLiteral("TerminalApplication"));
    } else {
        general.writePathEntry(QStringLiteral("TerminalApplication"), terminal);
    }
    // Writes the change out, so that it does not stay only in this config object.
    general.sync();
}

// The small lambdas fill in the columns that a group of rows has in common. A row expects either
// arguments or an error text; the other of the two stays empty.
void DesktopExecParserTest::resultingArguments_data()
{
    QTest::addColumn<Entries>("entries");
    QTest::addColumn<QStringList>("urls");
    QTest::addColumn<bool>("tempFiles");
    QTest::addColumn<QString>("terminal"); // "TerminalApplication"; empty: the default
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("error");

    const QStringList none;
    // Kept as text and not as QUrl, because "$DIR" has to be replaced before the URL is parsed.
    const QStringList one{"file://$DIR/a"};
    const QStringList two{"file://$DIR/a", "file://$DIR/b"};
    const QStringList three{"file://$DIR/a", "file://$DIR/b", "file://$DIR/c"};
    // Neither temporary files nor a terminal setting. Exec is inserted last, so it wins over an
    // Exec in the extra entries.
    const auto row = [](const char *name, const QString &exec, const QStringList &urls, const QStringList &expected,
                        const Entries &extra = {}) {
        Entries entries = extra;
        entries.insert(QStringLiteral("Exec"), exec);
        QTest::newRow(name) << entries << urls << false << QString() << expected << QString();
    };
    // Without a field code the line is treated as if it ended in " %f". One URL therefore arrives
    // as an argument, while two are more than "%f" takes and the program starts without either, as
    // the next row shows.
    row("program alone, one URL", "prog", one, {"$PROG", "$DIR/a"});
    row("program alone, two URLs", "prog", two, {"$PROG"});
    row("%U, no URL", "prog %U", none, {"$PROG"});
    row("%U, three URLs", "prog %U", three, {"$PROG", "$DIR/a", "$DIR/b", "$DIR/c"});
    row("%F", "prog --files %F", two, {"$PROG", "--files", "$DIR/a", "$DIR/b"});
    // A substituted value is not searched for codes again, and its blank does not split it: the
    // name "50%c %f" arrives as one argument.
    row("%% and a name with %", "prog %% %c", none, {"$PROG", "%", "50%c %f"}, {{"Name", "50%c %f"}});
    // A missing icon still yields two arguments, the second one empty.
    row("%i without icon", "prog %i", none, {"$PROG", "--icon", ""});
    row("%i", "prog %i", none, {"$PROG", "--icon", "ic%on"}, {{"Icon", "ic%on"}});
    row("%k", "prog %k", none, {"$PROG", "$ENTRY"});
    // "%m" disappears without leaving an empty argument, and what follows it stays.
    row("%m", "prog %m x", none, {"$PROG", "x"});
    row("%u local", "prog %u", one, {"$PROG", "$DIR/a"});
    // The path alone would lose the "?x=1", so a local URL with a query is passed as a URL. The
    // next row shows that even an empty fragment, just "#", is enough for that.
    row("%u local with a query", "prog %u", {"file://$DIR/a?x=1"}, {"$PROG", "file://$DIR/a?x=1"});
    row("%u local with an empty fragment", "prog %u", {"file://$DIR/a#"}, {"$PROG", "file://$DIR/a#"});
    // The URL is passed in readable form: "%20" becomes a blank, yet it remains one argument.
    row("%u remote", "prog %u", {"http://host/a%20b"}, {"$PROG", "http://host/a b"});
    row("%u unknown scheme", "prog %u", {"nosuchscheme:x"}, {"$PROG", "nosuchscheme:x"});
    // "%f" has no path to give for a remote file and leaves an empty argument, unlike "%v" of a
    // missing file below, which leaves none.
    row("%f remote", "prog %f", {"http://host/a"}, {"$PROG", ""});
    // "%d" keeps the slash at the end, and "%n" is the decoded file name, so "a%20b" gives "a b".
    row("%d and %n", "prog %d %n", {"file://$DIR/a%20b"}, {"$PROG", "$DIR/", "a b"});
    // One folder per URL, with duplicates kept: two files in the same folder give "$DIR/" twice.
    row("%D and %N", "prog %D %N", two, {"$PROG", "$DIR/", "$DIR/", "a", "b"});
    row("%v", "prog %v", one, {"$PROG", "/dev/sdb"});
    row("%v of a missing file", "prog %v", {"file://$DIR/missing"}, {"$PROG"});
    row("unknown codes stay", "prog %x %V", none, {"$PROG", "%x", "%V"});
    row("a trailing %", "prog 100%", none, {"$PROG", "100%"});
    // Quotes are removed and the code inside them is still replaced; a code in the middle of a
    // word joins its neighbours, so "--x=%n" gives "--x=a".
    row("codes inside quotes", "prog '%f' \"%c\" --x=%n", one, {"$PROG", "$DIR/a", "App", "--x=a"});
    row("tilde", "prog ~/x", none, {"$PROG", QDir::homePath() + "/x"});
    // A pipe needs a shell, so the whole line becomes the one argument after "-c". The file is
    // quoted for that shell, and "prog" keeps its bare name for the shell to look up.
    row("a pipe runs in /bin/sh", "prog %f | cat", one, {"/bin/sh", "-c", "prog '$DIR/a' | cat"});
    // An argument list cannot carry assignments by itself, so env goes in front and sets them. The
    // program behind them is still resolved to its full path.
    row("assignments stay with env", "FOO=1 BAR=2 prog %f", one, {"$ENV", "FOO=1", "BAR=2", "$PROG", "$DIR/a"});
    row("absolute program", "$PROG -v", none, {"$PROG", "-v"});
    row("helper-directory program", "tovoexec --x", none, {"$HELPERS/tovoexec", "--x"});

    const auto tempRow = [](const char *name, const QString &exec, const QStringList &urls, const QStringList &expected,
                            const Entries &extra = {}) {
        Entries entries = extra;
        entries.insert(QStringLiteral("Exec"), exec);
        QTest::newRow(name) << entries << urls << true << QString() << expected << QString();
    };
    // The wrapper gets the command line as one text plus the URLs. "%c" is already replaced and
    // quoted, but "%f" must stay, because the URLs are passed separately behind it.
    tempRow("temporary files", "prog %c %f", one,
            {"$HELPERS/tovoexec", "--tempfiles", "prog 'App' %f", "file://$DIR/a"});
    // A program that declares the option handles the files itself: no wrapper, just "--tempfile"
    // at the end.
    tempRow("temporary files, own option", "prog %f", one, {"$PROG", "$DIR/a", "--tempfile"},
            {{"X-Mirev-HasTempFileOption", "true"}});
    // Without a URL there is no temporary file, so the flag changes nothing.
    tempRow("temporary files, no URL", "prog", none, {"$PROG"});

    // Exec and the URL are the same in all these rows, so the expected lists differ only in what
    // stands before the program, or in how the command is packed.
    const auto terminalRow = [](const char *name, const QString &terminal, const Entries &extra,
                                const QStringList &expected) {
        Entries entries = extra;
        entries.insert(QStringLiteral("Exec"), QStringLiteral("prog %f"));
        entries.insert(QStringLiteral("Terminal"), QStringLiteral("true"));
        QTest::newRow(name) << entries << QStringList{"file://$DIR/a"} << false << terminal << expected << QString();
    };
    // Folder, name and icon hold a blank, a quote and field codes, and each has to come through as
    // one unchanged argument. Whatever follows "-e" is the command to run.
    terminalRow(
        "default terminal", QString(), {{"Path", "/w d"}, {"Icon", "i%f"}, {"Name", "A'p%cp"}},
        {"$TERMORA", "--workdir", "/w d", "-qwindowtitle", "A'p%cp", "-qwindowicon", "i%f", "-e", "$PROG", "$DIR/a"});
    // Codes in the terminal options are replaced too, and the options go before "-e". Without Path
    // and Icon their two switches are left out.
    terminalRow("default terminal, options", QString(), {{"TerminalOptions", "--hold %c"}},
                {"$TERMORA", "-qwindowtitle", "App", "--hold", "App", "-e", "$PROG", "$DIR/a"});
    // The window and folder switches are given to the default terminal and not to this one: Path
    // and Icon are set here, but no argument comes from them. The setting's own options are split
    // and kept.
    terminalRow("another terminal", "xterm -T t", {{"Path", "/w"}, {"Icon", "i"}},
                {"$XTERM", "-T", "t", "-e", "$PROG", "$DIR/a"});
    // Inside a terminal the user is switched with su, not mirevsu. The resolved command is joined
    // into a single text after "-c".
    terminalRow("terminal and another user", QString(),
                {{"X-Mirev-SubstituteUID", "true"}, {"X-Mirev-Username", "bob"}},
                {"$TERMORA", "-qwindowtitle", "App", "-e", "su", "bob", "-c", "$PROG $DIR/a"});

    const Entries otherUser{{"X-Mirev-SubstituteUID", "true"}, {"X-Mirev-Username", "bob"}};
    row("another user", "prog %f", one, {"$MIREVSU", "-u", "bob", "-c", "$PROG $DIR/a"}, otherUser);
    // Two layers of quoting. The shell line is prog '$DIR/a' > /dev/null; to become one word for
    // "sh -c" it is put in single quotes, so each quote within it turns into '\'' (close, escaped
    // quote, reopen).
    row("another user, shell syntax", "prog %f > /dev/null", one,
        {"$MIREVSU", "-u", "bob", "-c", "/bin/sh -c 'prog '\\''$DIR/a'\\'' > /dev/null'"}, otherUser);

    // An error always goes with an empty argument list, so a caller has nothing to start by
    // mistake.
    const auto errorRow = [](const char *name, const QString &exec, const QStringList &urls, const QString &error,
                             const QString &terminal = QString(), const Entries &extra = {}) {
        Entries entries = extra;
        entries.insert(QStringLiteral("Exec"), exec);
        QTest::newRow(name) << entries << urls << false << terminal << QStringList() << error;
    };
    errorRow("no Exec", QString(), one, "No Exec field in $ENTRY");
    errorRow("missing program", "nosuchprog4711 %f", one, "Could not find the program 'nosuchprog4711'");
    // A bare name is reported together with the place where it was found; the absolute path in the
    // next row needs no such hint.
    errorRow("not executable on PATH", "noexec", none,
             "The program 'noexec' was found at '$BIN/noexec' but it is missing executable permissions.");
    errorRow("not executable", "$DIR/plain", none, "The program '$DIR/plain' is missing executable permissions.");
    errorRow("unbalanced quote", "prog 'a", none, "Syntax error in command prog 'a coming from $ENTRY");
    errorRow("service code in backticks", "prog `echo %c`", none,
             "Syntax error in command prog `echo %c` coming from $ENTRY");
    // The URL pass fails too: the Exec line must not run with a literal "%f".
    errorRow("URL code in backticks", "prog `echo %f`", one,
             "Syntax error in command prog `echo %f` coming from $ENTRY");
    // Six blanks in the message: one after "command", three from Exec, one in front of the
    // appended code that expanded to nothing, and one before "coming".
    errorRow("only blanks", "   ", none, "Syntax error in command      coming from $ENTRY");
    // Or the file itself would become the program.
    errorRow("only blanks, one URL", "   ", one, "Syntax error in command     '$DIR/a' coming from $ENTRY");
    errorRow("only assignments", "A=1", one, "Syntax error in command A=1 '$DIR/a' coming from $ENTRY");
    // The backslash takes the blank before the appended " %f".
    errorRow("a trailing backslash", "prog x\\", none, "Syntax error in command prog x\\  coming from $ENTRY");
    // The message repeats the whole setting, option included, not just the program that was
    // searched for.
    errorRow("terminal not found", "prog", none, "Terminal nosuchterm4711 -x not found while trying to run $ENTRY",
             "nosuchterm4711 -x", {{"Terminal", "true"}});
    // The quoted blank is a word of its own, so the setting is not empty, but it names no program.
    errorRow("empty terminal", "prog", none, "Terminal ' ' not found while trying to run $ENTRY", "' '",
             {{"Terminal", "true"}});
    // The message shows the terminal's command line before its codes are replaced, hence the
    // literal '%c'.
    errorRow("terminal options with an open quote", "prog", none,
             "Syntax error in command $TERMORA -qwindowtitle '%c' 'x while trying to run $ENTRY", QString(),
             {{"Terminal", "true"}, {"TerminalOptions", "'x"}});
    // "-x" has no scheme. Passed on as a file it would reach the program looking like an option.
    errorRow("relative URL", "prog %f", {"-x"}, Tovo::buildErrorString(Tovo::ERR_MALFORMED_URL, "-x"));
    // The bracket is not closed, so QUrl rejects the text and has nothing to show: the error
    // carries an empty string.
    errorRow("invalid URL", "prog %f", {"http://[::1"}, Tovo::buildErrorString(Tovo::ERR_MALFORMED_URL, ""));
}

void DesktopExecParserTest::resultingArguments()
{
    QFETCH(Entries, entries);
    QFETCH(QStringList, urls);
    QFETCH(bool, tempFiles);
    QFETCH(QString, terminal);
    QFETCH(QStringList, expected);
    QFETCH(QString, error);

    setTerminal(terminal);
    const MService::Ptr app = service(entries);
    QVERIFY(app && app->isValid());
    QList<QUrl> urlList;
    for (const QString &url : std::as_const(urls)) {
        // Expanded first and parsed afterwards, since the path has to be part of the URL that QUrl
        // checks.
        urlList << QUrl(expand(url));
    }
    Tovo::DesktopExecParser parser(*app, urlList);
    parser.setUrlsAreTempFiles(tempFiles);
    QCOMPARE(parser.resultingArguments(), expand(expected));
    // Read after the expansion, as that is the call whose outcome it describes. For rows that
    // succeed this proves the message is empty.
    QCOMPARE(parser.errorMessage(), expand(error));
    // Nothing is kept between calls.
    QCOMPARE(parser.resultingArguments(), expand(expected));
}

// Takes mirevsu off PATH for a while. Both changes, the removed program and the link in the helper
// folder, have to be undone, or later tests would find a different program.
void DesktopExecParserTest::missingSwitchUserProgram()
{
    const QString mirevsu = m_recorder.program(QStringLiteral("mirevsu"));
    QVERIFY(QFile::remove(mirevsu));
    const MService::Ptr app =
        service({{"Exec", "prog"}, {"X-Mirev-SubstituteUID", "true"}, {"X-Mirev-Username", "bob"}});
    // The bare name, which the process runner then fails to start.
    QCOMPARE(Tovo::DesktopExecParser(*app, {}).resultingArguments(), QStringList{QStringLiteral("mirevsu")});
    // Found in the helper folder before PATH.
    QVERIFY(QFile::link(TovoTest::Recorder::executable(), m_helpers.filePath(QStringLiteral("mirevsu"))));
    QCOMPARE(Tovo::DesktopExecParser(*app, {}).resultingArguments().constFirst(), m_helpers.filePath("mirevsu"));
    // Left in place, the link would go on winning over the program on PATH.
    QFile::remove(m_helpers.filePath(QStringLiteral("mirevsu")));
    // Requested again after its removal, because hostileValues() runs later and expects a record
    // from mirevsu.
    m_recorder.program(QStringLiteral("mirevsu"));
}

// A value no argument can carry fails the expansion with a text, never a truncated argument; a
// megabyte of Exec line is expanded, not cut.
void DesktopExecParserTest::valuesThatCannotBeArguments()
{
    // A QString can hold a zero character, but a process argument is a C string that ends there:
    // "a", zero, "b" would arrive as just "a".
    const QString nul(QChar(0));
    const MService named(QStringLiteral("a") + nul + QStringLiteral("b"), QStringLiteral("prog %c"), QString());
    Tovo::DesktopExecParser byName(named, {});
    QVERIFY(byName.resultingArguments().isEmpty());
    QVERIFY(byName.errorMessage().startsWith(QLatin1String("Syntax error in command prog %c")));

    const MService app(QStringLiteral("app"), QStringLiteral("prog %f"), QString());
    Tovo::DesktopExecParser byFile(app, {QUrl::fromLocalFile(m_files.path() + "/a" + nul + "b")});
    QVERIFY(byFile.resultingArguments().isEmpty());
    QVERIFY(byFile.errorMessage().startsWith(QLatin1String("Syntax error in command prog %f")));

    // Expanded but not started, so the system's limit on argument size plays no part.
    const QString huge(1024 * 1024, QLatin1Char('x'));
    const MService large(QStringLiteral("app"), QStringLiteral("prog ") + huge, QString());
    QCOMPARE(Tovo::DesktopExecParser(large, {}).resultingArguments(), (QStringList{expand("$PROG"), huge}));

    QList<QUrl> many;
    for (int i = 0; i < 5000; ++i) {
        many << QUrl::fromLocalFile(m_files.filePath(QString::number(i)));
    }
    const MService multi(QStringLiteral("app"), QStringLiteral("prog %F"), QString());
    // 5000 files and the program itself. The files need not exist, as "%F" only turns URLs into
    // paths.
    QCOMPARE(Tovo::DesktopExecParser(multi, many).resultingArguments().size(), 5001);
}

// The paths are taken from the text and not looked up: "prog" stays bare, and the folder under
// /opt need not exist.
void DesktopExecParserTest::executablePath_data()
{
    QTest::addColumn<QString>("exec");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::newRow("program") << "prog %f"
                             << "prog"
                             << "prog";
    // The quotes are removed and the blank in the folder survives; the name is what follows the
    // last slash.
    QTest::newRow("absolute") << "'/opt/my app/bin/prog' --x"
                              << "/opt/my app/bin/prog"
                              << "prog";
    // Leading assignments are skipped, as they are not the program.
    QTest::newRow("assignments") << "A=1 B=2 /usr/bin/prog"
                                 << "/usr/bin/prog"
                                 << "prog";
    QTest::newRow("tilde") << "~/bin/prog" << QDir::homePath() + "/bin/prog"
                           << "prog";
    // A line for the shell has no single program to name, so both results are empty.
    QTest::newRow("shell syntax") << "prog | cat"
                                  << ""
                                  << "";
    QTest::newRow("assignments only") << "A=1"
                                      << ""
                                      << "";
    QTest::newRow("empty") << ""
                           << ""
                           << "";
}

void DesktopExecParserTest::executablePath()
{
    QFETCH(QString, exec);
    // QTEST compares with the column of that name in the current row.
    QTEST(Tovo::DesktopExecParser::executablePath(exec), "path");
    QTEST(Tovo::DesktopExecParser::executableName(exec), "name");
}

void DesktopExecParserTest::supportedProtocols_data()
{
    QTest::addColumn<Entries>("entries");
    QTest::addColumn<QStringList>("protocols");
    QTest::newRow("declared with %u") << Entries{{"Exec", "prog %u"}, {"X-Mirev-Protocols", "smb;sftp;"}}
                                      << QStringList{"smb", "sftp"};
    // A declared protocol counts only if the line can take a URL; "%f" passes paths, so the list
    // is empty.
    QTest::newRow("declared without %u") << Entries{{"Exec", "prog %f"}, {"X-Mirev-Protocols", "smb;"}}
                                         << QStringList{};
    QTest::newRow("files only") << Entries{{"Exec", "prog %F"}} << QStringList{};
    QTest::newRow("an application with %U") << Entries{{"Exec", "prog %U"}} << QStringList{"http", "https", "ftp"};
    // The category "Mirev" yields "Tovo", the entry that protocolHelpers() shows to match any
    // scheme.
    QTest::newRow("one of ours") << Entries{{"Exec", "prog %U"}, {"Categories", "Qt;Mirev;"}} << QStringList{"Tovo"};
    // A line that cannot be parsed gets the same web protocols as an application with "%U",
    // although it has no URL code.
    QTest::newRow("syntax error") << Entries{{"Exec", "prog `%c`"}} << QStringList{"http", "https", "ftp"};
}

void DesktopExecParserTest::supportedProtocols()
{
    QFETCH(Entries, entries);
    QTEST(Tovo::DesktopExecParser::supportedProtocols(*service(entries)), "protocols");
}

void DesktopExecParserTest::protocolHelpers()
{
    // An application held in memory has no entry path: it stands for every protocol.
    const MService inMemory(QStringLiteral("app"), QStringLiteral("prog %u"), QString());
    QCOMPARE(Tovo::DesktopExecParser::supportedProtocols(inMemory), QStringList{QStringLiteral("Tovo")});

    const QStringList web{QStringLiteral("http"), QStringLiteral("https")};
    // QUrl lowers the case of the scheme, so "HTTPS" matches "https".
    QVERIFY(Tovo::DesktopExecParser::isProtocolInSupportedList(QUrl(QStringLiteral("HTTPS://host/")), web));
    QVERIFY(!Tovo::DesktopExecParser::isProtocolInSupportedList(QUrl(QStringLiteral("ftp://host/")), web));
    // Local files are accepted even if the list is empty.
    QVERIFY(Tovo::DesktopExecParser::isProtocolInSupportedList(QUrl(QStringLiteral("file:///x")), {}));
    // "Tovo" in the list accepts a scheme that is not listed. The comparison is case-sensitive, as
    // the next check with "tovo" shows.
    QVERIFY(Tovo::DesktopExecParser::isProtocolInSupportedList(QUrl(QStringLiteral("ftp://h/")), {"Tovo"}));
    QVERIFY(!Tovo::DesktopExecParser::isProtocolInSupportedList(QUrl(QStringLiteral("ftp://h/")), {"tovo"}));

    // Declares an application for a scheme made up for this test; the second scheme below has none
    // and must be refused.
    QVERIFY(m_xdg.writeApplication(TovoTest::XdgTree::UserData, QStringLiteral("handler.desktop"),
                                   "x-scheme-handler/tovoparsertest;"));
    QVERIFY(Tovo::DesktopExecParser::hasSchemeHandler(QUrl(QStringLiteral("tovoparsertest:x"))));
    QVERIFY(!Tovo::DesktopExecParser::hasSchemeHandler(QUrl(QStringLiteral("tovonohandler:x"))));
}

// The command must not be empty, since its first item is the program. A failed start, a timeout of
// 30 seconds or a non-zero exit code gives an empty list, which makes the caller's comparison
// fail.
QList<RecorderRecord> DesktopExecParserTest::run(const QStringList &command)
{
    // Drops earlier records, so the result belongs to this command alone.
    m_recorder.clear();
    QProcess process;
    // "touch X" names a relative path, so a command that got executed would leave its trace in
    // this folder.
    process.setWorkingDirectory(m_marker.path());
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(command.constFirst(), command.mid(1));
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        qWarning() << "failed:" << command << process.errorString();
        return {};
    }
    return m_recorder.records();
}

void DesktopExecParserTest::hostileValues_data()
{
    QTest::addColumn<QString>("value");
    // The values become file and folder names, so none of them may hold a slash. They cover
    // blanks, quotes, substitution, separators, wildcards, the tilde, field codes, line breaks and
    // a leading dash.
    const char *const values[] = {"a b",    "it's", "say \"x\"", "$(touch X)", "`touch X`",   "a;b",    "a|b",
                                  "a&b",    "*",    "~",         "~root",      "back\\slash", "100%f%", "line\nbreak",
                                  "tab\tx", "-x",   "%c",        "'\\''",      "#c"};
    for (const char *value : values) {
        // The value is an argument of "%s" and not the format itself, since "100%f%" would be read
        // as a format. Line breaks and tabs are spelled out to keep the row name on one line.
        QTest::addRow("%s", QByteArray(value).replace('\n', "\\n").replace('\t', "\\t").constData())
            << QString::fromUtf8(value);
    }
}

// Each value as a file name, in a URL, as the service's name, icon, working folder and user,
// at unquoted, '...' and "..." positions, on the plain road, through /bin/sh, in the terminal and
// through the switch-user front end: the recorder gets each exactly as one argument, and none
// of them runs.
void DesktopExecParserTest::hostileValues()
{
    QFETCH(QString, value);
    const QString file = m_files.filePath(value);
    QVERIFY(TovoTest::writeDesktopEntry(file, {}));
    // The prefix keeps the folder apart from the file, which lies in the same place and bears the
    // plain value as its name.
    const QString folder = m_files.filePath(QStringLiteral("folder ") + value);
    QVERIFY(QDir().mkpath(folder));
    // The characters in the second argument stay unencoded, so the shell's special ones really
    // stand in the URL: "$(touch X)" becomes "$(touch%20X)".
    const QUrl remote(QStringLiteral("http://host/") + QString::fromLatin1(QUrl::toPercentEncoding(value, "'$;&*~()")));
    const QList<QUrl> urls{QUrl::fromLocalFile(file)};

    const QString codes = QStringLiteral("%f '%f' \"%f\" %u x%nx %c '%c' \"%c\" %i");
    // Nine codes give ten arguments, because "%i" yields two. The first four are the file's path,
    // the fifth has its name between two letters, and the rest are the service's name and icon.
    const QStringList expectedArgs{file, file, file, file, "x" + value + "x", value, value, value, "--icon", value};
    const Entries base{{"Name", value}, {"Icon", value}, {"Path", folder}};

    struct Road
    {
        const char *name;
        QString exec;
        Entries entries;
    };
    const QList<Road> roads{
        {"plain", "prog " + codes, {}},
        {"shell", "prog " + codes + " > /dev/null", {}},
        {"terminal", "prog " + codes, {{"Terminal", "true"}}},
        {"other user", "prog " + codes, {{"X-Mirev-SubstituteUID", "true"}, {"X-Mirev-Username", value}}},
        {"other user, shell",
         "prog " + codes + " > /dev/null",
         {{"X-Mirev-SubstituteUID", "true"}, {"X-Mirev-Username", value}}},
    };
    // All roads must deliver the same arguments to prog; only the programs in front of it differ.
    for (const Road &road : roads) {
        Entries entries = base;
        entries.insert(road.entries);
        entries.insert(QStringLiteral("Exec"), road.exec);
        // The service written as is: expand() must not touch a value holding "$DIR".
        QVERIFY(TovoTest::writeDesktopEntry(m_entryPath, entries));
        const MService app(m_entryPath);
        const QStringList command = Tovo::DesktopExecParser(app, urls).resultingArguments();
        // Has to come before run(), which takes the first item of the list.
        QVERIFY2(!command.isEmpty(), road.name);

        const QList<RecorderRecord> records = run(command);
        // The terminal and switch-user roads leave more than one record, so they are told apart by
        // role. If the program did not run, the empty record makes the comparison fail.
        const auto byRole = [&records](const char *role) {
            for (const RecorderRecord &record : records) {
                if (record.role == QLatin1String(role)) {
                    return record;
                }
            }
            return RecorderRecord();
        };
        QCOMPARE(byRole("prog").arguments(), expectedArgs);
        if (road.entries.contains(QStringLiteral("Terminal"))) {
            const QStringList terminal = byRole("termora").arguments();
            // Only the front part is compared; the command itself is checked through the record of
            // prog.
            QCOMPARE(terminal.mid(0, 6),
                     (QStringList{"--workdir", folder, "-qwindowtitle", value, "-qwindowicon", value}));
        }
        if (road.entries.contains(QStringLiteral("X-Mirev-Username"))) {
            QCOMPARE(byRole("mirevsu").arguments().mid(0, 3), (QStringList{"-u", value, "-c"}));
        }
        QVERIFY2(!QFile::exists(m_marker.filePath(QStringLiteral("X"))), road.name);
    }

    // A URL's text as %u gives it, whatever it holds.
    QVERIFY(TovoTest::writeDesktopEntry(m_entryPath, {{"Exec", "prog %u '%u' \"%u\""}}));
    const MService app(m_entryPath);
    const QList<RecorderRecord> records = run(Tovo::DesktopExecParser(app, {remote}).resultingArguments());
    // Exactly one record: nothing but prog was recorded, and it ran once.
    QCOMPARE(records.size(), 1);
    // The same decoded text three times, for the unquoted, single-quoted and double-quoted
    // positions.
    QCOMPARE(records.constFirst().arguments(), QStringList(3, remote.toString()));
    QVERIFY(!QFile::exists(m_marker.filePath(QStringLiteral("X"))));
}

// "FOO=1 prog %f" runs prog with FOO set and the file as its first argument.
void DesktopExecParserTest::assignmentsReachTheProgram()
{
    // The recorder is told which variables to note; the list is emptied again at the end of the
    // test.
    m_recorder.setRecordedVariables({QStringLiteral("FOO"), QStringLiteral("BAR")});
    const QString file = m_files.filePath(QStringLiteral("a"));
    // Once with env setting the variables and once with the shell doing it. The redirection is
    // there just to force the shell.
    for (const bool shell : {false, true}) {
        const QString exec = QStringLiteral("FOO=1 BAR='x y' prog %f") + (shell ? " > /dev/null" : "");
        const MService app(QStringLiteral("app"), exec, QString());
        const QList<RecorderRecord> records =
            run(Tovo::DesktopExecParser(app, {QUrl::fromLocalFile(file)}).resultingArguments());
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.constFirst().arguments(), QStringList{file});
        QCOMPARE(records.constFirst().env.value(QStringLiteral("FOO")), QByteArray("1"));
        // The quotes around the value are gone and its blank is kept, on both roads.
        QCOMPARE(records.constFirst().env.value(QStringLiteral("BAR")), QByteArray("x y"));
    }
    m_recorder.setRecordedVariables({});
}

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(DesktopExecParserTest)
#include "desktopexecparsertest.moc"

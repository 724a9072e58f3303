/*
 * Checks how configuration files are parsed, layered, changed and written back, and how
 * permissions are read from them. Tests put raw files below a temporary root, open them by bare
 * name and compare what the groups return, or let a configuration write and compare the bytes on
 * disk. init() runs before each test function and each data row and points the XDG variables at
 * new folders, so files of one test do not reach the next. Many tests use two objects in turn, the
 * first in an inner scope, so that the second has to read from the file what the first one wrote.
 */
#include "mconfig.h"
#include "mauthorized.h"
#include "mauthorizedinternal.h"
#include "mconfiggroup.h"
#include "mconfigparser_p.h"
#include "msharedconfig.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

// Qt Test runs the private slots as tests, apart from special names such as init() and those
// ending in _data, which supply rows. The helpers are therefore declared outside the slots
// section.
class MConfigTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void typedEntries_data();
    void typedEntries();
    void badTextGivesDefault_data();
    void badTextGivesDefault();
    void defaultGroupAndGroups();
    void parser_data();
    void parser();
    void escapesRoundTrip();
    void cascadePrecedence_data();
    void cascadePrecedence();
    void syncWritesOnlyTheUserFile();
    void syncKeepsOthersChanges();
    void deleteRevealsSystemValue();
    void reparseSeesNewContent();
    void unreadableFileIsSkipped();
    void sharedConfigIsShared();
    void urlActionRules();
    void xdgLists_data();
    void xdgLists();
    void xdgListsAsOtherReadersWriteThem_data();
    void xdgListsAsOtherReadersWriteThem();
    void transientWritesStayInMemory();
    void localizedEntries();
    void stateConfigInStateHome();
    void authorization_data();
    void authorization();

private:
    void writeFile(const QString &path, const QByteArray &content);
    QByteArray readFile(const QString &path);

    // Owns the folder that all paths below lie in; replacing or destroying it removes the folder
    // with its content.
    QScopedPointer<QTemporaryDir> m_root;
    // The user's configuration folder, the one that XDG_CONFIG_HOME names. Like the system folders
    // it is only a path after init(); writeFile() or the configuration creates it when needed.
    QString m_user;
    // Listed before m_system2 in XDG_CONFIG_DIRS, so its files take precedence over those there.
    QString m_system1;
    QString m_system2;
};

// Creates the missing parent folders and replaces earlier content; the file is flushed and closed
// when it goes out of scope. A failing QVERIFY marks the test as failed but returns only from this
// helper, not from its caller.
void MConfigTest::writeFile(const QString &path, const QByteArray &content)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// A file that is missing or cannot be opened gives the same empty array as an empty file, so
// comparing with QByteArray() does not tell these cases apart.
QByteArray MConfigTest::readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void MConfigTest::init()
{
    // A fresh user folder and two system folders for every test.
    m_root.reset(new QTemporaryDir);
    QVERIFY(m_root->isValid());
    m_user = m_root->filePath(QStringLiteral("home"));
    m_system1 = m_root->filePath(QStringLiteral("sys1"));
    m_system2 = m_root->filePath(QStringLiteral("sys2"));
    // The variables must be set before a test opens a configuration, since the paths it uses are
    // looked up from them.
    qputenv("XDG_CONFIG_HOME", m_user.toLocal8Bit());
    qputenv("XDG_CONFIG_DIRS", (m_system1 + QLatin1Char(':') + m_system2).toLocal8Bit());
    qputenv("XDG_STATE_HOME", m_root->filePath(QStringLiteral("state")).toLocal8Bit());
}

// Writes nine entries, a number that typedEntries() checks at its end. The group is passed by
// value, yet the writes reach the configuration it came from.
static void writeTypedEntries(MConfigGroup group)
{
    // Leading and trailing blanks, a line break and a backslash would be lost or misread if they
    // were written to a line of the file unescaped.
    group.writeEntry(QStringLiteral("string"), QStringLiteral(" two\nlines, \\ and = "));
    group.writeEntry(QStringLiteral("cstring"), "plain");
    group.writeEntry(QStringLiteral("int"), -42);
    group.writeEntry(QStringLiteral("bool"), true);
    // A comma inside an item, an empty item and a backslash at the very end: each could be
    // mistaken for a separator, for nothing, or for the start of an escape.
    group.writeEntry(QStringLiteral("list"), QStringList{QStringLiteral("a,b"), QString(), QStringLiteral("c\\")});
    // A list with one empty item and a list with no items are easily stored as the same text; the
    // reader must tell them apart.
    group.writeEntry(QStringLiteral("oneEmpty"), QStringList{QString()});
    group.writeEntry(QStringLiteral("emptyList"), QStringList());
    group.writeEntry(QStringLiteral("ints"), QList<int>{1, -2, 3});
    // Above 2147483647, so it survives only if it is written and read as 64 bits.
    group.writeEntry(QStringLiteral("big"), qint64(5000000000LL));
}

void MConfigTest::typedEntries_data()
{
    QTest::addColumn<bool>("fileBacked");
    QTest::newRow("memory") << false;
    QTest::newRow("file") << true;
}

void MConfigTest::typedEntries()
{
    QFETCH(bool, fileBacked);
    // An empty name makes a configuration without a file, which sync() accepts without creating
    // anything.
    const QString name = fileBacked ? QStringLiteral("typedrc") : QString();
    {
        MConfig config(name, MConfig::SimpleConfig);
        writeTypedEntries(config.group(QStringLiteral("Types")));
        QVERIFY(config.sync());
        QCOMPARE(QFile::exists(m_user + QLatin1String("/typedrc")), fileBacked);
    }
    // A second object, so that in the file-backed row the values come from the disk and not from
    // the memory of the writer.
    MConfig config(fileBacked ? name : QString(), MConfig::SimpleConfig);
    if (!fileBacked) {
        // Memory only: nothing survives the object. Fill it again to check the reads.
        QVERIFY(!config.hasGroup(QStringLiteral("Types")));
        writeTypedEntries(config.group(QStringLiteral("Types")));
    }
    const MConfigGroup group = config.group(QStringLiteral("Types"));
    QCOMPARE(group.readEntry(QStringLiteral("string"), QString()), QStringLiteral(" two\nlines, \\ and = "));
    QCOMPARE(group.readEntry(QStringLiteral("cstring"), "x"), QStringLiteral("plain"));
    QCOMPARE(group.readEntry(QStringLiteral("int"), 0), -42);
    QCOMPARE(group.readEntry(QStringLiteral("bool"), false), true);
    QCOMPARE(group.readEntry(QStringLiteral("list"), QStringList()),
             (QStringList{QStringLiteral("a,b"), QString(), QStringLiteral("c\\")}));
    // The default "d" differs from both stored lists, so falling back to it, here or for the empty
    // list, would be noticed.
    QCOMPARE(group.readEntry(QStringLiteral("oneEmpty"), QStringList{QStringLiteral("d")}), QStringList{QString()});
    QCOMPARE(group.readEntry(QStringLiteral("emptyList"), QStringList{QStringLiteral("d")}), QStringList());
    QCOMPARE(group.readEntry(QStringLiteral("ints"), QList<int>()), (QList<int>{1, -2, 3}));
    QCOMPARE(group.readEntry(QStringLiteral("big"), qint64(0)), qint64(5000000000LL));
    // Absent keys give the defaults.
    QCOMPARE(group.readEntry(QStringLiteral("none"), 7), 7);
    QCOMPARE(group.readEntry(QStringLiteral("none"), "dflt"), QStringLiteral("dflt"));
    QCOMPARE(group.readEntry(QStringLiteral("none"), true), true);
    QCOMPARE(group.readEntry(QStringLiteral("none"), QList<int>{9}), QList<int>{9});
    // Nine as written above: asking for the absent key "none" has not added it.
    QCOMPARE(group.keyList().size(), 9);
}

// -5 is the default that badTextGivesDefault() passes for integers, so in the asInt column it
// marks text that is no valid int. "12" is a number but no truth value, while "1" is both.
void MConfigTest::badTextGivesDefault_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("asInt");
    QTest::addColumn<int>("asBool"); // -1: the default
    QTest::newRow("number") << "12" << 12 << -1;
    QTest::newRow("one") << "1" << 1 << 1;
    QTest::newRow("word") << "twelve" << -5 << -1;
    QTest::newRow("empty") << "" << -5 << -1;
    // Too large for a 32-bit int; the reader must give the default and not a wrapped number.
    QTest::newRow("overflow") << "99999999999" << -5 << -1;
    QTest::newRow("yes") << "Yes" << -5 << 1;
    QTest::newRow("off") << "off" << -5 << 0;
    QTest::newRow("FALSE") << "FALSE" << -5 << 0;
}

void MConfigTest::badTextGivesDefault()
{
    QFETCH(QString, text);
    QFETCH(int, asInt);
    QFETCH(int, asBool);
    MConfig config(QString(), MConfig::SimpleConfig);
    MConfigGroup group = config.group(QString());
    group.writeEntry(QStringLiteral("k"), text);
    QCOMPARE(group.readEntry(QStringLiteral("k"), -5), asInt);
    // Reading with both defaults shows that the default really comes back; a single read could
    // match by chance.
    if (asBool < 0) {
        QCOMPARE(group.readEntry(QStringLiteral("k"), true), true);
        QCOMPARE(group.readEntry(QStringLiteral("k"), false), false);
    } else {
        // The default is the opposite of the expected value, so a fallback cannot pass for a
        // successful read.
        QCOMPARE(group.readEntry(QStringLiteral("k"), !asBool), bool(asBool));
    }
    // "12" reads as the list {12} and empty text as a list with no items, but one bad item such as
    // "twelve" makes the whole list fall back to {3}.
    QCOMPARE(group.readEntry(QStringLiteral("k"), QList<int>{3}),
             asInt != -5 ? QList<int>{asInt} : (text.isEmpty() ? QList<int>() : QList<int>{3}));
}

void MConfigTest::defaultGroupAndGroups()
{
    // Entries of the default group stand in two places, before the first header and under
    // [<default>], and must end up in one group. Host and host differ only in case, and Empty has
    // a header but no entries.
    writeFile(m_user + QLatin1String("/groupsrc"),
              "top=1\n[Host]\nk=v\n[host]\nk=lower\n[<default>]\nmore=2\n[Empty]\n");
    MConfig config(QStringLiteral("groupsrc"), MConfig::NoGlobals);
    // An empty group name and "<default>" are the same group: entries before the first header.
    QCOMPARE(config.entryMap(QString()), (QMap<QString, QString>{{QStringLiteral("top"), QStringLiteral("1")},
                                                                 {QStringLiteral("more"), QStringLiteral("2")}}));
    QCOMPARE(config.group(QString()).readEntry(QStringLiteral("top"), 0), 1);
    QCOMPARE(config.group(QStringLiteral("<default>")).readEntry(QStringLiteral("more"), 0), 2);
    QVERIFY(config.hasGroup(QStringLiteral("Host")));
    QVERIFY(config.hasGroup(QStringLiteral("host")));
    // Group names are case-sensitive, so neither Host nor host answers for HOST.
    QVERIFY(!config.hasGroup(QStringLiteral("HOST")));
    QCOMPARE(config.group(QStringLiteral("host")).readEntry(QStringLiteral("k"), QString()), QStringLiteral("lower"));
    // A group exists through its entries; a header alone does not make one.
    QVERIFY(!config.hasGroup(QStringLiteral("Empty")));
    QCOMPARE(config.groupList(),
             (QStringList{QStringLiteral("<default>"), QStringLiteral("Host"), QStringLiteral("host")}));
    // The deletion shows in this object at once and reaches the file with the sync, which must
    // drop the header too.
    config.group(QStringLiteral("Host")).deleteGroup();
    QVERIFY(!config.hasGroup(QStringLiteral("Host")));
    QVERIFY(config.sync());
    QVERIFY(!readFile(m_user + QLatin1String("/groupsrc")).contains("[Host]"));
}

void MConfigTest::parser_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("expected"); // group/key=value;... in map order
    QTest::addColumn<int>("broken");
    // Blanks around key and value are dropped but those inside a value stay, and a line that
    // starts with # counts neither as an entry nor as broken.
    QTest::newRow("plain") << QByteArray("[G]\na = b c \n#c=d\n\n") << "G/a=b c" << 0;
    QTest::newRow("no equals") << QByteArray("[G]\njunk\nk=v\n") << "G/k=v" << 1;
    QTest::newRow("no key") << QByteArray("=v\nk=v") << "<default>/k=v" << 1;
    // The unclosed header counts as broken and so do the two entries after it, 1 + 2 = 3.
    // Otherwise y and z would land in group A, where they do not belong.
    QTest::newRow("broken header skips its entries")
        << QByteArray("[A]\nx=1\n[B\ny=2\nz=3\n[C]\nw=4\n") << "A/x=1;C/w=4" << 3;
    QTest::newRow("last value wins") << QByteArray("k=1\nk=2\n") << "<default>/k=2" << 0;
    QTest::newRow("crlf") << QByteArray("[G]\r\nk=v\r\n") << "G/k=v" << 0;
    // \s gives a blank, \t a tab and \x41 the letter A. The unknown \q and the lone backslash at
    // the end are kept as they stand and do not make the line broken.
    QTest::newRow("escapes") << QByteArray("k=\\sa\\tb\\x41\\q\\") << "<default>/k= a\tbA\\q\\" << 0;
    // Only the first equals sign separates key from value.
    QTest::newRow("equals in value") << QByteArray("k=a=b") << "<default>/k=a=b" << 0;
    QTest::newRow("locale key") << QByteArray("Name[de]=Hallo") << "<default>/Name[de]=Hallo" << 0;
    // A header without a name is broken and takes the entry below it along, hence 2 and no
    // entries.
    QTest::newRow("empty header") << QByteArray("[]\nk=v") << "" << 2;
    // The explicit length of 5 covers all the bytes. 0xff and 0x80 are not valid UTF-8, and each
    // turns into the replacement character U+FFFD, without the line counting as broken.
    QTest::newRow("binary") << QByteArray("\x01\xff=\x80\n", 5)
                            << QString::fromUtf8("<default>/\x01\xef\xbf\xbd=\xef\xbf\xbd") << 0;
}

void MConfigTest::parser()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, expected);
    QFETCH(int, broken);
    // No row expects -1, so a parser that left the count untouched would fail the comparison.
    int brokenLines = -1;
    const MConfigGroupMap groups = MConfigParser::parse(text, QStringLiteral("test"), &brokenLines);
    QStringList entries;
    // Flattens the nested maps into one string in key order, whatever the order in the text. A
    // group without entries would leave no trace in it.
    for (auto g = groups.cbegin(); g != groups.cend(); ++g) {
        for (auto e = g->cbegin(); e != g->cend(); ++e) {
            entries << g.key() + QLatin1Char('/') + e.key() + QLatin1Char('=') + e.value();
        }
    }
    QCOMPARE(entries.join(QLatin1Char(';')), expected);
    QCOMPARE(brokenLines, broken);
}

void MConfigTest::escapesRoundTrip()
{
    MConfigGroupMap groups;
    // Holds the characters that have a meaning in the file, with blanks at both ends. The four
    // characters \x41 must come back as such and not as the letter A, so the writer has to escape
    // the backslash itself.
    const QString odd = QStringLiteral(" [#=\\x41\\\n\t\r\x01 ");
    groups[QStringLiteral("<default>")][odd] = odd;
    // A closing bracket inside a group name could end the header early, and a key that starts with
    // # could turn its line into a comment.
    groups[QStringLiteral("[G] ]")][QStringLiteral("#k")] = odd;
    groups[odd][QStringLiteral("k")] = QStringLiteral("v");
    QCOMPARE(MConfigParser::parse(MConfigParser::serialize(groups), QStringLiteral("test")), groups);
}

void MConfigTest::cascadePrecedence_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<QString>("fromUser");
    QTest::addColumn<QString>("fromSystem1");
    QTest::addColumn<QString>("fromSystem2");
    QTest::addColumn<QString>("fromGlobals");
    // Each key is set in its file and in every weaker one, so the winner shows who is read.
    QTest::newRow("full") << int(MConfig::FullConfig) << "user"
                          << "sys1"
                          << "sys2"
                          << "globals";
    QTest::newRow("no globals") << int(MConfig::NoGlobals) << "user"
                                << "sys1"
                                << "sys2"
                                << "";
    QTest::newRow("no cascade") << int(MConfig::NoCascade) << "user"
                                << ""
                                << ""
                                << "globals";
    // An empty expectation means the key was not found, as the reads below use an empty default.
    QTest::newRow("simple") << int(MConfig::SimpleConfig) << "user"
                            << ""
                            << ""
                            << "";
}

// The same key has a different value in each file, named after the file. With the full cascade the
// key sys1, set in both system folders, must read "sys1", while sys2 is set only in the second
// folder and must still be found there.
void MConfigTest::cascadePrecedence()
{
    QFETCH(int, flags);
    QFETCH(QString, fromUser);
    QFETCH(QString, fromSystem1);
    QFETCH(QString, fromSystem2);
    QFETCH(QString, fromGlobals);
    writeFile(m_user + QLatin1String("/mirevglobals"), "[G]\nglobals=globals\nuser=globals\n");
    writeFile(m_system2 + QLatin1String("/caserc"), "[G]\nuser=sys2\nsys1=sys2\nsys2=sys2\n");
    writeFile(m_system1 + QLatin1String("/caserc"), "[G]\nuser=sys1\nsys1=sys1\n");
    writeFile(m_user + QLatin1String("/caserc"), "[G]\nuser=user\n");
    // The flags travel through the test table as a plain int and become OpenFlags again here.
    MConfig config(QStringLiteral("caserc"), MConfig::OpenFlags(flags));
    const MConfigGroup group = config.group(QStringLiteral("G"));
    QCOMPARE(group.readEntry(QStringLiteral("user"), QString()), fromUser);
    QCOMPARE(group.readEntry(QStringLiteral("sys1"), QString()), fromSystem1);
    QCOMPARE(group.readEntry(QStringLiteral("sys2"), QString()), fromSystem2);
    QCOMPARE(group.readEntry(QStringLiteral("globals"), QString()), fromGlobals);
}

void MConfigTest::syncWritesOnlyTheUserFile()
{
    const QByteArray system = "[G]\nsys=1\n";
    writeFile(m_system1 + QLatin1String("/writerc"), system);
    {
        MConfig config(QStringLiteral("writerc"), MConfig::NoGlobals);
        config.group(QStringLiteral("G")).writeEntry(QStringLiteral("mine"), 2);
        config.group(QString()).writeEntry(QStringLiteral("top"), QStringLiteral("t"));
        QVERIFY(config.isDirty());
        // Destruction writes pending changes.
    }
    QCOMPARE(readFile(m_system1 + QLatin1String("/writerc")), system);
    // The entry without a group comes first, as it can only stand before any header. The system's
    // sys=1 is not copied, so later changes to the system file still reach the user.
    QCOMPARE(readFile(m_user + QLatin1String("/writerc")), QByteArray("top=t\n\n[G]\nmine=2\n"));
    MConfig again(QStringLiteral("writerc"), MConfig::NoGlobals);
    // The reader sees both files merged: sys from the system folder and mine from the user's.
    QCOMPARE(again.entryMap(QStringLiteral("G")),
             (QMap<QString, QString>{{QStringLiteral("sys"), QStringLiteral("1")},
                                     {QStringLiteral("mine"), QStringLiteral("2")}}));
    // Loading files must not count as a change, or merely opening a configuration would write it.
    QVERIFY(!again.isDirty());
}

void MConfigTest::syncKeepsOthersChanges()
{
    const QString path = m_user + QLatin1String("/sharedrc");
    writeFile(path, "[G]\na=1\n");
    MConfig first(QStringLiteral("sharedrc"), MConfig::SimpleConfig);
    // Opened before the first object writes b, so it has no part in that change.
    MConfig second(QStringLiteral("sharedrc"), MConfig::SimpleConfig);
    first.group(QStringLiteral("G")).writeEntry(QStringLiteral("b"), 2);
    QVERIFY(first.sync());
    second.group(QStringLiteral("G")).writeEntry(QStringLiteral("c"), 3);
    QVERIFY(second.sync());
    // The second sync has to merge c into the file as it is now. Had it written out only what it
    // knew from opening, b=2 would be gone.
    QCOMPARE(readFile(path), QByteArray("[G]\na=1\nb=2\nc=3\n"));
}

void MConfigTest::deleteRevealsSystemValue()
{
    writeFile(m_system1 + QLatin1String("/deleterc"), "[G]\nk=system\n");
    writeFile(m_user + QLatin1String("/deleterc"), "[G]\nk=user\n");
    MConfig config(QStringLiteral("deleterc"), MConfig::NoGlobals);
    MConfigGroup group = config.group(QStringLiteral("G"));
    QCOMPARE(group.readEntry(QStringLiteral("k"), QString()), QStringLiteral("user"));
    group.deleteEntry(QStringLiteral("k"));
    // The system value shows right after the deletion, before anything is written: only the user's
    // entry is removed, not the key from every layer.
    QCOMPARE(group.readEntry(QStringLiteral("k"), QString()), QStringLiteral("system"));
    QVERIFY(config.sync());
    // With its last entry gone the group leaves no header behind either.
    QCOMPARE(readFile(m_user + QLatin1String("/deleterc")), QByteArray());
}

void MConfigTest::reparseSeesNewContent()
{
    const QString path = m_user + QLatin1String("/reparserc");
    MConfig config(QStringLiteral("reparserc"), MConfig::NoGlobals);
    // There is no file yet, so the default 1 comes back.
    QCOMPARE(config.group(QString()).readEntry(QStringLiteral("k"), 1), 1);
    writeFile(path, "k=5\n");
    // Still 1, because the object answers from what it has loaded; a change on disk counts only
    // after reparseConfiguration().
    QCOMPARE(config.group(QString()).readEntry(QStringLiteral("k"), 1), 1);
    config.reparseConfiguration();
    QCOMPARE(config.group(QString()).readEntry(QStringLiteral("k"), 1), 5);
}

void MConfigTest::unreadableFileIsSkipped()
{
    // A folder where the file should be cannot be read; the other files still count, and the
    // configuration refuses to write over what it could not read.
    QVERIFY(QDir().mkpath(m_user + QLatin1String("/brokenrc")));
    writeFile(m_system1 + QLatin1String("/brokenrc"), "[G]\nk=system\n");
    // ignoreMessage() must come before the code that logs, and the test fails if the message never
    // arrives, so this also demands the warning.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("not a regular file")));
    MConfig config(QStringLiteral("brokenrc"), MConfig::NoGlobals);
    QCOMPARE(config.group(QStringLiteral("G")).readEntry(QStringLiteral("k"), QString()), QStringLiteral("system"));
    config.group(QStringLiteral("G")).writeEntry(QStringLiteral("k"), QStringLiteral("new"));
    // The sync is expected to warn twice: it tries to read the file again and finds the folder,
    // then refuses to write.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("not a regular file")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Not writing")));
    QVERIFY(!config.sync());
    // The change stays pending after the failed sync, which is what lets the same object write it
    // once the folder is out of the way.
    QVERIFY(config.isDirty());
    QVERIFY(QFileInfo(m_user + QLatin1String("/brokenrc")).isDir());
    // rmdir() removes only an empty folder, so it also shows that nothing was written inside it.
    QVERIFY(QDir(m_user).rmdir(QStringLiteral("brokenrc")));
    QVERIFY(config.sync());
}

void MConfigTest::sharedConfigIsShared()
{
    MSharedConfig::Ptr first = MSharedConfig::openConfig(QStringLiteral("sharedobjrc"), MConfig::NoGlobals);
    MSharedConfig::Ptr second = MSharedConfig::openConfig(QStringLiteral("sharedobjrc"), MConfig::NoGlobals);
    // The same name and flags give the same object, so a change made through one pointer is seen
    // through the other.
    QCOMPARE(first.data(), second.data());
    // Other flags read other files, so the object cannot be shared although the name is the same.
    QVERIFY(MSharedConfig::openConfig(QStringLiteral("sharedobjrc"), MConfig::SimpleConfig).data() != first.data());
    MConfigGroup group = first->group(QStringLiteral("G"));
    first.reset();
    second.reset();
    // The group keeps its configuration alive.
    group.writeEntry(QStringLiteral("k"), 1);
    QCOMPARE(group.readEntry(QStringLiteral("k"), 0), 1);
    group = MConfigGroup();
    // Released and written: a new object reads the file.
    QCOMPARE(MSharedConfig::openConfig(QStringLiteral("sharedobjrc"), MConfig::NoGlobals)
                 ->group(QStringLiteral("G"))
                 .readEntry(QStringLiteral("k"), 0),
             1);
}

// The rules are shared by the whole process and not tied to a configuration, so the test clears
// them at its end. It goes from the built-in behaviour to an added refusal, then to an exception
// from it, and back.
void MConfigTest::urlActionRules()
{
    using namespace MAuthorizedInternal;
    const QUrl web(QStringLiteral("http://example.org/page"));
    const QUrl local(QStringLiteral("file:///home/user/a"));
    // By default a web page may not send its reader to a local file; everything else is allowed.
    QVERIFY(!authorizeUrlAction(QStringLiteral("redirect"), web, local, QStringLiteral(":internet"),
                                QStringLiteral(":local")));
    QVERIFY(authorizeUrlAction(QStringLiteral("redirect"), web, web, QStringLiteral(":internet"),
                               QStringLiteral(":internet")));
    UrlActionRule refuse;
    refuse.action = QStringLiteral("redirect");
    refuse.baseProtocol = QStringLiteral(":internet");
    refuse.destProtocol = QStringLiteral(":local");
    refuse.permission = false;
    addUrlActionRule(refuse);
    QVERIFY(!authorizeUrlAction(QStringLiteral("redirect"), web, local, QStringLiteral(":internet"),
                                QStringLiteral(":local")));
    // The refusal names only the action "redirect", so "list" between the same two URLs stays
    // allowed.
    QVERIFY(
        authorizeUrlAction(QStringLiteral("list"), web, local, QStringLiteral(":internet"), QStringLiteral(":local")));
    // Added after the refusal and stronger than it: /home/user/a lies below the permitted folder
    // and may now be reached.
    allowUrlAction(QStringLiteral("redirect"), web, QUrl(QStringLiteral("file:///home/user")));
    QVERIFY(authorizeUrlAction(QStringLiteral("redirect"), web, local, QStringLiteral(":internet"),
                               QStringLiteral(":local")));
    // /home/username begins with the same characters as /home/user but does not lie below it, so a
    // plain prefix comparison would wrongly let it through.
    QVERIFY(!authorizeUrlAction(QStringLiteral("redirect"), web, QUrl(QStringLiteral("file:///home/username")),
                                QStringLiteral(":internet"), QStringLiteral(":local")));
    clearUrlActionRules();
    // Clearing removes the added exception but not the default, so the redirect to a local file is
    // refused again.
    QVERIFY(!authorizeUrlAction(QStringLiteral("redirect"), web, local, QStringLiteral(":internet"),
                                QStringLiteral(":local")));
}

void MConfigTest::xdgLists_data()
{
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<QByteArray>("line"); // as the file holds it
    // Each item is followed by a semicolon, the last one too; that is how an empty item stays
    // visible and differs from an empty list.
    QTest::newRow("plain") << QStringList{QStringLiteral("text/plain"), QStringLiteral("image/png")}
                           << QByteArray("k=text/plain;image/png;\n");
    // The semicolon inside the first item gets a backslash, while the ones that end items stay
    // bare.
    QTest::newRow("semicolon") << QStringList{QStringLiteral("a;b"), QStringLiteral("c")} << QByteArray("k=a\\;b;c;\n");
    QTest::newRow("backslash") << QStringList{QStringLiteral("a\\b")} << QByteArray("k=a\\\\b;\n");
    QTest::newRow("newline, [ and =") << QStringList{QStringLiteral("a\nb"), QStringLiteral("[x]=y")}
                                      << QByteArray("k=a\\nb;[x]=y;\n");
    // The empty first item leaves just its own semicolon before the x.
    QTest::newRow("empty item") << QStringList{QString(), QStringLiteral("x")} << QByteArray("k=;x;\n");
    QTest::newRow("empty") << QStringList() << QByteArray("k=\n");
}

void MConfigTest::xdgLists()
{
    QFETCH(QStringList, list);
    QFETCH(QByteArray, line);
    const QString path = m_user + QLatin1String("/listrc");
    {
        // Nothing calls sync() here; the entry reaches the file when the object is destroyed at
        // the end of the scope.
        MConfig config(QStringLiteral("listrc"), MConfig::SimpleConfig);
        config.group(QString()).writeXdgListEntry(QStringLiteral("k"), list);
    }
    QCOMPARE(readFile(path), line);
    MConfig config(QStringLiteral("listrc"), MConfig::SimpleConfig);
    QCOMPARE(config.group(QString()).readXdgListEntry(QStringLiteral("k")), list);
}

void MConfigTest::xdgListsAsOtherReadersWriteThem_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QStringList>("list");
    // Text after the last semicolon still counts as an item, though writeXdgListEntry() would have
    // ended it with one.
    QTest::newRow("no final separator") << QByteArray("k=a;b") << QStringList{QStringLiteral("a"), QStringLiteral("b")};
    QTest::newRow("escaped separator") << QByteArray("k=a\\;b;") << QStringList{QStringLiteral("a;b")};
    // The blanks at both ends of the value are dropped, so the one after the last semicolon does
    // not become a third item.
    QTest::newRow("blank around") << QByteArray("k= a;b; ") << QStringList{QStringLiteral("a"), QStringLiteral("b")};
    // One semicolon ends one empty item, so the list has a single entry and is not empty.
    QTest::newRow("lone separator") << QByteArray("k=;") << QStringList{QString()};
}

void MConfigTest::xdgListsAsOtherReadersWriteThem()
{
    QFETCH(QByteArray, line);
    QFETCH(QStringList, list);
    writeFile(m_user + QLatin1String("/otherrc"), line);
    MConfig config(QStringLiteral("otherrc"), MConfig::SimpleConfig);
    QCOMPARE(config.group(QString()).readXdgListEntry(QStringLiteral("k")), list);
    QCOMPARE(config.group(QString()).readXdgListEntry(QStringLiteral("absent"), {QStringLiteral("d")}),
             QStringList{QStringLiteral("d")});
}

void MConfigTest::transientWritesStayInMemory()
{
    const QString path = m_user + QLatin1String("/transientrc");
    writeFile(path, "[G]\nkept=file\n");
    MConfig config(QStringLiteral("transientrc"), MConfig::SimpleConfig);
    MConfigGroup group = config.group(QStringLiteral("G"));
    // Without the Persistent flag an entry lives only in this object. This one hides the file's
    // value for "kept", and the next has no counterpart in the file at all.
    group.writeEntry(QStringLiteral("kept"), QStringLiteral("memory"), MConfig::WriteConfigFlags());
    group.writeEntry(QStringLiteral("only"), QStringLiteral("memory"), MConfig::WriteConfigFlags());
    group.writeEntry(QStringLiteral("saved"), QStringLiteral("file"), MConfig::Persistent);
    QCOMPARE(group.readEntry(QStringLiteral("kept"), QString()), QStringLiteral("memory"));
    QVERIFY(config.sync());
    // The sync writes only the persistent entry; "kept" keeps its old value on disk although the
    // object reads "memory".
    QCOMPARE(readFile(path), QByteArray("[G]\nkept=file\nsaved=file\n"));
    // Still what this object reads, after a sync and a re-read alike.
    config.reparseConfiguration();
    QCOMPARE(group.readEntry(QStringLiteral("only"), QString()), QStringLiteral("memory"));
    // A persistent write of the value the file already holds replaces the transient one.
    group.writeEntry(QStringLiteral("kept"), QStringLiteral("file"));
    QCOMPARE(group.readEntry(QStringLiteral("kept"), QString()), QStringLiteral("file"));
    // Deleting works on a transient entry as well, though the file holds nothing to remove.
    group.deleteEntry(QStringLiteral("only"));
    QVERIFY(!group.hasKey(QStringLiteral("only")));
}

void MConfigTest::localizedEntries()
{
    // A default-constructed QLocale is the current default. It is saved because setDefault() acts
    // on the whole process and would change later tests.
    const QLocale previous;
    QLocale::setDefault(QLocale(QStringLiteral("de_AT")));
    writeFile(m_user + QLatin1String("/localerc"),
              "[G]\nName=Plain\nName[de]=Deutsch\nOther=Plain\nOther[de_AT]=Wien\n");
    {
        MConfig config(QStringLiteral("localerc"), MConfig::SimpleConfig);
        MConfigGroup group = config.group(QStringLiteral("G"));
        // There is no Name[de_AT], so the lookup falls back from de_AT to the language alone and
        // finds Name[de].
        QCOMPARE(group.readLocalizedEntry(QStringLiteral("Name")), QStringLiteral("Deutsch"));
        // Here the full locale has an entry of its own, which goes before the plain one.
        QCOMPARE(group.readLocalizedEntry(QStringLiteral("Other")), QStringLiteral("Wien"));
        QCOMPARE(group.readLocalizedEntry(QStringLiteral("Absent"), QStringLiteral("d")), QStringLiteral("d"));
        // The ordinary read ignores the locale and returns the entry whose key has no suffix.
        QCOMPARE(group.readEntry(QStringLiteral("Name"), QString()), QStringLiteral("Plain"));
        // Localized adds the current locale to the key, so the file gets New[de_AT] when the
        // object is destroyed below.
        group.writeEntry(QStringLiteral("New"), QStringLiteral("Neu"), MConfig::Normal | MConfig::Localized);
    }
    QVERIFY(readFile(m_user + QLatin1String("/localerc")).contains("New[de_AT]=Neu\n"));
    QLocale::setDefault(previous);
}

void MConfigTest::stateConfigInStateHome()
{
    // openStateConfig() takes no name here: the file is called after the application, so
    // "stateapp" gives stateappstaterc. The name has to be set first.
    QCoreApplication::setApplicationName(QStringLiteral("stateapp"));
    {
        MSharedConfig::Ptr state = MSharedConfig::openStateConfig();
        QCOMPARE(state->filePath(), m_root->filePath(QStringLiteral("state/stateappstaterc")));
        state->group(QStringLiteral("Window")).writeEntry(QStringLiteral("Width"), 640);
    }
    // The inner scope has released the state configuration by now, and that wrote it; no sync()
    // was called.
    QCOMPARE(readFile(m_root->filePath(QStringLiteral("state/stateappstaterc"))), QByteArray("[Window]\nWidth=640\n"));
    // Nothing of the state goes to the configuration folder.
    QVERIFY(!QFile::exists(m_user + QLatin1String("/stateappstaterc")));
}

void MConfigTest::authorization_data()
{
    QTest::addColumn<QByteArray>("restrictions");
    QTest::addColumn<bool>("shell");
    QTest::addColumn<bool>("desktopFiles");
    QTest::addColumn<bool>("openWith");
    // Without a restriction everything is allowed; an entry is needed to refuse something.
    QTest::newRow("nothing set") << QByteArray() << true << true << true;
    QTest::newRow("shell refused") << QByteArray("shell_access=false\n") << false << true << true;
    QTest::newRow("desktop files refused") << QByteArray("run_desktop_files=false\n") << true << false << true;
    QTest::newRow("action refused") << QByteArray("action/openwith=false\n") << true << true << false;
    // Actions are looked up under the prefix action/, so a bare openwith=false must not refuse the
    // action of that name.
    QTest::newRow("bare name is no action") << QByteArray("openwith=false\n") << true << true << true;
    QTest::newRow("explicitly allowed") << QByteArray("shell_access=true\n") << true << true << true;
}

// Each row writes its own restrictions into a new folder, so the answers must follow the present
// file and not one read for an earlier row.
void MConfigTest::authorization()
{
    QFETCH(QByteArray, restrictions);
    QFETCH(bool, shell);
    QFETCH(bool, desktopFiles);
    QFETCH(bool, openWith);
    // In the global settings, which every application's configuration reads.
    writeFile(m_user + QLatin1String("/mirevglobals"), "[Action Restrictions]\n" + restrictions);
    QCOMPARE(MAuthorized::authorize(MAuthorized::SHELL_ACCESS), shell);
    // The enum value and the text shell_access stand for the same entry and must agree in every
    // row.
    QCOMPARE(MAuthorized::authorize(QStringLiteral("shell_access")), shell);
    QCOMPARE(MAuthorized::authorize(MAuthorized::RUN_DESKTOP_FILES), desktopFiles);
    QCOMPARE(MAuthorized::authorizeAction(QStringLiteral("openwith")), openWith);
}

QTEST_GUILESS_MAIN(MConfigTest)
#include "mconfigtest.moc"

// Open-with acceptance on a temporary XDG tree with stand-in programs on PATH: which application
// a typed command becomes, the entries written for new ones, what remembering writes to
// "mimeapps.list" and "filetypesrc", and that GLib's reader agrees on the new default.
#include "openwith.h"

#include "desktopexecparser.h"
#include "fakeprogram.h"
#include "files.h"
#include "mapplicationtrader.h"
#include "mconfiggroup.h"
#include "mdesktopfile.h"
#include "msycoca.h"
#include "xdgtree.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

#include <memory>

using Tovo::OpenWith::AcceptanceResult;
using TovoTest::XdgTree;

using Tovo::OpenWith::accept;

// One XDG tree and one program folder serve the whole run. initTestCase() fills the system side
// once, and init() clears the user side before each row, so a row may rely on the installed
// entries but not on anything an earlier row saved. The tests pass accept() its arguments by
// position: the third asks to remember, the fifth for a terminal, the last to save; the sixth is
// true in the two tests that expect "--noclose".
class OpenWithTest : public QObject
{
    Q_OBJECT

    XdgTree m_tree;
    // Declared before the two programs, so it is destroyed after them and their folder outlives
    // them.
    QTemporaryDir m_bin;
    // Held by pointer because the programs can only be made in initTestCase(), once the folder is
    // known to be valid.
    std::unique_ptr<TovoTest::FakeProgram> m_edit;
    std::unique_ptr<TovoTest::FakeProgram> m_view;

    // Where accept() saves new entries. init() deletes this folder, so it need not exist when a
    // test starts.
    QString userApplications() const { return m_tree.applications(XdgTree::UserData); }
    // A missing folder gives an empty list, which is what the "nothing saved" checks count on.
    // QDir leaves out names that start with a dot, so the ".._.._x.desktop" of terminalMismatch()
    // would not be listed here.
    QStringList userEntries() const { return QDir(userApplications()).entryList({QStringLiteral("*.desktop")}); }

    // Writes the rc file named after the running application, with the terminal as its single
    // setting. A failed QVERIFY returns from this helper only: the test is marked as failed, but
    // its caller runs on.
    void setTerminal(const QString &terminal)
    {
        QVERIFY(TovoTest::writeFile(m_tree.path(XdgTree::UserConfig) + QLatin1Char('/')
                                        + QCoreApplication::applicationName() + QLatin1String("rc"),
                                    "[General]\nTerminalApplication=" + terminal.toUtf8() + '\n'));
    }

    // The entry's Name is the file name up to its first dot, so "tovoedit-2.desktop" is named
    // "tovoedit-2". The extra text lands in the same group after Exec and has to bring its own
    // line ends.
    void install(const QString &name, const QByteArray &exec, const QByteArray &extra = QByteArray())
    {
        QVERIFY(m_tree.writeDesktopFile(XdgTree::SystemData, name,
                                        "[Desktop Entry]\nType=Application\nName=" + QFileInfo(name).baseName().toUtf8()
                                            + "\nExec=" + exec + '\n' + extra));
        // Lookups go through the service cache, so it is brought up to date after each entry
        // written.
        MSycoca::self()->ensureCacheValid();
    }

private Q_SLOTS:
    // The tree is activated and the programs are on PATH before the first entry goes in, since the
    // entries and the typed commands name the programs without a path.
    void initTestCase()
    {
        QVERIFY(m_tree.isValid() && m_bin.isValid());
        m_tree.activate();
        m_edit = std::make_unique<TovoTest::FakeProgram>(m_bin.path(), QStringLiteral("tovoedit"));
        m_view = std::make_unique<TovoTest::FakeProgram>(m_bin.path(), QStringLiteral("tovoview"));
        TovoTest::prependToPath(m_bin.path());
        // A plain file in the program folder, for the row of refused_data() that names an existing
        // file which cannot be run.
        QVERIFY(TovoTest::writeFile(m_bin.filePath(QStringLiteral("notes.txt")), "not a program\n"));
        // The three "tovoedit" entries work together. They take the names up to "-3", so the next
        // new entry is "tovoedit-4"; the second is hidden and must be passed over; the third has
        // codes inside an option, and typing just "tovoedit --c" must still match it, so
        // "-caption" with its quoted "%c" goes as well as "%U" and "%i".
        install(QStringLiteral("tovoedit.desktop"), "tovoedit --a %f");
        install(QStringLiteral("tovoedit-2.desktop"), "tovoedit --b", "NoDisplay=true\n");
        install(QStringLiteral("tovoedit-3.desktop"), "tovoedit --c %U -caption \"%c\" %i");
        install(QStringLiteral("tovoview.desktop"), "tovoview --x %u");
        // Runs the same program as "tovoview.desktop" but in a terminal, which gives
        // terminalMismatch() its opposite case.
        install(QStringLiteral("tovoterm.desktop"), "tovoview --in-terminal", "Terminal=true\n");
        // A name that is no file name.
        QVERIFY(m_tree.writeDesktopFile(XdgTree::SystemData, QStringLiteral("tovoslash.desktop"),
                                        "[Desktop Entry]\nType=Application\nName=../../x\nExec=tovoview --s\n"));
        // The entry above is written without install(), which would have taken its Name from the
        // file name, so the cache needs its own refresh here.
        MSycoca::self()->ensureCacheValid();
    }

    // QtTest calls this before each test function and again before each data row, so every row
    // starts with "termora" as the terminal, no saved entries and no user "mimeapps.list".
    void init()
    {
        setTerminal(QStringLiteral("termora"));
        // Several rows expect a new entry to be called "tovoedit-4.desktop". One left from an
        // earlier row would hold that name, so the folder goes first and the cache is refreshed
        // after it.
        QDir(userApplications()).removeRecursively();
        // The result is ignored because the file is often not there.
        QFile::remove(m_tree.mimeAppsPath(XdgTree::UserConfig));
        MSycoca::self()->ensureCacheValid();
    }

    // A typed command that is an installed application's Exec line without its field codes is
    // that application, "name-2", "name-3", ... included; a hidden one is passed over.
    void matchesInstalled_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("storageId");
        QTest::newRow("first name") << "tovoedit --a"
                                    << "tovoedit.desktop";
        // The search must not stop at the hidden "tovoedit-2" but go on to "tovoedit-3".
        QTest::newRow("third name, hidden second passed over") << "tovoedit --c"
                                                               << "tovoedit-3.desktop";
        // The text fits "tovoedit-2.desktop" exactly, yet that entry has NoDisplay=true, so a
        // service in memory is expected instead.
        QTest::newRow("hidden one not chosen") << "tovoedit --b"
                                               << "";
        // Two blanks instead of one: lines are compared as text, not as lists of arguments, so
        // this is not "tovoedit --a".
        QTest::newRow("blanks count") << "tovoedit  --a"
                                      << "";
    }

    void matchesInstalled()
    {
        QFETCH(QString, typed);
        QFETCH(QString, storageId);
        MService::Ptr service;
        // Neither remembering nor saving is asked for, so whatever the outcome, no file may be
        // written.
        const AcceptanceResult result = accept(service, typed, false, QString(), false, false, false);
        QVERIFY(result.accepted);
        QVERIFY(!result.configsChanged);
        QVERIFY(service);
        // An empty id stands for "no installed application matched". The service may still carry
        // the path of an installed entry it was built from, as inMemory() shows, so only a path in
        // the user's folder is ruled out.
        if (storageId.isEmpty()) {
            // Built in memory: nothing saved, nothing remembered.
            QVERIFY(service->entryPath().isEmpty() || !service->entryPath().startsWith(userApplications()));
            // Only the start is compared, because a field code borrowed from an installed
            // application may follow the typed text.
            QCOMPARE(service->exec().left(typed.size()), typed);
        } else {
            QCOMPARE(service->storageId(), storageId);
        }
        QVERIFY(userEntries().isEmpty());
    }

    void refused_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("errorText");
        // The message quotes the typed text untrimmed: three blanks typed are three blanks between
        // the quotes.
        const QString noName = QStringLiteral("Could not extract executable name from '%1', please type a valid "
                                              "program name.");
        QTest::newRow("empty") << "" << noName.arg(QString());
        QTest::newRow("blanks") << "   " << noName.arg(QStringLiteral("   "));
        // Leading NAME=value words are not taken for the program, so with two of them and nothing
        // else no name is left.
        QTest::newRow("only assignments") << "A=1 B=2" << noName.arg(QStringLiteral("A=1 B=2"));
        // The folder exists and its owner has the execute bit on it, so a check of existence and
        // permission alone would let it through.
        QTest::newRow("folder") << m_bin.path() + QStringLiteral(" --x")
                                << m_bin.path() + QStringLiteral(" does not appear to be an executable program.");
        const QString notes = m_bin.filePath(QStringLiteral("notes.txt"));
        // The message names the program only; the "%f" typed after it is dropped.
        QTest::newRow("not executable") << notes + QStringLiteral(" %f")
                                        << notes + QStringLiteral(" does not appear to be an executable program.");
        // This row gives a full path and the next a bare name looked up on PATH; both end in the
        // same message.
        QTest::newRow("missing path") << "/nowhere/tovo-none %f"
                                      << "/nowhere/tovo-none was not found; please enter a valid path to an "
                                         "executable program.";
        QTest::newRow("missing program") << "tovo-no-such-program"
                                         << "tovo-no-such-program was not found; please enter a valid path to an "
                                            "executable program.";
    }

    void refused()
    {
        QFETCH(QString, typed);
        MService::Ptr service;
        // Remembering and saving are both asked for here, so the checks below show that a refusal
        // comes before anything is written.
        const AcceptanceResult result =
            accept(service, typed, true, QStringLiteral("text/x-tovo-refused"), false, false, true);
        QVERIFY(!result.accepted);
        QTEST(result.errorText, "errorText");
        QVERIFY(!result.configsChanged);
        QVERIFY(!service);
        QVERIFY(userEntries().isEmpty());
        // init() removed this file, so finding it now would mean that the refused command had been
        // remembered.
        QVERIFY(!QFile::exists(m_tree.mimeAppsPath(XdgTree::UserConfig)));
    }

    // A new command saved: a hidden entry named after the program and its arguments, with a
    // terminal when asked, and "--noclose" only for the default terminal.
    void newEntry_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("terminal");
        QTest::addColumn<bool>("openInTerminal");
        QTest::addColumn<QString>("expected"); // the entry's lines after the group header
        // A path that leaves the program folder and comes back, such as "/tmp/d/../d/tovoedit".
        // The saved Exec must keep it as typed, while Name takes just the last part, "tovoedit".
        const QString program =
            m_bin.filePath(QStringLiteral("../%1/tovoedit")).arg(QFileInfo(m_bin.path()).fileName());
        // Exec keeps the blanks and the "%f" as typed. Name is made from the program and its
        // arguments, so "  --new   %f" adds only " --new" to it.
        QTest::newRow("plain")
            << program + QStringLiteral("  --new   %f") << "termora" << false
            << QStringLiteral("Exec=%1  --new   %f\nName=tovoedit --new\nNoDisplay=true\n").arg(program);
        QTest::newRow("default terminal") << "tovoedit --t"
                                          << "termora" << true
                                          << "Exec=tovoedit --t\nName=tovoedit --t\nNoDisplay=true\nTerminal=true\n"
                                             "TerminalOptions=--noclose\n";
        // The same command and the same accept() flags as the row above; only the configured
        // terminal differs, and TerminalOptions goes away with it.
        QTest::newRow("other terminal") << "tovoedit --t"
                                        << "xterm" << true
                                        << "Exec=tovoedit --t\nName=tovoedit --t\nNoDisplay=true\nTerminal=true\n";
    }

    void newEntry()
    {
        QFETCH(QString, typed);
        QFETCH(QString, terminal);
        QFETCH(bool, openInTerminal);
        QFETCH(QString, expected);
        // Replaces the terminal set by init(), and has to come before accept(), whose result
        // depends on it.
        setTerminal(terminal);
        MService::Ptr service;
        const AcceptanceResult result = accept(service, typed, false, QString(), openInTerminal, true, true);
        QVERIFY(result.accepted);
        // A saved entry alone does not count as a configuration change; remember() is where that
        // flag is expected to be true.
        QVERIFY(!result.configsChanged);
        QVERIFY(service && service->isValid());
        QCOMPARE(QFileInfo(service->entryPath()).path(), userApplications());
        // "tovoedit" and "tovoedit-2" and "-3" are taken.
        QCOMPARE(QFileInfo(service->entryPath()).fileName(), QStringLiteral("tovoedit-4.desktop"));
        // The whole file is compared, so the order of the keys counts too: they stand in
        // alphabetical order, which puts Type last, after the row's own lines.
        QCOMPARE(QString::fromUtf8(TovoTest::readFile(service->entryPath())),
                 QStringLiteral("[Desktop Entry]\n") + expected + QStringLiteral("Type=Application\n"));
        QCOMPARE(service->terminal(), openInTerminal);
    }

    // Neither saved nor remembered: a service in memory. A typed line without a file code
    // borrows the one of the installed application of that name whose line differs.
    void inMemory_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("openInTerminal");
        QTest::addColumn<QString>("terminal");
        QTest::addColumn<QString>("exec");
        QTest::addColumn<QString>("entryPath"); // where the service was loaded from
        QTest::addColumn<QString>("terminalOptions");
        const QString view = m_tree.applications(XdgTree::SystemData) + QStringLiteral("/tovoview.desktop");
        // "tovoview.desktop" has "tovoview --x %u". The typed "tovoview --y" has no code, so it
        // gains that "%u", and the service keeps the path of the entry it was built from.
        QTest::newRow("borrows %u") << "tovoview --y" << false << "termora"
                                    << "tovoview --y %u" << view << "";
        // The "%F" typed by the user is not replaced by the entry's "%u", but the service is still
        // built from that entry, as its path shows.
        QTest::newRow("keeps its own code") << "tovoview --y %F" << false << "termora"
                                            << "tovoview --y %F" << view << "";
        // "tovoedit" and "tovoedit-3" differ, "tovoedit-2" is hidden: the last one seen lends.
        QTest::newRow("borrows from the last one")
            << "tovoedit --z" << false << "termora"
            << "tovoedit --z %U" << m_tree.applications(XdgTree::SystemData) + QStringLiteral("/tovoedit-3.desktop")
            << "";
        // There is a program of this name but no entry, so no code is added and the path stays
        // empty.
        QTest::newRow("no installed one") << "tovoview2 -q" << false << "termora"
                                          << "tovoview2 -q"
                                          << ""
                                          << "";
        QTest::newRow("default terminal") << "tovoview2 -q" << true << "termora"
                                          << "tovoview2 -q"
                                          << ""
                                          << "--noclose";
        QTest::newRow("other terminal") << "tovoview2 -q" << true << "otherterm"
                                        << "tovoview2 -q"
                                        << ""
                                        << "";
    }

    void inMemory()
    {
        QFETCH(QString, typed);
        QFETCH(bool, openInTerminal);
        QFETCH(QString, terminal);
        QFETCH(QString, exec);
        QFETCH(QString, entryPath);
        // Lives for one row only. Without it "tovoview2" would be refused as not found, like the
        // missing program in refused_data().
        TovoTest::FakeProgram other(m_bin.path(), QStringLiteral("tovoview2"));
        setTerminal(terminal);
        MService::Ptr service;
        // A type is passed but remembering is not asked for, so the check for "mimeapps.list" at
        // the end must find nothing.
        const AcceptanceResult result =
            accept(service, typed, false, QStringLiteral("text/plain"), openInTerminal, true, false);
        QVERIFY(result.accepted);
        QVERIFY(!result.configsChanged);
        QVERIFY(service && service->isValid());
        QCOMPARE(service->exec(), exec);
        QCOMPARE(service->entryPath(), entryPath);
        QCOMPARE(service->terminal(), openInTerminal);
        QTEST(service->terminalOptions(), "terminalOptions");
        // Without an installed entry the name can only come from the typed line, and the program's
        // name is expected: "tovoview2" for "tovoview2 -q".
        if (entryPath.isEmpty()) {
            QCOMPARE(service->name(), Tovo::DesktopExecParser::executableName(typed));
        }
        QVERIFY(userEntries().isEmpty());
        QVERIFY(!QFile::exists(m_tree.mimeAppsPath(XdgTree::UserConfig)));
    }

    // A picked application whose terminal flag differs from what is asked for is replaced by a
    // new one with its Exec line.
    void terminalMismatch()
    {
        MService::Ptr picked = MService::serviceByDesktopName(QStringLiteral("tovoview"));
        QVERIFY(picked);
        // accept() replaces the pointer it is given. The second reference in "picked" keeps the
        // first object alive, so the comparison below cannot be misled by a reused address.
        MService::Ptr service = picked;
        QVERIFY(accept(service, QString(), false, QString(), true, false, false).accepted);
        QVERIFY(service != picked);
        QVERIFY(service->terminal());
        QCOMPARE(service->exec(), QStringLiteral("tovoview --x %u"));
        QCOMPARE(service->name(), QStringLiteral("tovoview"));
        QVERIFY(service->entryPath().isEmpty());

        // The same, saved: under the application's name, in a file name of its own.
        service = MService::serviceByDesktopName(QStringLiteral("tovoslash"));
        QVERIFY(service);
        QVERIFY(accept(service, QString(), false, QString(), true, false, true).accepted);
        QCOMPARE(QFileInfo(service->entryPath()).path(), userApplications());
        // The entry's Name is "../../x". Each slash becomes an underscore, so the file stays
        // inside the user's folder instead of landing two levels up.
        QCOMPARE(QFileInfo(service->entryPath()).fileName(), QStringLiteral(".._.._x.desktop"));
        QVERIFY(service->terminal());

        // A terminal application asked for without one.
        service = MService::serviceByDesktopName(QStringLiteral("tovoterm"));
        QVERIFY(accept(service, QString(), false, QString(), false, false, false).accepted);
        QVERIFY(!service->terminal());
        QCOMPARE(service->exec(), QStringLiteral("tovoview --in-terminal"));
    }

    // Remembering makes the application the type's default, first of its added associations
    // (once), and turns embedding off; the lists are XDG lists, which GLib's reader reads back.
    void remember_data()
    {
        QTest::addColumn<QString>("picked"); // an installed application, or empty to type
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("mimeType");
        QTest::addColumn<QString>("storageId");
        QTest::addColumn<QString>("exec");
        QTest::newRow("installed") << "tovoview"
                                   << ""
                                   << "text/x-tovo-remember"
                                   << "tovoview.desktop"
                                   << "tovoview --x %u";
        // The service is the installed entry itself, so its Exec with "%f" is expected and not the
        // shorter typed line.
        QTest::newRow("typed, matching") << ""
                                         << "tovoedit --a"
                                         << "text/x-tovo-remember"
                                         << "tovoedit.desktop"
                                         << "tovoedit --a %f";
        // The test does not ask for saving, yet "tovoedit-4.desktop" is expected: a default is
        // stored as an entry's id, so a new command needs a file.
        QTest::newRow("typed, new") << ""
                                    << "tovoedit --new"
                                    << "text/x-tovo-remember"
                                    << "tovoedit-4.desktop"
                                    << "tovoedit --new";
        // A handler has to receive the address, so "%u" is added to a typed line without a code.
        // The next row has "%U" and keeps it.
        QTest::newRow("scheme handler") << ""
                                        << "tovoedit --open"
                                        << "x-scheme-handler/tovo"
                                        << "tovoedit-4.desktop"
                                        << "tovoedit --open %u";
        QTest::newRow("scheme handler with its own code") << ""
                                                          << "tovoedit --open %U"
                                                          << "x-scheme-handler/tovo"
                                                          << "tovoedit-4.desktop"
                                                          << "tovoedit --open %U";
    }

    void remember()
    {
        QFETCH(QString, picked);
        QFETCH(QString, typed);
        QFETCH(QString, mimeType);
        QFETCH(QString, storageId);
        QFETCH(QString, exec);
        // The chosen application already stands in the middle of the list, so moving it to the
        // front can be told from adding it twice: "a;X;b" must become "X;a;b". The line for
        // another type must come through unchanged.
        QVERIFY(m_tree.writeMimeApps(XdgTree::UserConfig, "[Added Associations]\n" + mimeType.toUtf8() + "=a.desktop;"
                                                              + storageId.toUtf8()
                                                              + ";b.desktop;\nother/type=a.desktop;\n"));
        MSycoca::self()->ensureCacheValid();
        // With nothing picked the service starts out null, and accept() has to go by the typed
        // text.
        MService::Ptr service = picked.isEmpty() ? MService::Ptr() : MService::serviceByDesktopName(picked);
        const AcceptanceResult result = accept(service, typed, true, mimeType, false, false, false);
        QVERIFY(result.accepted);
        QVERIFY(result.configsChanged);
        QCOMPARE(service->storageId(), storageId);
        QCOMPARE(service->exec(), exec);

        const QString mimeApps = QString::fromUtf8(TovoTest::readFile(m_tree.mimeAppsPath(XdgTree::UserConfig)));
        // The text is matched together with its group header, so the line must be the first one in
        // that group.
        QVERIFY2(mimeApps.contains(QStringLiteral("[Default Applications]\n%1=%2;\n").arg(mimeType, storageId)),
                 qPrintable(mimeApps));
        QVERIFY2(mimeApps.contains(QStringLiteral("%1=%2;a.desktop;b.desktop;\n").arg(mimeType, storageId)),
                 qPrintable(mimeApps));
        QVERIFY(mimeApps.contains(QStringLiteral("other/type=a.desktop;\n")));
        const MConfig fileTypes(m_tree.path(XdgTree::UserConfig) + QStringLiteral("/filetypesrc"),
                                MConfig::SimpleConfig);
        // The default given here is true, so a key that was never written fails the test just as a
        // wrong value does.
        QCOMPARE(fileTypes.group(QStringLiteral("EmbedSettings")).readEntry(QStringLiteral("embed-") + mimeType, true),
                 false);

        // First the application's own lookup is asked, then GLib's; both must name the same entry
        // from the same file.
        QCOMPARE(MApplicationTrader::preferredService(mimeType)->storageId(), storageId);
        QString output;
        QCOMPARE(m_tree.gioDefaultApplication(mimeType, &output), storageId);
    }

    // Remembered only when the files were written; the application is accepted all the same.
    void rememberUnwritable()
    {
        // A folder in the place of "mimeapps.list" makes writing fail whatever the user's rights
        // are, which changed permissions would not do for root.
        QVERIFY(QDir().mkpath(m_tree.mimeAppsPath(XdgTree::UserConfig)));
        MService::Ptr service = MService::serviceByDesktopName(QStringLiteral("tovoview"));
        const AcceptanceResult result =
            accept(service, QString(), true, QStringLiteral("text/x-tovo-unwritable"), false, false, false);
        QVERIFY(result.accepted);
        QVERIFY(!result.configsChanged);
        QCOMPARE(service->storageId(), QStringLiteral("tovoview.desktop"));
        // The QFile::remove() in init() cannot delete a folder, so it is taken away here. rmdir()
        // works on empty folders only, so this also shows that nothing was put inside.
        QVERIFY(QDir().rmdir(m_tree.mimeAppsPath(XdgTree::UserConfig)));
    }

    // What the user types is one value of the entry: no line or group of its own.
    void typedLineStaysOneValue()
    {
        // One quoted argument with line feeds, a carriage return and two group headers. Written
        // out raw, it would give the entry extra groups and a second Exec line.
        const QString typed = QStringLiteral("tovoedit 'x\n[Desktop Action evil]\nExec=rm -rf ~\r\n[Other]' %f");
        MService::Ptr service;
        const AcceptanceResult result = accept(service, typed, false, QString(), false, false, true);
        QVERIFY(result.accepted);
        const MDesktopFile entry(service->entryPath());
        QCOMPARE(entry.groupList(), QStringList{QStringLiteral("Desktop Entry")});
        // Reading must give back exactly what was typed, so the line breaks have to be escaped and
        // not dropped.
        QCOMPARE(entry.desktopGroup().readEntry("Exec", QString()), typed);
        QCOMPARE(service->exec(), typed);
        const QByteArray text = TovoTest::readFile(service->entryPath());
        // The group header, Exec, Name, NoDisplay and Type make five lines; a raw line feed from
        // the typed text would be a sixth.
        QCOMPARE(text.count('\n'), 5);
        // The file's own header is at the very start with no line feed before it, so any hit would
        // be a second group.
        QVERIFY2(!text.contains("\n["), text.constData());
    }
};

// Runs with a QCoreApplication, whose application name is part of the file name that setTerminal()
// writes.
QTEST_GUILESS_MAIN(OpenWithTest)
#include "openwithtest.moc"

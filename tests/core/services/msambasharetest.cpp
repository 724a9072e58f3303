// The Samba share registry against stand-ins of "net" and "testparm" that record their runs.
#include "msambashare.h"
#include "fakeprogram.h"
#include "files.h"
#include "mfileitem.h"
#include "mnfsshare_p.h"
#include "msambashare_p.h"
#include "msambausershareinfo_p.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <unistd.h>

using TovoTest::FakeProgram;

namespace {
// The fakes look up a reply by the leading arguments of a run: the reply set for "usershare add"
// also answers a run that goes on with a name, folder, comment, ACL and guest setting.
const QString Info = QStringLiteral("usershare info");
const QString Add = QStringLiteral("usershare add");
const QString Delete = QStringLiteral("usershare delete");

// Builds the testparm key for one parameter. It has to match the arguments the registry passes,
// with no quotes around a name of two words: "usershare path" gives "-d0 -s --parameter-name
// usershare path".
QString parameter(const char *name)
{
    return QStringLiteral("-d0 -s --parameter-name ") + QLatin1String(name);
}

// Set by the parent when it runs a case again as another user.
constexpr char ForeignFoldersVariable[] = "TOVO_TEST_FOREIGN_FOLDERS";
} // namespace

// One temporary folder holds the fake tools, the shared folders and the configuration for the
// whole run. Qt Test calls initTestCase() once and init() before each case and each data row, so a
// case may change replies, remove tools or edit shares without undoing it. Files left in m_root
// and process-wide settings do survive; init() resets just the tools, their timeout and the
// registry.
class MSambaShareTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void parse_data();
    void parse();
    void listAndQueries();
    void queriesRunNoTool();
    void setters_data();
    void setters();
    void guestsAllowed_data();
    void guestsAllowed();
    void sharing();
    void save();
    void saveRefused();
    void remove();
    void folderChangeReloads();
    void disabledSharesAskOnce();
    void brokenTools_data();
    void brokenTools();
    void hangingToolIsKilled();
    void folderOfAnotherOwner();

private:
    QByteArray infoOutput() const;
    // Joins a name to the root without creating anything, so it also serves for plain files and
    // for paths that are meant to be missing.
    QString folder(const QString &name) const { return m_root.filePath(name); }

    // Declared before the fake programs so that it is destroyed after them: they live in folders
    // below it.
    QTemporaryDir m_root;
    // Held by pointer because the programs can be made only once initTestCase() has created their
    // folders.
    std::unique_ptr<FakeProgram> m_net;
    std::unique_ptr<FakeProgram> m_testparm;
    std::unique_ptr<FakeProgram> m_smbd;
};

void MSambaShareTest::initTestCase()
{
    // A QTemporaryDir is readable by its owner alone, which would keep "nobody" from reaching
    // anything in it. Qt writes permissions as hex digits for owner, user, group and others, so
    // 0x7755 is mode 0755.
    QVERIFY(m_root.isValid());
    // Open to all: a case runs again as "nobody" and starts these same tools.
    QFile::setPermissions(m_root.path(), QFile::Permissions(0x7755));
    // Both variables must be set before anything reads the configuration, or the user's own
    // settings would leak in. The "none" folder is never created, so no system-wide configuration
    // is found.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder(QStringLiteral("config"))));
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(folder(QStringLiteral("none"))));
    // File items ask the NFS registry too: it must not read this machine's exports.
    MNFSShareTesting::setSystemExportsFile(folder(QStringLiteral("no-exports")));
    // "plain" exists but is not shared at the start, which makes it the counterexample in queries
    // and the free folder for new shares. "gone" is left out on purpose: setters() needs a missing
    // path.
    for (const char *name : {"bin", "sbin", "usershares", "docs", "music", "plain", "config"}) {
        QVERIFY(QDir().mkpath(folder(QLatin1String(name))));
    }
    m_net.reset(new FakeProgram(folder(QStringLiteral("bin")), QStringLiteral("net")));
    m_testparm.reset(new FakeProgram(folder(QStringLiteral("bin")), QStringLiteral("testparm")));
    m_smbd.reset(new FakeProgram(folder(QStringLiteral("sbin")), QStringLiteral("smbd")));
    // "net" and "testparm" are found through PATH, while smbd is looked for in a list of folders
    // given separately. "sbin" therefore stays out of PATH.
    TovoTest::prependToPath(folder(QStringLiteral("bin")));
    MSambaShareTesting::setSmbdFolders({folder(QStringLiteral("sbin"))});
}

// Every case starts from the same server: two shares of one folder and one of another.
void MSambaShareTest::init()
{
    // Undoes the 300 ms limit of hangingToolIsKilled(), which would otherwise carry over into the
    // cases after it.
    MSambaShareTesting::setToolTimeout(0);
    // brokenTools() takes programs away and most cases replace replies. Putting both back here
    // keeps the cases independent of their order, even when one stops early at a failed check.
    for (FakeProgram *tool : {m_net.get(), m_testparm.get(), m_smbd.get()}) {
        tool->setInstalled(true);
        tool->clearReplies();
        tool->clearRuns();
    }
    // The folder goes to standard output and the usual testparm chatter to the error output. A
    // registry that mixed the two streams would take the chatter for part of the path.
    m_testparm->reply(parameter("usershare path"), QFile::encodeName(folder(QStringLiteral("usershares"))) + "\n",
                      "Load smb config files from /etc/samba/smb.conf\nLoaded services file OK.\n");
    m_net->reply(Info, infoOutput());
    // Comes after the replies, because the new registry loads its list from them.
    MSambaShareTesting::restart();
    QVERIFY(MSambaShare::instance());
}

// Built at run time since the paths depend on the temporary folder. The docs path carries a
// trailing slash that the parser has to trim, "music" and "tunes" share one folder, and the
// sections are separated by blank lines.
QByteArray MSambaShareTest::infoOutput() const
{
    const QByteArray docs = QFile::encodeName(folder(QStringLiteral("docs")));
    const QByteArray music = QFile::encodeName(folder(QStringLiteral("music")));
    return "[docs]\npath=" + docs
           + "/\ncomment=Team documents\nusershare_acl=Everyone:R,\nguest_ok=n\n\n"
             "[music]\npath="
           + music
           + "\ncomment=\nusershare_acl=Everyone:F,\nguest_ok=y\n\n"
             "[tunes]\npath="
           + music + "\ncomment=the same\nusershare_acl=Everyone:R,\nguest_ok=y\n";
}

// Each expected share is flattened to five fields joined by "|", in the order parse() joins them.
// A key that is absent leaves its field empty: "[r]" with just "path=/" becomes "r|/|||".
void MSambaShareTest::parse_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QStringList>("shares"); // "name|path|comment|acl|guest"
    QTest::newRow("trailing slash trimmed once")
        << QByteArray("[a]\npath=/srv/a//\ncomment=x\nusershare_acl=Everyone:R,\nguest_ok=n\n")
        << QStringList{"a|/srv/a/|x|Everyone:R,|n"};
    // Here the trailing slash is the whole path; trimming it would leave an empty path, which
    // means no path at all.
    QTest::newRow("root keeps its slash") << QByteArray("[r]\npath=/\n") << QStringList{"r|/|||"};
    // A line of blanks is skipped, but a line that is neither section nor key ends the parsing. So
    // "a" and "b" survive and "c", although well formed, is lost.
    QTest::newRow("stops at a bad line, keeps what came before")
        << QByteArray("[a]\npath=/srv/a\n  \n[b]\npath=/srv/b\nnot a key line\n[c]\npath=/srv/c\n")
        << QStringList{"a|/srv/a|||", "b|/srv/b|||"};
    QTest::newRow("unknown key skipped") << QByteArray("[a]\nmax_connections=3\npath=/srv/a\n")
                                         << QStringList{"a|/srv/a|||"};
    // The second "[a]" fills in the first record instead of adding a new one, and the share keeps
    // its place ahead of "b".
    QTest::newRow("repeated section adds to its share")
        << QByteArray("[a]\npath=/srv/a\n[b]\npath=/srv/b\n[a]\ncomment=again\n")
        << QStringList{"a|/srv/a|again||", "b|/srv/b|||"};
    // A key with no share to belong to is dropped, yet parsing goes on and still finds "a".
    QTest::newRow("key before any section")
        << QByteArray("path=/srv/x\n[a]\npath=/srv/a\n") << QStringList{"a|/srv/a|||"};
    QTest::newRow("forbidden name is no section") << QByteArray("[a;b]\npath=/srv/a\n") << QStringList();
    // The length is passed explicitly because the data starts with a zero byte, where a plain C
    // string would end.
    QTest::newRow("binary junk") << QByteArray("\x00\xff\xfe[\n\x01=\x02", 9) << QStringList();
    // A single line of 1 << 20 = 1,048,576 letters must arrive whole, and the path after it must
    // still be read.
    QTest::newRow("megabyte comment") << QByteArray("[a]\ncomment=" + QByteArray(1 << 20, 'c') + "\npath=/srv/a\n")
                                      << QStringList{"a|/srv/a|" + QString(1 << 20, QLatin1Char('c')) + "||"};
}

// Calls the parser directly, without registry or tools, and turns the records into strings so that
// a mismatch prints readably.
void MSambaShareTest::parse()
{
    QFETCH(QByteArray, output);
    QStringList shares;
    const QList<MSambaUsershareInfo::Share> parsed = MSambaUsershareInfo::parse(output);
    for (const MSambaUsershareInfo::Share &share : parsed) {
        shares.append(
            QStringList{share.name, share.path, share.comment, share.acl, share.guest}.join(QLatin1Char('|')));
    }
    QTEST(shares, "shares");
}

// Checks the list loaded by init() through each kind of query: by name, by folder and through the
// file items that use the registry.
void MSambaShareTest::listAndQueries()
{
    const MSambaShare *registry = MSambaShare::instance();
    const QString docs = folder(QStringLiteral("docs"));
    const QString music = folder(QStringLiteral("music"));
    QCOMPARE(registry->shareNames(), (QStringList{"docs", "music", "tunes"}));
    // Two shares use the music folder, but it is listed once; getSharesByPath() below still
    // returns both.
    QCOMPARE(registry->sharedDirectories(), (QStringList{docs, music}));
    QVERIFY(registry->isDirectoryShared(docs));
    QVERIFY(!registry->isDirectoryShared(docs + QLatin1Char('/'))); // exact strings
    QVERIFY(!registry->isDirectoryShared(folder(QStringLiteral("plain"))));
    QCOMPARE(registry->getSharesByPath(music).size(), 2);

    const MSambaShareData share = registry->getShareByName(QStringLiteral("docs"));
    QCOMPARE(share.path(), docs);
    QCOMPARE(share.comment(), QStringLiteral("Team documents"));
    QCOMPARE(share.acl(), QStringLiteral("Everyone:R,"));
    QCOMPARE(share.guestPermission(), MSambaShareData::GuestsDenied);
    QCOMPARE(registry->getShareByName(QStringLiteral("music")).guestPermission(), MSambaShareData::GuestsPermitted);
    // A lookup that finds nothing returns an unnamed share, so callers test the name for
    // emptiness.
    QVERIFY(registry->getShareByName(QStringLiteral("nothing")).name().isEmpty());

    // File items show the emblem for a shared folder, and only for it.
    QVERIFY(MFileItem(QUrl::fromLocalFile(docs)).overlays().contains(QStringLiteral("emblem-shared")));
    QVERIFY(!MFileItem(QUrl::fromLocalFile(folder(QStringLiteral("plain"))))
                 .overlays()
                 .contains(QStringLiteral("emblem-shared")));
}

// What file items ask is answered from memory: no tool runs after the first load.
void MSambaShareTest::queriesRunNoTool()
{
    // init() has already created the registry, so the runs of the load are wiped here. A registry
    // that put off loading until the first query would be caught by the counts below.
    m_net->clearRuns();
    m_testparm->clearRuns();
    const MSambaShare *registry = MSambaShare::instance();
    // Asks about a shared and an unshared folder: a miss must come from memory too, since most
    // folders a file view shows are not shared.
    for (int i = 0; i < 100; ++i) {
        QVERIFY(registry->isDirectoryShared(folder(QStringLiteral("music"))));
        QVERIFY(!registry->isDirectoryShared(folder(QStringLiteral("plain"))));
    }
    (void)registry->shareNames();
    (void)registry->getSharesByPath(folder(QStringLiteral("docs")));
    QCOMPARE(m_net->runs().size(), 0);
    QCOMPARE(m_testparm->runs().size(), 0);
}

// "status" is the expected return value as an int, and "stored" tells whether the share holds the
// new value afterwards. For "path" rows the value is a name that setters() turns into a real path.
void MSambaShareTest::setters_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("stored");
    using S = MSambaShareData;
    QTest::newRow("name") << "name"
                          << "photos" << int(S::ShareNameOk) << true;
    QTest::newRow("name with ';'") << "name"
                                   << "a;b" << int(S::ShareNameInvalid) << false;
    QTest::newRow("name with '/'") << "name"
                                   << "a/b" << int(S::ShareNameInvalid) << false;
    QTest::newRow("name like an option") << "name"
                                         << "-photos" << int(S::ShareNameInvalid) << false;
    // The root account exists on any Unix system, so this row needs no setup. A share name that is
    // also a user name counts as taken.
    QTest::newRow("name of a user") << "name"
                                    << "root" << int(S::ShareNameInUse) << false;
    // Taken by a share in the list that init() loads.
    QTest::newRow("name of a share") << "name"
                                     << "music" << int(S::ShareNameInUse) << false;
    QTest::newRow("path") << "path"
                          << "docs" << int(S::SharePathOk) << true;
    QTest::newRow("path missing") << "path"
                                  << "gone" << int(S::SharePathMissing) << false;
    QTest::newRow("path of a file") << "path"
                                    << "file" << int(S::SharePathNotDirectory) << false;
    // The prefix tells setters() to pass "docs" as it stands instead of joining it to the root.
    QTest::newRow("path relative") << "path"
                                   << "relative:docs" << int(S::SharePathRelative) << false;
    QTest::newRow("comment") << "comment"
                             << "holiday pictures" << int(S::ShareCommentOk) << true;
    // A comment that starts with a dash is refused with the status used for names; there is no
    // separate one here. saveRefused() relies on the same answer.
    QTest::newRow("comment like an option") << "comment"
                                            << "--help" << int(S::ShareNameInvalid) << false;
    QTest::newRow("acl, read") << "acl"
                               << "Everyone:R" << int(S::ShareAclOk) << true;
    // Covers a backslash between domain and user, lower-case permission letters, several entries
    // and a trailing comma in one value.
    QTest::newRow("acl, domain and list") << "acl"
                                          << "HOME\\alice:f,bob:d," << int(S::ShareAclOk) << true;
    QTest::newRow("acl, empty") << "acl"
                                << "" << int(S::ShareAclOk) << true;
    QTest::newRow("acl, bad permission") << "acl"
                                         << "Everyone:x" << int(S::ShareAclInvalid) << false;
    QTest::newRow("acl, no permission") << "acl"
                                        << "Everyone" << int(S::ShareAclInvalid) << false;
    QTest::newRow("acl, two letters") << "acl"
                                      << "Everyone:RR" << int(S::ShareAclInvalid) << false;
    QTest::newRow("guests, server allows") << "guests"
                                           << "Yes" << int(S::ShareGuestsOk) << true;
    QTest::newRow("guests, server refuses") << "guests"
                                            << "No" << int(S::ShareGuestsNotAllowed) << false;
}

// Tries one setter on a fresh share and reads the field back. The share starts out empty, so a
// refused value must leave something different from it; that is why all refused rows carry a
// non-empty value.
void MSambaShareTest::setters()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(bool, stored);
    // Gives the "path of a file" row an existing path that is no folder.
    QVERIFY(TovoTest::writeFile(folder(QStringLiteral("file")), "x"));
    MSambaShareData share;
    int status = -1;
    QString read;
    if (field == QLatin1String("name")) {
        status = share.setName(value);
        read = share.name();
    } else if (field == QLatin1String("path")) {
        // "relative:docs" loses its first 9 characters and becomes "docs". With the working
        // directory set to the root, that folder exists, so the refusal is for being relative and
        // not for being missing.
        const QString path = value.startsWith(QLatin1String("relative:")) ? value.mid(9) : folder(value);
        QDir::setCurrent(m_root.path());
        status = share.setPath(path);
        read = share.path();
        // From here on the full path is what the final comparison must find, not the short name of
        // the row.
        value = path;
    } else if (field == QLatin1String("comment")) {
        status = share.setComment(value);
        read = share.comment();
    } else if (field == QLatin1String("acl")) {
        status = share.setAcl(value);
        read = share.acl();
    } else {
        // The reply must be in place before the setter asks the server. Denying guests has to work
        // whatever the server says, and doing it first gives the share a known setting that a
        // refused GuestsPermitted must leave alone.
        m_testparm->reply(parameter("usershare allow guests"), value.toUtf8() + "\n");
        QVERIFY(share.setGuestPermission(MSambaShareData::GuestsDenied) == MSambaShareData::ShareGuestsOk);
        status = share.setGuestPermission(MSambaShareData::GuestsPermitted);
        QCOMPARE(share.guestPermission() == MSambaShareData::GuestsPermitted, stored);
        QTEST(status, "status");
        return;
    }
    QTEST(status, "status");
    QCOMPARE(read == value, stored);
}

// Only the exact answer "No" forbids guests. No answer at all counts as permission, and so does
// "no" in lower case.
void MSambaShareTest::guestsAllowed_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("No") << QByteArray("No\n") << false;
    QTest::newRow("Yes") << QByteArray("Yes\n") << true;
    QTest::newRow("unset") << QByteArray() << true;
    QTest::newRow("lower-case no") << QByteArray("no\n") << true;
}

void MSambaShareTest::guestsAllowed()
{
    QFETCH(QByteArray, answer);
    // Set after init() has loaded the registry, so the answer has to be fetched later than the
    // load to be seen.
    m_testparm->reply(parameter("usershare allow guests"), answer);
    QTEST(MSambaShare::instance()->areGuestsAllowed(), "allowed");
}

// Copies share one record; only a rename detaches it.
void MSambaShareTest::sharing()
{
    MSambaShareData registered = MSambaShare::instance()->getShareByName(QStringLiteral("docs"));
    // A copy of the handle, not of the values: the changes below go through "copy" and are looked
    // up in the registry without any save().
    MSambaShareData copy = registered;
    QVERIFY(copy == registered);
    QVERIFY(!(copy != registered));
    QVERIFY(copy != MSambaShareData());
    QVERIFY(!(copy == MSambaShareData()));

    QCOMPARE(copy.setComment(QStringLiteral("changed")), MSambaShareData::ShareCommentOk);
    QCOMPARE(MSambaShare::instance()->getShareByName(QStringLiteral("docs")).comment(), QStringLiteral("changed"));
    // The registry's answers follow a path changed through any copy.
    QVERIFY(MSambaShare::instance()->isDirectoryShared(folder(QStringLiteral("docs"))));
    // Folder queries must follow at once: "plain" becomes shared and "docs" stops being so,
    // although no tool has run and the list was not reloaded.
    QCOMPARE(copy.setPath(folder(QStringLiteral("plain"))), MSambaShareData::SharePathOk);
    QVERIFY(MSambaShare::instance()->isDirectoryShared(folder(QStringLiteral("plain"))));
    QVERIFY(!MSambaShare::instance()->isDirectoryShared(folder(QStringLiteral("docs"))));

    // The rename gives "copy" a record of its own that starts with the current values, hence the
    // comment "changed". The registry keeps "docs" and does not learn of "papers", which was never
    // saved.
    QCOMPARE(copy.setName(QStringLiteral("papers")), MSambaShareData::ShareNameOk);
    QVERIFY(copy != registered);
    QCOMPARE(registered.name(), QStringLiteral("docs"));
    QCOMPARE(copy.comment(), QStringLiteral("changed"));
    QCOMPARE(MSambaShare::instance()->shareNames(), (QStringList{"docs", "music", "tunes"}));
}

void MSambaShareTest::save()
{
    MSambaShareData share;
    QCOMPARE(share.setName(QStringLiteral("my files")), MSambaShareData::ShareNameOk);
    QCOMPARE(share.setPath(folder(QStringLiteral("plain"))), MSambaShareData::SharePathOk);
    // A dash inside a comment is fine; the setter refuses a leading one.
    QCOMPARE(share.setComment(QStringLiteral("a - b")), MSambaShareData::ShareCommentOk);
    QCOMPARE(share.setAcl(QStringLiteral("Everyone:R,")), MSambaShareData::ShareAclOk);
    QCOMPARE(share.setGuestPermission(MSambaShareData::GuestsDenied), MSambaShareData::ShareGuestsOk);
    // Error output with a successful exit is a warning: save() must report success and still keep
    // the text for lastSystemErrorString().
    m_net->reply(Add, QByteArray(), "note: a warning\n");
    m_net->clearRuns();
    QCOMPARE(share.save(), MSambaShareData::ShareSystemOk);
    // Compares the complete list of runs, so one save means one "net" run and no extra "usershare
    // info". The name with a space must arrive as a single argument, and the arguments are in the
    // fixed order name, folder, comment, ACL, guest setting.
    QCOMPARE(m_net->runs(), (QList<QStringList>{{"usershare", "add", "my files", folder(QStringLiteral("plain")),
                                                 "a - b", "Everyone:R,", "guest_ok=n"}}));
    QCOMPARE(MSambaShare::instance()->lastSystemErrorString(), QStringLiteral("note: a warning\n"));
    // The saved share is known right away, without a report from the user-share folder.
    QVERIFY(MSambaShare::instance()->shareNames().contains(QStringLiteral("my files")));
    QVERIFY(MSambaShare::instance()->isDirectoryShared(folder(QStringLiteral("plain"))));

    // An unset guest setting saves as permitted; a failing "net" leaves the list alone.
    MSambaShareData other;
    QCOMPARE(other.setName(QStringLiteral("other")), MSambaShareData::ShareNameOk);
    QCOMPARE(other.setPath(folder(QStringLiteral("docs"))), MSambaShareData::SharePathOk);
    m_net->reply(Add, QByteArray(), "net usershare add: failed\n", 255);
    m_net->clearRuns();
    QCOMPARE(other.save(), MSambaShareData::ShareSystemError);
    // Argument 6, counted from 0, is the guest setting. value() yields an empty result if nothing
    // ran, so the check fails instead of crashing.
    QCOMPARE(m_net->runs().value(0).value(6), QStringLiteral("guest_ok=y"));
    QCOMPARE(MSambaShare::instance()->lastSystemErrorString(), QStringLiteral("net usershare add: failed\n"));
    QVERIFY(!MSambaShare::instance()->shareNames().contains(QStringLiteral("other")));
}

// setName() and setComment() refuse what "net" would take for an option, but a share read from
// the server can carry anything: save() and remove() check what they send.
void MSambaShareTest::saveRefused()
{
    // These two are prepared before the restart, while the name "late" is still free; afterwards
    // setName() would refuse it as in use.
    MSambaShareData unnamed;
    QCOMPARE(unnamed.setPath(folder(QStringLiteral("docs"))), MSambaShareData::SharePathOk);
    MSambaShareData late;
    QCOMPARE(late.setName(QStringLiteral("late")), MSambaShareData::ShareNameOk);
    QCOMPARE(late.setPath(folder(QStringLiteral("plain"))), MSambaShareData::SharePathOk);
    // Meanwhile another program shares another folder under that name.
    const QByteArray docs = QFile::encodeName(folder(QStringLiteral("docs")));
    // Each section triggers a different refusal: a name like an option, a comment like an option,
    // no path, and a name that now belongs to another folder than the one "late" holds.
    m_net->reply(Info, "[-d10]\npath=" + docs + "\n[options]\npath=" + docs
                           + "\ncomment=-S\n[nopath]\ncomment=x\n[late]\npath=" + docs + "\n");
    MSambaShareTesting::restart();
    const MSambaShare *registry = MSambaShare::instance();
    // All four are listed: reading does not filter such shares, so the checks must happen on
    // sending.
    QCOMPARE(registry->shareNames().size(), 4);
    m_net->clearRuns();

    QCOMPARE(unnamed.save(), MSambaShareData::ShareNameInvalid);
    QCOMPARE(registry->getShareByName(QStringLiteral("-d10")).save(), MSambaShareData::ShareNameInvalid);
    QCOMPARE(registry->getShareByName(QStringLiteral("-d10")).remove(), MSambaShareData::ShareNameInvalid);
    QCOMPARE(registry->getShareByName(QStringLiteral("options")).save(), MSambaShareData::ShareNameInvalid);
    QCOMPARE(registry->getShareByName(QStringLiteral("nopath")).save(), MSambaShareData::SharePathEmpty);
    QCOMPARE(late.save(), MSambaShareData::ShareNameInUse);
    // Each refusal must come before "net" is started, since the tool would already act on a bad
    // argument.
    QCOMPARE(m_net->runs(), QList<QStringList>());
}

void MSambaShareTest::remove()
{
    // This copy is used for both attempts: after the failed one it must still be removable.
    MSambaShareData share = MSambaShare::instance()->getShareByName(QStringLiteral("docs"));
    m_net->reply(Delete, QByteArray(), "net usershare delete: busy\n", 1);
    QCOMPARE(share.remove(), MSambaShareData::ShareSystemError);
    QCOMPARE(MSambaShare::instance()->lastSystemErrorString(), QStringLiteral("net usershare delete: busy\n"));
    QVERIFY(MSambaShare::instance()->isDirectoryShared(folder(QStringLiteral("docs"))));

    // Replaces the failing reply under the same key, now with a successful exit and no message.
    m_net->reply(Delete, QByteArray());
    m_net->clearRuns();
    QCOMPARE(share.remove(), MSambaShareData::ShareSystemOk);
    QCOMPARE(m_net->runs(), (QList<QStringList>{{"usershare", "delete", "docs"}}));
    // Gone at once, without waiting for the server's folder to change.
    QVERIFY(!MSambaShare::instance()->isDirectoryShared(folder(QStringLiteral("docs"))));
    QCOMPARE(MSambaShare::instance()->shareNames(), (QStringList{"music", "tunes"}));
    // The copy still carries its name, but the registry no longer has a share called that, so a
    // second removal is refused.
    QCOMPARE(share.remove(), MSambaShareData::ShareNameInvalid); // no longer known

    MSambaShareData unnamed;
    QCOMPARE(unnamed.remove(), MSambaShareData::ShareNameInvalid);
    // Counted since the clearRuns() above: the successful removal ran "net" once, and the two
    // refused ones did not run it.
    QCOMPARE(m_net->runCount(Delete), 1);
}

void MSambaShareTest::folderChangeReloads()
{
    // The spy must be connected before the file is written, or the signal could be missed.
    QSignalSpy changed(MSambaShare::instance(), &MSambaShare::changed);
    const MSambaShareData held = MSambaShare::instance()->getShareByName(QStringLiteral("docs"));
    // The new answer is set before the folder changes, because the reload that follows reads it.
    // It lacks "music" and "tunes", which must therefore vanish from the list.
    m_net->reply(Info, "[docs]\npath=" + QFile::encodeName(folder(QStringLiteral("plain"))) + "\n");
    m_net->clearRuns();
    // What "net usershare add" does on the server: a file per share in the user-share folder.
    QVERIFY(TovoTest::writeFile(folder(QStringLiteral("usershares/docs")), "path=...\n"));
    // Waiting runs the event loop, which the folder report needs to arrive; after 5 seconds
    // without a signal the case fails.
    QVERIFY(changed.wait(5000));
    QCOMPARE(MSambaShare::instance()->shareNames(), QStringList{"docs"});
    QVERIFY(MSambaShare::instance()->isDirectoryShared(folder(QStringLiteral("plain"))));
    // A copy held across the reload sees the new values.
    QCOMPARE(held.path(), folder(QStringLiteral("plain")));
    // One burst of reports, one run.
    QTest::qWait(100);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(m_net->runCount(Info), 1);
    // Removing the file changes the folder again. Waiting for that signal also shows that the
    // folder is still watched after a reload.
    QFile::remove(folder(QStringLiteral("usershares/docs")));
    QVERIFY(changed.wait(5000));
}

void MSambaShareTest::disabledSharesAskOnce()
{
    m_net->reply(Info, QByteArray(), "net usershare: usershares are currently disabled\n", 255);
    // Cleared before the restart, so the one run expected below is that of the load itself.
    m_net->clearRuns();
    MSambaShareTesting::restart();
    QSignalSpy changed(MSambaShare::instance(), &MSambaShare::changed);
    QCOMPARE(MSambaShare::instance()->shareNames(), QStringList());
    QVERIFY(TovoTest::writeFile(folder(QStringLiteral("usershares/new")), "x"));
    QVERIFY(changed.wait(5000));
    // The folder change is still announced, but "net" is not asked again while user shares are
    // disabled.
    QCOMPARE(m_net->runCount(Info), 1);
    QFile::remove(folder(QStringLiteral("usershares/new")));
    QVERIFY(changed.wait(5000));
    QCOMPARE(m_net->runCount(Info), 1);
}

// "names" is the list expected after loading with the broken tool, and "saved" the result of
// saving a new share with it.
void MSambaShareTest::brokenTools_data()
{
    QTest::addColumn<QString>("broken");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("saved");
    QTest::newRow("no smbd") << "smbd" << QStringList() << int(MSambaShareData::ShareSystemError);
    QTest::newRow("no testparm") << "testparm" << QStringList() << int(MSambaShareData::ShareSystemError);
    QTest::newRow("no net") << "net" << QStringList() << int(MSambaShareData::ShareSystemError);
    QTest::newRow("net fails") << "net fails" << QStringList() << int(MSambaShareData::ShareSystemError);
    // The share before the junk line is kept and the one after it is lost, as in the parser's own
    // rows. Saving works because only the "info" answer is bad.
    QTest::newRow("net prints junk") << "net junk" << QStringList{"ok"} << int(MSambaShareData::ShareSystemOk);
    // Junk for the user-share folder does not spoil the list, which comes from "net".
    QTest::newRow("testparm prints junk")
        << "testparm junk" << QStringList{"docs", "music", "tunes"} << int(MSambaShareData::ShareSystemOk);
}

// Missing, failing or babbling tools leave an empty or partial list and never fail the caller.
void MSambaShareTest::brokenTools()
{
    QFETCH(QString, broken);
    if (broken == QLatin1String("smbd")) {
        m_smbd->setInstalled(false);
    } else if (broken == QLatin1String("testparm")) {
        m_testparm->setInstalled(false);
    } else if (broken == QLatin1String("net")) {
        m_net->setInstalled(false);
    } else if (broken == QLatin1String("net fails")) {
        // 139 is 128 + 11, the usual exit code for a program killed by a segmentation fault.
        // Replies are kept per command, so loading and adding each need their own.
        m_net->reply(Info, QByteArray(), "Segmentation fault\n", 139);
        m_net->reply(Add, QByteArray(), "Segmentation fault\n", 139);
    } else if (broken == QLatin1String("net junk")) {
        m_net->reply(Info, QByteArray("[ok]\npath=/srv/ok\n\x01\xff\xfe junk\n[late]\npath=/srv/late\n"));
    } else {
        m_testparm->reply(parameter("usershare path"), QByteArray("\xff\xfe\x00\n[global]\n", 10),
                          "rlimit_max: increasing rlimit_max (1024) to minimum Windows limit (16384)\n");
    }
    // init() loaded the list with working tools; the restart makes the registry load again with
    // the broken one.
    MSambaShareTesting::restart();
    QTEST(MSambaShare::instance()->shareNames(), "names");

    MSambaShareData share;
    // Filling in a share must succeed whatever tool is broken; the trouble may show only in
    // save().
    QCOMPARE(share.setName(QStringLiteral("new")), MSambaShareData::ShareNameOk);
    QCOMPARE(share.setPath(folder(QStringLiteral("plain"))), MSambaShareData::SharePathOk);
    QTEST(int(share.save()), "saved");
}

void MSambaShareTest::hangingToolIsKilled()
{
    // Must come before the restart, whose load is what hangs. The limit stays in force for the
    // save further down.
    MSambaShareTesting::setToolTimeout(300);
    m_net->hang(Info);
    MSambaShareTesting::restart();
    QCOMPARE(MSambaShare::instance()->shareNames(), QStringList());
    const qint64 pid = m_net->hungProcessId();
    // Guards the next check: kill() with 0 or a negative number addresses process groups instead
    // of one process.
    QVERIFY(pid > 0);
    // Signal 0 delivers nothing and just tests whether the process exists. A killed child that
    // nobody waited for would still be found, so -1 also shows that it was reaped.
    QCOMPARE(::kill(pid_t(pid), 0), -1); // killed and reaped

    // A hung "net usershare add" is no success.
    m_net->hang(Add);
    MSambaShareData share;
    QCOMPARE(share.setName(QStringLiteral("new")), MSambaShareData::ShareNameOk);
    QCOMPARE(share.setPath(folder(QStringLiteral("plain"))), MSambaShareData::SharePathOk);
    QCOMPARE(share.save(), MSambaShareData::ShareSystemError);
    // The timed-out save must not have entered the share in the registry.
    QVERIFY(!MSambaShare::instance()->isDirectoryShared(folder(QStringLiteral("plain"))));
}

// A server that shares only its owners' folders refuses one the user cannot read and write.
// Root can write anywhere, so as root the check runs again as "nobody".
void MSambaShareTest::folderOfAnotherOwner()
{
    // Set when this call is the inner one: it then holds the read-only folder and the open one,
    // separated by a colon. Otherwise the list is empty and the setup below runs.
    const QStringList foreign =
        qEnvironmentVariable(ForeignFoldersVariable).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (foreign.size() == 2) {
        m_testparm->reply(parameter("usershare owner only"), "Yes\n");
        MSambaShareData share;
        QCOMPARE(share.setPath(foreign.at(0)), MSambaShareData::SharePathNotAllowed);
        QCOMPARE(share.setPath(foreign.at(1)), MSambaShareData::SharePathOk);
        // Changing the reply changes the next result for the same folder, so the setting has to be
        // asked anew and not remembered from the first call.
        m_testparm->reply(parameter("usershare owner only"), "No\n");
        QCOMPARE(share.setPath(foreign.at(0)), MSambaShareData::SharePathOk);
        return;
    }
    const QString readOnly = folder(QStringLiteral("read-only"));
    const QString open = folder(QStringLiteral("open"));
    QVERIFY(QDir().mkpath(readOnly) && QDir().mkpath(open));
    // 0x5555 takes write permission from the owner too, so the folder is refused even to the
    // ordinary user who created it. 0x7777 opens the other one to all.
    QVERIFY(QFile::setPermissions(readOnly, QFile::Permissions(0x5555)));
    QVERIFY(QFile::setPermissions(open, QFile::Permissions(0x7777)));
    // An ordinary user is bound by these permissions, so the check runs in this process by a
    // nested call. A failed check in there ends just that call, but Qt Test still records it
    // against the case.
    if (::geteuid() != 0) {
        qputenv(ForeignFoldersVariable, QFile::encodeName(readOnly + QLatin1Char(':') + open));
        folderOfAnotherOwner();
        qunsetenv(ForeignFoldersVariable);
        return;
    }
    // The child is this test program again, with its own temporary root and fake tools. Only the
    // two folders come from the parent, which is why the parent's root must be open to others.
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(ForeignFoldersVariable), readOnly + QLatin1Char(':') + open);
    // Without this the child would inherit root's home, which "nobody" usually cannot enter; the
    // working directory below is set for the same reason.
    environment.insert(QStringLiteral("HOME"), m_root.path());
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.setWorkingDirectory(m_root.path());
    // Drops user, group and the supplementary groups, since any left over from root could still
    // grant access. The last argument limits the child to this one case.
    child.start(QStringLiteral("setpriv"),
                {QStringLiteral("--reuid"), QStringLiteral("nobody"), QStringLiteral("--regid"),
                 QStringLiteral("nogroup"), QStringLiteral("--clear-groups"), QCoreApplication::applicationFilePath(),
                 QStringLiteral("folderOfAnotherOwner")});
    // Skips only if setpriv itself cannot start. If it starts but cannot switch user, it exits
    // with an error and the case fails with its output.
    if (!child.waitForStarted()) {
        QSKIP("setpriv cannot be run");
    }
    QVERIFY(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
    // An exit code of 0 is not enough, because a skipped case also ends that way; the line in the
    // output shows that the check really ran and passed.
    QVERIFY2(output.contains("PASS   : MSambaShareTest::folderOfAnotherOwner()"), output.constData());
}

// Creates a QCoreApplication, which the folder reports and signal waits need, without requiring a
// display.
QTEST_GUILESS_MAIN(MSambaShareTest)
#include "msambasharetest.moc"

// MFileItem from entries and from real files: URLs, names, rights, permissions text, link
// targets, lazy local facts, comparison, streams and debug output.
#include "mfileitem.h"
#include "mfileitemlist.h"
#include "mprotocolmanager.h"
#include "udsentry.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QMetaProperty>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using Tovo::UDSEntry;

// Pins down what an MFileItem answers when its facts come from an entry, from a URL alone, from a
// refresh or from a stream. Two free helpers feed the slots: one builds an entry, the other turns
// a list of items into bytes. Remote URLs are used where the disk must stay out of the answer, and
// slots that need real files make their own temporary folder, so no state passes between slots. A
// slot with a _data partner runs once per row, fetching its input by column name.
class MFileItemTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void nullItem();
    void urlFromEntry_data();
    void urlFromEntry();
    void isHidden_data();
    void isHidden();
    void rights_data();
    void rights();
    void permissionsString_data();
    void permissionsString();
    void suffix_data();
    void suffix();
    void setNameRenewsCaches();
    void cmp();
    void badEntries();
    void localFacts();
    void localRightsFallBackToTheFileSystem();
    void linkTargets_data();
    void linkTargets();
    void linkToHugeFile();
    void danglingLink();
    void refreshFollowsTheFileSystem();
    void streams();
    void damagedStreams_data();
    void damagedStreams();
    void debugAndProperties();
};

namespace {
// Nobody is this user or in this group, the current user included (CI runs as root).
constexpr qint64 OtherId = 54321;

// A negative type or access leaves the field out, which is not the same as storing 0: an access of
// 0 is a known mode that grants nothing.
UDSEntry entry(const QString &name, qint64 type = S_IFREG, qint64 access = 0644)
{
    UDSEntry e;
    e.fastInsert(UDSEntry::UDS_NAME, name);
    if (type >= 0) {
        e.fastInsert(UDSEntry::UDS_FILE_TYPE, type);
    }
    if (access >= 0) {
        e.fastInsert(UDSEntry::UDS_ACCESS, access);
    }
    return e;
}

// The list operator writes the number of items first, in four bytes for lists as short as these,
// and then the items. damagedStreams_data relies on that when it cuts out a single item.
QByteArray streamed(const QList<MFileItem> &items)
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out << items;
    return data;
}
} // namespace

void MFileItemTest::nullItem()
{
    const MFileItem item;
    QVERIFY(item.isNull());
    QVERIFY(item.url().isEmpty());
    // A null item reports 0 here, not MFileItem::Unknown, which is the answer of an item whose
    // entry has no usable value.
    QCOMPARE(item.permissions(), mode_t(0));
    QCOMPARE(item.userId(), -1);
    QCOMPARE(item.groupId(), -1);
    QVERIFY(!item.isDir() && !item.isFile() && !item.isReadable());
    QCOMPARE(item.permissionsString(), QString());
    QVERIFY(item.cmp(MFileItem()));
    QVERIFY(item == MFileItem());
    QVERIFY(!(item == MFileItem(QUrl(QStringLiteral("file:///a")))));
    // Null sorts before an item with a URL. The reverse is checked too, since a sort needs an
    // order that holds in one direction only.
    QVERIFY(item < MFileItem(QUrl(QStringLiteral("file:///a"))));
    QVERIFY(!(MFileItem(QUrl(QStringLiteral("file:///a"))) < item));

    QByteArray data;
    {
        QDataStream out(&data, QIODevice::WriteOnly);
        out << item;
    }
    QByteArray expected;
    {
        QDataStream out(&expected, QIODevice::WriteOnly);
        // A null item is not skipped in the stream. It writes an empty URL and two null strings,
        // so a reader of a list stays in step.
        out << QUrl() << QString() << QString();
    }
    QCOMPARE(data, expected);

    MFileItem target;
    // The expectation must be set before the call, and each one covers a single message. If the
    // warning didn't come, the test would fail, so this also proves that the call on a null item
    // is reported.
    QTest::ignoreMessage(QtWarningMsg, "null item");
    target.setName(QStringLiteral("x"));
    QTest::ignoreMessage(QtWarningMsg, "null item");
    target.refresh();
    QVERIFY(target.isNull());
}

void MFileItemTest::urlFromEntry_data()
{
    QTest::addColumn<QUrl>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("entryUrl");
    QTest::addColumn<QUrl>("expected");
    QTest::addColumn<bool>("local");
    const QUrl a(QStringLiteral("file:///a"));
    QTest::newRow("folder without slash") << a << "b"
                                          << "" << QUrl("file:///a/b") << true;
    QTest::newRow("folder with slash") << QUrl("file:///a/") << "b"
                                       << "" << QUrl("file:///a/b") << true;
    // The name "." stands for the listed folder itself, so nothing is appended, not even a slash.
    QTest::newRow("dot keeps the folder") << a << "."
                                          << "" << a << true;
    QTest::newRow("entry URL wins") << a << "b"
                                    << "file:///elsewhere/c" << QUrl("file:///elsewhere/c") << true;
    // Whether the item counts as local follows the folder given to the constructor, not the URL in
    // the entry.
    QTest::newRow("remote entry URL keeps the local flag") << a << "b"
                                                           << "sftp://h/c" << QUrl("sftp://h/c") << true;
    QTest::newRow("remote folder") << QUrl("sftp://h") << "b c"
                                   << "" << QUrl("sftp://h/b c") << false;
    QTest::newRow("name with a hash") << a << "x#y"
                                      << "" << QUrl::fromLocalFile("/a/x#y") << true;
}

void MFileItemTest::urlFromEntry()
{
    QFETCH(QUrl, folder);
    QFETCH(QString, name);
    QFETCH(QString, entryUrl);
    UDSEntry e = entry(name);
    if (!entryUrl.isEmpty()) {
        e.fastInsert(UDSEntry::UDS_URL, entryUrl);
    }
    // The last argument says that the URL is the folder, so the name is appended unless the entry
    // brings its own URL.
    const MFileItem item(e, folder, false, true);
    QTEST(item.url(), "expected");
    QTEST(item.isLocalFile(), "local");
    // The name stays the entry's: "b", even in the rows where the entry URL ends in "c".
    QCOMPARE(item.name(), name);
    QCOMPARE(item.text(), name);
}

void MFileItemTest::isHidden_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("hiddenField"); // -2: none
    QTest::addColumn<bool>("hidden");
    // A field of 0 or 1 overrules the name. If it is absent or holds another value, such as 7, the
    // leading dot decides.
    QTest::newRow("dot name, shown by the entry") << ".x" << 0 << false;
    QTest::newRow("dot name") << ".x" << -2 << true;
    QTest::newRow("plain name, hidden by the entry") << "x" << 1 << true;
    QTest::newRow("plain name") << "x" << -2 << false;
    // Of the two special names, only "." is exempt from the dot rule; ".." counts as hidden.
    QTest::newRow("dot") << "." << -2 << false;
    QTest::newRow("dot dot") << ".." << -2 << true;
    QTest::newRow("other value is automatic") << ".x" << 7 << true;
}

void MFileItemTest::isHidden()
{
    QFETCH(QString, name);
    QFETCH(int, hiddenField);
    UDSEntry e = entry(name);
    if (hiddenField != -2) {
        e.fastInsert(UDSEntry::UDS_HIDDEN, hiddenField);
    }
    const MFileItem item(e, QUrl(QStringLiteral("sftp://h/f")), false, true);
    QTEST(item.isHidden(), "hidden");
    QTEST(item.isHidden(), "hidden"); // the cached answer is the same
}

void MFileItemTest::rights_data()
{
    QTest::addColumn<int>("permissions");
    QTest::addColumn<qint64>("uid"); // -1: absent
    QTest::addColumn<qint64>("gid");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<bool>("writable");
    QTest::addColumn<bool>("executable");
    // The rows use the effective ids of the running process, so the "mine" cases hold for any
    // user, root included.
    const qint64 me = geteuid();
    const qint64 myGroup = getegid();
    const QString remote = QStringLiteral("sftp://h/f");
    // Where the bits alone don't settle writing on a remote URL, the protocol manager's answer is
    // the expected one, whatever it is.
    const bool remoteWrites = MProtocolManager::supportsWriting(QUrl(remote));
    QTest::newRow("0640 of another owner") << 0640 << OtherId << OtherId << remote << false << remoteWrites << false;
    QTest::newRow("0644, all read bits") << 0644 << OtherId << OtherId << remote << true << remoteWrites << false;
    // Mode 0 denies everything, even to the owner, and does not hand the question on to the
    // protocol manager.
    QTest::newRow("0 gives nothing") << 0 << me << myGroup << remote << false << false << false;
    // 0500 has no write bit for anyone, so the item is not writable whatever the protocol
    // supports.
    QTest::newRow("owner bits only") << 0500 << me << OtherId << remote << true << false << true;
    // Owner and others have no bits in 0070, so each true can only come from the match on the
    // group.
    QTest::newRow("group bits for my group") << 0070 << OtherId << myGroup << remote << true << true << true;
    QTest::newRow("others bits") << 0007 << OtherId << OtherId << remote << true << true << true;
    // The bits of 0700 belong to another user: reading and running are refused, and writing is
    // left to the protocol manager.
    QTest::newRow("owner bits, not mine") << 0700 << OtherId << OtherId << remote << false << remoteWrites << false;
    // With no ids to match, the item counts as readable although 0750 gives others nothing, while
    // running stays refused.
    QTest::newRow("0750 without owner") << 0750 << qint64(-1) << qint64(-1) << remote << true << remoteWrites << false;
    // The bits don't grant access and there is no file that could, so all three answers are false.
    QTest::newRow("missing local file") << 0640 << OtherId << OtherId << "file:///no/such/tovo/file" << false << false
                                        << false;
}

void MFileItemTest::rights()
{
    QFETCH(int, permissions);
    QFETCH(qint64, uid);
    QFETCH(qint64, gid);
    QFETCH(QString, url);
    UDSEntry e = entry(QStringLiteral("f"), S_IFREG, permissions);
    // One sentinel serves both ids: they are stored together or not at all.
    if (uid != -1) {
        e.fastInsert(UDSEntry::UDS_LOCAL_USER_ID, uid);
        e.fastInsert(UDSEntry::UDS_LOCAL_GROUP_ID, gid);
    }
    // Here the URL is the item's own, so the entry's name is not appended.
    const MFileItem item(e, QUrl(url));
    QTEST(item.isReadable(), "readable");
    QTEST(item.isWritable(), "writable");
    QTEST(item.isExecutable(), "executable");
}

void MFileItemTest::permissionsString_data()
{
    QTest::addColumn<qint64>("type");
    QTest::addColumn<qint64>("access");
    QTest::addColumn<bool>("acl");
    QTest::addColumn<QString>("expected");
    // The sticky bit takes the place of the last execute letter: "t" when others may execute, as
    // in 01777, and "T" when they may not, as in 01644 below. The set-id bits do the same with "s"
    // and "S".
    QTest::newRow("sticky folder") << qint64(S_IFDIR) << qint64(01777) << false << "drwxrwxrwt";
    QTest::newRow("set-user-id") << qint64(S_IFREG) << qint64(04755) << false << "-rwsr-xr-x";
    QTest::newRow("set-group-id folder") << qint64(S_IFDIR) << qint64(02755) << false << "drwxr-sr-x";
    QTest::newRow("sticky without execute") << qint64(S_IFREG) << qint64(01644) << false << "-rw-r--r-T";
    QTest::newRow("set-user-id without execute") << qint64(S_IFREG) << qint64(04644) << false << "-rwSr--r--";
    QTest::newRow("fifo") << qint64(S_IFIFO) << qint64(0600) << false << "prw-------";
    QTest::newRow("socket") << qint64(S_IFSOCK) << qint64(0777) << false << "srwxrwxrwx";
    QTest::newRow("block device") << qint64(S_IFBLK) << qint64(0660) << false << "brw-rw----";
    // An unknown type still gives a text, with "-" in front. Unknown permissions give no text at
    // all.
    QTest::newRow("unknown mode") << qint64(0xFFFF) << qint64(0644) << false << "-rw-r--r--";
    QTest::newRow("unknown permissions") << qint64(S_IFREG) << qint64(0xFFFF) << false << "";
    QTest::newRow("extended ACL") << qint64(S_IFREG) << qint64(0640) << true << "-rw-r-----+";
}

void MFileItemTest::permissionsString()
{
    QFETCH(qint64, type);
    QFETCH(qint64, access);
    QFETCH(bool, acl);
    UDSEntry e = entry(QStringLiteral("f"), type, access);
    if (acl) {
        e.fastInsert(UDSEntry::UDS_EXTENDED_ACL, 1);
    }
    // A remote URL: an unknown mode must not be filled from the disk.
    const MFileItem item(e, QUrl(QStringLiteral("sftp://h/f")));
    // Asked twice, so that a stored text has to match the one first built.
    QTEST(item.permissionsString(), "expected");
    QTEST(item.permissionsString(), "expected");
}

void MFileItemTest::suffix_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("type");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("double extension") << "archive.tar.gz" << qint64(S_IFREG) << "gz";
    // A dot at the start marks a hidden name and does not begin a suffix.
    QTest::newRow("leading dot only") << ".bashrc" << qint64(S_IFREG) << "";
    QTest::newRow("none") << "README" << qint64(S_IFREG) << "";
    // Folders have no suffix, whatever dots their name contains.
    QTest::newRow("folder") << "photos.d" << qint64(S_IFDIR) << "";
}

void MFileItemTest::suffix()
{
    QFETCH(QString, name);
    QFETCH(qint64, type);
    QTEST(MFileItem(entry(name, type), QUrl(QStringLiteral("sftp://h/")), false, true).suffix(), "suffix");
}

void MFileItemTest::setNameRenewsCaches()
{
    MFileItem item(entry(QStringLiteral("old")), QUrl(QStringLiteral("sftp://h/")), false, true);
    // Taken before the rename, so a change leaking through shared data would show in it.
    const MFileItem copy = item;
    // name(true) gives the lower-case name. It is asked before the rename so that an old cached
    // form, if kept, would be caught afterwards.
    QCOMPARE(item.name(true), QStringLiteral("old"));
    QVERIFY(!item.isHidden());
    item.setName(QStringLiteral(".New"));
    QCOMPARE(item.name(true), QStringLiteral(".new"));
    QCOMPARE(item.name(), QStringLiteral(".New"));
    QCOMPARE(item.text(), QStringLiteral(".New"));
    // The rename reaches the entry as well, so both sources of the name agree.
    QCOMPARE(item.entry().stringValue(UDSEntry::UDS_NAME), QStringLiteral(".New"));
    // The copy kept its own record.
    QCOMPARE(copy.name(), QStringLiteral("old"));
    // A new URL brings a new name, taken from its last path segment. The item was not hidden when
    // first asked, so the answer must be worked out again.
    item.setUrl(QUrl(QStringLiteral("sftp://h/.hidden")));
    QCOMPARE(item.name(), QStringLiteral(".hidden"));
    QVERIFY(item.isHidden());
}

void MFileItemTest::cmp()
{
    UDSEntry e = entry(QStringLiteral("f"));
    e.fastInsert(UDSEntry::UDS_MODIFICATION_TIME, 1000);
    const MFileItem a(e, QUrl(QStringLiteral("sftp://h/a/f")));
    const MFileItem b(e, QUrl(QStringLiteral("sftp://h/b/f")));
    // cmp compares the facts and ignores the URL, whereas equality looks at the URL. Two files
    // alike in different folders therefore pass cmp but are not equal.
    QVERIFY(a.cmp(b));
    QVERIFY(a != b);
    UDSEntry later = e;
    // The copied entry already holds this field, so it is replaced rather than inserted. One
    // second of difference is enough for cmp to fail.
    later.replace(UDSEntry::UDS_MODIFICATION_TIME, 1001);
    QVERIFY(!a.cmp(MFileItem(later, QUrl(QStringLiteral("sftp://h/a/f")))));
    QVERIFY(!a.cmp(MFileItem()));
}

// Fields beyond 16 bits, empty and huge names: defined values, no crash.
void MFileItemTest::badEntries()
{
    const QUrl remote(QStringLiteral("sftp://h/"));
    // Only the low 16 bits count. 0x14000 becomes 0x4000, the folder type, and 0x1FFFF becomes
    // 0xFFFF, which equals Unknown, so there is no permissions text.
    const MFileItem wide(entry(QStringLiteral("w"), 0x14000, 0x1FFFF), remote, false, true);
    QCOMPARE(wide.mode(), mode_t(0x4000));
    QVERIFY(wide.isDir());
    QCOMPARE(wide.permissions(), MFileItem::Unknown);
    QCOMPARE(wide.permissionsString(), QString());
    UDSEntry negativeEntry = entry(QStringLiteral("n"), -1, -1);
    // In 16 bits, -5 is 0xFFFB. That differs from Unknown, so it is kept as a value.
    negativeEntry.fastInsert(UDSEntry::UDS_ACCESS, -5);
    const MFileItem negative(negativeEntry, remote, false, true);
    QCOMPARE(negative.mode(), MFileItem::Unknown);
    QCOMPARE(negative.permissions(), mode_t(0xFFFB));

    const MFileItem empty(entry(QString()), remote, false, true);
    // An empty name adds nothing to the folder URL.
    QCOMPARE(empty.url(), remote);
    QCOMPARE(empty.name(), QString());
    QVERIFY(!empty.isHidden());

    // 1 << 20 makes a name of 1,048,576 characters, far beyond what a file system would take, but
    // an entry may still carry it.
    const QString huge(1 << 20, QLatin1Char('n'));
    const MFileItem big(entry(huge), remote, false, true);
    QCOMPARE(big.name(), huge);
    QCOMPARE(big.url().fileName(), huge);
}

// An item made from a URL alone reads its facts from lstat on first need.
void MFileItemTest::localFacts()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("data.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write("12345"), 5);
    file.close();
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));

    const MFileItem item(QUrl::fromLocalFile(path));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("exists called when not initialised"));
    // exists() does not read the disk itself. Before anything has been read it warns and answers
    // false, even though the file is there. The size() call below triggers the reading, after
    // which exists() is true.
    QVERIFY(!item.exists());
    QCOMPARE(item.size(), quint64(5));
    QVERIFY(item.exists());
    QVERIFY(item.isRegularFile() && item.isFile() && !item.isDir() && !item.isLink());
    QCOMPARE(item.permissions(), mode_t(0640));
    QCOMPARE(item.permissionsString(), QStringLiteral("-rw-r-----"));
    QCOMPARE(item.userId(), int(geteuid()));
    QVERIFY(!item.user().isEmpty());
    QVERIFY(!item.group().isEmpty());
    // Compared in whole seconds, so finer parts of the file's time don't matter.
    QCOMPARE(item.time(MFileItem::ModificationTime).toSecsSinceEpoch(),
             QFileInfo(path).lastModified().toSecsSinceEpoch());
    QVERIFY(!item.timeString().isEmpty());
    QVERIFY(!item.time(MFileItem::CreationTime).isValid()); // lstat has no birth time
    // The number of fields that reading a local file puts in the entry.
    // refreshFollowsTheFileSystem expects the same number, so a field added to that reading
    // changes both.
    QCOMPARE(item.entry().count(), 9);
    QCOMPARE(item.localPath(), path);
    QCOMPARE(item.mostLocalUrl(), QUrl::fromLocalFile(path));

    // Names of the ids are the user database's, and the same on a second (cached) call.
    UDSEntry e = entry(QStringLiteral("f"));
    // Id 0 is root on Unix systems, so the expected name is known without asking the user
    // database.
    e.fastInsert(UDSEntry::UDS_LOCAL_USER_ID, 0);
    e.fastInsert(UDSEntry::UDS_LOCAL_GROUP_ID, 0);
    const MFileItem rootOwned(e, QUrl(QStringLiteral("sftp://h/f")));
    QCOMPARE(rootOwned.user(), QStringLiteral("root"));
    QCOMPARE(rootOwned.group(), QStringLiteral("root"));
    QCOMPARE(rootOwned.user(), QStringLiteral("root"));
    e.replace(UDSEntry::UDS_LOCAL_USER_ID, OtherId);
    e.fastInsert(UDSEntry::UDS_GROUP, QString());
    const MFileItem unknownOwner(e, QUrl(QStringLiteral("sftp://h/f")));
    // The id has no account, so the name is empty rather than the number as text.
    QCOMPARE(unknownOwner.user(), QString());
    QCOMPARE(unknownOwner.group(), QString()); // UDS_GROUP wins even when empty
}

// 0644 of another owner: the others bit says no, so the file system decides.
void MFileItemTest::localRightsFallBackToTheFileSystem()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("f"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // The entry claims another owner although the file belongs to the current user. Its bits then
    // refuse writing, and only a look at the real file can say yes.
    UDSEntry e = entry(QStringLiteral("f"), S_IFREG, 0644);
    e.fastInsert(UDSEntry::UDS_LOCAL_USER_ID, OtherId);
    e.fastInsert(UDSEntry::UDS_LOCAL_GROUP_ID, OtherId);
    const MFileItem item(e, QUrl::fromLocalFile(path));
    QCOMPARE(item.isWritable(), QFileInfo(path).isWritable());
    // The read bit for others is set in 0644, so reading is granted whoever owns the file.
    QVERIFY(item.isReadable());
}

void MFileItemTest::linkTargets_data()
{
    QTest::addColumn<int>("length");
    QTest::newRow("short") << 10;
    QTest::newRow("exactly the first buffer") << 256;
    QTest::newRow("one over") << 257;
    QTest::newRow("over twice the largest first guess") << 3000;
}

void MFileItemTest::linkTargets()
{
    QFETCH(int, length);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Builds an absolute path of exactly the wanted length from parts of at most 200 letters, as
    // file systems commonly limit a single name to 255 bytes. For 257: "/" and 200 letters and "/"
    // make 202, then 54 letters and "/" make 257. One place is kept free for the closing slash in
    // each round.
    QString target = QStringLiteral("/");
    while (target.size() < length) {
        target += QString(qMin(200, length - int(target.size()) - 1), QLatin1Char('t'));
        if (target.size() < length) {
            target += QLatin1Char('/');
        }
    }
    QCOMPARE(target.size(), qsizetype(length));
    const QString link = dir.filePath(QStringLiteral("link"));
    // A link may hold any text, so the target need not exist.
    QCOMPARE(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
    const MFileItem item(QUrl::fromLocalFile(link));
    QVERIFY(item.isLink());
    QCOMPARE(item.linkDest(), target);
}

// The target of a link to a file of 4 GiB or more is read all the same: its buffer comes from the
// link, not from the file it points to.
void MFileItemTest::linkToHugeFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString big = dir.filePath(QStringLiteral("big"));
    QFile file(big);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Growing an empty file this way normally takes no disk space. 5 << 30 is 5,368,709,120 bytes,
    // more than 32 bits can hold. File systems that refuse it skip the test.
    if (!file.resize(qint64(5) << 30)) {
        QSKIP("no sparse files of 5 GiB here");
    }
    file.close();
    const QString link = dir.filePath(QStringLiteral("link"));
    QVERIFY(QFile::link(big, link));
    const MFileItem item(QUrl::fromLocalFile(link));
    // The size is that of the file pointed to, not of the link.
    QCOMPARE(item.size(), quint64(5) << 30);
    QCOMPARE(item.linkDest(), big);
}

// A link to nothing keeps its mode and text but offers no writing or running.
void MFileItemTest::danglingLink()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath(QStringLiteral("dangling"));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("nowhere")), link));
    const MFileItem item(QUrl::fromLocalFile(link));
    QVERIFY(item.isLink());
    // 0xE000 matches none of the usual file types, so the type checks such as isDir say no.
    QCOMPARE(item.mode(), mode_t(0xE000));
    QCOMPARE(item.permissions(), mode_t(07777));
    QVERIFY(!item.isDir());
    // The "l" comes from being a link. With all of 07777 set, the set-id and sticky bits show as
    // "s", "s" and "t" over the execute letters.
    QCOMPARE(item.permissionsString(), QStringLiteral("lrwsrwsrwt"));
    // Every write and execute bit is set, so these two refusals come from the missing target and
    // not from the mode.
    QVERIFY(!item.isWritable());
    QVERIFY(!item.isExecutable());
    QCOMPARE(item.linkDest(), dir.filePath(QStringLiteral("nowhere")));
}

void MFileItemTest::refreshFollowsTheFileSystem()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("x"));
    QVERIFY(QFile::link(dir.path(), path));
    MFileItem item(QUrl::fromLocalFile(path));
    // For a link to a folder both answers are true: the type is the target's, and being a link is
    // kept apart from it.
    QVERIFY(item.isLink());
    QVERIFY(item.isDir());
    // This removes the link only; the folder it points to stays, so the same path can be used
    // again for a plain file.
    QVERIFY(QFile::remove(path));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write("abc"), 3);
    file.close();
    // The item has already read its facts from the link, so it needs the refresh to notice that
    // the path now holds a plain file.
    item.refresh();
    QVERIFY(!item.isLink());
    QVERIFY(item.isRegularFile());
    QCOMPARE(item.size(), quint64(3));
    QCOMPARE(item.entry().count(), 9);
    // A remote item has nothing to read: an empty entry, its name kept.
    MFileItem remote(entry(QStringLiteral("r")), QUrl(QStringLiteral("sftp://h/")), false, true);
    remote.refresh();
    QCOMPARE(remote.entry().count(), 0);
    QCOMPARE(remote.name(), QStringLiteral("r"));
    QCOMPARE(remote.mode(), MFileItem::Unknown);
}

// A list of items survives a round trip into default-constructed items.
void MFileItemTest::streams()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    // One item of each kind: a local folder, a remote item made from an entry, and a null item,
    // which must come back null and still be counted.
    const QList<MFileItem> items{MFileItem(QUrl::fromLocalFile(dir.filePath(QStringLiteral("sub")))),
                                 MFileItem(entry(QStringLiteral("r")), QUrl(QStringLiteral("sftp://h/")), false, true),
                                 MFileItem()};
    const QByteArray data = streamed(items);
    QDataStream in(data);
    QList<MFileItem> back;
    in >> back;
    QCOMPARE(in.status(), QDataStream::Ok);
    QCOMPARE(back.size(), 3);
    QCOMPARE(back.at(0).url(), items.at(0).url());
    QVERIFY(back.at(0).isDir());
    // The full address is what travels, with the name already appended to the folder.
    QCOMPARE(back.at(1).url(), QUrl(QStringLiteral("sftp://h/r")));
    QCOMPARE(back.at(1).name(), QStringLiteral("r"));
    QVERIFY(back.at(2).isNull());
}

void MFileItemTest::damagedStreams_data()
{
    QTest::addColumn<QByteArray>("data");
    // Dropping the first four bytes removes the item count, leaving what a single item writes.
    const QByteArray whole = streamed({MFileItem(QUrl(QStringLiteral("sftp://h/name")))}).mid(4); // one item
    QTest::newRow("truncated in the text") << whole.left(whole.size() - 3);
    // Six bytes hold the four-byte length of the URL and only the first two bytes of its text.
    QTest::newRow("truncated in the URL") << whole.left(6);
    QTest::newRow("empty") << QByteArray();
    // The length is given because the literal contains a zero byte, at which the data would
    // otherwise end: four bytes and the seven of "garbage" make 11.
    QTest::newRow("garbage") << QByteArray("\xff\xff\xff\x00garbage", 11);
}

// The target becomes null, never half-filled.
void MFileItemTest::damagedStreams()
{
    QFETCH(QByteArray, data);
    // The item starts with a value, so a failed read that left the old one in place would be
    // caught.
    MFileItem item(QUrl(QStringLiteral("sftp://h/previous")));
    QDataStream in(data);
    in >> item;
    QVERIFY(item.isNull());
}

void MFileItemTest::debugAndProperties()
{
    QTest::ignoreMessage(QtDebugMsg, "[MFileItem for QUrl(\"sftp://h/f\")]");
    qDebug() << MFileItem(QUrl(QStringLiteral("sftp://h/f")));
    QTest::ignoreMessage(QtDebugMsg, "[null MFileItem]");
    qDebug() << MFileItem();

    const MFileItem item(entry(QStringLiteral("f"), S_IFDIR, 0755), QUrl(QStringLiteral("sftp://h/")), false, true);
    const QMetaObject &meta = MFileItem::staticMetaObject;
    // The item is no QObject, so its properties are read through readOnGadget with a pointer to
    // the value.
    QCOMPARE(meta.property(meta.indexOfProperty("name")).readOnGadget(&item).toString(), QStringLiteral("f"));
    QCOMPARE(meta.property(meta.indexOfProperty("isDir")).readOnGadget(&item).toBool(), true);
    const QVariant variant = item;
    QCOMPARE(variant.value<MFileItem>().url(), item.url());
    const MFileItemList list{item, MFileItem()};
    // The look-up also has to cope with a null item in the list.
    QCOMPARE(list.findByName(QStringLiteral("f")).url(), item.url());
}

// Runs the slots with a core application only, so no display is needed.
QTEST_GUILESS_MAIN(MFileItemTest)
#include "mfileitemtest.moc"

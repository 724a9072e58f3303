// MFileItemList look-ups and what a selection allows (MFileItemListProperties).
#include "mfileitemlist.h"
#include "mfileitemlistproperties.h"
#include "mprotocolmanager.h"
#include "udsentry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using Tovo::UDSEntry;

// Checks look-ups in an item list and the summary that a selection gives of its items. Remote
// items are built from entry fields by the free helper, while local ones are real, empty files
// that the member helper creates below a temporary folder. That folder belongs to the test object,
// so whatever one slot leaves in it is still there for the next. Qt Test runs initTestCase first,
// and a failure there keeps the other slots from running.
class MFileItemListTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void lookups();
    void emptySelection();
    void capabilities();
    void commonMimeType_data();
    void commonMimeType();

private:
    QString file(const QString &name, QFile::Permissions permissions = {});
    QTemporaryDir m_dir;
};

namespace {
MFileItem remoteItem(const QString &name, const QString &mimeType = QString(), const QString &target = QString())
{
    UDSEntry e;
    e.fastInsert(UDSEntry::UDS_NAME, name);
    e.fastInsert(UDSEntry::UDS_FILE_TYPE, S_IFREG);
    e.fastInsert(UDSEntry::UDS_ACCESS, 0644);
    if (!mimeType.isEmpty()) {
        e.fastInsert(UDSEntry::UDS_MIME_TYPE, mimeType);
    }
    if (!target.isEmpty()) {
        e.fastInsert(UDSEntry::UDS_TARGET_URL, target);
    }
    return MFileItem(e, QUrl(QStringLiteral("sftp://h/")), false, true);
}
} // namespace

void MFileItemListTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

// Returns the full path, or an empty string if the file can't be opened. Missing parent folders
// are created, so "ro/a" would work without a prior mkdir.
QString MFileItemListTest::file(const QString &name, QFile::Permissions permissions)
{
    const QString path = m_dir.filePath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly)) {
        return QString();
    }
    out.close();
    // No flags means the caller has no wish, and the file keeps the mode it was created with.
    if (permissions) {
        out.setPermissions(permissions);
    }
    return path;
}

void MFileItemListTest::lookups()
{
    const MFileItem first = remoteItem(QStringLiteral("same"));
    UDSEntry second;
    second.fastInsert(UDSEntry::UDS_NAME, QStringLiteral("same"));
    const MFileItem other(second, QUrl(QStringLiteral("sftp://h/sub/")), false, true);
    // The null item in front makes the look-ups pass over an item without data. Two items share
    // the name "same" in different folders, so the name finds the earlier one and only the URL can
    // reach the later one.
    const MFileItemList list{MFileItem(), first, other,
                             remoteItem(QStringLiteral("t"), {}, QStringLiteral("sftp://x/t"))};
    QCOMPARE(list.findByName(QStringLiteral("same")).url(), first.url());
    // Names match by case.
    QVERIFY(list.findByName(QStringLiteral("Same")).isNull());
    QVERIFY(list.findByName(QStringLiteral("none")).isNull());
    QCOMPARE(list.findByUrl(QUrl(QStringLiteral("sftp://h/sub/same"))).url(), other.url());
    QVERIFY(list.findByUrl(QUrl(QStringLiteral("sftp://h/none"))).isNull());
    // The null item is counted too, which keeps positions in the URL lists equal to those in the
    // item list.
    QCOMPARE(list.urlList().size(), 4);
    QCOMPARE(list.urlList().at(3), QUrl(QStringLiteral("sftp://h/t")));
    QCOMPARE(list.targetUrlList().at(3), QUrl(QStringLiteral("sftp://x/t")));
    // The properties hand out target URLs.
    QCOMPARE(MFileItemListProperties(MFileItemList{list.at(3)}).urlList(), QList<QUrl>{QUrl("sftp://x/t")});
}

void MFileItemListTest::emptySelection()
{
    // A default-constructed object and one made from an empty list must agree. With no items,
    // isLocal is true because nothing contradicts it, while the other flags are false.
    for (const MFileItemListProperties &props : {MFileItemListProperties(), MFileItemListProperties(MFileItemList())}) {
        QVERIFY(props.isLocal());
        QVERIFY(!props.supportsReading() && !props.supportsDeleting() && !props.supportsWriting());
        QVERIFY(!props.supportsMoving() && !props.isDirectory() && !props.isFile());
        QCOMPARE(props.mimeType(), QString());
        QCOMPARE(props.mimeGroup(), QString());
    }
}

void MFileItemListTest::capabilities()
{
    // Deleting and moving need a writable parent; as root every folder is writable, so the
    // expectation follows what the system says of the folder.
    QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("ro")));
    const QString a = file(QStringLiteral("ro/a"));
    const QString b = file(QStringLiteral("ro/b"));
    QVERIFY(QFile::setPermissions(m_dir.filePath(QStringLiteral("ro")), QFile::ReadOwner | QFile::ExeOwner));
    const bool parentWritable = access(QFile::encodeName(m_dir.filePath(QStringLiteral("ro"))).constData(), W_OK) == 0;
    const MFileItemListProperties readOnly(
        MFileItemList{MFileItem(QUrl::fromLocalFile(a)), MFileItem(QUrl::fromLocalFile(b))});
    QVERIFY(readOnly.isLocal());
    QVERIFY(readOnly.supportsReading());
    QCOMPARE(readOnly.supportsDeleting(), parentWritable);
    QCOMPARE(readOnly.supportsMoving(), parentWritable);
    QVERIFY(readOnly.isFile());
    QVERIFY(!readOnly.isDirectory());
    // Removing files needs write access to their folder, so without this the temporary folder
    // could not be cleaned up by an ordinary user.
    QVERIFY(QFile::setPermissions(m_dir.filePath(QStringLiteral("ro")),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    // The file's own bits forbid writing; its folder allows deleting.
    const QString locked = file(QStringLiteral("locked"), QFile::ReadOwner);
    const MFileItemListProperties lockedProps(MFileItemList{MFileItem(QUrl::fromLocalFile(locked))});
    QVERIFY(!lockedProps.supportsWriting());
    // The protocol manager is asked for the expected value, so the check holds whatever it answers
    // for file URLs.
    QCOMPARE(lockedProps.supportsDeleting(), MProtocolManager::supportsDeleting(QUrl::fromLocalFile(locked)));
    QCOMPARE(lockedProps.supportsMoving(), MProtocolManager::supportsMoving(QUrl::fromLocalFile(locked)));

    const MFileItemListProperties mixed(
        MFileItemList{MFileItem(QUrl::fromLocalFile(m_dir.path())), MFileItem(QUrl::fromLocalFile(a))});
    // Both flags speak for the whole selection, so a folder next to a file makes both false.
    QVERIFY(!mixed.isDirectory());
    QVERIFY(!mixed.isFile());

    const MFileItemListProperties localAndRemote(MFileItemList{MFileItem(QUrl::fromLocalFile(a)), remoteItem("r")});
    QVERIFY(!localAndRemote.isLocal());
    QVERIFY(!localAndRemote.supportsReading()); // no worker reads sftp here
}

void MFileItemListTest::commonMimeType_data()
{
    QTest::addColumn<QStringList>("types");
    QTest::addColumn<QString>("mimeType");
    QTest::addColumn<QString>("mimeGroup");
    // The two types differ but share the part before the slash, so only the group is reported.
    QTest::newRow("one group") << QStringList{"text/plain", "text/html"} << ""
                               << "text";
    QTest::newRow("nothing shared") << QStringList{"text/plain", "image/png"} << ""
                                    << "";
    QTest::newRow("one type") << QStringList{"image/png", "image/png"} << "image/png"
                              << "image";
}

void MFileItemListTest::commonMimeType()
{
    QFETCH(QStringList, types);
    MFileItemList items;
    for (const QString &type : types) {
        // The size is read before the append, giving the names f0, f1 and so on.
        items.append(remoteItem(QStringLiteral("f%1").arg(items.size()), type));
    }
    const MFileItemListProperties props(items);
    QTEST(props.mimeType(), "mimeType");
    QTEST(props.mimeGroup(), "mimeGroup");
    QTEST(props.mimeGroup(), "mimeGroup"); // a mixed selection computes again, with the same answer
}

QTEST_GUILESS_MAIN(MFileItemListTest)
#include "mfileitemlisttest.moc"

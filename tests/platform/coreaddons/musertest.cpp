// MUserId, MGroupId, MUser and MUserGroup against the real user database.
#include "muser.h"
#include "musergroup.h"
#include "muserid.h"

#include <QTest>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

// Compares the user and group classes with what the system reports for the running process, for
// root, and for names and ids that do not exist. The checks on the current user go from id to name
// and back. The table rows feed one name to both the user and the group lookups, so a name must
// exist in both or in neither.
class MUserTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void currentUser();
    void lookups_data();
    void lookups();
    void groups();
};

void MUserTest::currentUser()
{
    QCOMPARE(MUserId::currentUserId().nativeId(), geteuid());
    QCOMPARE(MGroupId::currentGroupId().nativeId(), getegid());
    const MUser me(MUserId::currentUserId());
    QVERIFY(me.isValid());
    // The system's own lookup serves as the reference, and the effective id is used throughout,
    // not the real one.
    QCOMPARE(QString::fromLocal8Bit(getpwuid(geteuid())->pw_name), me.loginName());
    QCOMPARE(MUserId::fromName(me.loginName()), MUserId::currentUserId());
    QCOMPARE(me.isSuperUser(), geteuid() == 0);
}

void MUserTest::lookups_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("exists");
    QTest::newRow("root") << QStringLiteral("root") << true;
    QTest::newRow("unknown") << QStringLiteral("no-such-user-tovo") << false;
    QTest::newRow("empty") << QString() << false;
    // A name far beyond any real one must fail as a plain unknown name.
    QTest::newRow("huge") << QString(100000, QLatin1Char('x')) << false;
}

// Root exists as user and group 0 on every system; unknown names give the -1 id, never a crash.
void MUserTest::lookups()
{
    QFETCH(QString, name);
    QFETCH(bool, exists);
    QCOMPARE(MUserId::fromName(name).isValid(), exists);
    QCOMPARE(MGroupId::fromName(name).isValid(), exists);
    QCOMPARE(MUser(name).isValid(), exists);
    QCOMPARE(MUserGroup(name).isValid(), exists);
    if (exists) {
        QCOMPARE(MUserId::fromName(name).nativeId(), uid_t(0));
        // The way back: id 0 must give the name that led to it.
        QCOMPARE(MUser(MUserId(0)).loginName(), name);
        QCOMPARE(MUserGroup(MGroupId(0)).name(), name);
    } else {
        // uid_t is unsigned on common systems, so -1 is its largest value here; it marks an
        // invalid id, whose text is empty.
        QCOMPARE(MUserId::fromName(name).nativeId(), uid_t(-1));
        QCOMPARE(MUserId::fromName(name).toString(), QString());
    }
}

void MUserTest::groups()
{
    const MUser me(MUserId::currentUserId());
    const QList<MUserGroup> groups = me.groups();
    QVERIFY(!groups.isEmpty());
    // The user's primary group has to come first in the list.
    QCOMPARE(groups.first().groupId(), me.groupId());
    QVERIFY(groups.contains(MUserGroup(me.groupId())));
    // An id nobody has: no name, no members, no user.
    const MUser nobody(MUserId(uid_t(-2)));
    QVERIFY(!nobody.isValid());
    QVERIFY(nobody.groups().isEmpty());
    QVERIFY(!MUserGroup(MGroupId(gid_t(-2))).isValid());
    // An id made without a value is invalid, and so is a user made from it.
    QVERIFY(!MUser(MUserId()).isValid());
}

QTEST_GUILESS_MAIN(MUserTest)
#include "musertest.moc"

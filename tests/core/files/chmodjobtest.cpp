// The permissions job: the masking rules on real files, links left alone, the order of the
// changes, files whose permissions nobody reports, owner and group changes with their skip
// questions, and folders that cannot be entered.
//
// Owner changes succeed only for root; the failure cases run where they fail (an ordinary user,
// or root under "setpriv --bounding-set -chown", which the restricted CTest entry does), and
// the unreadable-folder case where a folder of mode 0 cannot be read. Each case skips where
// its condition does not hold.
#include "chmodjob.h"
#include "errorcodes.h"
#include "fakeaskuser.h"
#include "files.h"
#include "jobtesthelpers.h"
#include "mfileitem.h"
#include "muserid.h"
#include "tovoprivate_p.h"

#include <QDir>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Tovo;
using TovoTest::FakeAskUser;
using TovoTest::ResultRecorder;

namespace {
constexpr int NoMode = -1;

int modeOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : NoMode;
}

uid_t ownerOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_uid : uid_t(-1);
}

bool makeFile(const QString &path, int mode)
{
    return TovoTest::writeFile(path, "x") && ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}

bool makeDir(const QString &path, int mode)
{
    const QByteArray native = QFile::encodeName(path);
    return ::mkdir(native.constData(), 0700) == 0 && ::chmod(native.constData(), mode_t(mode)) == 0;
}

MFileItem localItem(const QString &path)
{
    return MFileItem(QUrl::fromLocalFile(path));
}

// A folder item of the given mode at the URL, as a listing would give it.
MFileItem folderItem(const QUrl &url, int mode)
{
    UDSEntry entry;
    entry.fastInsert(UDSEntry::UDS_NAME, QStringLiteral("tree"));
    entry.fastInsert(UDSEntry::UDS_FILE_TYPE, S_IFDIR);
    entry.fastInsert(UDSEntry::UDS_ACCESS, mode);
    return MFileItem(entry, url);
}

QStringList logLines(const QString &log)
{
    if (!QFile::exists(log)) {
        return {};
    }
    return QString::fromUtf8(TovoTest::readFile(log)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

MUserId nobody()
{
    return MUserId::fromName(QStringLiteral("nobody"));
}

// Whether this process may give a file away (root with CAP_CHOWN).
bool canChangeOwners(const QString &folder)
{
    const QString probe = folder + QStringLiteral("/owner-probe");
    const bool changed = nobody().isValid() && TovoTest::writeFile(probe, "x")
                         && ::chown(QFile::encodeName(probe).constData(), nobody().nativeId(), gid_t(-1)) == 0;
    QFile::remove(probe);
    return changed;
}

// Whether this process reads folders whatever their mode (root with CAP_DAC_READ_SEARCH).
bool readsEveryFolder(const QString &folder)
{
    const QString probe = folder + QStringLiteral("/read-probe");
    if (!makeDir(probe, 0)) {
        return true;
    }
    DIR *dir = ::opendir(QFile::encodeName(probe).constData());
    if (dir) {
        ::closedir(dir);
    }
    ::rmdir(QFile::encodeName(probe).constData());
    return dir != nullptr;
}
} // namespace

class ChmodJobTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // What the files are made with stays exact.
        ::umask(0);
    }

    void init()
    {
        m_top = m_dir.filePath(QString::fromLatin1(QTest::currentTestFunction()) + QLatin1Char('-')
                               + QString::number(++m_case));
        QVERIFY(makeDir(m_top, 0700));
    }

    // How old bits, permissions and mask make the new mode, for a top-level item and for
    // what a recursive change meets inside a folder.
    void masking_data()
    {
        QTest::addColumn<QString>("kind"); // "item", "listed file" or "listed folder"
        QTest::addColumn<int>("oldMode");
        QTest::addColumn<int>("permissions");
        QTest::addColumn<int>("mask");
        QTest::addColumn<int>("expected");
        QTest::newRow("mask 0 keeps every bit") << "item" << 04755 << 0 << 0 << 04755;
        QTest::newRow("set-user-id outside the mask stays") << "item" << 04755 << 0644 << 0777 << 04644;
        QTest::newRow("a full mask sets all") << "item" << 04755 << 0644 << 07777 << 0644;
        QTest::newRow("beyond 07777 is cut") << "item" << 0600 << 0170644 << 0177777 << 0644;
        QTest::newRow("an item gains execute") << "item" << 0644 << 0755 << 0111 << 0755;
        QTest::newRow("a listed file gains no execute") << "listed file" << 0644 << 0755 << 0111 << 0644;
        QTest::newRow("an executable listed file") << "listed file" << 0744 << 0755 << 0111 << 0755;
        QTest::newRow("a listed folder gains execute") << "listed folder" << 0700 << 0755 << 0111 << 0711;
        QTest::newRow("group execute with set-group-id") << "listed file" << 0644 << 02070 << 02070 << 02674;
        QTest::newRow("g+w keeps set-group-id and sticky") << "listed folder" << 03775 << 020 << 020 << 03775;
        QTest::newRow("g+w keeps set-user-id") << "listed file" << 06644 << 020 << 020 << 06664;
    }

    void masking()
    {
        QFETCH(QString, kind);
        QFETCH(int, oldMode);
        QFETCH(int, permissions);
        QFETCH(int, mask);
        const QString target = m_top + QStringLiteral("/x");
        QVERIFY(kind == QLatin1String("listed folder") ? makeDir(target, oldMode) : makeFile(target, oldMode));
        const bool listed = kind != QLatin1String("item");

        ResultRecorder run;
        QVERIFY(run.waitFor(Tovo::chmod({localItem(listed ? m_top : target)}, permissions, mask, QString(), QString(),
                                        listed, HideProgressInfo)));
        QCOMPARE(run.error, 0);
        QTEST(modeOf(target), "expected");
        QCOMPARE(run.warnings, QStringList());
    }

    // A whole tree: files keep their lack of execute rights, folders gain them, and no link is
    // followed, inside the tree or given as an item.
    void recursiveTree()
    {
        const QString outside = m_top + QStringLiteral("/outside");
        const QString tree = m_top + QStringLiteral("/tree");
        QVERIFY(makeFile(outside, 0600));
        QVERIFY(makeDir(tree, 0700));
        QVERIFY(makeFile(tree + QStringLiteral("/file"), 0644));
        QVERIFY(makeDir(tree + QStringLiteral("/sub"), 0700));
        QVERIFY(makeFile(tree + QStringLiteral("/sub/.hidden"), 0700));
        QVERIFY(QFile::link(outside, tree + QStringLiteral("/link")));
        QVERIFY(QFile::link(outside, m_top + QStringLiteral("/toplink")));

        ResultRecorder run;
        QVERIFY(run.waitFor(Tovo::chmod({localItem(tree), localItem(m_top + QStringLiteral("/toplink"))}, 0755, 0111,
                                        QString(), QString(), true, HideProgressInfo)));
        QCOMPARE(run.error, 0);
        QCOMPARE(modeOf(tree), 0711);
        QCOMPARE(modeOf(tree + QStringLiteral("/file")), 0644);
        QCOMPARE(modeOf(tree + QStringLiteral("/sub")), 0711);
        QCOMPARE(modeOf(tree + QStringLiteral("/sub/.hidden")), 0711);
        QCOMPARE(modeOf(outside), 0600);
    }

    // One chmod per file even with mask 0, the contents before their folder and the folder
    // twice, last as the item; links and ".." never; the job's metadata on every command. A
    // new owner does nothing to files that are not local, and asks nothing.
    void orderOfChanges()
    {
        const QString log = m_top + QStringLiteral("/log");
        const MFileItem item =
            folderItem(QUrl(QStringLiteral("tovotest:/tree?.=d:.:::access=700,f:a:::access=644,d:sub:::access=750,"
                                           "l:ln:::access=777&sub=f:b:::access=600&chmodlog=")
                            + log),
                       0755);
        const auto job =
            TovoTest::keep(Tovo::chmod({item}, 0, 0, QStringLiteral("nobody"), QString(), true, HideProgressInfo));
        job->addMetaData(QStringLiteral("ACL_STRING"), QStringLiteral("u::rwx"));
        FakeAskUser *askUser = FakeAskUser::giveTo(job.get());

        ResultRecorder run;
        QVERIFY(run.waitFor(job.get()));
        QCOMPARE(run.error, 0);
        QCOMPARE(logLines(log),
                 (QStringList{"/tree/sub/b 600 acl=u::rwx", "/tree/sub 750 acl=u::rwx", "/tree/a 644 acl=u::rwx",
                              "/tree 700 acl=u::rwx", "/tree 755 acl=u::rwx"}));
        QCOMPARE(askUser->skips.size(), 0);
    }

    // Bits nobody reports are not made up: the item or entry is stat'ed first and left as it
    // is, with a warning, when the stat brings none either.
    void unknownPermissions_data()
    {
        QTest::addColumn<QString>("itemUrl"); // with %1 for the log
        QTest::addColumn<bool>("recursive");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("warnings");
        QTest::newRow("an item the stat describes")
            << "tovotest:/stat?type=file&access=600&chmodlog=%1" << false << QStringList{"/stat 640"} << 0;
        QTest::newRow("an item the stat does not describe")
            << "tovotest:/stat?type=file&chmodlog=%1" << false << QStringList{} << 1;
        QTest::newRow("a listed entry") << "tovotest:/tree?.=d:.:::access=755,f:a,f:b:::access=600&chmodlog=%1" << true
                                        << QStringList{"/tree/b 640", "/tree 755", "/tree 740"} << 1;
    }

    void unknownPermissions()
    {
        QFETCH(QString, itemUrl);
        QFETCH(bool, recursive);
        const QString log = m_top + QStringLiteral("/log");
        const QUrl url(itemUrl.arg(log));
        const MFileItem item = recursive ? folderItem(url, 0700) : MFileItem(url, QString(), MFileItem::Unknown);

        ResultRecorder run;
        QVERIFY(run.waitFor(Tovo::chmod({item}, 040, 040, QString(), QString(), recursive, HideProgressInfo)));
        QCOMPARE(run.error, 0);
        QTEST(logLines(log), "expected");
        QTEST(int(run.warnings.size()), "warnings");
    }

    // A name that is not UTF-8 is changed under its own bytes, owner too where owners change.
    void nameNotUtf8()
    {
        const QByteArray path = QFile::encodeName(m_top) + "/\xff\xfe";
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        QVERIFY(fd != -1);
        ::close(fd);
        const bool owners = canChangeOwners(m_top);

        ResultRecorder run;
        QVERIFY(run.waitFor(Tovo::chmod({localItem(m_top)}, 040, 040, owners ? QStringLiteral("nobody") : QString(),
                                        QString(), true, HideProgressInfo)));
        QCOMPARE(run.error, 0);
        struct stat st;
        QCOMPARE(::lstat(path.constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), 0640);
        if (owners) {
            QCOMPARE(st.st_uid, nobody().nativeId());
        }
    }

    // An item without a usable URL ends the job before anything changes.
    void invalidItemUrl()
    {
        const QString file = m_top + QStringLiteral("/file");
        QVERIFY(makeFile(file, 0644));
        ResultRecorder run;
        QVERIFY(run.waitFor(
            Tovo::chmod({localItem(file), MFileItem()}, 0600, 0777, QString(), QString(), false, HideProgressInfo)));
        QCOMPARE(run.error, int(ERR_MALFORMED_URL));
        QCOMPARE(modeOf(file), 0644);
    }

    // As root: owner and group change through the tree, never through a link, and a
    // set-user-id bit the change cleared does not come back.
    void ownershipAsRoot()
    {
        if (!canChangeOwners(m_top)) {
            QSKIP("changing owners needs root with CAP_CHOWN");
        }
        const MGroupId nogroup = MGroupId::fromName(QStringLiteral("nogroup"));
        if (!nogroup.isValid()) {
            QSKIP("no group \"nogroup\"");
        }
        const QString outside = m_top + QStringLiteral("/outside");
        const QString tree = m_top + QStringLiteral("/tree");
        QVERIFY(makeFile(outside, 0644));
        QVERIFY(makeDir(tree, 0755));
        QVERIFY(makeFile(tree + QStringLiteral("/program"), 04755));
        QVERIFY(QFile::link(outside, tree + QStringLiteral("/link")));

        ResultRecorder run;
        QVERIFY(run.waitFor(Tovo::chmod({localItem(tree)}, 0, 0, QStringLiteral("nobody"), QStringLiteral("nogroup"),
                                        true, HideProgressInfo)));
        QCOMPARE(run.error, 0);
        for (const QString &path : QStringList{tree, tree + QStringLiteral("/program")}) {
            QCOMPARE(ownerOf(path), nobody().nativeId());
            QCOMPARE(QFileInfo(path).groupId(), nogroup.nativeId());
        }
        QCOMPARE(modeOf(tree + QStringLiteral("/program")), 0755);
        QCOMPARE(ownerOf(tree + QStringLiteral("/link")), uid_t(0));
        QCOMPARE(ownerOf(outside), uid_t(0));

        // A link planted where a file was listed: the link changes, not its target.
        QVERIFY(TovoPrivate::changeOwnership(tree + QStringLiteral("/link"), nobody(), MGroupId()));
        QCOMPARE(ownerOf(tree + QStringLiteral("/link")), nobody().nativeId());
        QCOMPARE(ownerOf(outside), uid_t(0));
    }

    // Owner changes that fail: the skip question and each answer, or the warning without an
    // interface. Three items, changed last first: c, b, a.
    void ownershipFailures_data()
    {
        QTest::addColumn<bool>("withInterface");
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<int>("error");
        QTest::addColumn<QStringList>("askedFor");
        QTest::addColumn<QList<int>>("options");
        QTest::addColumn<QStringList>("changed"); // which gained group read
        QTest::addColumn<int>("warnings");
        QTest::newRow("retry, then skip all")
            << true << QList<int>{Result_Retry, Result_AutoSkip} << 0 << QStringList{"c", "c"} << QList<int>{0x8, 0x8}
            << QStringList{"a", "b"} << 0;
        QTest::newRow("skip each") << true << QList<int>{Result_Skip, Result_Skip, Result_Skip} << 0
                                   << QStringList{"c", "b", "a"} << QList<int>{0x8, 0, 0} << QStringList{} << 0;
        QTest::newRow("cancel") << true << QList<int>{Result_Cancel} << 1 << QStringList{"c"} << QList<int>{0x8}
                                << QStringList{} << 0;
        QTest::newRow("no interface") << false << QList<int>{} << 0 << QStringList{} << QList<int>{}
                                      << QStringList{"a", "b", "c"} << 3;
    }

    void ownershipFailures()
    {
        QFETCH(bool, withInterface);
        QFETCH(QList<int>, answers);
        QFETCH(QStringList, changed);
        if (canChangeOwners(m_top)) {
            QSKIP("this process may change owners (the restricted run may not)");
        }
        const QStringList names{"a", "b", "c"};
        MFileItemList items;
        for (const QString &name : names) {
            QVERIFY(makeFile(m_top + QLatin1Char('/') + name, 0600));
            items.append(localItem(m_top + QLatin1Char('/') + name));
        }

        const auto job =
            TovoTest::keep(Tovo::chmod(items, 040, 040, QStringLiteral("nobody"), QString(), false, HideProgressInfo));
        FakeAskUser *askUser = withInterface ? FakeAskUser::giveTo(job.get()) : nullptr;
        if (askUser) {
            for (int answer : std::as_const(answers)) {
                askUser->skipAnswers.append(SkipDialog_Result(answer));
            }
        }
        ResultRecorder run;
        QVERIFY(run.waitFor(job.get()));
        QTEST(run.error, "error");

        QStringList askedFor;
        QList<int> options;
        static const QRegularExpression pathInText(QStringLiteral("^Could not modify the ownership of file (.*)\\. "
                                                                  "You have insufficient access"));
        for (const FakeAskUser::SkipQuestion &question :
             askUser ? askUser->skips : QList<FakeAskUser::SkipQuestion>()) {
            QCOMPARE(question.job, job.get());
            const QRegularExpressionMatch match = pathInText.match(question.errorText);
            QVERIFY2(match.hasMatch(), qPrintable(question.errorText));
            askedFor.append(QFileInfo(match.captured(1)).fileName());
            options.append(int(question.options));
        }
        QTEST(askedFor, "askedFor");
        QTEST(options, "options");
        for (const QString &name : names) {
            QCOMPARE(modeOf(m_top + QLatin1Char('/') + name), changed.contains(name) ? 0640 : 0600);
        }
        QTEST(int(run.warnings.size()), "warnings");
        for (const QString &warning : std::as_const(run.warnings)) {
            QVERIFY2(warning.startsWith(QLatin1String("Could not modify the ownership of file ")), qPrintable(warning));
        }
    }

    // A job killed and deleted while its question is open takes the question with it.
    void killedWhileAsking()
    {
        if (canChangeOwners(m_top)) {
            QSKIP("this process may change owners (the restricted run may not)");
        }
        const QString file = m_top + QStringLiteral("/file");
        QVERIFY(makeFile(file, 0600));
        auto job = TovoTest::keep(
            Tovo::chmod({localItem(file)}, 040, 040, QStringLiteral("nobody"), QString(), false, HideProgressInfo));
        QPointer<FakeAskUser> askUser = FakeAskUser::giveTo(job.get());
        QTRY_COMPARE(askUser->skips.size(), 1);
        QVERIFY(job->kill());
        job.reset();
        QVERIFY(askUser.isNull());
        QCOMPARE(modeOf(file), 0600);
    }

    // A folder the listing cannot enter: named in a warning, its own mode still changed, so a
    // second run reaches its contents.
    void unreadableFolder()
    {
        if (readsEveryFolder(m_top)) {
            QSKIP("this process reads every folder (the restricted run does not)");
        }
        const QString locked = m_top + QStringLiteral("/locked");
        QVERIFY(makeDir(locked, 0700));
        QVERIFY(makeFile(locked + QStringLiteral("/inner"), 0));
        QVERIFY(::chmod(QFile::encodeName(locked).constData(), 0) == 0);
        const auto unlock = qScopeGuard([&] { ::chmod(QFile::encodeName(locked).constData(), 0700); });

        ResultRecorder first;
        QVERIFY(
            first.waitFor(Tovo::chmod({localItem(m_top)}, 0700, 0700, QString(), QString(), true, HideProgressInfo)));
        QCOMPARE(first.error, 0);
        QCOMPARE(first.warnings.size(), 1);
        QVERIFY2(first.warnings.constFirst().contains(locked), qPrintable(first.warnings.constFirst()));
        QCOMPARE(modeOf(locked), 0700);
        QCOMPARE(modeOf(locked + QStringLiteral("/inner")), 0);

        ResultRecorder second;
        QVERIFY(
            second.waitFor(Tovo::chmod({localItem(m_top)}, 0700, 0700, QString(), QString(), true, HideProgressInfo)));
        QCOMPARE(second.error, 0);
        QCOMPARE(second.warnings, QStringList());
        QCOMPARE(modeOf(locked + QStringLiteral("/inner")), 0600);
    }

private:
    QTemporaryDir m_dir;
    QString m_top;
    int m_case = 0;
};

QTEST_GUILESS_MAIN(ChmodJobTest)
#include "chmodjobtest.moc"

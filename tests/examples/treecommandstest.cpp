// tovo chmod -R and du as whole processes on a fresh temporary tree for each case.
#include "exampleclient.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {
// The tree each case starts from, each path with its mode.
struct Node
{
    // Relative to the case's temporary folder. For a file it is also the content written.
    const char *path;
    int mode;
    bool isFolder;
};
// A folder stands before what it holds, because mkdir makes one level at a time. The modes column
// lists its values in this same order.
constexpr Node Tree[] = {
    {"tree", 0755, true},     {"tree/a", 0644, false},     {"tree/run", 0755, false},
    {"tree/sub", 0755, true}, {"tree/sub/b", 0600, false},
};

// Masking with 07777 keeps the set-id and sticky bits beside the permissions. A path that cannot
// be read gives -1, which equals no expected mode.
int modeOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}
} // namespace

class TreeCommandsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void commands_data();
    void commands();
};

void TreeCommandsTest::commands_data()
{
    QTest::addColumn<QByteArrayList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("printed"); // a pattern on stdout and stderr together; %1 is what du -sb counts
    QTest::addColumn<QList<int>>("modes"); // of the tree's paths afterwards, in order
    // The modes of Tree itself, for rows where the command must leave everything alone.
    const QList<int> unchanged{0755, 0644, 0755, 0755, 0600};
    // A file without an execute bit does not gain one from -R: tree/a goes from 0644 to 0640,
    // while tree/run, executable before, gets the full 0750.
    QTest::newRow("chmod -R") << QByteArrayList{"chmod", "-R", "750", "tree"} << 0 << "^$"
                              << QList<int>{0750, 0640, 0750, 0750, 0640};
    // Only bits inside the mask change, the rest stay as they were: 0755 becomes 0777, 0644
    // becomes 0666 and 0600 becomes 0622.
    QTest::newRow("chmod -R with a mask") << QByteArrayList{"chmod", "-R", "022", "--mask", "022", "tree"} << 0 << "^$"
                                          << QList<int>{0777, 0666, 0777, 0777, 0622};
    QTest::newRow("chmod -R of set-group-id")
        << QByteArrayList{"chmod", "-R", "2070", "tree/sub"} << 0 << "^$" << QList<int>{0755, 0644, 0755, 02070, 02070};
    // Without -R the mode is applied as given, so tree/a does gain the execute bit here.
    QTest::newRow("chmod of two files") << QByteArrayList{"chmod", "700", "tree/a", "tree/sub/b"} << 0 << "^$"
                                        << QList<int>{0755, 0700, 0755, 0755, 0700};
    // The bad owner must be noticed before any mode is changed, hence the unchanged tree.
    QTest::newRow("chmod for an unknown owner")
        << QByteArrayList{"chmod", "-R", "700", "--owner", "no such user", "tree"} << 2 << "^tovo: No such user"
        << unchanged;
    QTest::newRow("chmod, mask not octal")
        << QByteArrayList{"chmod", "-R", "700", "--mask", "8", "tree"} << 2 << "^tovo: M must be octal" << unchanged;
    QTest::newRow("chmod -R of nothing") << QByteArrayList{"chmod", "-R", "700", "missing"} << 111 << "does not exist"
                                         << unchanged;
    // The folder count covers tree/sub but not the named tree itself.
    QTest::newRow("du") << QByteArrayList{"du", "tree"} << 0 << "^bytes: %1\nfiles: 3\nfolders: 1\n$" << unchanged;
    QTest::newRow("du of nothing") << QByteArrayList{"du", "missing"} << 111 << "does not exist" << unchanged;
    QTest::newRow("du without a URL") << QByteArrayList{"du"} << 2 << "^usage:" << unchanged;
}

void TreeCommandsTest::commands()
{
    QFETCH(QByteArrayList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, printed);
    QFETCH(QList<int>, modes);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const Node &node : Tree) {
        const QString path = dir.filePath(QString::fromLatin1(node.path));
        if (node.isFolder) {
            QVERIFY(QDir().mkdir(path));
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Writing the path gives each file a known, different size: 6 bytes for tree/a, 8 for
            // tree/run, 10 for tree/sub/b.
            QCOMPARE(file.write(node.path), qint64(qstrlen(node.path)));
        }
        // Set explicitly, since the umask shapes the modes that mkdir and open give.
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(node.mode)), 0);
    }
    if (printed.contains(QLatin1String("%1"))) {
        QProcess du;
        du.setWorkingDirectory(dir.path());
        du.start(QStringLiteral("du"), {QStringLiteral("-sb"), QStringLiteral("tree")});
        QVERIFY(du.waitForFinished(30000));
        // du prints the size, a tab and the name, so field 0 of "20504\ttree" is "20504".
        printed = printed.arg(QString::fromLatin1(du.readAllStandardOutput()).section(QLatin1Char('\t'), 0, 0));
    }

    TovoTest::ExampleClient client(dir.path());
    QVERIFY(client.isValid());
    TovoTest::verifyRun(client.run(arguments), exitCode, printed);
    QList<int> after;
    for (const Node &node : Tree) {
        after.append(modeOf(dir.filePath(QString::fromLatin1(node.path))));
    }
    QCOMPARE(after, modes);
}

QTEST_GUILESS_MAIN(TreeCommandsTest)
#include "treecommandstest.moc"

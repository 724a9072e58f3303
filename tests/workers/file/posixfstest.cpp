// Local paths of the "file" worker are bytes: a URL names them exactly, whatever they decode to.
// Permissions change without /proc only on the file that was looked at.
#include "posixfs.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

using namespace Tovo;

// Runs two local-path helpers over table rows. Each URL row is turned into bytes and then back
// into a URL, which must lead to the same bytes. Each mode row makes a real file or pipe in a
// temporary directory, takes its lstat, may swap what stands at the path, and only then asks for
// mode 0640 with the earlier stat result.
class PosixFsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void urlToBytes_data();
    void urlToBytes();
    void changeModeByOpening_data();
    void changeModeByOpening();
};

void PosixFsTest::urlToBytes_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<QByteArray>("native");
    // 0xFF and 0xFE never occur in valid UTF-8, so the decoded text cannot give these bytes back;
    // the row fails if the native path is built from text.
    QTest::newRow("not UTF-8") << QUrl::fromEncoded("file:///tmp/bad%FF%FE") << QByteArray("/tmp/bad\xff\xfe");
    QTest::newRow("from a local file") << QUrl::fromLocalFile(QStringLiteral("/tmp/a b/caf\u00e9"))
                                       << QByteArray("/tmp/a b/caf\xc3\xa9");
    QTest::newRow("literal percent") << QUrl::fromEncoded("file:///tmp/100%25") << QByteArray("/tmp/100%");
    QTest::newRow("localhost, trailing slashes")
        << QUrl::fromEncoded("file://localhost/tmp/dir//") << QByteArray("/tmp/dir");
    // Trailing slashes are dropped elsewhere, but the root keeps its only one instead of becoming
    // empty.
    QTest::newRow("root") << QUrl::fromEncoded("file:///") << QByteArray("/");
}

void PosixFsTest::urlToBytes()
{
    QFETCH(QUrl, url);
    QFETCH(QByteArray, native);
    LocalPath local;
    QVERIFY(localPathFromUrl(url, local));
    QCOMPARE(local.native, native);
    QCOMPARE(local.path, QString::fromUtf8(native));
    // And back: the URL made for an entry leads to the same bytes.
    LocalPath again;
    QVERIFY(localPathFromUrl(urlFromLocalPath(native), again));
    QCOMPARE(again.native, native);
}

void PosixFsTest::changeModeByOpening_data()
{
    QTest::addColumn<QString>("since"); // what happened at the path after the look
    QTest::addColumn<int>("error");
    QTest::newRow("nothing") << "" << 0;
    QTest::newRow("replaced by another file") << "file" << ENOENT;
    // Following the link would reach the very inode that was looked at, so comparing inodes alone
    // would not produce this error.
    QTest::newRow("replaced by a link to it") << "link" << ELOOP;
    QTest::newRow("a pipe") << "pipe" << EOPNOTSUPP;
}

void PosixFsTest::changeModeByOpening()
{
    QFETCH(QString, since);
    QFETCH(int, error);
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("item")));
    const QByteArray moved = QFile::encodeName(dir.filePath(QStringLiteral("moved")));
    // An empty file or a pipe, mode 0600.
    const auto make = [](const QByteArray &at, mode_t type) { return ::mknod(at.constData(), type | 0600, 0) == 0; };
    QVERIFY(make(path, since == QLatin1String("pipe") ? S_IFIFO : S_IFREG));
    struct stat looked;
    QCOMPARE(::lstat(path.constData(), &looked), 0);
    if (since == QLatin1String("file") || since == QLatin1String("link")) {
        // Renaming keeps the old inode in use, so the new file cannot be given the same inode
        // number.
        QCOMPARE(::rename(path.constData(), moved.constData()), 0);
        if (since == QLatin1String("link"))
            QCOMPARE(::symlink(moved.constData(), path.constData()), 0);
        else
            QVERIFY(make(path, S_IFREG));
    }

    // A successful call need not reset errno, and the first row expects 0 afterwards.
    errno = 0;
    QCOMPARE(Tovo::changeModeByOpening(path.constData(), looked, 0640), error == 0 ? 0 : -1);
    QCOMPARE(errno, error);
    struct stat st;
    // Without a swap there is no moved file and its stat just fails; in the link row both names
    // lead to the same file.
    for (const QByteArray &name : {path, moved}) {
        if (::stat(name.constData(), &st) == 0)
            QCOMPARE(int(st.st_mode & 07777), error == 0 ? 0640 : 0600);
    }
}

QTEST_GUILESS_MAIN(PosixFsTest)
#include "posixfstest.moc"

// The one-lookup canonical path gives what QFileInfo gives, on a folder full of links, and asks
// readlink(2) nothing about the components on the way.
#include "mcanonicalpath_p.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using MCoreAddonsPrivate::canonicalFilePath;

// Builds one small tree of folders, a file and symbolic links, then resolves a table of paths
// against it twice, with canonicalFilePath and with QFileInfo, and compares the two strings. No
// expected result is written down, so a path that does not resolve must also give what QFileInfo
// gives. The rows only read the tree, which is why they can share it.
class MCanonicalPathTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QDir root(m_dir.path());
        QVERIFY(root.mkpath(QStringLiteral("real/inner")));
        QFile file(root.filePath(QStringLiteral("real/inner/file")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // The target is stored as given, so the kernel resolves it from the folder that holds the
        // link.
        const auto link = [&](const char *target, const char *name) {
            return ::symlink(target, QFile::encodeName(root.filePath(QLatin1String(name))).constData()) == 0;
        };
        QVERIFY(link("real", "linked"));
        QVERIFY(link("linked/inner", "chain"));
        QVERIFY(link("missing", "dangling"));
        QVERIFY(link("loop", "loop"));
        QVERIFY(link("real/inner/file", "file link"));
    }

    void sameAsQFileInfo_data()
    {
        QTest::addColumn<QString>("path");
        // In "chain/../inner/file" the ".." applies after the link: chain leads to real/inner, its
        // parent is real, and the result is real/inner/file. Cutting "chain/.." out of the text
        // would leave inner/file, which does not exist.
        for (const char *path : {"real", "real/inner/file", "linked", "linked/inner/file", "chain", "chain/file",
                                 "chain/../inner/file", "real/./inner/../inner/", "file link", "dangling", "loop",
                                 "missing", "real/inner/file/beyond", "linked//inner///file"}) {
            QTest::newRow(path) << QString::fromLatin1(path);
        }
    }

    void sameAsQFileInfo()
    {
        QFETCH(QString, path);
        const QString absolute = m_dir.path() + QLatin1Char('/') + path;
        QCOMPARE(canonicalFilePath(absolute), QFileInfo(absolute).canonicalFilePath());
        // Relative to the working folder, as QFileInfo takes it.
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_dir.path()));
        const QString relative = canonicalFilePath(path);
        const QString expected = QFileInfo(path).canonicalFilePath();
        // Restored before the comparison, because a failing QCOMPARE returns at once and would
        // leave later rows in the temporary folder.
        QDir::setCurrent(previous);
        QCOMPARE(relative, expected);
    }

    void emptyPathNamesNothing() { QCOMPARE(canonicalFilePath(QString()), QString()); }

private:
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(MCanonicalPathTest)
#include "mcanonicalpathtest.moc"

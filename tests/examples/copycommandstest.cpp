// tovo cp, ln, mv, rm and trash as whole processes, on local files and trees and on a private nginx.
#include "exampleclient.h"
#include "files.h"
#include "nginxserver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using TovoTest::readFile;
using TovoTest::writeFile;

// Runs the client's file commands as whole processes and checks its exit code and printed text,
// then what is left on disk or on the server. The client works in the same temporary folder that
// path() points into, so a bare name in an argument list and path() of that name mean the same
// file. The slots share this folder and nothing empties it between them, so a new slot needs names
// that the earlier ones do not leave behind. Within a slot the steps build on each other and their
// order matters.
class CopyCommandsTest : public QObject
{
    Q_OBJECT

    // Trees with names that are not UTF-8 land here.
    TovoTest::NativeTemporaryDir m_folder;
    // Must stay below m_folder: members are initialised in the order of declaration, and this one
    // reads the folder's path.
    TovoTest::ExampleClient m_client{m_folder.path()};

    QString path(const QString &name) const { return m_folder.filePath(name); }

    // The default pattern asks for silence on both stdout and stderr, so a command that succeeds
    // but prints a warning still fails the test.
    void run(const QStringList &arguments, int exitCode, const QString &printed = QStringLiteral("^$"))
    {
        QByteArrayList bytes;
        for (const QString &argument : arguments) {
            bytes.append(argument.toUtf8());
        }
        TovoTest::verifyRun(m_client.run(bytes), exitCode, printed);
    }

private Q_SLOTS:
    void local()
    {
        // The two contents differ so that reading a file back tells which source it came from.
        QVERIFY(writeFile(path(QStringLiteral("a.txt")), "first\n"));
        QVERIFY(writeFile(path(QStringLiteral("b.txt")), "second\n"));
        run({QStringLiteral("cp"), QStringLiteral("a.txt"), QStringLiteral("c.txt")}, 0);
        QCOMPARE(readFile(path(QStringLiteral("c.txt"))), QByteArray("first\n"));
        // Without -f the destination stays as it was.
        run({QStringLiteral("cp"), QStringLiteral("a.txt"), QStringLiteral("b.txt")}, 112, QStringLiteral("exists"));
        QCOMPARE(readFile(path(QStringLiteral("b.txt"))), QByteArray("second\n"));
        run({QStringLiteral("cp"), QStringLiteral("-f"), QStringLiteral("a.txt"), QStringLiteral("b.txt")}, 0);
        QCOMPARE(readFile(path(QStringLiteral("b.txt"))), QByteArray("first\n"));

        // The refused move has to leave c.txt in place, since the forced move after it uses c.txt
        // as its source.
        run({QStringLiteral("mv"), QStringLiteral("c.txt"), QStringLiteral("b.txt")}, 112, QStringLiteral("exists"));
        run({QStringLiteral("mv"), QStringLiteral("-f"), QStringLiteral("c.txt"), QStringLiteral("b.txt")}, 0);
        QVERIFY(!QFile::exists(path(QStringLiteral("c.txt"))));

        // A partial copy left behind is continued.
        QVERIFY(writeFile(path(QStringLiteral("big")), QByteArray(10000, 'b')));
        // The partial file holds other bytes than the source, so the result shows what was kept:
        // 4000 'p' from the partial file, then bytes 4000 to 9999 of big, which are 6000 'b'. A
        // copy started afresh would give 10000 'b'.
        QVERIFY(writeFile(path(QStringLiteral("d.part")), QByteArray(4000, 'p')));
        run({QStringLiteral("cp"), QStringLiteral("--resume"), QStringLiteral("big"), QStringLiteral("d")}, 0);
        QCOMPARE(readFile(path(QStringLiteral("d"))), QByteArray(4000, 'p') + QByteArray(6000, 'b'));

        run({QStringLiteral("rm"), QStringLiteral("b.txt")}, 0);
        QVERIFY(!QFile::exists(path(QStringLiteral("b.txt"))));
        run({QStringLiteral("rm"), QStringLiteral("b.txt")}, 111, QStringLiteral("does not exist"));
        // A source without a destination is a usage error, which has an exit code of its own, 2.
        run({QStringLiteral("cp"), QStringLiteral("a.txt")}, 2, QStringLiteral("Usage|usage"));
    }

    // Trees and several sources: rm -r, mv into a folder by renames, mv onto itself, trash.
    void trees()
    {
        QVERIFY(QDir().mkpath(path(QStringLiteral("t/sub"))));
        QVERIFY(QDir().mkpath(path(QStringLiteral("dir"))));
        QVERIFY(writeFile(path(QStringLiteral("t/sub/f")), "f"));
        QVERIFY(writeFile(path(QStringLiteral("one")), "1"));
        QVERIFY(writeFile(path(QStringLiteral("self")), "self"));
        // The last argument is an existing folder, so each source lands in it under its own name:
        // t becomes dir/t and one becomes dir/one.
        run({QStringLiteral("mv"), QStringLiteral("t"), QStringLiteral("one"), QStringLiteral("dir")}, 0);
        QCOMPARE(readFile(path(QStringLiteral("dir/t/sub/f"))), QByteArray("f"));
        QCOMPARE(readFile(path(QStringLiteral("dir/one"))), QByteArray("1"));
        QVERIFY(!QFile::exists(path(QStringLiteral("t"))));

        // The content is read back after the refusal because source and destination are the only
        // copy there is.
        run({QStringLiteral("mv"), QStringLiteral("self"), QStringLiteral("self")}, 162, QStringLiteral("same file"));
        QCOMPARE(readFile(path(QStringLiteral("self"))), QByteArray("self"));
        // Relies on the first move, which put t inside dir.
        run({QStringLiteral("mv"), QStringLiteral("dir"), QStringLiteral("dir/t")}, 171, QStringLiteral("into itself"));

        run({QStringLiteral("rm"), QStringLiteral("-r"), QStringLiteral("dir"), QStringLiteral("self")}, 0);
        QVERIFY(!QFile::exists(path(QStringLiteral("dir"))));
        QVERIFY(!QFile::exists(path(QStringLiteral("self"))));

        QVERIFY(writeFile(path(QStringLiteral("old.txt")), "old"));
        // Unlike the other commands here, trash reports what it did when it succeeds, so the
        // silent default pattern would not fit.
        run({QStringLiteral("trash"), QStringLiteral("old.txt")}, 0, QStringLiteral("old.txt -> trash:/"));
        QVERIFY(!QFile::exists(path(QStringLiteral("old.txt"))));
        QCOMPARE(readFile(m_client.dataHome() + QStringLiteral("/Trash/files/old.txt")), QByteArray("old"));
    }

    // cp -r, ln -s and mv of a real tree from tmpfs to the disk: the copy and the moved tree
    // match the source; -f, --skip and --rename settle a second copy; the links point at their
    // sources.
    void acrossFileSystems()
    {
        // A rename cannot cross file systems, so the mv at the end has to copy the tree and then
        // remove the source. The result is null where no second file system is found.
        std::unique_ptr<QTemporaryDir> shm = TovoTest::otherFileSystemDir(m_folder.path());
        if (!shm) {
            QSKIP("no tmpfs on another file system here");
        }
        const QString tree = shm->filePath(QStringLiteral("tree"));
        QVERIFY(TovoTest::writeSampleTree(QFile::encodeName(tree)));
        // Comes before the description is taken, so that the source and its copies are compared in
        // the same state.
        QVERIFY(QFile::setPermissions(tree + QStringLiteral("/readonly"),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // Kept as a value because the final mv removes the tree it describes.
        const QStringList before = TovoTest::describeTree(QFile::encodeName(tree));
        QVERIFY(QDir().mkpath(path(QStringLiteral("copies"))));
        // The folder copies exists already, so the tree arrives as copies/tree. The mv to "moved"
        // below names something that does not exist, and there the tree itself takes that name.
        run({QStringLiteral("cp"), QStringLiteral("-r"), tree, QStringLiteral("copies")}, 0);
        QCOMPARE(TovoTest::describeTree(QFile::encodeName(path(QStringLiteral("copies/tree")))), before);

        // The clash is between folders here and gives 113; the file clash in local() gives 112.
        run({QStringLiteral("cp"), QStringLiteral("-r"), tree, QStringLiteral("copies")}, 113,
            QStringLiteral("exists"));
        // The edit tells the two options apart: --skip must leave "changed" alone, and -f must
        // bring back "top\n".
        QVERIFY(writeFile(path(QStringLiteral("copies/tree/top.txt")), "changed"));
        run({QStringLiteral("cp"), QStringLiteral("-r"), QStringLiteral("--skip"), tree, QStringLiteral("copies")}, 0);
        QCOMPARE(readFile(path(QStringLiteral("copies/tree/top.txt"))), QByteArray("changed"));
        run({QStringLiteral("cp"), QStringLiteral("-r"), QStringLiteral("-f"), tree, QStringLiteral("copies")}, 0);
        QCOMPARE(readFile(path(QStringLiteral("copies/tree/top.txt"))), QByteArray("top\n"));
        // copies/tree is taken, so the new copy goes beside it as "tree (1)" and is compared as a
        // whole.
        run({QStringLiteral("cp"), QStringLiteral("-r"), QStringLiteral("--rename"), tree, QStringLiteral("copies")},
            0);
        QCOMPARE(TovoTest::describeTree(QFile::encodeName(path(QStringLiteral("copies/tree (1)")))), before);

        QVERIFY(QDir().mkpath(path(QStringLiteral("links"))));
        run({QStringLiteral("ln"), QStringLiteral("-s"), tree + QStringLiteral("/top.txt"),
             tree + QStringLiteral("/sub"), QStringLiteral("links")},
            0);
        // The sources were given as absolute paths, and the links are expected to hold just those.
        QCOMPARE(QFile::symLinkTarget(path(QStringLiteral("links/top.txt"))), tree + QStringLiteral("/top.txt"));
        QCOMPARE(QFile::symLinkTarget(path(QStringLiteral("links/sub"))), tree + QStringLiteral("/sub"));
        run({QStringLiteral("ln"), tree, QStringLiteral("links")}, 2, QStringLiteral("Usage|usage"));

        run({QStringLiteral("mv"), tree, QStringLiteral("moved")}, 0);
        QCOMPARE(TovoTest::describeTree(QFile::encodeName(path(QStringLiteral("moved")))), before);
        QVERIFY(!QFileInfo::exists(tree));
    }

    // Downloads over http, then uploads, refuses to overwrite and deletes over webdav. The steps
    // form a chain: down.bin is the source of the upload, and again.bin is the source of the
    // refused copy.
    void web()
    {
        if (!NginxServer::isAvailable()) {
            QSKIP("nginx with the dav-ext and echo modules is not installed");
        }
        NginxServer server;
        QString error;
        QVERIFY2(server.start({}, &error), qPrintable(error));
        QByteArray body(200000, Qt::Uninitialized);
        // The pattern repeats every 253 bytes, so data resumed at a wrong offset shows. Byte 50000
        // is 50000 % 253 = 159, whereas a download that started over at that point would put 0
        // there.
        for (int i = 0; i < body.size(); ++i) {
            body[i] = char(i % 253);
        }
        QVERIFY(server.writeFile(QStringLiteral("file.bin"), body));
        const QString http = server.url(QStringLiteral("/file.bin")).toString();

        run({QStringLiteral("cp"), http, QStringLiteral("down.bin")}, 0);
        QVERIFY(readFile(path(QStringLiteral("down.bin"))) == body);

        // The ".part" of an interrupted download: only the rest is fetched, with a range.
        QVERIFY(writeFile(path(QStringLiteral("again.bin.part")), body.left(50000)));
        run({QStringLiteral("cp"), QStringLiteral("--resume"), http, QStringLiteral("again.bin")}, 0);
        QVERIFY(readFile(path(QStringLiteral("again.bin"))) == body);
        // The finished file is the same whether it was resumed or fetched whole; only the logged
        // range proves that the first 50000 bytes were not sent again.
        QVERIFY(server.accessLog().contains(QStringLiteral("range=\"bytes=50000-\"")));

        const QString dav = server.url(QStringLiteral("/up/moved.bin"), QStringLiteral("webdav")).toString();
        run({QStringLiteral("mv"), QStringLiteral("down.bin"), dav}, 0);
        QVERIFY(server.readFile(QStringLiteral("up/moved.bin")) == body);
        QVERIFY(!QFile::exists(path(QStringLiteral("down.bin"))));
        // The upload above left a file at this address, so the remote destination is refused with
        // the same code as a local one.
        run({QStringLiteral("cp"), QStringLiteral("again.bin"), dav}, 112, QStringLiteral("exists"));
        run({QStringLiteral("rm"), dav}, 0);
        // Looks in the server's folder on disk, so the check does not depend on the client's own
        // view of the server.
        QVERIFY(!QFile::exists(server.documentRoot() + QStringLiteral("/up/moved.bin")));
    }
};

QTEST_GUILESS_MAIN(CopyCommandsTest)
#include "copycommandstest.moc"

// tovo ls, mkdir and df as whole processes on a real temporary folder, names that are not UTF-8
// among them, with the "file" worker in a thread and in a tovoworker process.
#include "exampleclient.h"
#include "files.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <functional>
#include <memory>

#include <sys/stat.h>
#include <sys/statvfs.h>

using TovoTest::nativePathExists;

// What the folder (its path as bytes) holds after the command.
using Check = std::function<bool(const QByteArray &folder)>;
Q_DECLARE_METATYPE(Check)

namespace {
bool isFolder(const QByteArray &path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool unchanged(const QByteArray &folder)
{
    return isFolder(folder + "/sub") && nativePathExists(folder + "/notes.txt") && !nativePathExists(folder + "/new");
}

// The "total" or "available" figure of df, in bytes; -1 when it is not there.
qint64 dfFigure(const QString &output, const QString &label)
{
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("^%1: +.+ \\((\\d+) bytes\\)$").arg(label),
                                                             QRegularExpression::MultilineOption)
                                              .match(output);
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}
} // namespace

class ListCommandsTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TovoTest::NativeTemporaryDir> m_dir;
    QByteArray m_folder;

private Q_SLOTS:
    // Per row: notes.txt, .hidden, sub/{inner.txt, .deep}, a name that is two lines, a file and
    // a folder whose names are not UTF-8, the folder holding a file.
    void init()
    {
        m_dir = std::make_unique<TovoTest::NativeTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_folder = m_dir->nativePath();
        for (const char *folder : {"/sub", "/dir\xff"}) {
            QCOMPARE(::mkdir(QByteArray(m_folder + folder).constData(), 0755), 0);
        }
        for (const char *file : {"/notes.txt", "/.hidden", "/sub/inner.txt", "/sub/.deep", "/two\nlines",
                                 "/bad\xff\xfe", "/dir\xff/inside"}) {
            QVERIFY(TovoTest::writeNativeFile(m_folder + file, "hello"));
        }
    }

    void commands_data()
    {
        QTest::addColumn<bool>("threads");
        QTest::addColumn<QByteArrayList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("printed"); // a pattern on stdout and stderr together
        QTest::addColumn<Check>("check");

        for (const bool threads : {true, false}) {
            const char *mode = threads ? "thread" : "process";
            auto row = [&](const char *name, const QByteArrayList &arguments, int exitCode, const char *printed,
                           const Check &check = unchanged) {
                QTest::addRow("%s, %s", name, mode)
                    << threads << arguments << exitCode << QString::fromUtf8(printed) << check;
            };
            // Sorted by name, folders marked, hidden names left out; each name on one line, and
            // a name that is not UTF-8 printed as its bytes.
            row("ls", {"ls", "."}, 0, R"(^bad\\xff\\xfe\ndir\\xff/\nnotes\.txt\nsub/\ntwo\\nlines\n$)");
            row("ls -a", {"ls", "-a", "."}, 0,
                R"(^\./\n\.\./\n\.hidden\nbad\\xff\\xfe\ndir\\xff/\nnotes\.txt\nsub/\ntwo\\nlines\n$)");
            // Into a folder whose name is not UTF-8, with the path below the listed folder.
            row("ls -R", {"ls", "-R", "."}, 0,
                R"(^bad\\xff\\xfe\ndir\\xff/\ndir\\xff/inside\nnotes\.txt\nsub/\nsub/inner\.txt\ntwo\\nlines\n$)");
            row("ls -aR", {"ls", "-aR", "."}, 0,
                R"(^\./\n\.\./\n\.hidden\nbad\\xff\\xfe\ndir\\xff/\ndir\\xff/inside\nnotes\.txt\nsub/\nsub/\.deep\n)"
                R"(sub/inner\.txt\ntwo\\nlines\n$)");
            row("ls of a folder not UTF-8", {"ls", "dir\xff"}, 0, "^inside\n$");
            row("ls -l of a folder not UTF-8", {"ls", "-l", "dir\xff"}, 0, "^-[-rwx]{9} .* 5 .* inside\n$");
            row("ls -l of a file not UTF-8", {"ls", "-l", "bad\xff\xfe"}, 0, R"(^-[-rwx]{9} .* 5 .* bad\\xff\\xfe\n$)");
            row("mkdir", {"mkdir", "new"}, 0, "^$", [](const QByteArray &folder) { return isFolder(folder + "/new"); });
            row("mkdir, name not UTF-8", {"mkdir", "new\xfe"}, 0, "^$",
                [](const QByteArray &folder) { return isFolder(folder + "/new\xfe"); });
            row("mkdir -p", {"mkdir", "-p", "new/a/b"}, 0, "^$",
                [](const QByteArray &folder) { return isFolder(folder + "/new/a/b"); });
        }
        auto row = [](const char *name, const QByteArrayList &arguments, int exitCode, const char *printed,
                      const Check &check = unchanged) {
            QTest::newRow(name) << true << arguments << exitCode << QString::fromUtf8(printed) << check;
        };
        row("ls of nothing", {"ls", "missing"}, 111, "^tovo: The file or folder .*/missing does not exist\\.\n$");
        row("ls of a file", {"ls", "notes.txt"}, 110,
            "^tovo: .*/notes\\.txt is a file, but a folder was expected\\.\n$");
        row("ls of two folders", {"ls", ".", "sub"}, 2, "^usage:");
        row("ls, unknown option", {"ls", "-x", "."}, 2, "^usage:");
        row("mkdir of a folder there", {"mkdir", "sub"}, 113, "^tovo: A folder named .*/sub already exists\\.\n$");
        row("mkdir without its parent", {"mkdir", "new/a"}, 137, "^tovo: Could not make folder .*/new/a\\.\n$");
        row("mkdir -p of a folder there", {"mkdir", "-p", "sub"}, 0, "^$");
        row("mkdir -p through a file", {"mkdir", "-p", "notes.txt/a"}, 112,
            "^tovo: A file named .*/notes\\.txt already exists\\.\n$");
        row("mkdir of nothing", {"mkdir", "-p"}, 2, "^usage:");
        row("df of nothing", {"df", "missing"}, 111, "^tovo: The file or folder .*/missing does not exist\\.\n$");
        row("df of two", {"df", ".", "sub"}, 2, "^usage:");
    }

    void commands()
    {
        QFETCH(bool, threads);
        QFETCH(QByteArrayList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, printed);
        QFETCH(Check, check);
        TovoTest::ExampleClient client(m_dir->path());
        QVERIFY(client.isValid());
        client.setWorkerThreads(threads);
        TovoTest::verifyRun(client.run(arguments), exitCode, printed);
        if (QTest::currentTestFailed()) {
            return;
        }
        QVERIFY(check(m_folder));
    }

    // The figures are those of statvfs(): the size of the file system and what is available to
    // an unprivileged user (not the blocks free to root). Others write to the same file system
    // meanwhile, so "available" lies between the figures before and after the run, give or take.
    void df()
    {
        constexpr qint64 Slack = 64 * 1024 * 1024;
        auto measure = [this](qint64 &total, qint64 &available) {
            struct statvfs fs;
            QCOMPARE(::statvfs(m_folder.constData(), &fs), 0);
            total = qint64(fs.f_blocks) * qint64(fs.f_frsize);
            available = qint64(fs.f_bavail) * qint64(fs.f_frsize);
        };
        qint64 total = 0;
        qint64 before = 0;
        qint64 after = 0;
        measure(total, before);
        TovoTest::ExampleClient client(m_dir->path());
        QVERIFY(client.isValid());
        const TovoTest::ClientRun run = client.run({"df", "sub"});
        measure(total, after);
        TovoTest::verifyRun(run, 0, QStringLiteral("^total: .*\navailable: .*\n$"));
        QCOMPARE(dfFigure(run.printed(), QStringLiteral("total")), total);
        const qint64 available = dfFigure(run.printed(), QStringLiteral("available"));
        QVERIFY2(available >= qMin(before, after) - Slack && available <= qMax(before, after) + Slack,
                 qPrintable(QStringLiteral("%1 not near %2 .. %3").arg(available).arg(before).arg(after)));
    }
};

QTEST_GUILESS_MAIN(ListCommandsTest)
#include "listcommandstest.moc"

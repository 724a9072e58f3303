// tovo trash, trash --restore and trash --empty as whole processes, on a home trash of the
// client's own (XDG_DATA_HOME) filled by hand: items with good, broken and hand-written info
// files, and names that are not UTF-8.
#include "exampleclient.h"
#include "files.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <functional>
#include <memory>

#include <sys/stat.h>

using TovoTest::nativePathExists;
using TovoTest::readNativeFile;
using TovoTest::writeNativeFile;

// What the working folder and the trash (their paths as bytes) hold after the command.
using Check = std::function<bool(const QByteArray &work, const QByteArray &trash)>;
Q_DECLARE_METATYPE(Check)

namespace {
const char Date[] = "2024-05-01T12:30:00";

bool inTrash(const QByteArray &trash, const QByteArray &name)
{
    return nativePathExists(trash + "/files/" + name) && nativePathExists(trash + "/info/" + name + ".trashinfo");
}

bool restored(const QByteArray &work, const QByteArray &trash, const QByteArray &name, const QByteArray &original)
{
    return readNativeFile(work + '/' + original) == name && !nativePathExists(trash + "/files/" + name)
           && !nativePathExists(trash + "/info/" + name + ".trashinfo");
}

bool unchanged(const QByteArray &work, const QByteArray &trash)
{
    for (const char *name : {"report.txt", "broken", "taken", "tricky", "x\xff"}) {
        if (!inTrash(trash, name)) {
            return false;
        }
    }
    return readNativeFile(work + "/notes.txt") == "notes" && !nativePathExists(work + "/report.txt");
}
} // namespace

class TrashCommandsTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TovoTest::NativeTemporaryDir> m_work;
    std::unique_ptr<TovoTest::ExampleClient> m_client;
    QByteArray m_trash;

    bool trashItem(const QByteArray &name, const QByteArray &info)
    {
        return writeNativeFile(m_trash + "/files/" + name, name)
               && writeNativeFile(m_trash + "/info/" + name + ".trashinfo", info);
    }

    QByteArray infoFor(const QByteArray &originalName) const
    {
        return "[Trash Info]\nPath=" + m_work->nativePath().toPercentEncoding("/") + '/' + originalName
               + "\nDeletionDate=" + Date + '\n';
    }

private Q_SLOTS:
    // Per row: a working folder with notes.txt, and a trash holding report.txt, an item whose
    // info names no absolute path, one whose original place is taken by notes.txt, one whose
    // original path holds a line break, and one whose name and original path are not UTF-8.
    void init()
    {
        m_work = std::make_unique<TovoTest::NativeTemporaryDir>();
        m_client = std::make_unique<TovoTest::ExampleClient>(m_work->path());
        QVERIFY(m_work->isValid() && m_client->isValid());
        m_trash = QFile::encodeName(m_client->dataHome()) + "/Trash";
        QVERIFY(QDir().mkpath(QFile::decodeName(m_trash + "/files")));
        QVERIFY(QDir().mkpath(QFile::decodeName(m_trash + "/info")));
        QVERIFY(writeNativeFile(m_work->nativePath() + "/notes.txt", "notes"));
        QVERIFY(trashItem("report.txt", infoFor("report.txt")));
        QVERIFY(trashItem("broken", "[Trash Info]\nPath=relative/broken\nDeletionDate=" + QByteArray(Date) + '\n'));
        QVERIFY(trashItem("taken", infoFor("notes.txt")));
        QVERIFY(trashItem("tricky", infoFor("a%0Ab")));
        QVERIFY(trashItem("x\xff", infoFor("orig%FF")));
    }

    void commands_data()
    {
        QTest::addColumn<QByteArrayList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("printed"); // a pattern on stdout and stderr together
        QTest::addColumn<Check>("check");
        auto row = [](const char *name, const QByteArrayList &arguments, int exitCode, const char *printed,
                      const Check &check = unchanged) {
            QTest::newRow(name) << arguments << exitCode << QString::fromUtf8(printed) << check;
        };

        // One line per item: its URL, where it came from, when it was trashed.
        row("list", {"trash"}, 0,
            R"(^trash:/0-broken\t\(original location unknown\)\t\n)"
            R"(trash:/0-report\.txt\t/.*/report\.txt\t2024-05-01T12:30:00\n)"
            R"(trash:/0-taken\t/.*/notes\.txt\t2024-05-01T12:30:00\n)"
            R"(trash:/0-tricky\t/.*/a\\nb\t2024-05-01T12:30:00\n)"
            R"(trash:/0-x\\xff\t/.*/orig.*\t2024-05-01T12:30:00\n$)");
        row("restore", {"trash", "--restore", "trash:/0-report.txt"}, 0, "^$",
            [](const QByteArray &work, const QByteArray &trash) {
                return restored(work, trash, "report.txt", "report.txt");
            });
        // The URL as the listing prints it, with the name's exact bytes.
        row("restore, names not UTF-8", {"trash", "--restore", "trash:/0-x\xff"}, 0, "^$",
            [](const QByteArray &work, const QByteArray &trash) { return restored(work, trash, "x\xff", "orig\xff"); });
        row("restore two", {"trash", "--restore", "trash:/0-report.txt", "trash:/0-x%FF"}, 0, "^$",
            [](const QByteArray &work, const QByteArray &trash) {
                return restored(work, trash, "report.txt", "report.txt") && restored(work, trash, "x\xff", "orig\xff");
            });
        row("restore, original place taken", {"trash", "--restore", "trash:/0-taken"}, 112,
            "^tovo: A file named .*/notes\\.txt already exists\\.\n$");
        row("restore, original place unknown", {"trash", "--restore", "trash:/0-broken"}, 163,
            "^tovo: The original location of broken is not known, so it cannot be restored\\.\n$");
        row("restore, no such item", {"trash", "--restore", "trash:/0-nothing"}, 111, "^tovo: .*nothing.*\n$");
        row("empty", {"trash", "--empty"}, 0, "^$", [](const QByteArray &work, const QByteArray &trash) {
            return QDir(QFile::decodeName(trash + "/files")).isEmpty()
                   && QDir(QFile::decodeName(trash + "/info")).isEmpty()
                   && readNativeFile(work + "/notes.txt") == "notes";
        });
        row("restore of nothing", {"trash", "--restore"}, 2, "^usage:");
        row("empty with an argument", {"trash", "--empty", "trash:/0-report.txt"}, 2, "^usage:");
        row("unknown option", {"trash", "--purge"}, 2, "^usage:");
    }

    void commands()
    {
        QFETCH(QByteArrayList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, printed);
        QFETCH(Check, check);
        TovoTest::verifyRun(m_client->run(arguments), exitCode, printed);
        if (QTest::currentTestFailed()) {
            return;
        }
        QVERIFY(check(m_work->nativePath(), m_trash));
    }

    // A home without a trash lists nothing; emptying makes one that lists nothing, and says so
    // in trashrc for the desktop's trash icon.
    void noTrash()
    {
        TovoTest::ExampleClient client(m_work->path());
        QVERIFY(client.isValid());
        TovoTest::verifyRun(client.run({"trash"}), 0, QStringLiteral("^$"));
        TovoTest::verifyRun(client.run({"trash", "--empty"}), 0, QStringLiteral("^$"));
        TovoTest::verifyRun(client.run({"trash"}), 0, QStringLiteral("^$"));
        QVERIFY(TovoTest::readFile(client.configHome() + QStringLiteral("/trashrc")).contains("Empty=true"));
    }
};

QTEST_GUILESS_MAIN(TrashCommandsTest)
#include "trashcommandstest.moc"

// tovoexec as a process: it runs the Exec line on the local files, waits, and deletes exactly
// those files; a server's file name is a base name in a private folder and nothing more.
#include "buildtree.h"
#include "files.h"
#include "recorder.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using TovoTest::RecorderRecord;

class TovoexecTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void runsAndDeletes();
    void suggestedName_data();
    void suggestedName();
    void deletesLinksNotTargets();
    void refusals_data();
    void refusals();

private:
    // Runs tovoexec and returns its exit code (-1 when it did not end normally).
    int run(const QStringList &arguments);
    QString file(const QString &name, const QByteArray &content = "temporary");

    TovoTest::Recorder m_recorder;
    QTemporaryDir m_dir;
};

void TovoexecTest::initTestCase()
{
    QVERIFY(m_recorder.isValid() && m_dir.isValid());
}

void TovoexecTest::init()
{
    m_recorder.clear();
    m_recorder.setExitCode(0);
}

int TovoexecTest::run(const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(TovoTest::tovoexecPath(), arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit) {
        return -1;
    }
    return process.exitCode();
}

QString TovoexecTest::file(const QString &name, const QByteArray &content)
{
    const QString path = m_dir.filePath(name);
    return TovoTest::writeFile(path, content) ? path : QString();
}

// The application gets the files as the Exec line says; tovoexec waits for it, exits with its
// status and then deletes the files.
void TovoexecTest::runsAndDeletes()
{
    const QString a = file(QStringLiteral("a b"));
    const QString b = file(QStringLiteral("-x"));
    m_recorder.setExitCode(3);
    QCOMPARE(run({"--tempfiles", "prog --files %F '%f'", QUrl::fromLocalFile(a).toString(),
                  QUrl::fromLocalFile(b).toString()}),
             3);
    const QList<RecorderRecord> records = m_recorder.records();
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.constFirst().arguments(), (QStringList{"--files", a, b, ""}));
    QVERIFY(!QFile::exists(a));
    QVERIFY(!QFile::exists(b));
}

void TovoexecTest::suggestedName_data()
{
    QTest::addColumn<QString>("suggested");
    QTest::addColumn<QString>("name"); // the name the application sees; empty: the file's own
    QTest::newRow("a plain name") << "report.pdf"
                                  << "report.pdf";
    QTest::newRow("a path") << "../../victim"
                            << "victim";
    QTest::newRow("an absolute path") << QDir::tempPath() + "/victim"
                                      << "victim";
    QTest::newRow("dot") << "."
                         << "";
    QTest::newRow("dot dot") << "a/.."
                             << "";
    QTest::newRow("a trailing slash") << "victim/"
                                      << "";
}

// The name goes into a fresh folder only this user may enter; what it names elsewhere is never
// touched, and tovoexec removes the file it moved and its folder afterwards.
void TovoexecTest::suggestedName()
{
    QFETCH(QString, suggested);
    QFETCH(QString, name);
    const QString victim = file(QStringLiteral("victim"), "keep me");
    const QString temporary = file(QStringLiteral("download.part"));
    QCOMPARE(
        run({"--tempfiles", "prog %f", "--suggestedfilename", suggested, QUrl::fromLocalFile(temporary).toString()}),
        0);
    const QList<RecorderRecord> records = m_recorder.records();
    QCOMPARE(records.size(), 1);
    const QString seen = records.constFirst().arguments().constFirst();
    if (name.isEmpty()) {
        QCOMPARE(seen, temporary);
    } else {
        const QFileInfo info(seen);
        QCOMPARE(info.fileName(), name);
        QVERIFY(info.absolutePath() != m_dir.path());
        QVERIFY(!QFile::exists(info.absolutePath()));
    }
    QVERIFY(!QFile::exists(temporary));
    QVERIFY(!QFile::exists(seen));
    QCOMPARE(TovoTest::readFile(victim), QByteArray("keep me"));
}

void TovoexecTest::deletesLinksNotTargets()
{
    const QString target = file(QStringLiteral("target"), "keep me");
    const QString link = m_dir.filePath(QStringLiteral("link"));
    QVERIFY(QFile::link(target, link));
    QCOMPARE(run({"--tempfiles", "prog %f", QUrl::fromLocalFile(link).toString()}), 0);
    QVERIFY(!QFileInfo(link).isSymLink());
    QCOMPARE(TovoTest::readFile(target), QByteArray("keep me"));
}

void TovoexecTest::refusals_data()
{
    QTest::addColumn<QStringList>("arguments"); // %1: a local file's URL
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("fileKept");
    QTest::newRow("a remote URL") << QStringList{"--tempfiles", "prog %f", "%1", "http://host/x"} << 1 << true;
    QTest::newRow("a file of another host")
        << QStringList{"--tempfiles", "prog %f", "%1", "file://host/tmp/x"} << 1 << true;
    QTest::newRow("a relative URL") << QStringList{"--tempfiles", "prog %f", "-x"} << 1 << true;
    QTest::newRow("no URL") << QStringList{"--tempfiles", "prog %f"} << 2 << true;
    QTest::newRow("not --tempfiles") << QStringList{"--other", "prog %f", "%1"} << 2 << true;
    QTest::newRow("a name without URL") << QStringList{"--tempfiles", "prog", "--suggestedfilename", "n"} << 2 << true;
    // The files are still deleted: they were given to tovoexec to remove.
    QTest::newRow("program missing") << QStringList{"--tempfiles", "nosuchprog4711 %f", "%1"} << 1 << false;
}

void TovoexecTest::refusals()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(bool, fileKept);
    const QString temporary = file(QStringLiteral("given"));
    arguments.replaceInStrings(QStringLiteral("%1"), QUrl::fromLocalFile(temporary).toString());
    QCOMPARE(run(arguments), exitCode);
    QVERIFY(m_recorder.records().isEmpty());
    QCOMPARE(QFile::exists(temporary), fileKept);
}

QTEST_GUILESS_MAIN(TovoexecTest)
#include "tovoexectest.moc"

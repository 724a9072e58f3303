/*
 * Exercises the base handler on real files in a temporary folder: its built-in answer to a warning
 * request, and makeServiceFileExecutable() on success and on failure. The two table-driven tests
 * set up a file with a known mode, run the call, then look at the file again through the static
 * helpers. Success is judged by exact content and permission bits, failure by the logged warning,
 * a filled error string and an unchanged mode.
 */
#include "untrustedprogramhandlerinterface.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using Tovo::UntrustedProgramHandlerInterface;

class UntrustedProgramHandlerTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void defaultDeclinesInsideTheCall();
    void makeServiceFileExecutable_data();
    void makeServiceFileExecutable();
    void failuresLeaveTheFile_data();
    void failuresLeaveTheFile();

private:
    // Masking with 07777 drops the file type and keeps the permission, set-id and sticky bits. A
    // failed stat gives 0, which no row expects, so it shows up as a mismatch.
    static mode_t modeOf(const QString &path)
    {
        struct stat info;
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
    }
    // Returns an empty path when the open or the write falls short. The mode is set by an explicit
    // chmod, because the mode of a newly created file depends on the umask.
    static QString writeFile(const QTemporaryDir &dir, const QByteArray &content, mode_t mode)
    {
        const QString path = dir.filePath(QStringLiteral("app.desktop"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
            return QString();
        }
        // Closing flushes QFile's buffer, so the content is on disk before the path is handed out.
        file.close();
        ::chmod(QFile::encodeName(path).constData(), mode);
        return path;
    }
    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

void UntrustedProgramHandlerTest::defaultDeclinesInsideTheCall()
{
    UntrustedProgramHandlerInterface handler;
    QSignalSpy spy(&handler, &UntrustedProgramHandlerInterface::result);
    handler.showUntrustedProgramWarning(nullptr, QStringLiteral("program"));
    // The count is read without running the event loop, so the signal has to be emitted before
    // showUntrustedProgramWarning() returns.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toBool(), false);
}

void UntrustedProgramHandlerTest::makeServiceFileExecutable_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("expectedMode");
    const QByteArray entry = "[Desktop Entry]\nType=Application\nExec=true\n";
    // Only the owner's execute bit is added: 0600 becomes 0700, and 0644 in the next row becomes
    // 0744, not 0755.
    QTest::newRow("private file stays private") << entry << 0600 << "#!/usr/bin/env xdg-open\n" + entry << 0700;
    QTest::newRow("group and others keep what they had")
        << entry << 0644 << "#!/usr/bin/env xdg-open\n" + entry << 0744;
    QTest::newRow("interpreter line kept") << "#!/bin/sh\n" + entry << 0600 << "#!/bin/sh\n" + entry << 0700;
    // Content shorter than the two bytes of "#!" is still a valid file and gets the interpreter
    // line. A lone "#" must not pass for the marker either.
    QTest::newRow("one byte") << QByteArray("x") << 0600 << QByteArray("#!/usr/bin/env xdg-open\nx") << 0700;
    QTest::newRow("only #") << QByteArray("#") << 0600 << QByteArray("#!/usr/bin/env xdg-open\n#") << 0700;
}

void UntrustedProgramHandlerTest::makeServiceFileExecutable()
{
    QFETCH(QByteArray, content);
    QFETCH(int, mode);
    QFETCH(QByteArray, expected);
    QFETCH(int, expectedMode);
    QTemporaryDir dir;
    const QString path = writeFile(dir, content, mode_t(mode));
    QVERIFY(!path.isEmpty());
    UntrustedProgramHandlerInterface handler;
    QString error;
    QVERIFY(handler.makeServiceFileExecutable(path, error));
    QVERIFY(error.isEmpty());
    QCOMPARE(readFile(path), expected);
    QCOMPARE(int(modeOf(path)), expectedMode);
}

void UntrustedProgramHandlerTest::failuresLeaveTheFile_data()
{
    QTest::addColumn<bool>("fifo");
    QTest::addColumn<QString>("warning");
    QTest::newRow("empty file") << false << QStringLiteral("Error inspecting service");
    QTest::newRow("fifo") << true << QStringLiteral("Error opening service");
}

void UntrustedProgramHandlerTest::failuresLeaveTheFile()
{
    QFETCH(bool, fifo);
    QFETCH(QString, warning);
    QTemporaryDir dir;
    QString path;
    // Nobody holds the other end of this FIFO, so a plain blocking open for reading would hang the
    // test instead of failing.
    if (fifo) {
        path = dir.filePath(QStringLiteral("fifo.desktop"));
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else {
        path = writeFile(dir, QByteArray(), 0600);
    }
    UntrustedProgramHandlerInterface handler;
    QString error;
    // The test also fails if this warning never comes. The pattern is anchored only at its start,
    // so the rest of the message may vary.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QLatin1Char('^') + warning));
    QVERIFY(!handler.makeServiceFileExecutable(path, error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(int(modeOf(path)), 0600);
    // Applies to the FIFO row alone: the path must not have been replaced by a regular file.
    QVERIFY(!fifo || QFileInfo(path).isFile() == false);
}

QTEST_GUILESS_MAIN(UntrustedProgramHandlerTest)
#include "untrustedprogramhandlertest.moc"

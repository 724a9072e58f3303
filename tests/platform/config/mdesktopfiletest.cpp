// MDesktopFile: reading desktop entries, refusing files that are not regular or are huge, and
// telling which desktop files may run without asking.
#include "mdesktopfile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

class MDesktopFileTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void readEntries();
    void unreadableFilesReadEmpty_data();
    void unreadableFilesReadEmpty();
    void authorized_data();
    void authorized();

private:
    QString write(const QString &path, const QByteArray &data, QFile::Permissions permissions = {});

    QTemporaryDir m_root;
};

QString MDesktopFileTest::write(const QString &path, const QByteArray &data, QFile::Permissions permissions)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size()) {
        return QString();
    }
    file.close();
    if (permissions) {
        file.setPermissions(permissions);
    }
    return path;
}

void MDesktopFileTest::initTestCase()
{
    QVERIFY(m_root.isValid());
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_root.filePath(QStringLiteral("data"))));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(m_root.filePath(QStringLiteral("sysdata"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_root.filePath(QStringLiteral("config"))));
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(m_root.filePath(QStringLiteral("sysconfig"))));
}

void MDesktopFileTest::readEntries()
{
    const QString path = write(m_root.filePath(QStringLiteral("trash.desktop")),
                               "[Desktop Entry]\nType=Link\nIcon=user-trash-full\nEmptyIcon=user-trash\n"
                               "URL=trash:/\nComment=Deleted files\nName=Trash\n[Other]\nIcon=wrong\n");
    const MDesktopFile file(path);
    QCOMPARE(file.readType(), QStringLiteral("Link"));
    QVERIFY(file.hasLinkType());
    QVERIFY(!file.hasApplicationType());
    QCOMPARE(file.readIcon(), QStringLiteral("user-trash-full"));
    QCOMPARE(file.readUrl(), QStringLiteral("trash:/"));
    QCOMPARE(file.readComment(), QStringLiteral("Deleted files"));
    QCOMPARE(file.readName(), QStringLiteral("Trash"));
    QCOMPARE(file.desktopGroup().readEntry("EmptyIcon", QString()), QStringLiteral("user-trash"));
}

void MDesktopFileTest::unreadableFilesReadEmpty_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("fifo") << "fifo";
    QTest::newRow("huge") << "huge";
    QTest::newRow("binary") << "binary";
    QTest::newRow("folder") << "folder";
    QTest::newRow("missing") << "missing";
    QTest::newRow("device") << "device";
}

// A FIFO in place of a desktop file must not block the reader (no writer ever comes).
void MDesktopFileTest::unreadableFilesReadEmpty()
{
    QFETCH(QString, kind);
    QString path = m_root.filePath(kind + QStringLiteral(".desktop"));
    if (kind == QLatin1String("fifo")) {
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == QLatin1String("huge")) {
        QByteArray data = "[Desktop Entry]\nIcon=x\n";
        data += QByteArray(9 << 20, '#');
        QVERIFY(!write(path, data).isEmpty());
    } else if (kind == QLatin1String("binary")) {
        QByteArray junk(4096, '\0');
        for (int i = 0; i < junk.size(); ++i) {
            junk[i] = char((i * 131) & 0xff);
        }
        QVERIFY(!write(path, junk).isEmpty());
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(path));
    } else if (kind == QLatin1String("device")) {
        path = QStringLiteral("/dev/zero");
    }
    QElapsedTimer timer;
    timer.start();
    const MDesktopFile file(path);
    QCOMPARE(file.readIcon(), QString());
    QVERIFY(!file.hasLinkType());
    QVERIFY(timer.elapsed() < 10000);
}

void MDesktopFileTest::authorized_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("executable");
    QTest::addColumn<bool>("authorized");
    QTest::newRow("applications") << "data/applications/a.desktop" << false << true;
    QTest::newRow("system applications") << "sysdata/applications/sub/a.desktop" << false << true;
    QTest::newRow("autostart") << "config/autostart/a.desktop" << false << true;
    QTest::newRow("desktop folder") << "home/Desktop/a.desktop" << false << false;
    QTest::newRow("owner-executable") << "home/Desktop/b.desktop" << true << true;
    QTest::newRow("name sharing the folder's prefix") << "data/applicationsx/a.desktop" << false << false;
    QTest::newRow("missing") << "" << false << false;
}

void MDesktopFileTest::authorized()
{
    QFETCH(QString, path);
    QFETCH(bool, executable);
    QString file;
    if (!path.isEmpty()) {
        file = write(m_root.filePath(path), "[Desktop Entry]\nType=Application\nExec=true\n",
                     QFile::ReadOwner | QFile::WriteOwner | (executable ? QFile::ExeOwner : QFile::Permissions()));
        QVERIFY(!file.isEmpty());
    }
    QTEST(MDesktopFile::isAuthorizedDesktopFile(file), "authorized");
}

QTEST_GUILESS_MAIN(MDesktopFileTest)
#include "mdesktopfiletest.moc"

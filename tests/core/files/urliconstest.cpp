// Tovo::iconNameForUrl and Tovo::favIconForUrl over a temporary home, trash state and favicon cache.
#include "urlicons.h"
#include "mfileitem.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

class UrlIconsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void iconNames_data();
    void iconNames();
    void trashRootIsReadOnEachCall();
    void favIcons();

private:
    void write(const QString &path, const QByteArray &data);
    QTemporaryDir m_root;
};

void UrlIconsTest::write(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(data), data.size());
}

void UrlIconsTest::initTestCase()
{
    QVERIFY(m_root.isValid());
    qputenv("HOME", QFile::encodeName(m_root.filePath(QStringLiteral("home"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_root.filePath(QStringLiteral("config"))));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_root.filePath(QStringLiteral("cache"))));
    QVERIFY(QDir().mkpath(m_root.filePath(QStringLiteral("home/Music"))));
    write(m_root.filePath(QStringLiteral("cache/favicons/www.example.org.png")), "png");
    write(m_root.filePath(QStringLiteral("home/notes.txt")), "notes");
    write(m_root.filePath(QStringLiteral("home/app.desktop")), "[Desktop Entry]\nType=Application\nIcon=my-app\n");
}

void UrlIconsTest::iconNames_data()
{
    QTest::addColumn<QString>("url"); // "$H" stands for the home folder
    QTest::addColumn<QString>("icon");
    QTest::newRow("empty") << ""
                           << "unknown";
    QTest::newRow("relative") << "notes.txt"
                              << "unknown";
    QTest::newRow("standard folder") << "file://$H/Music"
                                     << "folder-music";
    QTest::newRow("plain folder") << "file://$H"
                                  << "inode-directory";
    QTest::newRow("text file") << "file://$H/notes.txt"
                               << "text-plain";
    QTest::newRow("desktop file names its icon") << "file://$H/app.desktop"
                                                 << "my-app";
    QTest::newRow("web page with a cached icon") << "https://www.example.org/page"
                                                 << "$C/www.example.org.png";
    // No favicon, and the type of an HTTP URL is the generic one: the protocol's own icon.
    QTest::newRow("web page without one") << "http://other.example/page.html"
                                          << "text-html";
    QTest::newRow("file in the trash") << "trash:/notes.txt"
                                       << "text-plain";
}

void UrlIconsTest::iconNames()
{
    QFETCH(QString, url);
    QFETCH(QString, icon);
    url.replace(QLatin1String("$H"), m_root.filePath(QStringLiteral("home")));
    icon.replace(QLatin1String("$C"), m_root.filePath(QStringLiteral("cache/favicons")));
    QCOMPARE(Tovo::iconNameForUrl(QUrl(url)), icon);
}

void UrlIconsTest::trashRootIsReadOnEachCall()
{
    const QUrl root(QStringLiteral("trash:/"));
    QFile::remove(m_root.filePath(QStringLiteral("config/trashrc")));
    QCOMPARE(Tovo::iconNameForUrl(root), QStringLiteral("user-trash"));
    write(m_root.filePath(QStringLiteral("config/trashrc")), "[Status]\nEmpty=false\n");
    QCOMPARE(Tovo::iconNameForUrl(root), QStringLiteral("user-trash-full"));
    write(m_root.filePath(QStringLiteral("config/trashrc")), "[Status]\nEmpty=true\n");
    QCOMPARE(Tovo::iconNameForUrl(root), QStringLiteral("user-trash"));
    // A trashrc that is no regular file reads as unset.
    QFile::remove(m_root.filePath(QStringLiteral("config/trashrc")));
    QVERIFY(QDir().mkpath(m_root.filePath(QStringLiteral("config/trashrc"))));
    QCOMPARE(Tovo::iconNameForUrl(root), QStringLiteral("user-trash"));
    QVERIFY(QDir().rmdir(m_root.filePath(QStringLiteral("config/trashrc"))));
}

void UrlIconsTest::favIcons()
{
    const QString cached = m_root.filePath(QStringLiteral("cache/favicons/www.example.org.png"));
    QCOMPARE(Tovo::favIconForUrl(QUrl(QStringLiteral("http://www.example.org/"))), cached);
    QCOMPARE(Tovo::favIconForUrl(QUrl(QStringLiteral("ftp://www.example.org/"))), QString());
    QCOMPARE(Tovo::favIconForUrl(QUrl::fromLocalFile(cached)), QString());
    QCOMPARE(Tovo::favIconForUrl(QUrl()), QString());
}

QTEST_GUILESS_MAIN(UrlIconsTest)
#include "urliconstest.moc"

/*
 * Checks the XBEL file of recently used documents: what adding a URL writes, which URLs are
 * refused, how the file is trimmed or cleared, and what becomes of broken, locked or foreign
 * files. Before each test and each data row, init() builds a new fixture and points the XDG
 * variables and TMPDIR into it. A test then writes settings and perhaps an old file, calls
 * MRecentDocument, and compares the bytes or parses them with QDomDocument. The last test calls
 * RecentBookmarks directly, to compare its two ways of rewriting the same content.
 */
#include "mrecentdocument.h"
#include "mconfiggroup.h"
#include "msharedconfig.h"
#include "recentbookmarks_p.h"

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QLockFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

// Every fixture lies outside the system's temporary folder, whose files are never recorded; the
// test's own temporary folder is a sibling of the fixture whose name it starts with.
class MRecentDocumentTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void newFileBytes();
    void readdAndSecondApplication();
    void groups_data();
    void groups();
    void notRecorded_data();
    void notRecorded();
    void storeCleared_data();
    void storeCleared();
    void hiddenBookmarksDropped();
    void trim_data();
    void trim();
    void recentUrlsOrder();
    void addAllMatchesOneByOne();
    void lockHeldByLiveProcess();
    void badFiles_data();
    void badFiles();
    void fileModes();
    void anotherWritersChangeKept();
    void knownFileShortcut_data();
    void knownFileShortcut();

private:
    void setSettings(const QByteArray &recentDocumentsGroup);
    static QByteArray readFile(const QString &path);
    static void writeFile(const QString &path, const QByteArray &content);
    static QString withoutStamps(const QByteArray &content);
    static QByteArray xbelWith(int bookmarks);
    static RecentBookmarks::NewBookmark webBookmark(const QUrl &url, const QString &application, const QString &now);
    // Asked for anew each time and not stored, because init() moves the data folder for every
    // test.
    QString file() const { return MRecentDocument::recentDocumentsFile(); }

    QScopedPointer<QTemporaryDir> m_root;
    QString m_docs; // where documents are, outside the temporary folder
};

// A missing file and an empty one both give empty bytes, so tests that care about the difference
// ask QFile::exists().
QByteArray MRecentDocumentTest::readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates the parent folders, since a new fixture has no data or config folder yet. A failed check
// here is recorded but only leaves this helper, not the calling test.
void MRecentDocumentTest::writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(content), content.size());
}

// Only stamps with exactly six decimals and a final Z become NOW, so newFileBytes() also checks
// the form of the stamps. A time such as 2020-01-01T00:00:00Z from xbelWith() would stay as it is.
QString MRecentDocumentTest::withoutStamps(const QByteArray &content)
{
    QString text = QString::fromUtf8(content);
    static const QRegularExpression stamp(QStringLiteral("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{6}Z"));
    text.replace(stamp, QStringLiteral("NOW"));
    return text;
}

// A higher number means both a later place in the file and a later time: bookmark 1 has
// 2020-01-01T00:01:00Z. The tests of trimming rely on this to know which bookmarks are the oldest.
QByteArray MRecentDocumentTest::xbelWith(int bookmarks)
{
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xbel version=\"1.0\">\n";
    for (int i = 0; i < bookmarks; ++i) {
        // Bookmark i was modified i minutes after the first.
        const QByteArray time =
            QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC).addSecs(60 * i).toString(Qt::ISODate).toLatin1();
        out += "  <bookmark href=\"https://example.org/" + QByteArray::number(i) + "\" added=\"" + time
               + "\" modified=\"" + time + "\" visited=\"" + time + "\"/>\n";
    }
    return out + "</xbel>\n";
}

// The caller gives the time, so the stamps are fixed and two results can be compared byte for
// byte. Fields not set here keep their defaults.
RecentBookmarks::NewBookmark MRecentDocumentTest::webBookmark(const QUrl &url, const QString &application,
                                                              const QString &now)
{
    RecentBookmarks::NewBookmark bookmark;
    bookmark.url = url;
    bookmark.mimeType = QStringLiteral("text/html");
    bookmark.applicationName = application;
    bookmark.exec = application + QLatin1String(" %u");
    bookmark.now = now;
    return bookmark;
}

void MRecentDocumentTest::initTestCase()
{
    // The name decides which settings file is read: setSettings() writes recenttestrc, this name
    // with "rc" appended.
    QCoreApplication::setApplicationName(QStringLiteral("recenttest"));
}

void MRecentDocumentTest::init()
{
    // The fixture lies beside the test program and not in the usual temporary folder, since files
    // in the temporary folder are not recorded.
    m_root.reset(new QTemporaryDir(QCoreApplication::applicationDirPath() + QLatin1String("/recentdocs-XXXXXX")));
    QVERIFY(m_root->isValid());
    qputenv("XDG_DATA_HOME", m_root->filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", m_root->filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", m_root->filePath(QStringLiteral("cache")).toLocal8Bit());
    // On Unix QDir::tempPath() follows TMPDIR, so from here on the fixture's own "tmp" is the
    // temporary folder.
    qputenv("TMPDIR", m_root->filePath(QStringLiteral("tmp")).toLocal8Bit());
    QVERIFY(QDir().mkpath(m_root->filePath(QStringLiteral("tmp"))));
    // The name starts with "tmp" on purpose: a comparison without the closing slash would take
    // this folder for part of the temporary one and record nothing.
    m_docs = m_root->filePath(QStringLiteral("tmpdocs"));
    QVERIFY(QDir().mkpath(m_docs));
    // The documents lie beside the temporary folder, not in it, wherever the build tree is.
    QVERIFY(!QDir::cleanPath(m_docs).startsWith(QDir::tempPath() + QLatin1Char('/')));
    // An empty group, so each test starts from the default settings.
    setSettings(QByteArray());
}

// The whole file is replaced, so a second call drops what the first one set. The lines passed in
// bring their own line ends.
void MRecentDocumentTest::setSettings(const QByteArray &recentDocumentsGroup)
{
    writeFile(m_root->filePath(QStringLiteral("config/recenttestrc")), "[RecentDocuments]\n" + recentDocumentsGroup);
}

void MRecentDocumentTest::newFileBytes()
{
    // The document itself is never created: its type comes from the name, and adding does not need
    // the file to exist. The blank shows that the address is stored percent-encoded.
    const QString doc = m_docs + QLatin1String("/a b.txt");
    MRecentDocument::add(QUrl::fromLocalFile(doc), QStringLiteral("editor"));
    const QString href = QString::fromLatin1(QUrl::fromLocalFile(doc).toEncoded());
    QVERIFY(href.contains(QLatin1String("a%20b.txt")));
    // The whole text is compared, so indentation, attribute order and namespaces are all fixed by
    // this test. A local file gets %f in the command; readdAndSecondApplication() expects %u for a
    // web address.
    QCOMPARE(withoutStamps(readFile(file())),
             QStringLiteral(
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                 "<xbel version=\"1.0\" xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\" "
                 "xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                 "  <bookmark href=\"%1\" added=\"NOW\" modified=\"NOW\" visited=\"NOW\">\n"
                 "    <info>\n"
                 "      <metadata owner=\"http://freedesktop.org\">\n"
                 "        <mime:mime-type type=\"text/plain\"/>\n"
                 "        <bookmark:applications>\n"
                 "          <bookmark:application name=\"editor\" exec=\"editor %f\" modified=\"NOW\" count=\"1\"/>\n"
                 "        </bookmark:applications>\n"
                 "      </metadata>\n"
                 "    </info>\n"
                 "  </bookmark>\n"
                 "</xbel>\n")
                 .arg(href));
    // The lock taken for the write must be gone afterwards.
    QVERIFY(!QFile::exists(file() + QLatin1String(".lock")));
}

void MRecentDocumentTest::readdAndSecondApplication()
{
    const QUrl url(QStringLiteral("https://example.org/page"));
    const RecentBookmarks::NewBookmark bookmark =
        webBookmark(url, QStringLiteral("browser"), QStringLiteral("2020-01-01T00:00:00.000000Z"));
    // The first entry is made with a stamp from 2020, so the changes made by the two calls below
    // can be told from what was there.
    const QByteArray first = RecentBookmarks::addBookmark(QByteArray(), bookmark, QString()).content;
    writeFile(file(), first);

    MRecentDocument::add(url, QStringLiteral("browser"));
    MRecentDocument::add(url, QStringLiteral("viewer"));
    QDomDocument document;
    QVERIFY(document.setContent(readFile(file())));
    const QDomNodeList bookmarks = document.elementsByTagName(QStringLiteral("bookmark"));
    QCOMPARE(bookmarks.count(), 1);
    const QDomElement element = bookmarks.at(0).toElement();
    // Adding again keeps the time of the first add and moves only the modified and visited times.
    QCOMPARE(element.attribute(QStringLiteral("added")), bookmark.now);
    // The stamps have a fixed width with the largest unit first, so comparing them as text
    // compares them as times.
    QVERIFY(element.attribute(QStringLiteral("modified")) > bookmark.now);
    QCOMPARE(element.attribute(QStringLiteral("visited")), element.attribute(QStringLiteral("modified")));
    // The document is parsed without namespace processing, so the prefix is part of the tag name.
    const QDomNodeList applications = element.elementsByTagName(QStringLiteral("bookmark:application"));
    QCOMPARE(applications.count(), 2);
    QCOMPARE(applications.at(0).toElement().attribute(QStringLiteral("name")), QStringLiteral("browser"));
    // The entry written first had a count of 1, and the second add by the same application raises
    // it to 2. The other application gets its own entry, starting at 1.
    QCOMPARE(applications.at(0).toElement().attribute(QStringLiteral("count")), QStringLiteral("2"));
    QVERIFY(applications.at(0).toElement().attribute(QStringLiteral("modified")) > bookmark.now);
    QCOMPARE(applications.at(1).toElement().attribute(QStringLiteral("name")), QStringLiteral("viewer"));
    QCOMPARE(applications.at(1).toElement().attribute(QStringLiteral("count")), QStringLiteral("1"));
    QCOMPARE(applications.at(1).toElement().attribute(QStringLiteral("exec")), QStringLiteral("viewer %u"));
}

void MRecentDocumentTest::groups_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QList<int>>("groups");
    QTest::addColumn<QStringList>("expected");
    // With no groups passed in, the group follows from the file's type, which here can only come
    // from the name, as no file is created.
    QTest::newRow("image") << QStringLiteral("p.png") << QList<int>() << QStringList{QStringLiteral("Graphics")};
    QTest::newRow("video") << QStringLiteral("v.mp4") << QList<int>() << QStringList{QStringLiteral("Video")};
    QTest::newRow("audio") << QStringLiteral("s.mp3") << QList<int>() << QStringList{QStringLiteral("Audio")};
    QTest::newRow("text: none") << QStringLiteral("t.txt") << QList<int>() << QStringList();
    // Groups passed in replace the one the type would give: Graphics is not among those expected,
    // although the file is a PNG.
    QTest::newRow("given") << QStringLiteral("p.png")
                           << QList<int>{MRecentDocument::Office, MRecentDocument::Application}
                           << QStringList{QStringLiteral("Office"), QStringLiteral("Application")};
}

void MRecentDocumentTest::groups()
{
    QFETCH(QString, name);
    QFETCH(QList<int>, groups);
    QFETCH(QStringList, expected);
    MRecentDocument::RecentDocumentGroups given;
    // The data column holds plain integers, so each is turned back into the enum the call takes.
    for (int group : std::as_const(groups)) {
        given << MRecentDocument::RecentDocumentGroup(group);
    }
    MRecentDocument::add(QUrl::fromLocalFile(m_docs + QLatin1Char('/') + name), QStringLiteral("app"), given);
    QDomDocument document;
    QVERIFY(document.setContent(readFile(file())));
    QStringList found;
    const QDomNodeList groupElements = document.elementsByTagName(QStringLiteral("bookmark:group"));
    for (int i = 0; i < groupElements.count(); ++i) {
        found << groupElements.at(i).toElement().text();
    }
    QCOMPARE(found, expected);
    // Without a group the enclosing element is left out as well, not written empty.
    QCOMPARE(document.elementsByTagName(QStringLiteral("bookmark:groups")).count(), expected.isEmpty() ? 0 : 1);
}

void MRecentDocumentTest::notRecorded_data()
{
    QTest::addColumn<QString>("path"); // relative to the fixture
    QTest::addColumn<bool>("recorded");
    QTest::newRow("in the temporary folder") << QStringLiteral("tmp/a.txt") << false;
    // The path resolves to tmp/y/a.txt, which is still inside the temporary folder.
    QTest::newRow("deep in the temporary folder") << QStringLiteral("tmp/x/../y/a.txt") << false;
    QTest::newRow("sibling with the same prefix") << QStringLiteral("tmpdocs/a.txt") << true;
    QTest::newRow("hidden file") << QStringLiteral("tmpdocs/.secret") << false;
    // A dot at the start of any folder below the fixture is enough; the file name itself need not
    // be hidden.
    QTest::newRow("in a hidden folder") << QStringLiteral("tmpdocs/.cache/a.txt") << false;
}

void MRecentDocumentTest::notRecorded()
{
    QFETCH(QString, path);
    QFETCH(bool, recorded);
    MRecentDocument::add(QUrl::fromLocalFile(m_root->filePath(path)), QStringLiteral("app"));
    // The fixture starts without the file, so its existence alone tells whether the URL was
    // recorded.
    QCOMPARE(QFile::exists(file()), recorded);
}

void MRecentDocumentTest::storeCleared_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::newRow("MaxEntries 0") << QByteArray("MaxEntries=0\n");
    QTest::newRow("UseRecent false") << QByteArray("UseRecent=false\n");
}

// Either setting makes the next add delete the existing file, with all three old bookmarks,
// instead of merely skipping the new one.
void MRecentDocumentTest::storeCleared()
{
    QFETCH(QByteArray, settings);
    writeFile(file(), xbelWith(3));
    setSettings(settings);
    MRecentDocument::add(QUrl(QStringLiteral("https://example.org/new")), QStringLiteral("app"));
    QVERIFY(!QFile::exists(file()));
}

void MRecentDocumentTest::hiddenBookmarksDropped()
{
    // Another program's bookmark of a hidden file is not kept while IgnoreHidden holds.
    QByteArray old = xbelWith(1);
    // The address is put straight into the file, because adding it through MRecentDocument would
    // be refused.
    old.replace("https://example.org/0", "file:///home/u/.hidden/x");
    writeFile(file(), old);
    MRecentDocument::add(QUrl(QStringLiteral("https://example.org/new")), QStringLiteral("app"));
    QVERIFY(!readFile(file()).contains("/.hidden"));
    setSettings("IgnoreHidden=false\n");
    // The first add already dropped the hidden bookmark, so the old content is written again
    // before trying the other setting.
    writeFile(file(), old);
    MRecentDocument::add(QUrl(QStringLiteral("https://example.org/new")), QStringLiteral("app"));
    QVERIFY(readFile(file()).contains("/.hidden"));
}

void MRecentDocumentTest::trim_data()
{
    QTest::addColumn<int>("existing");
    QTest::addColumn<int>("maxEntries");
    QTest::addColumn<int>("expected");
    // 305 old bookmarks and the new one make 306, of which the newest 300 stay.
    QTest::newRow("305 of 300: trimmed") << 305 << 300 << 300;
    QTest::newRow("310 of 300: trimmed") << 310 << 300 << 300;
    // Far over the limit the bookmarks are mostly other programs': none is dropped.
    QTest::newRow("400 of 300: kept") << 400 << 300 << 401;
    // The new bookmark makes 301, and all of them stay: a file may end up one over the limit.
    QTest::newRow("at the limit: not trimmed") << 300 << 300 << 301;
}

void MRecentDocumentTest::trim()
{
    QFETCH(int, existing);
    QFETCH(int, maxEntries);
    QFETCH(int, expected);
    setSettings("MaxEntries=" + QByteArray::number(maxEntries) + '\n');
    writeFile(file(), xbelWith(existing));
    const QUrl url(QStringLiteral("https://example.org/new"));
    MRecentDocument::add(url, QStringLiteral("app"));
    const QByteArray content = readFile(file());
    // The blank after the name keeps elements such as bookmark:application out of the count.
    QCOMPARE(content.count("<bookmark "), expected);
    // The newest stay: the one just added, and the last of the old ones.
    QVERIFY(content.contains(url.toEncoded()));
    // The closing quote is part of the text sought, so that a longer number beginning with the
    // same digits cannot match.
    QVERIFY(content.contains(QByteArray("https://example.org/" + QByteArray::number(existing - 1) + '"')));
    // Holds only in the two rows that trim, such as 300 < 305. Bookmark 0 has the earliest time,
    // so it must be among those dropped.
    if (expected < existing) {
        QVERIFY(!content.contains("https://example.org/0\""));
    }
}

void MRecentDocumentTest::recentUrlsOrder()
{
    const QString existing = m_docs + QLatin1String("/here.txt");
    // The local file has to exist, since a bookmark of a missing one, like gone.txt below, is left
    // out of the list.
    writeFile(existing, "x");
    writeFile(
        file(),
        "<?xml version=\"1.0\"?>\n<xbel version=\"1.0\">\n"
        "<bookmark href=\"https://a.example/\" added=\"2019-01-01T00:00:00Z\" modified=\"2021-01-01T00:00:00Z\"/>\n"
        "<bookmark href=\"https://b.example/\" modified=\"2020-01-01T00:00:00Z\" "
        "visited=\"2023-01-01T00:00:00.123456Z\"/>\n"
        "<bookmark href=\"https://c.example/\" added=\"2022-01-01T00:00:00Z\"/>\n"
        "<bookmark href=\"file:///nonexistent/gone.txt\" added=\"2024-01-01T00:00:00Z\"/>\n"
        "<bookmark added=\"2024-01-01T00:00:00Z\"/>\n"
        "<bookmark href=\""
            + QUrl::fromLocalFile(existing).toEncoded()
            + "\" added=\"2020-06-01T00:00:00Z\"/>\n"
              // A later bookmark for the same URL gives its time.
              "<bookmark href=\"https://a.example/\" added=\"2025-01-01T00:00:00Z\"/>\n"
              "</xbel>\n");
    // The test also fails if this message does not come.
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("^Invalid bookmark in")));
    // The list runs from the oldest to the newest: the local file from June 2020, c from 2022, b
    // by its visit in 2023 although it was modified in 2020, and a by the 2025 time of its second
    // bookmark.
    QCOMPARE(MRecentDocument::recentUrls(),
             (QList<QUrl>{QUrl::fromLocalFile(existing), QUrl(QStringLiteral("https://c.example/")),
                          QUrl(QStringLiteral("https://b.example/")), QUrl(QStringLiteral("https://a.example/"))}));
}

// Many URLs at once (the file read and written once) end as they would one by one: the
// temporary and the hidden left out, a repeated one updated, the file trimmed.
void MRecentDocumentTest::addAllMatchesOneByOne()
{
    QList<QUrl> urls;
    for (int i = 0; i < 12; ++i) {
        urls << QUrl(QStringLiteral("https://example.org/new%1").arg(i));
    }
    // Three URLs that must not add to the number of bookmarks: one in the temporary folder, one
    // hidden, and the first one again.
    urls << QUrl::fromLocalFile(m_root->filePath(QStringLiteral("tmp/a.txt")))
         << QUrl::fromLocalFile(m_docs + QLatin1String("/.hidden")) << urls.constFirst();
    // Taken from the text in file order, so the comparison covers the order of the bookmarks and
    // not just which ones are there.
    static const QRegularExpression href(QStringLiteral("href=\"([^\"]*)\""));
    const auto hrefs = [this] {
        QStringList found;
        for (const QRegularExpressionMatch &match : href.globalMatch(QString::fromUtf8(readFile(file())))) {
            found << match.captured(1);
        }
        return found;
    };
    writeFile(file(), xbelWith(295));
    for (const QUrl &url : std::as_const(urls)) {
        MRecentDocument::add(url, QStringLiteral("app"));
    }
    const QStringList oneByOne = hrefs();
    // 295 old and 12 new bookmarks make 307, cut to the default limit of 300.
    QCOMPARE(oneByOne.size(), 300);

    // The same starting content as before, so any difference comes from adding all at once.
    writeFile(file(), xbelWith(295));
    MRecentDocument::addAll(urls, QStringLiteral("app"));
    QCOMPARE(hrefs(), oneByOne);

    // More than the file keeps: the newest.
    setSettings("MaxEntries=5\n");
    writeFile(file(), xbelWith(3));
    MRecentDocument::addAll(urls, QStringLiteral("app"));
    // new0 comes last because it is repeated at the end of the URLs, which leaves four places for
    // new8 to new11; the three old bookmarks are gone.
    QCOMPARE(hrefs(), (QStringList{"https://example.org/new8", "https://example.org/new9", "https://example.org/new10",
                                   "https://example.org/new11", "https://example.org/new0"}));
}

void MRecentDocumentTest::lockHeldByLiveProcess()
{
    const QByteArray old = xbelWith(2);
    writeFile(file(), old);
    // Held by this process, which is alive: the add gives up after its wait.
    QLockFile held(file() + QLatin1String(".lock"));
    // Must be taken before the add. A wait of 0 means it fails at once if something else holds the
    // lock.
    QVERIFY(held.tryLock(0));
    // Both warnings are required: one for the lock, one for the add that failed because of it.
    QTest::ignoreMessage(QtWarningMsg, "Failed to lock recently used");
    QTest::ignoreMessage(QtWarningMsg, "Failed to add to recently used bookmark file");
    MRecentDocument::add(QUrl(QStringLiteral("https://example.org/new")), QStringLiteral("app"));
    // Without the lock, the file must not be touched at all.
    QCOMPARE(readFile(file()), old);
    held.unlock();
    // The same call succeeds once the lock is free, so the lock was the only reason for the
    // failure.
    MRecentDocument::add(QUrl(QStringLiteral("https://example.org/new")), QStringLiteral("app"));
    QVERIFY(readFile(file()).contains("https://example.org/new"));
}

void MRecentDocumentTest::badFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("rewritten");
    QTest::addColumn<int>("bookmarksAfter"); // when rewritten
    QTest::addColumn<QString>("warning");
    const QByteArray two = xbelWith(2);
    QTest::newRow("not XML") << QByteArray("this is no xml at all") << true << 1
                             << QStringLiteral("Broken recently used file");
    // The cut falls inside the opening tag of the second bookmark. The first one is complete and
    // is kept, and with the new one that makes two.
    QTest::newRow("cut short") << two.left(two.indexOf("https://example.org/1")) << true << 2
                               << QStringLiteral("Broken recently used file");
    // The closing bracket in the text replaced keeps the XML declaration, which also says
    // version="1.0", as it is. Both old bookmarks stay, the new one makes three, and the root is
    // written as 1.0 again.
    QTest::newRow("other version") << QByteArray(two).replace("version=\"1.0\">", "version=\"2.0\">") << true << 3
                                   << QString();
    // Well-formed markup with another root is someone else's document: the add fails and the file
    // keeps its bytes.
    QTest::newRow("foreign document") << QByteArray("<html><body><bookmark href=\"https://a/\"/></body></html>")
                                      << false << 0 << QStringLiteral("is not an XBEL file but has the root");
    // Broken markup under another root holds nothing to keep: a new file, with only the new
    // bookmark, inside the root.
    QTest::newRow("foreign root, more after it")
        << QByteArray("<xbelkmark href=\"https://a/\"/><bookmark href=\"https://b/\"/>") << true << 1
        << QStringLiteral("is not an XBEL file; starting a new one");
    // The stray element is taken for the root, so what follows it is broken markup under a foreign
    // root. Both old bookmarks are lost and only the new one remains.
    QTest::newRow("junk before the declaration") << QByteArray("<e-type type=\"text/html\"/>\n" + two) << true << 1
                                                 << QStringLiteral("is not an XBEL file; starting a new one");
    // A file that declares a document type is refused and left as it was, so its entities never
    // reach a rewritten file.
    QTest::newRow("declares entities") << QByteArray(
        "<?xml version=\"1.0\"?>\n<!DOCTYPE xbel [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>\n"
        "<xbel version=\"1.0\"><bookmark href=\"https://example.org/&b;\"/></xbel>\n")
                                       << false << 0 << QStringLiteral("declares a document type");
}

void MRecentDocumentTest::badFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, rewritten);
    QFETCH(int, bookmarksAfter);
    QFETCH(QString, warning);
    writeFile(file(), content);
    if (!warning.isEmpty()) {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
    }
    // A file that is left alone brings a second warning, as the add as a whole has failed.
    if (!rewritten) {
        QTest::ignoreMessage(QtWarningMsg, "Failed to add to recently used bookmark file");
    }
    MRecentDocument::add(QUrl(QStringLiteral("https://example.org/new")), QStringLiteral("app"));
    const QByteArray after = readFile(file());
    if (!rewritten) {
        QCOMPARE(after, content);
        return;
    }
    QDomDocument document;
    // Whatever the old content was, a rewritten file must parse.
    QVERIFY(document.setContent(after));
    QCOMPARE(document.documentElement().attribute(QStringLiteral("version")), QStringLiteral("1.0"));
    QCOMPARE(document.elementsByTagName(QStringLiteral("bookmark")).count(), bookmarksAfter);
    // Looks only at direct children of the root, so a new bookmark placed outside the root or
    // inside another element would fail here.
    QCOMPARE(document.documentElement().lastChildElement(QStringLiteral("bookmark")).attribute(QStringLiteral("href")),
             QStringLiteral("https://example.org/new"));
}

// What the user opened is nobody else's business: a new file is the user's alone, and a mode
// the user chose stays.
void MRecentDocumentTest::fileModes()
{
    // The mask drops the file type and keeps the permission bits. A failed stat gives 0, which
    // matches neither of the modes expected below.
    const auto mode = [this] {
        struct stat info;
        return ::stat(QFile::encodeName(file()).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
    };
    MRecentDocument::add(QUrl(QStringLiteral("https://example.org/a")), QStringLiteral("app"));
    QCOMPARE(mode(), mode_t(0600));
    QCOMPARE(::chmod(QFile::encodeName(file()).constData(), 0644), 0);
    // This add rewrites the file, and the mode set just above must survive that.
    MRecentDocument::add(QUrl(QStringLiteral("https://example.org/b")), QStringLiteral("app"));
    QCOMPARE(mode(), mode_t(0644));
    // Shows that the second add really wrote; an unchanged file would also have kept its mode.
    QVERIFY(readFile(file()).contains("https://example.org/b"));
}

// This process remembers the file it wrote last; a change by another program in between is
// read, not overwritten with what was remembered.
void MRecentDocumentTest::anotherWritersChangeKept()
{
    MRecentDocument::add(QUrl(QStringLiteral("https://example.org/mine")), QStringLiteral("app"));
    // Adding twice makes the process rewrite a file it wrote itself, so its memory of that file is
    // in use before the other program's change.
    MRecentDocument::add(QUrl(QStringLiteral("https://example.org/mine")), QStringLiteral("app"));
    // Stands for another program: the new content has two bookmarks and no trace of the one just
    // added.
    writeFile(file(), xbelWith(2));
    MRecentDocument::add(QUrl(QStringLiteral("https://example.org/new")), QStringLiteral("app"));
    const QByteArray content = readFile(file());
    QVERIFY(content.contains("https://example.org/0\""));
    QVERIFY(content.contains("https://example.org/1\""));
    QVERIFY(content.contains("https://example.org/new\""));
    // If the remembered content had been used, this bookmark would have come back.
    QVERIFY(!content.contains("https://example.org/mine"));
}

// In every row knownFileShortcut() first adds example.org/1 to the old content, so the rewrite
// compared works on a file in the writer's own form. The URL and application here belong to the
// second add.
void MRecentDocumentTest::knownFileShortcut_data()
{
    QTest::addColumn<QByteArray>("old"); // passed through one whole copy first
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("application");
    QTest::addColumn<bool>("ignoreHidden");
    QTest::addColumn<bool>("shortcut"); // whether the known file is used
    const QByteArray two = xbelWith(2);
    QTest::newRow("re-add") << two << "https://example.org/1"
                            << "app" << true << true;
    QTest::newRow("second application") << two << "https://example.org/0"
                                        << "other" << true << true;
    QTest::newRow("new bookmark") << two << "https://example.org/new"
                                  << "app" << true << true;
    // The first copy creates the file from nothing, so the second add already finds one bookmark.
    QTest::newRow("empty file") << QByteArray() << "https://example.org/new"
                                << "app" << true << true;
    // Both old bookmarks now have the same URL, and the shortcut must treat the pair just as the
    // whole copy does.
    QTest::newRow("same URL twice") << QByteArray(two).replace("example.org/1", "example.org/0")
                                    << "https://example.org/0"
                                    << "app" << true << true;
    // Offsets are bytes: names beyond ASCII before and inside the bookmark rewritten.
    QTest::newRow("names beyond ASCII") << QByteArray(two).replace(
        "<bookmark href=\"https://example.org/0\"", "<!-- \xc3\xa9t\xc3\xa9 --><bookmark title=\"\xe2\x82\xac\""
                                                    " href=\"https://example.org/0\"")
                                        << "https://example.org/1" << QStringLiteral("\U0001F4DD \u00e9diteur") << true
                                        << true;
    // A new bookmark goes to the end of the root, where there is now a comment in place of the
    // last bookmark's end.
    QTest::newRow("comment at the root's end")
        << QByteArray(two).replace("</xbel>", "<!-- end --></xbel>") << "https://example.org/new"
        << "app" << true << true;
    // The bookmark to update sits inside a folder and not directly under the root; here the whole
    // copy is expected.
    QTest::newRow("nested bookmark") << QByteArray(two).replace("<bookmark href=\"https://example.org/0\"",
                                                                "<folder><bookmark href=\"https://example.org/n\"/>"
                                                                "</folder><bookmark href=\"https://example.org/0\"")
                                     << "https://example.org/n"
                                     << "app" << true << false;
    // The second add has to drop a bookmark other than its own, so it cannot simply pass over the
    // rest, and no shortcut is expected.
    QTest::newRow("hidden kept, then dropped")
        << QByteArray(two).replace("example.org/1", "example.org/.hidden") << "https://example.org/0"
        << "app" << true << false;
}

// A rewrite of a file this process wrote takes a shortcut past the bookmarks it leaves alone, and
// writes the very bytes the whole copy writes; the file it leaves is known as a fresh look sees it.
void MRecentDocumentTest::knownFileShortcut()
{
    QFETCH(QByteArray, old);
    QFETCH(QString, url);
    QFETCH(QString, application);
    QFETCH(bool, ignoreHidden);
    QFETCH(bool, shortcut);
    RecentBookmarks::NewBookmark bookmark =
        webBookmark(QUrl(QStringLiteral("https://example.org/1")), QStringLiteral("app"),
                    QStringLiteral("2021-01-01T00:00:00.000000Z"));
    // The first copy keeps hidden bookmarks; the one compared drops them.
    bookmark.ignoreHidden = false;
    const QByteArray written = RecentBookmarks::addBookmark(old, bookmark, QString()).content;
    const std::optional<RecentBookmarks::KnownFile> known = RecentBookmarks::knownFile(written);
    // A row that expects the shortcut needs a known file to begin with; the other rows may go
    // either way.
    QVERIFY(known || !shortcut);

    bookmark = webBookmark(QUrl(url), application, QStringLiteral("2022-02-02T00:00:00.000000Z"));
    bookmark.ignoreHidden = ignoreHidden;
    // The same call twice, without and with the known file. The stamp is fixed in the bookmark, so
    // the two results can be equal to the byte.
    const RecentBookmarks::AddResult whole = RecentBookmarks::addBookmark(written, bookmark, QString());
    const RecentBookmarks::AddResult fast =
        RecentBookmarks::addBookmark(written, bookmark, QString(), known ? &*known : nullptr);
    QVERIFY(whole.ok);
    QCOMPARE(fast.content, whole.content);
    QCOMPARE(fast.copiedBookmarks, whole.copiedBookmarks);
    QCOMPARE(fast.updatedExisting, whole.updatedExisting);
    // The result carries a known file only when the shortcut was taken, which is how the test can
    // tell the two ways apart.
    QCOMPARE(fast.known.has_value(), shortcut);
    if (fast.known) {
        // The knowledge carried over from the rewrite must equal what reading the new bytes from
        // scratch gives, or the next rewrite would start from wrong positions.
        const std::optional<RecentBookmarks::KnownFile> fresh = RecentBookmarks::knownFile(fast.content);
        QVERIFY(fresh);
        QVERIFY(*fast.known == *fresh);
    }
}

QTEST_GUILESS_MAIN(MRecentDocumentTest)
#include "mrecentdocumenttest.moc"

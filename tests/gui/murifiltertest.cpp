// The URI filter over the test plug-ins of URIFILTER_TEST_PLUGINS_DIR: load order, which filters
// run, the OR of their answers, search providers, icons and the filter data's own rules.
#include "murifilter.h"
#include "files.h"
#include "murifilterdata.h"
#include "murifiltersearchprovider.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {
// These names are how the filters are picked in filterUri() and how they show up in pluginNames().
// A typed text with "+" and one of them makes that filter report a change.
const QString ShortFilter = QStringLiteral("mshorturifilter");
const QString IkwsFilter = QStringLiteral("muriikwsfilter");
const QString SearchFilter = QStringLiteral("murisearchfilter");

// Creates the missing parent folders first and doesn't try to write if that fails. The inner call
// needs its namespace, or it would mean this function.
bool writeFile(const QString &path, const QByteArray &data)
{
    return QDir().mkpath(QFileInfo(path).path()) && TovoTest::writeFile(path, data);
}
} // namespace

// The typed text steers the test plug-ins: "+name" makes a filter report a change, "exec:" and
// "type:" set a URI type, and "search:" fills in search providers. Each filter that runs adds its
// name and a semicolon to argsAndOptions(), which is how the tests see who ran and in what order.
// All tests use the one MUriFilter instance that initTestCase() creates.
class MUriFilterTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void loadOrder();
    void runsAndResults_data();
    void runsAndResults();
    void filterSearchUri_data();
    void filterSearchUri();
    void convenienceForms();
    void searchProviders();
    void iconNames_data();
    void iconNames();
    void setAbsolutePath_data();
    void setAbsolutePath();
    void badTypedText_data();
    void badTypedText();

private:
    // Holds the applications and the icon theme. The folder is deleted together with the test
    // object, so the environment set in initTestCase() is good for this run only.
    QTemporaryDir m_home;
};

// The environment, the icon theme and the plug-in folder are all in place before the first call of
// MUriFilter::self() at the end, so nothing is looked up in the user's own folders beforehand.
void MUriFilterTest::initTestCase()
{
    QVERIFY(m_home.isValid());
    // Applications for the executable icons, and a theme that has an icon named like a program.
    qputenv("XDG_DATA_HOME", m_home.filePath(QStringLiteral("data")).toLocal8Bit());
    // The system folders stay for the MIME database; the programs' names are the test's own.
    qputenv("XDG_DATA_DIRS", m_home.filePath(QStringLiteral("sysdata")).toLocal8Bit() + ":/usr/local/share:/usr/share");
    const QString applications = m_home.filePath(QStringLiteral("data/applications/"));
    QVERIFY(writeFile(applications + QLatin1String("fancyapp.desktop"),
                      "[Desktop Entry]\nType=Application\nName=Fancy\nExec=fancyapp %u\nIcon=fancy-icon\n"));
    // The icon name "unknown" counts as having no icon, which sends the lookup on to a theme icon
    // named like the program. The fancy-icon above isn't in the theme either, yet iconNames()
    // expects it back unchanged.
    QVERIFY(writeFile(applications + QLatin1String("themedtool.desktop"),
                      "[Desktop Entry]\nType=Application\nName=Themed\nExec=themedtool\nIcon=unknown\n"));
    const QString theme = m_home.filePath(QStringLiteral("icons/testtheme/"));
    QVERIFY(writeFile(theme + QLatin1String("index.theme"),
                      "[Icon Theme]\nName=testtheme\nDirectories=apps/16\n\n[apps/16]\nSize=16\nType=Fixed\n"));
    QImage icon(16, 16, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, so it is filled before it is saved.
    icon.fill(Qt::red);
    // QImage::save() doesn't create folders, and the path has to match the "apps/16" directory
    // that index.theme lists.
    QVERIFY(QDir().mkpath(theme + QLatin1String("apps/16")));
    QVERIFY(icon.save(theme + QLatin1String("apps/16/themedtool.png")));
    QIcon::setThemeSearchPaths({m_home.filePath(QStringLiteral("icons"))});
    QIcon::setThemeName(QStringLiteral("testtheme"));

    // Replaces the whole list instead of adding to it, so plug-ins installed on the machine can't
    // join in and change the load order.
    QCoreApplication::setLibraryPaths({QStringLiteral(URIFILTER_TEST_PLUGINS_DIR)});
    // The plug-in whose factory makes another class is skipped, and says why.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("MPluginFactory could not create a MUriFilterPlugin "
                                                           "instance from .*/wv6/urifilters/wrongclassfilter.so")));
    QVERIFY(MUriFilter::self());
}

void MUriFilterTest::loadOrder()
{
    // Highest "X-Mirev-InitialPreference" first (50, then "30" written as text, then none = 0).
    QCOMPARE(MUriFilter::self()->pluginNames(), (QStringList{ShortFilter, IkwsFilter, SearchFilter}));
    // Two calls give the same object, so the plug-ins aren't loaded anew for each caller.
    QCOMPARE(MUriFilter::self(), MUriFilter::self());
}

void MUriFilterTest::runsAndResults_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("filters");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("ran");

    const QString all = QStringLiteral("mshorturifilter;muriikwsfilter;murisearchfilter;");
    QTest::newRow("nobody changes it") << QStringLiteral("plain") << QStringList() << false << all;
    // The first two filters say no and the last says yes. Together with the next row, where the
    // yes comes first, this shows that a later no doesn't overwrite an earlier yes.
    QTest::newRow("only the last") << QStringLiteral("x+murisearchfilter") << QStringList() << true << all;
    QTest::newRow("only the first") << QStringLiteral("x+mshorturifilter") << QStringList() << true << all;
    QTest::newRow("two of them") << QStringLiteral("x+mshorturifilter+muriikwsfilter") << QStringList() << true << all;
    // The list picks the filters; they still run in load order.
    QTest::newRow("chosen, in load order")
        << QStringLiteral("x+muriikwsfilter") << QStringList{SearchFilter, ShortFilter, IkwsFilter} << true << all;
    // The text addresses a filter that isn't in the list, so the one that runs has nothing to
    // change.
    QTest::newRow("one chosen") << QStringLiteral("x+mshorturifilter") << QStringList{SearchFilter} << false
                                << QStringLiteral("murisearchfilter;");
    // An empty list means all filters, but a list with no known name in it means none. The two
    // must not be mixed up when unknown names are dropped.
    QTest::newRow("unknown name runs none")
        << QStringLiteral("x+mshorturifilter") << QStringList{QStringLiteral("nosuchfilter")} << false << QString();
}

void MUriFilterTest::runsAndResults()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, filters);
    QFETCH(bool, result);
    QFETCH(QString, ran);

    // filterUri() works on this object in place, so the trace of the filters is read from it
    // afterwards.
    MUriFilterData data(typed);
    QCOMPARE(MUriFilter::self()->filterUri(data, filters), result);
    // Each filter saw what the ones before it left.
    QCOMPARE(data.argsAndOptions(), ran);
}

void MUriFilterTest::filterSearchUri_data()
{
    QTest::addColumn<int>("types");
    QTest::addColumn<QString>("ran");
    // The types are flags: 0x1 picks one filter, 0x2 the other, and 0x3 is both of them. The first
    // filter in load order takes no part unless no flag is set.
    QTest::newRow("normal text") << 0x1 << QStringLiteral("muriikwsfilter;");
    QTest::newRow("web shortcut") << 0x2 << QStringLiteral("murisearchfilter;");
    QTest::newRow("both, in load order") << 0x3 << QStringLiteral("muriikwsfilter;murisearchfilter;");
    QTest::newRow("neither runs all") << 0x0 << QStringLiteral("mshorturifilter;muriikwsfilter;murisearchfilter;");
}

void MUriFilterTest::filterSearchUri()
{
    QFETCH(int, types);
    QFETCH(QString, ran);
    // The text makes only the search filter report a change, so the expected result follows from
    // whether that filter is in the row's trace: false for 0x1, true for the other rows.
    MUriFilterData data(QStringLiteral("gg:kittens+murisearchfilter"));
    QCOMPARE(MUriFilter::self()->filterSearchUri(data, MUriFilter::SearchFilterTypes(types)),
             ran.contains(SearchFilter));
    QCOMPARE(data.argsAndOptions(), ran);
}

void MUriFilterTest::convenienceForms()
{
    MUriFilter *filter = MUriFilter::self();

    // Changed only when a filter says so.
    QUrl url(QStringLiteral("exec:tool"));
    // The filters did run and recognise "exec:", but none reported a change, so the caller's URL
    // must stay untouched.
    QVERIFY(!filter->filterUri(url));
    QCOMPARE(url, QUrl(QStringLiteral("exec:tool")));
    url = QUrl(QStringLiteral("exec:tool+mshorturifilter"));
    QVERIFY(filter->filterUri(url));
    // The "+mshorturifilter" mark is part of the typed name and isn't cut off, which is why it is
    // still there in the resulting path.
    QCOMPARE(url, QUrl::fromLocalFile(QStringLiteral("/usr/bin/tool+mshorturifilter")));

    QString text = QStringLiteral("gg:cats");
    QVERIFY(!filter->filterUri(text));
    QCOMPARE(text, QStringLiteral("gg:cats"));
    text = QStringLiteral("gg:cats+murisearchfilter");
    QVERIFY(filter->filterUri(text));
    QCOMPARE(text, QStringLiteral("https://gugle.example/search?q=cats+murisearchfilter"));

    // The filtered form whether or not anything changed; a typed text is read as user input.
    QCOMPARE(filter->filteredUri(QStringLiteral("gg:dogs")), QStringLiteral("https://gugle.example/search?q=dogs"));
    QCOMPARE(filter->filteredUri(QStringLiteral("example.org"), {QStringLiteral("nosuchfilter")}),
             QStringLiteral("http://example.org"));
    // Nothing ran: the input comes back with its path segments normalised.
    QCOMPARE(filter->filteredUri(QUrl(QStringLiteral("file:///a/./b/../c")), {QStringLiteral("nosuchfilter")}),
             QUrl(QStringLiteral("file:///a/c")));
    // Here the filters do run, and the path is normalised just the same.
    QCOMPARE(filter->filteredUri(QUrl(QStringLiteral("https://example.org/x/../y"))),
             QUrl(QStringLiteral("https://example.org/y")));
}

void MUriFilterTest::searchProviders()
{
    MUriFilterData data(QStringLiteral("search:cats"));
    QVERIFY(data.preferredSearchProviders().isEmpty());
    MUriFilter::self()->filterUri(data);
    QCOMPARE(data.preferredSearchProviders(), (QStringList{QStringLiteral("Gugle"), QStringLiteral("Duck")}));
    QCOMPARE(data.searchProvider(), QStringLiteral("Gugle"));
    QCOMPARE(data.searchTerm(), QStringLiteral("cats"));
    QCOMPARE(data.searchTermSeparator(), QLatin1Char(':'));
    // The query is the provider's default key, the separator and the term: "gg", ":" and "cats"
    // give "gg:cats".
    QCOMPARE(data.queryForPreferredSearchProvider(QStringLiteral("Gugle")), QStringLiteral("gg:cats"));
    QCOMPARE(data.queryForPreferredSearchProvider(QStringLiteral("Duck")), QStringLiteral("dd:cats"));
    QCOMPARE(data.allQueriesForSearchProvider(QStringLiteral("Gugle")),
             (QStringList{QStringLiteral("gg"), QStringLiteral("gugle")}));
    QCOMPARE(data.iconNameForPreferredSearchProvider(QStringLiteral("Gugle")), QStringLiteral("gugle-icon"));
    QCOMPARE(data.queryForSearchProvider(QStringLiteral("Duck")).defaultKey(), QStringLiteral("dd"));
    // The chosen provider's icon goes before the URI's.
    QCOMPARE(data.iconName(), QStringLiteral("gugle-icon"));
    // Neither an unknown name nor an empty one is an error: each lookup answers with an empty
    // value, and queryForSearchProvider() with a provider that has no name.
    for (const QString &unknown : {QStringLiteral("Nobody"), QString()}) {
        QVERIFY(data.queryForPreferredSearchProvider(unknown).isEmpty());
        QVERIFY(data.allQueriesForSearchProvider(unknown).isEmpty());
        QVERIFY(data.iconNameForPreferredSearchProvider(unknown).isEmpty());
        QVERIFY(data.queryForSearchProvider(unknown).name().isEmpty());
    }

    // A copy is deep: resetting the original leaves it alone.
    const MUriFilterData copy(data);
    // New text: the preferred providers stay, everything else starts over.
    data.setData(QStringLiteral("search:dogs"));
    QCOMPARE(data.preferredSearchProviders(), (QStringList{QStringLiteral("Gugle"), QStringLiteral("Duck")}));
    QVERIFY(data.searchProvider().isEmpty());
    QVERIFY(data.searchTerm().isEmpty());
    QVERIFY(data.searchTermSeparator().isNull());
    QVERIFY(data.argsAndOptions().isEmpty());
    QCOMPARE(data.uriType(), MUriFilterData::Unknown);
    // The name is still in the preferred list, but its provider is gone, so the query is empty
    // until a filter runs again.
    QVERIFY(data.queryForPreferredSearchProvider(QStringLiteral("Gugle")).isEmpty());
    QCOMPARE(copy.queryForPreferredSearchProvider(QStringLiteral("Gugle")), QStringLiteral("gg:cats"));
    // and a filter's providers are appended to them.
    MUriFilter::self()->filterUri(data, {IkwsFilter});
    // The two names kept from before plus the same two from the filter make 4: duplicates aren't
    // removed.
    QCOMPARE(data.preferredSearchProviders().size(), 4);
    // The provider is back and is combined with the new term, not with "cats".
    QCOMPARE(data.queryForPreferredSearchProvider(QStringLiteral("Gugle")), QStringLiteral("gg:dogs"));

    // Dropping the choice removes the chosen provider from the map.
    MUriFilterData dropped(QStringLiteral("search:cats!drop"));
    MUriFilter::self()->filterUri(dropped, {IkwsFilter});
    QVERIFY(dropped.searchProvider().isEmpty());
    QVERIFY(dropped.queryForPreferredSearchProvider(QStringLiteral("Gugle")).isEmpty());
    // The provider that wasn't chosen survives. With no term or separator left, its query is the
    // bare key "dd" and not "dd:cats".
    QCOMPARE(dropped.queryForPreferredSearchProvider(QStringLiteral("Duck")), QStringLiteral("dd"));
}

void MUriFilterTest::iconNames_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("icon");
    QTest::newRow("executable with a service icon")
        << int(MUriFilterData::Executable) << QStringLiteral("file:///usr/bin/fancyapp") << "fancy-icon";
    // The entry's own icon is "unknown", so the name comes from the theme, where initTestCase()
    // put themedtool.png.
    QTest::newRow("service icon unknown, theme icon")
        << int(MUriFilterData::Executable) << QStringLiteral("file:///usr/bin/themedtool") << "themedtool";
    QTest::newRow("neither") << int(MUriFilterData::Executable)
                             << QStringLiteral("file:///usr/bin/tovo-no-such-program") << "system-run";
    // The path ends in a slash, so there is no program name to look up and the generic icon is the
    // answer.
    QTest::newRow("no name") << int(MUriFilterData::Executable) << QStringLiteral("file:///usr/bin/") << "system-run";
    // Typed by its name; a web page's icon would depend on the protocols and favicons installed.
    QTest::newRow("remote file") << int(MUriFilterData::NetProtocol) << QStringLiteral("sftp://host/page.html")
                                 << "text-html";
    QTest::newRow("help") << int(MUriFilterData::Help) << QStringLiteral("help:/x") << "guidarium";
    QTest::newRow("shell") << int(MUriFilterData::Shell) << QStringLiteral("file:///bin/ls") << "termora";
    QTest::newRow("blocked") << int(MUriFilterData::Blocked) << QStringLiteral("https://x.example") << "error";
    QTest::newRow("error") << int(MUriFilterData::Error) << QStringLiteral("https://x.example") << "error";
    // Local files and folders get no icon name here, even when their path exists on the machine.
    QTest::newRow("local file") << int(MUriFilterData::LocalFile) << QStringLiteral("file:///etc/passwd") << "";
    QTest::newRow("local folder") << int(MUriFilterData::LocalDir) << QStringLiteral("file:///etc") << "";
    QTest::newRow("unknown") << int(MUriFilterData::Unknown) << QStringLiteral("x:y") << "";
}

void MUriFilterTest::iconNames()
{
    QFETCH(int, type);
    QFETCH(QString, url);
    QFETCH(QString, icon);

    // Chaining arg() works because the type is a number: it can't bring in a new % marker before
    // the URL takes the place of %2.
    MUriFilterData data(QStringLiteral("type:%1:%2").arg(type).arg(url));
    // Worked out before the type is set, then again once a filter set it.
    QCOMPARE(data.iconName(), QString());
    MUriFilter::self()->filterUri(data, {ShortFilter});
    QCOMPARE(int(data.uriType()), type);
    QCOMPARE(data.iconName(), icon);
    // The plug-ins' own lookup gives the same (the test filter reports it as its error text).
    QCOMPARE(data.errorMsg(), icon);
}

void MUriFilterTest::setAbsolutePath_data()
{
    QTest::addColumn<QUrl>("uri");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("web") << QUrl(QStringLiteral("https://example.org/a")) << false;
    QTest::newRow("other scheme") << QUrl(QStringLiteral("sftp://host/a")) << false;
    QTest::newRow("local file") << QUrl::fromLocalFile(QStringLiteral("/tmp/a")) << true;
    QTest::newRow("no scheme") << QUrl(QStringLiteral("docs/a")) << true;
    // An empty URL has no scheme, so it is treated like the relative one above.
    QTest::newRow("empty") << QUrl() << true;
}

void MUriFilterTest::setAbsolutePath()
{
    QFETCH(QUrl, uri);
    QFETCH(bool, accepted);
    MUriFilterData data(uri);
    // The left side runs in any case, so each row makes two calls. Where the path is accepted the
    // first call has to succeed; for refused rows this line checks nothing and leaves that to the
    // next one.
    QVERIFY(data.setAbsolutePath(QStringLiteral("/home/user")) || !accepted);
    // The second path replaces the first: an accepted row ends with "/srv", a refused one with no
    // path at all.
    QCOMPARE(data.setAbsolutePath(QStringLiteral("/srv")), accepted);
    QCOMPARE(data.absolutePath(), accepted ? QStringLiteral("/srv") : QString());
    QCOMPARE(data.hasAbsolutePath(), accepted);
}

void MUriFilterTest::badTypedText_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("a megabyte") << QString(1 << 20, QLatin1Char('a'));
    // The limit on file names matters here: 1 << 20 makes 1048576 characters, far more than a file
    // name may have.
    QTest::newRow("a megabyte of path") << QStringLiteral("exec:") + QString(1 << 20, QLatin1Char('b'));
    // Text cut at the NUL would read "exec:fancyapp", which has an application and the icon
    // fancy-icon. Getting system-run in the test shows that the whole name was used.
    QTest::newRow("NUL") << QStringLiteral("exec:fancyapp") + QChar(0) + QStringLiteral("x");
    QTest::newRow("only NUL") << QString(3, QChar(0));
    QTest::newRow("empty") << QString();
}

void MUriFilterTest::badTypedText()
{
    QFETCH(QString, typed);
    MUriFilterData data(typed);
    // The text is kept exactly as typed, including any NUL characters and the full length.
    QCOMPARE(data.typedString(), typed);
    MUriFilter::self()->filterUri(data);
    // Even empty text goes through all the filters; there is no shortcut for it.
    QCOMPARE(data.argsAndOptions(), QStringLiteral("mshorturifilter;muriikwsfilter;murisearchfilter;"));
    // A name holding NUL or too long for a file names no application.
    if (typed.startsWith(QLatin1String("exec:"))) {
        QCOMPARE(data.uriType(), MUriFilterData::Executable);
        QCOMPARE(data.iconName(), QStringLiteral("system-run"));
    }
    // The object already holds results from the first run, so this covers the reset with bad text
    // as well as the constructor.
    data.setData(typed);
    QCOMPARE(data.typedString(), typed);
    // None of these texts may be turned into a web search, which would show by the provider's host
    // name.
    QVERIFY(!MUriFilter::self()->filteredUri(typed).contains(QLatin1String("gugle")));
}

// Icons need a GUI application object, which this macro creates and the guiless form doesn't.
QTEST_MAIN(MUriFilterTest)
#include "murifiltertest.moc"

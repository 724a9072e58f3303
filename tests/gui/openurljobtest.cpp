// Tovo::OpenUrlJob with real processes: every application is the recorder, installed in a test
// XDG tree and made preferred in "mimeapps.list". The roads to the browser, scheme handlers,
// desktop files, links, executables, scripts and preferred applications; every refusal with its
// text; the questions put to the handlers of a test delegate; links that loop or are not trusted;
// hostile names and URLs, which reach the program as one literal argument each.
#include "openurljob.h"
#include "errorcodes.h"
#include "files.h"
#include "jobtesthelpers.h"
#include "launchfixture.h"
#include "mauthorizedinternal.h"
#include "mconfiggroup.h"
#include "mimetypefinderjob.h"
#include "mjobuidelegate.h"
#include "mprocessrunner_p.h"
#include "msandbox_p.h"
#include "msharedconfig.h"
#include "msycoca.h"
#include "testhandlers.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

using Tovo::OpenUrlJob;
using TovoTest::RecorderRecord;
using Entries = QMap<QString, QString>;

namespace {

// Stands for the platform: catches what the job hands to QDesktopServices.
class UrlCatcher : public QObject
{
    Q_OBJECT
public Q_SLOTS:
    void openUrl(const QUrl &url) { urls << url; }

public:
    QList<QUrl> urls;
};

// What a file planted under a hostile name would leave behind if a shell ever read the name.
constexpr char Payload[] = "$(touch pwned);";

const QString BrowserKey = QStringLiteral("BrowserApplication");

} // namespace

class OpenUrlJobTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void roads_data();
    void roads();
    void browserSetting_data();
    void browserSetting();
    void refusals_data();
    void refusals();
    void notAuthorizedToOpen();
    void sandbox_data();
    void sandbox();
    void openWithAnswers_data();
    void openWithAnswers();
    void openOrExecute_data();
    void openOrExecute();
    void untrusted_data();
    void untrusted();
    void executeBitCannotBeSet();
    void untrustedLink_data();
    void untrustedLink();
    void linkLoops_data();
    void linkLoops();
    void killInMimeTypeFound_data();
    void killInMimeTypeFound();
    void isExecutableFile_data();
    void isExecutableFile();
    void hugeUrls_data();
    void hugeUrls();

private:
    QString folder() const { return QFileInfo(m_fixture.filePath(QStringLiteral("x"))).absolutePath(); }
    QString path(const QString &name) const { return m_fixture.filePath(name); }
    // "raw:TEXT" is QUrl(TEXT); TEXT with a ':' a URL; anything else a file of the files folder.
    QUrl urlOf(const QString &target) const;
    // %F the target's local path, %U its URL string, %D the files folder, %N the target itself,
    // %E the URL's error text.
    QString expand(const QString &pattern, const QString &target) const;
    QStringList expandAll(const QStringList &patterns, const QString &target) const;
    // The one start the job made.
    RecorderRecord onlyRecord();
    void writeExecutable(const QString &name, bool executable);
    void writeLink(const QString &name, const QString &target, bool trusted, const Entries &extra = {});
    void setBrowser(const QString &value);
    void verifyNoPayloadRan();
    // The job ended with the error and its text (the first of `arguments`) and nothing ran, or
    // without error after one start with the arguments.
    void verifyOutcome(const TovoTest::ResultRecorder &result, int error, const QStringList &arguments,
                       const QString &target);

    TovoTest::LaunchFixture m_fixture;
};

void OpenUrlJobTest::initTestCase()
{
    QVERIFY(m_fixture.isValid());
    QCoreApplication::setLibraryPaths({QStringLiteral(HELPER_PROTOCOL_FIXTURE_DIR)});
    const auto install = [this](const char *name, const char *exec, const char *types) {
        return m_fixture.installApplication(QLatin1String(name),
                                            {{"Exec", QLatin1String(exec)}, {"MimeType", QLatin1String(types)}});
    };
    QVERIFY(install("browser", "prog --browser %u", "x-scheme-handler/https;x-scheme-handler/http;"));
    QVERIFY(install("schemehandler", "prog --scheme %u", "x-scheme-handler/tovoscheme;"));
    QVERIFY(install("texteditor", "prog --text %u", "text/plain;"));
    QVERIFY(install("lastopened", "prog --last %u", "text/plain;"));
    QVERIFY(install("filemanager", "prog --folder %u", "inode/directory;"));
    QVERIFY(install("winerunner", "prog --wine %f", "application/x-ms-dos-executable;"));
    QVERIFY(install("broken", "nosuchprog4711 %f", "image/gif;"));
    QVERIFY(m_fixture.xdg().writeMimeApps(TovoTest::XdgTree::UserConfig,
                                          "[Default Applications]\n"
                                          "x-scheme-handler/https=browser.desktop\n"
                                          "x-scheme-handler/http=browser.desktop\n"
                                          "x-scheme-handler/tovoscheme=schemehandler.desktop\n"
                                          "text/plain=texteditor.desktop\n"
                                          "inode/directory=filemanager.desktop\n"
                                          "application/x-ms-dos-executable=winerunner.desktop\n"
                                          "image/gif=broken.desktop\n"));
    MSycoca::self()->ensureCacheValid();

    QVERIFY(TovoTest::writeFile(path(QStringLiteral("note.txt")), "text"));
    QVERIFY(QDir().mkpath(path(QStringLiteral("folder"))));
    QVERIFY(TovoTest::writeFile(path(QStringLiteral("folder/.directory")), "[Desktop Entry]\nIcon=folder-red\n"));
    QVERIFY(TovoTest::writeFile(path(QStringLiteral("setup.exe")), "MZ" + QByteArray(62, '\0')));
    QVERIFY(TovoTest::writeFile(path(QStringLiteral("picture.png")), "\x89PNG\r\n\x1a\n"));
    QVERIFY(TovoTest::writeFile(path(QStringLiteral("picture.gif")), "GIF89a"));
    writeExecutable(QStringLiteral("program"), true);
    writeExecutable(QStringLiteral("it's %1 \"x\"").arg(QLatin1String(Payload)), true);
    for (const QString &name :
         {QStringLiteral("script.sh"), QStringLiteral("it's %1 x.sh").arg(QLatin1String(Payload))}) {
        QVERIFY(TovoTest::writeFile(path(name), "#!/bin/sh\nexec prog --script \"$0\"\n"));
        QVERIFY(QFile::setPermissions(path(name), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    QVERIFY(!m_fixture.writeDesktopFile(QStringLiteral("app"), {{"Exec", "prog --desktop %f"}}, true).isEmpty());
    writeLink(QStringLiteral("link.desktop"), path(QStringLiteral("note.txt")), true);
    writeLink(QStringLiteral("lastopened-link.desktop"),
              QUrl::fromLocalFile(path(QStringLiteral("note.txt"))).toString(), true,
              {{"X-Mirev-LastOpenedWith", "lastopened"}});
    writeLink(QStringLiteral("nourl.desktop"), QString(), true);
    writeLink(QStringLiteral("badlink.desktop"), QStringLiteral("http://[::1"), true);
    QVERIFY(
        TovoTest::writeFile(path(QStringLiteral("notype.desktop")), "[Desktop Entry]\nName=x\nExec=prog --notype\n"));
    QVERIFY(
        TovoTest::writeFile(path(QStringLiteral("garbage.desktop")), QByteArray("\x7f\x00\xff[Desktop\n=\n\x01", 12)));
}

void OpenUrlJobTest::cleanup()
{
    openurljob_force_use_browserapp_mirevglobals = false;
    msandbox_force_inside_for_testing = false;
    MAuthorizedInternal::clearUrlActionRules();
    for (const char *key : {"shell_access", "action/openwith", "run_desktop_files"}) {
        TovoTest::setActionRestriction(QLatin1String(key), true);
    }
    setBrowser(QString());
    QVERIFY(QTest::qWaitFor([] { return MProcessRunner::instanceCount() == 0; }, 20000));
    verifyNoPayloadRan();
    m_fixture.recorder().clear();
}

QUrl OpenUrlJobTest::urlOf(const QString &target) const
{
    if (target.startsWith(QLatin1String("raw:"))) {
        return QUrl(target.mid(4));
    }
    if (target.contains(QLatin1Char(':'))) {
        return QUrl(target);
    }
    return QUrl::fromLocalFile(path(target));
}

QString OpenUrlJobTest::expand(const QString &pattern, const QString &target) const
{
    const QUrl url = urlOf(target);
    QString text = pattern;
    text.replace(QLatin1String("%F"), url.toLocalFile());
    text.replace(QLatin1String("%U"), url.toString());
    text.replace(QLatin1String("%D"), folder());
    text.replace(QLatin1String("%N"), target);
    text.replace(QLatin1String("%E"), url.errorString());
    return text;
}

QStringList OpenUrlJobTest::expandAll(const QStringList &patterns, const QString &target) const
{
    QStringList texts;
    for (const QString &pattern : patterns) {
        texts << expand(pattern, target);
    }
    return texts;
}

RecorderRecord OpenUrlJobTest::onlyRecord()
{
    if (!m_fixture.recorder().waitForRecords(1)) {
        return RecorderRecord();
    }
    QTest::qWait(20); // a second start would show now
    const QList<RecorderRecord> records = m_fixture.recorder().records();
    return records.size() == 1 ? records.constFirst() : RecorderRecord();
}

void OpenUrlJobTest::writeExecutable(const QString &name, bool executable)
{
    QFile::remove(path(name));
    QVERIFY(QFile::copy(TovoTest::Recorder::executable(), path(name)));
    QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
    if (executable) {
        permissions |= QFile::ExeOwner;
    }
    QVERIFY(QFile::setPermissions(path(name), permissions));
}

// A Link desktop file; trusted ones carry the execute permission.
void OpenUrlJobTest::writeLink(const QString &name, const QString &target, bool trusted, const Entries &extra)
{
    Entries entries = extra;
    entries.insert(QStringLiteral("Type"), QStringLiteral("Link"));
    if (!target.isEmpty()) {
        entries.insert(QStringLiteral("URL"), target);
    }
    QString base = name;
    base.chop(int(qstrlen(".desktop")));
    QVERIFY(!m_fixture.writeDesktopFile(base, entries, trusted).isEmpty());
}

void OpenUrlJobTest::setBrowser(const QString &value)
{
    MConfigGroup general(MSharedConfig::openConfig(), QStringLiteral("General"));
    if (value.isEmpty()) {
        general.deleteEntry(BrowserKey);
    } else {
        general.writeEntry(BrowserKey, value);
    }
    general.sync();
}

void OpenUrlJobTest::verifyOutcome(const TovoTest::ResultRecorder &result, int error, const QStringList &arguments,
                                   const QString &target)
{
    QCOMPARE(result.error, error);
    if (error) {
        QCOMPARE(result.errorText, arguments.constFirst());
        QTest::qWait(20);
        QVERIFY(m_fixture.recorder().records().isEmpty());
        return;
    }
    QCOMPARE(onlyRecord().arguments(), expandAll(arguments, target));
}

void OpenUrlJobTest::verifyNoPayloadRan()
{
    QVERIFY(!QFile::exists(QStringLiteral("pwned")));
    QVERIFY(!QFile::exists(path(QStringLiteral("pwned"))));
}

void OpenUrlJobTest::roads_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("mimeType");
    QTest::addColumn<bool>("runExecutables");
    QTest::addColumn<QString>("role");
    QTest::addColumn<QStringList>("arguments");
    const QString executable = QStringLiteral("application/x-executable");
    const QStringList text{"--text", "%F"};
    QTest::newRow("https, by prefix") << "https://example.invalid/page"
                                      << "" << false << "prog" << QStringList{"--browser", "%U"};
    QTest::newRow("http, by prefix") << "http://example.invalid/page"
                                     << "" << false << "prog" << QStringList{"--browser", "%U"};
    QTest::newRow("scheme handler") << "tovoscheme:payload"
                                    << "" << false << "prog" << QStringList{"--scheme", "%U"};
    // Its Exec names its worker plug-in, which never runs: the URL opens as its default type.
    QTest::newRow("helper protocol without handler") << "tovohelper:/x"
                                                     << "" << false << "prog" << QStringList{"--text", "%U"};
    QTest::newRow("text file") << "note.txt"
                               << "" << false << "prog" << text;
    QTest::newRow("folder") << "folder"
                            << "" << false << "prog" << QStringList{"--folder", "%F"};
    QTest::newRow(".directory as text") << "folder/.directory"
                                        << "" << false << "prog" << text;
    QTest::newRow("link") << "link.desktop"
                          << "" << false << "prog" << QStringList{"--text", "%D/note.txt"};
    QTest::newRow("link, last opened with") << "lastopened-link.desktop"
                                            << "" << false << "prog" << QStringList{"--last", "%D/note.txt"};
    QTest::newRow("Windows executable to its application") << "setup.exe"
                                                           << "" << true << "prog" << QStringList{"--wine", "%F"};
    QTest::newRow("desktop file, started with no URL") << "app.desktop"
                                                       << "" << true << "prog" << QStringList{"--desktop"};
    QTest::newRow("desktop file, not run") << "app.desktop"
                                           << "" << false << "prog" << text;
    QTest::newRow("executable") << "program" << executable << true << "%N" << QStringList{};
    QTest::newRow("script") << "script.sh"
                            << "" << true << "prog" << QStringList{"--script", "%F"};
    QTest::newRow("script, not run") << "script.sh"
                                     << "" << false << "prog" << text;
    // Hostile names and URLs: one literal argument each, never a shell's reading of them.
    QTest::newRow("hostile URL to the browser") << QStringLiteral("https://example.invalid/a'b\"c%1d").arg(Payload)
                                                << "" << false << "prog" << QStringList{"--browser", "%U"};
    QTest::newRow("hostile URL to a scheme handler") << QStringLiteral("tovoscheme:x'%1\"y\" z").arg(Payload) << ""
                                                     << false << "prog" << QStringList{"--scheme", "%U"};
    QTest::newRow("hostile executable name")
        << QStringLiteral("it's %1 \"x\"").arg(Payload) << executable << true << "%N" << QStringList{};
    QTest::newRow("hostile script name") << QStringLiteral("it's %1 x.sh").arg(Payload) << "" << true << "prog"
                                         << QStringList{"--script", "%F"};
}

void OpenUrlJobTest::roads()
{
    QFETCH(QString, target);
    QFETCH(QString, mimeType);
    QFETCH(bool, runExecutables);
    QFETCH(QString, role);
    QFETCH(QStringList, arguments);
    auto job = TovoTest::keep(new OpenUrlJob(urlOf(target), mimeType));
    job->setRunExecutables(runExecutables);
    QSignalSpy found(job.get(), &OpenUrlJob::mimeTypeFound);
    TovoTest::ResultRecorder result;
    QVERIFY(result.startAndWaitFor(job.get()));
    QCOMPARE(result.errorText, QString());
    QCOMPARE(result.error, 0);
    const RecorderRecord record = onlyRecord();
    QCOMPARE(record.role, expand(role, target));
    QCOMPARE(record.arguments(), expandAll(arguments, target));
    if (role == QLatin1String("%N")) {
        // An executable runs in its own folder.
        QCOMPARE(QString::fromUtf8(record.cwd), folder());
    }
    // The browser and scheme handlers take the URL as it is; every other road first learns its type,
    // a link's also its target's.
    const bool takenAsItIs = target.contains(QLatin1String("http")) || target.startsWith(QLatin1String("tovoscheme"));
    QCOMPARE(found.count(), takenAsItIs ? 0 : target.contains(QLatin1String("link")) ? 2 : 1);
}

void OpenUrlJobTest::browserSetting_data()
{
    QTest::addColumn<bool>("forceSetting");
    QTest::addColumn<QString>("browser");
    QTest::addColumn<int>("error");
    QTest::addColumn<QStringList>("arguments"); // or the error text
    QTest::newRow("the preferred browser wins") << false << "!prog --bang" << 0 << QStringList{"--browser", "%U"};
    QTest::newRow("'!' and a command line") << true << "!prog --bang" << 0 << QStringList{"--bang", "%U"};
    QTest::newRow("storage id") << true << "lastopened.desktop" << 0 << QStringList{"--last", "%U"};
    QTest::newRow("'!' and a missing program")
        << true << "!nosuchbrowser4711" << 100 << QStringList{"Could not find the program 'nosuchbrowser4711'"};
}

void OpenUrlJobTest::browserSetting()
{
    QFETCH(bool, forceSetting);
    QFETCH(QString, browser);
    QFETCH(int, error);
    QFETCH(QStringList, arguments);
    openurljob_force_use_browserapp_mirevglobals = forceSetting;
    setBrowser(browser);
    // Expanded into the command line as one word, however it is written.
    const QString target = QStringLiteral("https://example.invalid/?q=it's %1 \"x\" a b").arg(QLatin1String(Payload));
    auto job = TovoTest::keep(new OpenUrlJob(urlOf(target)));
    TovoTest::ResultRecorder result;
    QVERIFY(result.startAndWaitFor(job.get()));
    QCOMPARE(result.error, error);
    if (error) {
        QCOMPARE(result.errorText, arguments.constFirst());
        QVERIFY(m_fixture.recorder().records().isEmpty());
        return;
    }
    QCOMPARE(onlyRecord().arguments(), (QStringList{arguments.at(0), expand(arguments.at(1), target)}));
}

void OpenUrlJobTest::refusals_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("mimeType");
    QTest::addColumn<bool>("runExecutables");
    QTest::addColumn<bool>("showDialog");
    QTest::addColumn<QString>("restriction");
    QTest::addColumn<QString>("handler"); // "", "openwith-cancel" or "openorexecute-cancel"
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("errorText");
    const QString executable = QStringLiteral("application/x-executable");
    const QString accessDenied = Tovo::buildErrorString(Tovo::ERR_ACCESS_DENIED, QStringLiteral("%U"));
    QTest::newRow("invalid URL") << "raw:http://[::1"
                                 << "" << false << false << ""
                                 << "" << 105 << "Malformed URL\n%E";
    QTest::newRow("no scheme") << "raw:relative/note.txt"
                               << "" << false << false << ""
                               << "" << 105 << "Malformed URL\nrelative/note.txt";
    QTest::newRow("shell access, script") << "script.sh"
                                          << "" << true << false << "shell_access"
                                          << "" << 115 << accessDenied;
    QTest::newRow("shell access, binary") << "program" << executable << true << false << "shell_access"
                                          << "" << 115 << accessDenied;
    QTest::newRow("MIME-type finder failed") << "missing.txt"
                                             << "" << false << false << ""
                                             << "" << 111 << "The file or folder %F does not exist.";
    QTest::newRow("unknown scheme") << "nosuchscheme4711:/x"
                                    << "" << false << false << ""
                                    << "" << int(Tovo::ERR_CANNOT_READ) << "Could not read file nosuchscheme4711:/x.";
    QTest::newRow("link without target") << "nourl.desktop"
                                         << "" << false << false << ""
                                         << "" << 100
                                         << "The desktop entry file\n%F\nis of type Link but has no URL=... entry.";
    QTest::newRow("link to an invalid URL")
        << "badlink.desktop"
        << "" << false << false << ""
        << "" << 105 << "Malformed URL\n" + QUrl(QStringLiteral("http://[::1")).errorString();
    QTest::newRow("no Type") << "notype.desktop"
                             << "" << true << false << ""
                             << "" << 100 << "The desktop entry file %F has no Type=... entry.";
    QTest::newRow("malformed desktop file") << "garbage.desktop"
                                            << "" << true << false << ""
                                            << "" << 100 << "The desktop entry file %F has no Type=... entry.";
    QTest::newRow("remote executable") << "http://example.invalid/program" << executable << true << false << ""
                                       << "" << 100
                                       << "The executable file \"%U\" is located on a remote filesystem. For safety "
                                          "reasons it will not be started.";
    QTest::newRow("executables not allowed") << "program" << executable << false << false << ""
                                             << "" << 100
                                             << "For security reasons, launching executables is not allowed in this "
                                                "context.";
    QTest::newRow("no open-or-execute handler") << "program" << executable << false << true << ""
                                                << "" << 100 << "The program \"%F\" could not be launched.";
    QTest::newRow("open-or-execute cancelled") << "program" << executable << false << true << ""
                                               << "openorexecute-cancel" << 1 << "";
    QTest::newRow("no untrusted-program handler")
        << "untrusted-program" << executable << true << false << ""
        << "" << 100 << "The program \"%F\" needs to have executable permission before it can be launched.";
    QTest::newRow("partial download") << "note.txt"
                                      << "application/x-partial-download" << false << false << ""
                                      << "" << 100
                                      << "This file is incomplete and should not be opened.\nCheck your open "
                                         "applications and the notification area for any pending tasks or downloads.";
    QTest::newRow("open-with not authorized")
        << "picture.png"
        << "" << false << false << "action/openwith"
        << "" << 100 << "You are not authorized to select an application to open this file.";
    QTest::newRow("no open-with handler, the platform could not open it") << "picture.png"
                                                                          << "" << false << false << ""
                                                                          << "" << 100 << "Failed to open the file.";
    QTest::newRow("open-with cancelled") << "picture.png"
                                         << "" << false << false << ""
                                         << "openwith-cancel" << 1 << "";
    QTest::newRow("launcher failed") << "picture.gif"
                                     << "" << false << false << ""
                                     << "" << 100 << "Could not find the program 'nosuchprog4711'";
    QTest::newRow("launcher refused") << "app.desktop"
                                      << "" << true << false << "run_desktop_files"
                                      << "" << 100 << "You are not authorized to execute this file.";
}

// Each refusal ends the job with its code and text, and nothing runs.
void OpenUrlJobTest::refusals()
{
    QFETCH(QString, target);
    QFETCH(QString, mimeType);
    QFETCH(bool, runExecutables);
    QFETCH(bool, showDialog);
    QFETCH(QString, restriction);
    QFETCH(QString, handler);
    QFETCH(int, error);
    QFETCH(QString, errorText);
    writeExecutable(QStringLiteral("untrusted-program"), false);
    if (!restriction.isEmpty()) {
        TovoTest::setActionRestriction(restriction, false);
    }
    auto job = TovoTest::keep(new OpenUrlJob(urlOf(target), mimeType));
    job->setRunExecutables(runExecutables);
    job->setShowOpenOrExecuteDialog(showDialog);
    if (!handler.isEmpty()) {
        auto *delegate = new MJobUiDelegate;
        if (handler == QLatin1String("openwith-cancel")) {
            (new TovoTest::OpenWithHandler(delegate))->answer = TovoTest::OpenWithHandler::Cancel;
        } else {
            (new TovoTest::OpenOrExecuteHandler(delegate))->answer = TovoTest::OpenOrExecuteHandler::Cancel;
        }
        job->setUiDelegate(delegate);
    }
    TovoTest::ResultRecorder result;
    QVERIFY(result.startAndWaitFor(job.get()));
    QCOMPARE(result.errorText, expand(errorText, target));
    QCOMPARE(result.error, error);
    QCOMPARE(result.count, 1);
    QTest::qWait(20);
    QVERIFY(m_fixture.recorder().records().isEmpty());
}

void OpenUrlJobTest::notAuthorizedToOpen()
{
    MAuthorizedInternal::UrlActionRule rule;
    rule.action = QStringLiteral("open");
    rule.destProtocol = QStringLiteral("file");
    rule.permission = false;
    MAuthorizedInternal::addUrlActionRule(rule);
    const QUrl url = urlOf(QStringLiteral("note.txt"));
    auto job = TovoTest::keep(new OpenUrlJob(url));
    TovoTest::ResultRecorder result;
    QVERIFY(result.startAndWaitFor(job.get()));
    QCOMPARE(result.error, int(Tovo::ERR_ACCESS_DENIED));
    QCOMPARE(result.errorText, Tovo::buildErrorString(Tovo::ERR_ACCESS_DENIED, url.toDisplayString()));
}

void OpenUrlJobTest::sandbox_data()
{
    QTest::addColumn<bool>("externalBrowser");
    QTest::addColumn<bool>("platformOpens");
    QTest::addColumn<int>("error");
    QTest::newRow("the platform opens it") << true << true << 0;
    QTest::newRow("the platform fails") << true << false << 100;
    QTest::newRow("external browser off: the job's own roads") << false << false << 0;
}

// Inside a sandbox everything goes to the platform, unless the job may not use outside programs.
void OpenUrlJobTest::sandbox()
{
    QFETCH(bool, externalBrowser);
    QFETCH(bool, platformOpens);
    QFETCH(int, error);
    msandbox_force_inside_for_testing = true;
    UrlCatcher catcher;
    if (platformOpens) {
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "openUrl");
    }
    const QUrl url = urlOf(QStringLiteral("note.txt"));
    auto job = TovoTest::keep(new OpenUrlJob(url));
    job->setEnableExternalBrowser(externalBrowser);
    TovoTest::ResultRecorder result;
    QVERIFY(result.startAndWaitFor(job.get()));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QCOMPARE(result.error, error);
    if (error) {
        QCOMPARE(result.errorText, QStringLiteral("Failed to open %1").arg(url.toDisplayString()));
    }
    QCOMPARE(catcher.urls, platformOpens ? QList<QUrl>{url} : QList<QUrl>{});
    if (!externalBrowser) {
        QCOMPARE(onlyRecord().arguments().constFirst(), QStringLiteral("--text"));
    }
}

void OpenUrlJobTest::openWithAnswers_data()
{
    QTest::addColumn<QString>("answer"); // "select", "handled" or "platform" (no handler)
    QTest::addColumn<bool>("later");
    QTest::newRow("an application chosen") << "select" << false;
    QTest::newRow("an application chosen later") << "select" << true;
    QTest::newRow("handled by the handler") << "handled" << false;
    QTest::newRow("no handler: the platform") << "platform" << false;
}

// No application for the type: the user picks one, the handler deals with it, or without a
// handler the platform does.
void OpenUrlJobTest::openWithAnswers()
{
    QFETCH(QString, answer);
    QFETCH(bool, later);
    const QUrl url = urlOf(QStringLiteral("picture.png"));
    auto job = TovoTest::keep(new OpenUrlJob(url));
    TovoTest::OpenWithHandler *handler = nullptr;
    UrlCatcher catcher;
    if (answer == QLatin1String("platform")) {
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "openUrl");
    } else {
        auto *delegate = new MJobUiDelegate;
        handler = new TovoTest::OpenWithHandler(delegate);
        handler->later = later;
        handler->answer =
            answer == QLatin1String("select") ? TovoTest::OpenWithHandler::Select : TovoTest::OpenWithHandler::Handled;
        handler->chosen = MService::serviceByDesktopName(QStringLiteral("lastopened"));
        job->setUiDelegate(delegate);
    }
    TovoTest::ResultRecorder result;
    QVERIFY(result.startAndWaitFor(job.get()));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QCOMPARE(result.error, 0);
    if (handler) {
        QCOMPARE(handler->prompts, 1);
        QCOMPARE(handler->askedUrls, QList<QUrl>{url});
        QCOMPARE(handler->askedMimeType, QStringLiteral("image/png"));
        QCOMPARE(handler->askedJob.data(), job.get());
    }
    if (answer == QLatin1String("select")) {
        QCOMPARE(onlyRecord().arguments(), (QStringList{QStringLiteral("--last"), url.toLocalFile()}));
    } else {
        QTest::qWait(20);
        QVERIFY(m_fixture.recorder().records().isEmpty());
    }
    QCOMPARE(catcher.urls, answer == QLatin1String("platform") ? QList<QUrl>{url} : QList<QUrl>{});
}

void OpenUrlJobTest::openOrExecute_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("mimeType");
    QTest::addColumn<bool>("execute");
    QTest::addColumn<int>("error");
    QTest::addColumn<QStringList>("arguments"); // of the start, or the error text
    const QString executable = QStringLiteral("application/x-executable");
    QTest::newRow("binary, run") << "program" << executable << true << 0 << QStringList{};
    QTest::newRow("binary, open") << "program" << executable << false << 100
                                  << QStringList{"For security reasons, launching executables is not allowed in this "
                                                 "context."};
    QTest::newRow("script, run") << "script.sh"
                                 << "" << true << 0 << QStringList{"--script", "%F"};
    QTest::newRow("script, open") << "script.sh"
                                  << "" << false << 0 << QStringList{"--text", "%F"};
    QTest::newRow("desktop file, run") << "app.desktop"
                                       << "" << true << 0 << QStringList{"--desktop"};
    QTest::newRow("desktop file, open") << "app.desktop"
                                        << "" << false << 0 << QStringList{"--text", "%F"};
}

// The user's answer decides, whatever setRunExecutables() said.
void OpenUrlJobTest::openOrExecute()
{
    QFETCH(QString, target);
    QFETCH(QString, mimeType);
    QFETCH(bool, execute);
    QFETCH(int, error);
    QFETCH(QStringList, arguments);
    auto *delegate = new MJobUiDelegate;
    auto *handler = new TovoTest::OpenOrExecuteHandler(delegate);
    handler->answer = execute ? TovoTest::OpenOrExecuteHandler::Execute : TovoTest::OpenOrExecuteHandler::Open;
    handler->later = true;
    auto job = TovoTest::keep(new OpenUrlJob(urlOf(target), mimeType));
    job->setUiDelegate(delegate);
    job->setShowOpenOrExecuteDialog(true);
    job->setRunExecutables(!execute);
    TovoTest::ResultRecorder result;
    QVERIFY(result.startAndWaitFor(job.get()));
    QCOMPARE(handler->prompts, 1);
    verifyOutcome(result, error, arguments, target);
}

void OpenUrlJobTest::untrusted_data()
{
    QTest::addColumn<bool>("desktopFile");
    QTest::addColumn<bool>("allow");
    QTest::newRow("desktop file, declined") << true << false;
    QTest::newRow("desktop file, allowed") << true << true;
    QTest::newRow("binary, declined") << false << false;
    QTest::newRow("binary, allowed") << false << true;
}

// A program that is not trusted runs only once the user allows it, and is trusted from then on.
void OpenUrlJobTest::untrusted()
{
    QFETCH(bool, desktopFile);
    QFETCH(bool, allow);
    QString file;
    QString mimeType;
    if (desktopFile) {
        file = m_fixture.writeDesktopFile(QStringLiteral("downloaded"), {{"Exec", "prog --downloaded"}}, false);
    } else {
        writeExecutable(QStringLiteral("downloaded"), false);
        file = path(QStringLiteral("downloaded"));
        mimeType = QStringLiteral("application/x-executable");
    }
    auto *delegate = new MJobUiDelegate;
    auto *handler = new TovoTest::UntrustedHandler(delegate);
    handler->allow = allow;
    auto job = TovoTest::keep(new OpenUrlJob(QUrl::fromLocalFile(file), mimeType));
    job->setUiDelegate(delegate);
    job->setRunExecutables(true);
    TovoTest::ResultRecorder result;
    QVERIFY(result.startAndWaitFor(job.get()));
    QCOMPARE(handler->prompts, 1);
    QCOMPARE(result.error, allow ? 0 : 1);
    QCOMPARE(QFileInfo(file).isExecutable(), allow);
    if (allow) {
        QCOMPARE(onlyRecord().role, desktopFile ? QStringLiteral("prog") : QStringLiteral("downloaded"));
    } else {
        QTest::qWait(20);
        QVERIFY(m_fixture.recorder().records().isEmpty());
    }
}

// The user allowed the program, but it could not be made executable: it does not run.
void OpenUrlJobTest::executeBitCannotBeSet()
{
    writeExecutable(QStringLiteral("vanishing"), false);
    const QString file = path(QStringLiteral("vanishing"));
    auto *delegate = new MJobUiDelegate;
    auto *handler = new TovoTest::UntrustedHandler(delegate);
    handler->allow = true;
    handler->beforeAnswer = [file] { QFile::remove(file); };
    auto job = TovoTest::keep(new OpenUrlJob(QUrl::fromLocalFile(file), QStringLiteral("application/x-executable")));
    job->setUiDelegate(delegate);
    job->setRunExecutables(true);
    TovoTest::ResultRecorder result;
    QVERIFY(result.startAndWaitFor(job.get()));
    QCOMPARE(result.error, 100);
    const QString prefix = QStringLiteral("Unable to make file \"%1\" executable.\n").arg(file);
    QVERIFY2(result.errorText.startsWith(prefix) && result.errorText.size() > prefix.size() + 1,
             qPrintable(result.errorText));
    QVERIFY(m_fixture.recorder().records().isEmpty());
}

void OpenUrlJobTest::untrustedLink_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("trustedLink");
    QTest::addColumn<bool>("ask");
    QTest::addColumn<int>("error");
    QTest::addColumn<QStringList>("arguments"); // of the start, or the error text
    const QStringList script{"--script", "%D/script.sh"};
    QTest::newRow("trusted link to a script: it runs") << "script.sh" << true << false << 0 << script;
    QTest::newRow("untrusted link to a script: opened as text")
        << "script.sh" << false << false << 0 << QStringList{"--text", "%D/script.sh"};
    QTest::newRow("untrusted link to a script: the user is asked") << "script.sh" << false << true << 0 << script;
    QTest::newRow("trusted link to a binary: it runs") << "program" << true << false << 0 << QStringList{};
    QTest::newRow("untrusted link to a binary: refused")
        << "program" << false << false << 100
        << QStringList{"For security reasons, launching executables is not allowed in this context."};
}

// A Link desktop file nobody trusted (a download, say) pointing at a program: the switch that lets
// the job run programs does not carry over to what the link names.
void OpenUrlJobTest::untrustedLink()
{
    QFETCH(QString, target);
    QFETCH(bool, trustedLink);
    QFETCH(bool, ask);
    QFETCH(int, error);
    QFETCH(QStringList, arguments);
    writeLink(QStringLiteral("to-program.desktop"), path(target), trustedLink);
    auto job = TovoTest::keep(new OpenUrlJob(urlOf(QStringLiteral("to-program.desktop"))));
    job->setRunExecutables(true);
    TovoTest::OpenOrExecuteHandler *handler = nullptr;
    if (ask) {
        auto *delegate = new MJobUiDelegate;
        handler = new TovoTest::OpenOrExecuteHandler(delegate);
        job->setUiDelegate(delegate);
        job->setShowOpenOrExecuteDialog(true);
    }
    TovoTest::ResultRecorder result;
    QVERIFY(result.startAndWaitFor(job.get()));
    verifyOutcome(result, error, arguments, target);
    if (handler) {
        QCOMPARE(handler->prompts, 1);
    }
}

void OpenUrlJobTest::linkLoops_data()
{
    QTest::addColumn<int>("chain"); // links in a row; 0 a link to itself, -2 two links to each other
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("errorText"); // %1 the file the job stopped at
    const QString cycle = QStringLiteral("The desktop entry file\n%1\nis of type Link and leads back to itself.");
    QTest::newRow("a link to itself") << 0 << 100 << cycle;
    QTest::newRow("two links to each other") << -2 << 100 << cycle;
    QTest::newRow("20 links") << 20 << 0 << "";
    QTest::newRow("21 links") << 21 << 100
                              << "The desktop entry file\n%1\nis of type Link at the end of more than 20 links.";
}

void OpenUrlJobTest::linkLoops()
{
    QFETCH(int, chain);
    QFETCH(int, error);
    QFETCH(QString, errorText);
    const auto name = [](int i) { return QStringLiteral("chain%1.desktop").arg(i); };
    QString stopsAt;
    if (chain == 0) {
        writeLink(name(0), path(name(0)), true);
        stopsAt = path(name(0));
    } else if (chain < 0) {
        writeLink(name(0), path(name(1)), true);
        writeLink(name(1), path(name(0)), true);
        stopsAt = path(name(0));
    } else {
        for (int i = 0; i < chain; ++i) {
            writeLink(name(i), path(i + 1 < chain ? name(i + 1) : QStringLiteral("note.txt")), true);
        }
        stopsAt = path(name(chain - 1));
    }
    auto job = TovoTest::keep(new OpenUrlJob(urlOf(name(0))));
    TovoTest::ResultRecorder result;
    QVERIFY(result.startAndWaitFor(job.get()));
    QCOMPARE(result.errorText, errorText.isEmpty() ? QString() : errorText.arg(stopsAt));
    QCOMPARE(result.error, error);
    if (!error) {
        QCOMPARE(onlyRecord().arguments().constLast(), path(QStringLiteral("note.txt")));
    }
}

void OpenUrlJobTest::killInMimeTypeFound_data()
{
    QTest::addColumn<bool>("emitResult");
    QTest::newRow("killed with its result") << true;
    QTest::newRow("killed quietly") << false;
}

// Killed from mimeTypeFound, the job ends there: one result at most, code 1, and nothing opens.
void OpenUrlJobTest::killInMimeTypeFound()
{
    QFETCH(bool, emitResult);
    for (const QString &mimeType : {QString(), QStringLiteral("text/plain")}) {
        auto job = TovoTest::keep(new OpenUrlJob(urlOf(QStringLiteral("note.txt")), mimeType));
        connect(job.get(), &OpenUrlJob::mimeTypeFound, this,
                [&job, emitResult] { QVERIFY(job->kill(emitResult ? MJob::EmitResult : MJob::Quietly)); });
        QSignalSpy finished(job.get(), &MJob::finished);
        TovoTest::ResultRecorder result;
        result.watch(job.get());
        job->start();
        QVERIFY(QTest::qWaitFor([&finished] { return finished.count() == 1; }, 10000));
        QTest::qWait(100);
        QCOMPARE(result.count, emitResult ? 1 : 0);
        if (emitResult) {
            QCOMPARE(result.error, 1);
        }
        QCOMPARE(MProcessRunner::instanceCount(), 0);
        QVERIFY(m_fixture.recorder().records().isEmpty());
    }
}

void OpenUrlJobTest::isExecutableFile_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("mimeType");
    QTest::addColumn<bool>("expected");
    QTest::newRow("binary with execute permission") << "program"
                                                    << "application/x-executable" << true;
    QTest::newRow("Windows executable") << "program"
                                        << "application/x-ms-dos-executable" << true;
    QTest::newRow("script with execute permission") << "script.sh"
                                                    << "application/x-shellscript" << true;
    QTest::newRow("binary without it") << "untrusted-program"
                                       << "application/x-executable" << false;
    QTest::newRow("text with execute permission") << "script.sh"
                                                  << "text/plain" << false;
    QTest::newRow("remote binary") << "http://example.invalid/program"
                                   << "application/x-executable" << false;
    QTest::newRow("unknown type") << "program"
                                  << "application/x-tovo-unknown" << false;
}

void OpenUrlJobTest::isExecutableFile()
{
    QFETCH(QString, target);
    QFETCH(QString, mimeType);
    QFETCH(bool, expected);
    writeExecutable(QStringLiteral("untrusted-program"), false);
    QCOMPARE(OpenUrlJob::isExecutableFile(urlOf(target), mimeType), expected);
}

void OpenUrlJobTest::hugeUrls_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::newRow("web page") << "https://example.invalid/";
    QTest::newRow("local file") << "file:///";
}

// Megabytes of URL: the job ends with an error, and nothing runs.
void OpenUrlJobTest::hugeUrls()
{
    QFETCH(QString, prefix);
    const QUrl url(prefix + QString(2 * 1024 * 1024, QLatin1Char('a')));
    QVERIFY(url.isValid());
    auto job = TovoTest::keep(new OpenUrlJob(url));
    TovoTest::ResultRecorder result;
    QVERIFY(result.startAndWaitFor(job.get()));
    QVERIFY(result.error != 0);
    QVERIFY(!result.errorText.isEmpty());
    QVERIFY(QTest::qWaitFor([] { return MProcessRunner::instanceCount() == 0; }, 20000));
    QVERIFY(m_fixture.recorder().records().isEmpty());
}

QTEST_MAIN(OpenUrlJobTest)
#include "openurljobtest.moc"

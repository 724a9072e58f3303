/*
 * Opens a URL by narrowing down, step by step, what should handle it. startFromUrl() checks the
 * URL and hands it to the platform, a browser or a scheme handler, or else has its MIME type
 * found; runWithMimeType() then sorts it into desktop file, script, binary or document. A Link
 * desktop file replaces the URL and goes back to the start. A path ends in fail(), in emitResult()
 * or in a launcher sub-job whose result slotResult() passes on. Callbacks that may come late check
 * `done` first, because the job can be killed while a search or a question is pending.
 */
#include "openurljob.h"
#include "applicationlauncherjob.h"
#include "commandlauncherjob.h"
#include "desktopexecparser.h"
#include "errorcodes.h"
#include "handlerquestion_p.h"
#include "interactioninterface_p.h"
#include "mapplicationtrader.h"
#include "mauthorized.h"
#include "mconfiggroup.h"
#include "mdesktopfile.h"
#include "mimetypefinderjob.h"
#include "mlocalizedstring.h"
#include "mprotocolmanager.h"
#include "msandbox.h"
#include "mservice.h"
#include "msharedconfig.h"
#include "murlauthorized.h"
#include "openorexecutefileinterface.h"
#include "openwithhandlerinterface.h"
#include "tovoerror.h"
#include "untrustedprogramhandlerinterface.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>

#include <functional>

// When true, browser() skips the applications registered for web schemes and reads the
// "BrowserApplication" entry straight away.
bool openurljob_force_use_browserapp_mirevglobals = false;

namespace Tovo {

namespace {
// A chain of Link desktop files longer than this is taken for a loop.
constexpr int MaxLinksFollowed = 20;

const QString ExecutableType = QStringLiteral("application/x-executable");
const QString WindowsExecutableType = QStringLiteral("application/x-ms-dos-executable");

// True for scripts as well, because they inherit ExecutableType too. Code that treats the two
// differently must therefore test isScriptType() first, as runWithMimeType() does.
bool isBinaryType(const QMimeType &mime)
{
    return mime.inherits(ExecutableType) || mime.inherits(WindowsExecutableType);
}

// A script is both a program and readable text: application/x-shellscript, for one, inherits both
// types, while a compiled program lacks text/plain.
bool isScriptType(const QMimeType &mime)
{
    return mime.inherits(ExecutableType) && mime.inherits(QStringLiteral("text/plain"));
}

bool isDesktopFileType(const QMimeType &mime)
{
    return mime.inherits(QStringLiteral("application/x-desktop"));
}

// What a Link's URL= names. A URL with a scheme is taken as written, so that an invalid one fails
// as such; QUrl::fromUserInput() would make it into some other URL ("http://[::1" into a page on
// the host "http"). Paths and host names without a scheme are completed as typed text is.
QUrl linkTarget(const QString &target)
{
    static const QRegularExpression schemePrefix(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    return schemePrefix.match(target).hasMatch() ? QUrl(target) : QUrl::fromUserInput(target);
}

bool isShellAccessAllowed()
{
    return MAuthorized::authorize(MAuthorized::SHELL_ACCESS);
}
} // namespace

// The state and the steps of one job. A step either ends the job or passes control to exactly one
// next step, sub-job or question, so a branch that has done so must return at once; going on would
// launch something twice or emit a second result.
class OpenUrlJobPrivate
{
public:
    OpenUrlJobPrivate(OpenUrlJob *q, const QUrl &url, const QString &mimeType)
        : q(q),
          url(url),
          mimeTypeName(mimeType)
    { }

    // Error and text are set before emitResult(), since receivers of the result read them from the
    // job.
    void fail(int code, const QString &text = QString())
    {
        q->setError(code);
        q->setErrorText(text);
        q->emitResult();
    }
    void failShellAccess() { fail(ERR_ACCESS_DENIED, buildErrorString(ERR_ACCESS_DENIED, url.toDisplayString())); }

    void startFromUrl();
    QString browser() const;
    bool startBrowser(const QString &browser);
    void runSchemeHandler();
    void findMimeType();
    void runWithMimeType();
    void openDesktopFile();
    void followLink(const QString &path, const QString &target, const QString &lastOpenedWith);
    void openScript();
    void openBinary();
    void runBinary(const QString &localPath, bool native);
    void runExecutable(const QString &localPath);
    void askOpenOrExecute(const std::function<void(bool)> &answered);
    void askToTrust(const QString &localPath);
    void openInPreferredApplication();
    void askOpenWith();
    void startService(const MService::Ptr &service, const QList<QUrl> &urls);

    OpenUrlJob *const q;
    // Replaced by the target whenever a Link is followed, so later steps and messages speak of the
    // target.
    QUrl url;
    QString suggestedFileName;
    QByteArray startupId;
    // Empty means not known yet; a type given by the caller or found later leads straight to
    // runWithMimeType().
    QString mimeTypeName;
    MService::Ptr preferredService; // from a Link's "X-Mirev-LastOpenedWith"
    QPointer<MimeTypeFinderJob> finder;
    // The Link desktop files followed so far, canonical paths.
    QSet<QString> linksFollowed;
    bool deleteTemporaryFile = false;
    // Not only the caller's setting: an untrusted Link clears it, and the user's answer to the
    // open-or-execute question overwrites it.
    bool runExecutables = false;
    bool showOpenOrExecuteDialog = false;
    bool externalBrowserEnabled = true;
    bool followRedirections = true;
    // Set once the job has ended, killed or not: late answers, finder results and sub-job
    // results are not for it any more.
    bool done = false;
};

OpenUrlJob::OpenUrlJob(const QUrl &url, QObject *parent)
    : OpenUrlJob(url, QString(), parent)
{ }

OpenUrlJob::OpenUrlJob(const QUrl &url, const QString &mimeType, QObject *parent)
    : MCompositeJob(parent),
      d(new OpenUrlJobPrivate(this, url, mimeType))
{
    setCapabilities(Killable);
    // Connected in the constructor so that `done` is set however the job ends, by a result or by a
    // kill.
    connect(this, &MJob::finished, this, [this] { d->done = true; });
}

OpenUrlJob::~OpenUrlJob() = default;

void OpenUrlJob::setDeleteTemporaryFile(bool enable)
{
    d->deleteTemporaryFile = enable;
}

void OpenUrlJob::setSuggestedFileName(const QString &suggestedFileName)
{
    d->suggestedFileName = suggestedFileName;
}

void OpenUrlJob::setStartupId(const QByteArray &startupId)
{
    d->startupId = startupId;
}

void OpenUrlJob::setRunExecutables(bool allow)
{
    d->runExecutables = allow;
}

void OpenUrlJob::setShowOpenOrExecuteDialog(bool enable)
{
    d->showOpenOrExecuteDialog = enable;
}

void OpenUrlJob::setEnableExternalBrowser(bool enable)
{
    d->externalBrowserEnabled = enable;
}

void OpenUrlJob::setFollowRedirections(bool enable)
{
    d->followRedirections = enable;
}

// The result can be emitted before this returns, for example for a malformed URL, so callers
// should connect to the job first.
void OpenUrlJob::start()
{
    d->startFromUrl();
}

bool OpenUrlJob::doKill()
{
    // Nothing runs yet that could be stopped, but a MIME-type search would go on needlessly.
    if (d->finder) {
        d->finder->kill();
    }
    // Lets the kill go ahead. An open question is not withdrawn; its answer finds `done` set and
    // is ignored.
    return true;
}

// Ends this job with the outcome of its launcher sub-job. The MIME-type finder is not added as a
// sub-job, because its success is only a step on the way and must not end the job here.
void OpenUrlJob::slotResult(MJob *job)
{
    removeSubjob(job);
    if (d->done) {
        return;
    }
    if (job->error()) {
        setError(job->error());
        // The sub-job's text serves as the detail from which the full message is built for its
        // error code.
        setErrorText(buildErrorString(job->error(), job->errorText()));
    }
    emitResult();
}

// Answers for the file as it is now: a local binary without the execute bit gives false, although
// the job itself may still run it once the user trusts it.
bool OpenUrlJob::isExecutableFile(const QUrl &url, const QString &mimeType)
{
    if (!url.isLocalFile()) {
        return false;
    }
    const QMimeType mime = QMimeDatabase().mimeTypeForName(mimeType);
    return (isBinaryType(mime) || isScriptType(mime)) && QFileInfo(url.toLocalFile()).isExecutable();
}

// Also where a followed Link starts again, on its target.
void OpenUrlJobPrivate::startFromUrl()
{
    // A URL can be valid and still lack a scheme: QUrl("example.org") is a relative path, which no
    // handler could be chosen for. Only an invalid URL has an error string, so the other case
    // shows the URL itself.
    if (!url.isValid() || url.scheme().isEmpty()) {
        const QString detail = url.isValid() ? url.toDisplayString() : url.errorString();
        fail(ERR_MALFORMED_URL, i18n("Malformed URL\n%1", detail));
        return;
    }
    // Inside startFromUrl() this check is repeated for each Link target, so a permitted desktop
    // file cannot lead to a URL that may not be opened.
    if (!MUrlAuthorized::authorizeUrlAction(QStringLiteral("open"), QUrl(), url)) {
        fail(ERR_ACCESS_DENIED, buildErrorString(ERR_ACCESS_DENIED, url.toDisplayString()));
        return;
    }
    // A sandboxed application reaches other programs only through the platform.
    if (externalBrowserEnabled && MSandbox::isInside()) {
        if (QDesktopServices::openUrl(url)) {
            q->emitResult();
        } else {
            fail(MJob::UserDefinedError, i18n("Failed to open %1", url.toDisplayString()));
        }
        return;
    }
    // A known type skips the browser and the scheme handlers, even for a web URL.
    if (!mimeTypeName.isEmpty()) {
        runWithMimeType();
        return;
    }
    // The prefix covers both "http" and "https".
    const bool web = url.scheme().startsWith(QLatin1String("http"));
    if (web && externalBrowserEnabled) {
        const QString command = browser();
        // Without a usable browser the web URL falls through to the MIME-type search, and is then
        // opened like any other document.
        if (!command.isEmpty() && startBrowser(command)) {
            return;
        }
    }
    // Web URLs are kept out here: with the external browser disabled, a handler registered for
    // "https" would otherwise bring it back.
    if (!web && DesktopExecParser::hasSchemeHandler(url)) {
        runSchemeHandler();
        return;
    }
    findMimeType();
}

// Returns the storage id of the application for "https", else of the one for "http", else the
// configured entry, which may be a storage id or a command line starting with "!". Empty means
// that there is no browser to use.
QString OpenUrlJobPrivate::browser() const
{
    if (!externalBrowserEnabled) {
        return QString();
    }
    if (!openurljob_force_use_browserapp_mirevglobals) {
        MService::Ptr service = MApplicationTrader::preferredService(QStringLiteral("x-scheme-handler/https"));
        if (!service) {
            service = MApplicationTrader::preferredService(QStringLiteral("x-scheme-handler/http"));
        }
        if (service) {
            return service->storageId();
        }
    }
    return MConfigGroup(MSharedConfig::openConfig(), QStringLiteral("General"))
        .readEntry(QStringLiteral("BrowserApplication"), QString());
}

// False means that nothing was started and the caller may try another way. "!viewer --tab" becomes
// the command "viewer --tab %u"; anything else is looked up as a storage id.
bool OpenUrlJobPrivate::startBrowser(const QString &browser)
{
    if (browser.startsWith(QLatin1Char('!'))) {
        // A command line; the URL is expanded into it as one word, like any Exec line's.
        startService(MService::Ptr(new MService(QString(), browser.mid(1) + QLatin1String(" %u"), QString())), {url});
        return true;
    }
    const MService::Ptr service = MService::serviceByStorageId(browser);
    if (!service) {
        return false;
    }
    startService(service, {url});
    return true;
}

// A scheme can count as handled without any application being registered for it, so the lookup may
// come back empty.
void OpenUrlJobPrivate::runSchemeHandler()
{
    const QString scheme = url.scheme();
    if (const MService::Ptr service =
            MApplicationTrader::preferredService(QLatin1String("x-scheme-handler/") + scheme)) {
        startService(service, {url});
        return;
    }
    // The protocol's Exec names its worker plug-in, no program to hand the URL to: the URL is
    // opened as its protocol's default type instead.
    mimeTypeName = MProtocolManager::defaultMimetype(url);
    runWithMimeType();
}

void OpenUrlJobPrivate::findMimeType()
{
    finder = new MimeTypeFinderJob(url, q);
    finder->setFollowRedirections(followRedirections);
    finder->setSuggestedFileName(suggestedFileName);
    // The lambda keeps the plain pointer, which is valid while the finder emits its result; the
    // guarded `finder` is there for doKill(), which may come after the finder is gone.
    MimeTypeFinderJob *job = finder;
    QObject::connect(job, &MJob::result, q, [this, job] {
        if (done) {
            return;
        }
        if (job->error()) {
            fail(job->error(), job->errorText());
            return;
        }
        // The finder may have learned a better file name, which startService() hands on to the
        // application.
        suggestedFileName = job->suggestedFileName();
        mimeTypeName = job->mimeType();
        runWithMimeType();
    });
    job->start();
}

void OpenUrlJobPrivate::runWithMimeType()
{
    Q_EMIT q->mimeTypeFound(mimeTypeName);
    // A receiver killed the job: it has ended, with its result or quietly.
    if (done) {
        return;
    }
    // Comes before the sorting by type, so a script or program reached through such a Link is
    // opened in the remembered application instead of being run. An application that does not
    // support the type is passed over.
    if (preferredService && preferredService->hasMimeType(mimeTypeName)) {
        startService(preferredService, {url});
        return;
    }
    const QMimeType mime = QMimeDatabase().mimeTypeForName(mimeTypeName);
    if (isDesktopFileType(mime)) {
        openDesktopFile();
    } else if (isScriptType(mime)) {
        openScript();
    } else if (isBinaryType(mime)) {
        openBinary();
    } else {
        openInPreferredApplication();
    }
}

// Reads a local desktop file and acts on its Type: a Link is followed, an Application or Service
// with an Exec line may be started, and the rest is shown as a document. A remote one is only ever
// shown, never read for something to run.
void OpenUrlJobPrivate::openDesktopFile()
{
    if (!url.isLocalFile()) {
        openInPreferredApplication();
        return;
    }
    // Must come before the Type check, which would refuse such a file if it has no Type entry.
    // They are shown as plain text whatever they contain.
    if (url.fileName() == QLatin1String(".directory") || mimeTypeName == QLatin1String("application/x-theme")) {
        mimeTypeName = QStringLiteral("text/plain");
        openInPreferredApplication();
        return;
    }
    const QString path = url.toLocalFile();
    const MDesktopFile file(path);
    const MConfigGroup group = file.desktopGroup();
    if (!group.hasKey(QStringLiteral("Type"))) {
        fail(MJob::UserDefinedError, i18n("The desktop entry file %1 has no Type=... entry.", path));
        return;
    }
    if (file.hasLinkType()) {
        followLink(path, file.readUrl(), group.readEntry(QStringLiteral("X-Mirev-LastOpenedWith"), QString()));
        return;
    }
    if (!file.hasApplicationType() && file.readType() != QLatin1String("Service")) {
        openInPreferredApplication();
        return;
    }
    const MService::Ptr service(new MService(path));
    if (service->exec().isEmpty()) {
        openInPreferredApplication();
        return;
    }
    if (showOpenOrExecuteDialog) {
        askOpenOrExecute([this, service](bool execute) {
            if (execute) {
                // Started without URLs: the desktop file describes the program and is not a
                // document for it.
                startService(service, {});
            } else {
                openInPreferredApplication();
            }
        });
    } else if (runExecutables) {
        startService(service, {});
    } else {
        openInPreferredApplication();
    }
}

void OpenUrlJobPrivate::followLink(const QString &path, const QString &target, const QString &lastOpenedWith)
{
    if (target.isEmpty()) {
        fail(MJob::UserDefinedError,
             i18n("The desktop entry file\n%1\nis of type Link but has no URL=... entry.", path));
        return;
    }
    const QFileInfo info(path);
    // canonicalFilePath() is empty for a file that does not exist, so the absolute path stands in.
    // With canonical paths, a symbolic link to a desktop file already followed is recognised: a to
    // b to a fails when a comes up again.
    const QString canonicalPath = info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
    if (linksFollowed.contains(canonicalPath)) {
        fail(MJob::UserDefinedError,
             i18n("The desktop entry file\n%1\nis of type Link and leads back to itself.", path));
        return;
    }
    // With 20 links in the set, the 21st is refused. This bounds long chains whose files are all
    // different, which the check above cannot catch.
    if (linksFollowed.size() >= MaxLinksFollowed) {
        fail(MJob::UserDefinedError,
             i18n("The desktop entry file\n%1\nis of type Link at the end of more than %2 links.", path,
                  MaxLinksFollowed));
        return;
    }
    linksFollowed.insert(canonicalPath);
    // Whoever left an untrusted link may also have left the program it points to.
    if (!MDesktopFile::isAuthorizedDesktopFile(path)) {
        runExecutables = false;
    }
    url = linkTarget(target);
    // The old type described the desktop file. Left in place, it would make startFromUrl() treat
    // the target as a desktop file too.
    mimeTypeName.clear();
    // A Link that names no application leaves the choice of an earlier Link in force.
    if (!lastOpenedWith.isEmpty()) {
        preferredService = MService::serviceByDesktopName(lastOpenedWith);
    }
    startFromUrl();
}

// Without shell access a script is refused altogether, not even shown as text. Otherwise it runs
// only if it is local, has its execute bit, and the user or the caller's setting agrees; in the
// remaining cases it opens as a document.
void OpenUrlJobPrivate::openScript()
{
    if (!isShellAccessAllowed()) {
        failShellAccess();
        return;
    }
    const QString path = url.toLocalFile();
    if (!url.isLocalFile() || !QFileInfo(path).isExecutable()) {
        openInPreferredApplication();
        return;
    }
    if (showOpenOrExecuteDialog) {
        askOpenOrExecute([this, path](bool execute) {
            if (execute) {
                runExecutable(path);
            } else {
                openInPreferredApplication();
            }
        });
    } else if (runExecutables) {
        runExecutable(path);
    } else {
        openInPreferredApplication();
    }
}

void OpenUrlJobPrivate::openBinary()
{
    if (!isShellAccessAllowed()) {
        failShellAccess();
        return;
    }
    if (!url.isLocalFile()) {
        fail(MJob::UserDefinedError,
             i18n("The executable file \"%1\" is located on a remote filesystem. For safety reasons it will not be "
                  "started.",
                  url.toDisplayString()));
        return;
    }
    const QString path = url.toLocalFile();
    // A Windows program is not started directly: runBinary() gives it to the application
    // registered for its type.
    const bool native = !QMimeDatabase().mimeTypeForName(mimeTypeName).inherits(WindowsExecutableType);
    if (showOpenOrExecuteDialog) {
        // The answer has set runExecutables, which the next step reads.
        askOpenOrExecute([this, path, native](bool) { runBinary(path, native); });
    } else {
        runBinary(path, native);
    }
}

// Permission comes first, so that neither a Windows program nor the trust question gets past a job
// that may not run executables.
void OpenUrlJobPrivate::runBinary(const QString &localPath, bool native)
{
    if (!runExecutables) {
        fail(MJob::UserDefinedError,
             i18n("For security reasons, launching executables is not allowed in this context."));
        return;
    }
    if (!native) {
        openInPreferredApplication();
    } else if (QFileInfo(localPath).isExecutable()) {
        runExecutable(localPath);
    } else {
        askToTrust(localPath);
    }
}

void OpenUrlJobPrivate::runExecutable(const QString &localPath)
{
    // Started as a program of its own, never through a shell: the name is no command line.
    auto *job = new CommandLauncherJob(localPath, {}, q);
    job->setStartupId(startupId);
    job->setWorkingDirectory(url.adjusted(QUrl::RemoveFilename).toLocalFile());
    q->addSubjob(job);
    job->start();
}

// Asks through the UI delegate and calls `answered` with true for run and false for open, unless
// the job has ended meanwhile. `answered` is not called when the user cancels or when there is no
// one to ask.
void OpenUrlJobPrivate::askOpenOrExecute(const std::function<void(bool)> &answered)
{
    auto *handler = findInteractionInterface<OpenOrExecuteFileInterface>(q);
    if (!handler) {
        const QMimeType mime = QMimeDatabase().mimeTypeForName(mimeTypeName);
        // Without a dialog, text can still be shown in an application; a binary has no such way
        // out and fails.
        if (isScriptType(mime) || isDesktopFileType(mime)) {
            openInPreferredApplication();
        } else {
            fail(MJob::UserDefinedError,
                 i18n("The program \"%1\" could not be launched.", url.toDisplayString(QUrl::PreferLocalFile)));
        }
        return;
    }
    HandlerQuestion question;
    question.onAnswer(handler, &OpenOrExecuteFileInterface::canceled, q, [this] {
        if (!done) {
            fail(MJob::KilledJobError);
        }
    });
    question.onAnswer(handler, &OpenOrExecuteFileInterface::executeFile, q, [this, answered](bool enable) {
        if (!done) {
            // Has to be set before the callback, because runBinary() decides by it.
            runExecutables = enable;
            answered(enable);
        }
    });
    // Asked only after the answers are connected, since a handler may reply inside this call and
    // the reply would be lost.
    handler->promptUserOpenOrExecute(q, mimeTypeName);
}

// For a native program without the execute bit. A yes sets the bit before launching, as the system
// would not start the file without it; a no ends the job like a cancel, without an error text.
void OpenUrlJobPrivate::askToTrust(const QString &localPath)
{
    auto *handler = findInteractionInterface<UntrustedProgramHandlerInterface>(q);
    if (!handler) {
        fail(MJob::UserDefinedError,
             i18n("The program \"%1\" needs to have executable permission before it can be launched.", localPath));
        return;
    }
    HandlerQuestion question;
    question.onAnswer(handler, &UntrustedProgramHandlerInterface::result, q, [this, handler, localPath](bool trusted) {
        if (done) {
            return;
        }
        if (!trusted) {
            fail(MJob::KilledJobError);
            return;
        }
        QString errorString;
        if (handler->setExecuteBit(localPath, errorString)) {
            runExecutable(localPath);
        } else {
            fail(MJob::UserDefinedError, i18n("Unable to make file \"%1\" executable.\n%2.", localPath, errorString));
        }
    });
    handler->showUntrustedProgramWarning(q, url.fileName());
}

void OpenUrlJobPrivate::openInPreferredApplication()
{
    // A registered application wins even for partial downloads; the special message appears only
    // when there is none.
    if (const MService::Ptr service = MApplicationTrader::preferredService(mimeTypeName)) {
        startService(service, {url});
    } else if (mimeTypeName == QLatin1String("application/x-partial-download")) {
        fail(MJob::UserDefinedError,
             i18n("This file is incomplete and should not be opened.\nCheck your open applications and the "
                  "notification area for any pending tasks or downloads."));
    } else {
        askOpenWith();
    }
}

void OpenUrlJobPrivate::askOpenWith()
{
    // Guards the platform fallback below as well as the dialog, so without this right a file of a
    // type with no application stays unopened.
    if (!MAuthorized::authorizeAction(QStringLiteral("openwith"))) {
        fail(MJob::UserDefinedError, i18n("You are not authorized to select an application to open this file."));
        return;
    }
    auto *handler = findInteractionInterface<OpenWithHandlerInterface>(q);
    if (!handler) {
        if (QDesktopServices::openUrl(url)) {
            q->emitResult();
        } else {
            fail(MJob::UserDefinedError, i18n("Failed to open the file."));
        }
        return;
    }
    HandlerQuestion question;
    question.onAnswer(handler, &OpenWithHandlerInterface::canceled, q, [this] {
        if (!done) {
            fail(MJob::KilledJobError);
        }
    });
    question.onAnswer(handler, &OpenWithHandlerInterface::serviceSelected, q, [this](const MService::Ptr &service) {
        if (!done) {
            startService(service, {url});
        }
    });
    // The handler has taken care of the opening itself, so there is nothing to launch and the job
    // ends without an error.
    question.onAnswer(handler, &OpenWithHandlerInterface::handled, q, [this] {
        if (!done) {
            q->emitResult();
        }
    });
    handler->promptUserForApplication(q, {url}, mimeTypeName);
}

// The common end of the paths that launch an application. The job stays alive until the launcher
// reports back, and slotResult() then ends it with the same error or success.
void OpenUrlJobPrivate::startService(const MService::Ptr &service, const QList<QUrl> &urls)
{
    auto *job = new ApplicationLauncherJob(service, q);
    job->setUrls(urls);
    if (deleteTemporaryFile) {
        job->setRunFlags(ApplicationLauncherJob::DeleteTemporaryFiles);
    }
    job->setSuggestedFileName(suggestedFileName);
    job->setStartupId(startupId);
    q->addSubjob(job);
    job->start();
}

} // namespace Tovo

/*
 * Takes a launch from start(), through any questions to the user, to one or more process runners,
 * and ends the job when the expected processes have reported their start or one runner has failed.
 * Without a service, start() prompts for an application and runs a second time with the chosen
 * one; with a service, the authorization checks come before any process. The state is shared
 * through the private object, whose done flag is set as the job finishes and makes late answers
 * and reports harmless. waitForStarted() lets a caller block on the same course of events.
 */
#include "applicationlauncherjob.h"
#include "handlerquestion_p.h"
#include "interactioninterface_p.h"
#include "mauthorized.h"
#include "mdesktopfile.h"
#include "mdesktopfileaction.h"
#include "mimetypefinderjob.h"
#include "mlocalizedstring.h"
#include "mprocessrunner_p.h"
#include "mserviceaction.h"
#include "openwithhandlerinterface.h"
#include "untrustedprogramhandlerinterface.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>

namespace Tovo {

namespace {
// Applied to each runner in turn, so waiting on three runners can take up to 90 seconds.
constexpr int StartTimeoutMs = 30000;
} // namespace

class ApplicationLauncherJobPrivate
{
public:
    explicit ApplicationLauncherJobPrivate(ApplicationLauncherJob *q, const MService::Ptr &service)
        : q(q),
          service(service)
    {
        // The path is taken from the service given at construction. A job built without one keeps
        // it empty even after the user has picked an application, and start() then skips the
        // desktop file check.
        if (service) {
            serviceEntryPath = service->entryPath();
        }
    }

    // The error is set before emitResult(), because receivers of the result read it from the job.
    // Callers return right after this call, since the job has ended.
    void fail(int code, const QString &text = QString())
    {
        q->setError(code);
        q->setErrorText(text);
        q->emitResult();
    }
    void showOpenWithDialog();
    void promptForApplication();
    void askAboutUntrustedProgram();
    void startProcesses();
    void watch(MProcessRunner *runner);
    void slotStarted(qint64 pid);

    ApplicationLauncherJob *const q;
    MService::Ptr service;
    QString serviceEntryPath;
    QList<QUrl> urls;
    ApplicationLauncherJob::RunFlags runFlags;
    QString suggestedFileName;
    QString mimeTypeName;
    QByteArray startupId;
    QList<qint64> pids;
    // Guarded pointers: a runner that has been deleted reads as null here instead of dangling.
    QList<QPointer<MProcessRunner>> processRunners;
    // Set before the first runner is watched, then counted down once per start report.
    int numProcessesPending = 0;
    bool started = false;
    // Set once the job has ended: what its runners and handlers say afterwards is not for it.
    bool done = false;
};

ApplicationLauncherJob::ApplicationLauncherJob(const MService::Ptr &service, QObject *parent)
    : MJob(parent),
      d(new ApplicationLauncherJobPrivate(this, service))
{
    // The other constructors delegate to this one, so every job gets this connection before it can
    // end.
    connect(this, &MJob::finished, this, [this] { d->done = true; });
}

ApplicationLauncherJob::ApplicationLauncherJob(const MServiceAction &serviceAction, QObject *parent)
    : ApplicationLauncherJob(serviceAction.service(), parent)
{
    // An action without a service leaves the pointer null, and start() then asks for an
    // application.
    if (d->service) {
        // The action's command runs as its application; the service others hold stays as it is.
        d->service.detach();
        d->service->setExec(serviceAction.exec());
    }
}

ApplicationLauncherJob::ApplicationLauncherJob(const MDesktopFileAction &desktopFileAction, QObject *parent)
    : ApplicationLauncherJob(MService::Ptr(new MService(desktopFileAction.desktopFilePath())), parent)
{
    // No detach is needed here, unlike above: the service was created for this job a moment ago
    // and nobody else holds it.
    d->service->setExec(desktopFileAction.exec());
}

ApplicationLauncherJob::ApplicationLauncherJob(QObject *parent)
    : ApplicationLauncherJob(MService::Ptr(), parent)
{ }

// Defaulted here and not in the header, because unique_ptr needs the complete private class to
// delete it.
ApplicationLauncherJob::~ApplicationLauncherJob() = default;

void ApplicationLauncherJob::setUrls(const QList<QUrl> &urls)
{
    d->urls = urls;
}

void ApplicationLauncherJob::setRunFlags(RunFlags runFlags)
{
    d->runFlags = runFlags;
}

void ApplicationLauncherJob::setSuggestedFileName(const QString &suggestedFileName)
{
    d->suggestedFileName = suggestedFileName;
}

void ApplicationLauncherJob::setStartupId(const QByteArray &startupId)
{
    d->startupId = startupId;
}

// Can run twice for one job: first without a service, which leads to the prompt, then again from
// the prompt's answer with the service set. The second pass goes through the authorization below
// like a direct launch.
void ApplicationLauncherJob::start()
{
    d->started = true;
    if (!d->service) {
        d->showOpenWithDialog();
        return;
    }
    Q_EMIT description(this, i18nc("Launching application", "Launching %1", d->service->name()), {}, {});

    if (!MAuthorized::authorize(QStringLiteral("run_desktop_files"))) {
        d->fail(UserDefinedError, i18n("You are not authorized to execute this file."));
        return;
    }
    // An empty entry path means there is no desktop file to check, and the launch goes straight
    // on.
    if (!d->serviceEntryPath.isEmpty() && !MDesktopFile::isAuthorizedDesktopFile(d->serviceEntryPath)) {
        d->askAboutUntrustedProgram();
        return;
    }
    d->startProcesses();
}

void ApplicationLauncherJobPrivate::askAboutUntrustedProgram()
{
    auto *handler = findInteractionInterface<UntrustedProgramHandlerInterface>(q);
    if (!handler) {
        fail(MJob::UserDefinedError, i18n("You are not authorized to execute this file."));
        return;
    }
    HandlerQuestion question;
    // The answer may come long after this function has returned, and the job may have ended in
    // between, hence the test of done.
    question.onAnswer(handler, &UntrustedProgramHandlerInterface::result, q, [this, handler](bool confirmed) {
        if (done) {
            return;
        }
        if (!confirmed) {
            fail(MJob::KilledJobError);
            return;
        }
        QString errorString;
        // The file is made executable before anything is started. On success the launch continues
        // at startProcesses() and not at start(), so the same question is not put again.
        if (handler->makeServiceFileExecutable(serviceEntryPath, errorString)) {
            startProcesses();
            return;
        }
        const QString name = service->name().isEmpty() ? service->genericName() : service->name();
        fail(MJob::UserDefinedError,
             i18n("Unable to make the service %1 executable, aborting execution.\n%2.", name, errorString));
    });
    // Shown only after the answer is connected, so a handler that replies at once is still heard.
    handler->showUntrustedProgramWarning(q, service->name());
}

void ApplicationLauncherJobPrivate::showOpenWithDialog()
{
    // A MIME type is looked up for exactly one URL. With none or several, the prompt gets an empty
    // type name.
    if (urls.size() != 1) {
        promptForApplication();
        return;
    }
    auto *job = new MimeTypeFinderJob(urls.constFirst(), q);
    job->setFollowRedirections(true);
    job->setSuggestedFileName(suggestedFileName);
    QObject::connect(job, &MJob::result, q, [this, job] {
        // A failed lookup does not end the job: the type stays empty and the user is asked all the
        // same.
        if (!job->error()) {
            mimeTypeName = job->mimeType();
        }
        if (!done) {
            promptForApplication();
        }
    });
    job->start();
}

// Puts the choice to the user and returns; the job then stays open until one of the three answers
// below arrives.
void ApplicationLauncherJobPrivate::promptForApplication()
{
    if (!MAuthorized::authorizeAction(QStringLiteral("openwith"))) {
        fail(MJob::UserDefinedError, i18n("You are not authorized to select an application to open this file."));
        return;
    }
    auto *handler = findInteractionInterface<OpenWithHandlerInterface>(q);
    if (!handler) {
        fail(MJob::UserDefinedError, i18n("Internal error: could not prompt the user for which application to start"));
        return;
    }
    HandlerQuestion question;
    question.onAnswer(handler, &OpenWithHandlerInterface::canceled, q, [this] {
        if (!done) {
            fail(MJob::KilledJobError);
        }
    });
    question.onAnswer(handler, &OpenWithHandlerInterface::serviceSelected, q, [this](const MService::Ptr &chosen) {
        if (!done) {
            // Chosen by the user: no question about trusting it.
            service = chosen;
            q->start();
        }
    });
    // The handler has dealt with the request itself. The job ends without an error and without a
    // process, so pid() stays 0.
    question.onAnswer(handler, &OpenWithHandlerInterface::handled, q, [this] {
        if (!done) {
            q->emitResult();
        }
    });
    handler->promptUserForApplication(q, urls, mimeTypeName);
}

void ApplicationLauncherJobPrivate::startProcesses()
{
    // An application that takes one file at a time gets a process for each.
    if (urls.size() < 2 || service->allowMultipleFiles()) {
        // No URL at all also counts as one process, since an application can start without a file.
        numProcessesPending = 1;
    } else {
        // The full count is set before any runner is watched, so an early report cannot bring it
        // to zero too soon. With three URLs it is 3: the loop starts runners for the second and
        // third, and the call after it starts the first.
        numProcessesPending = int(urls.size());
        for (qsizetype i = 1; i < urls.size(); ++i) {
            // These extra processes get an empty startup id; the job's own id goes only to the
            // runner for the first URL.
            watch(MProcessRunner::fromApplication(service, serviceEntryPath, {urls.at(i)}, runFlags, suggestedFileName,
                                                  QByteArray()));
        }
        urls = {urls.constFirst()};
    }
    watch(MProcessRunner::fromApplication(service, serviceEntryPath, urls, runFlags, suggestedFileName, startupId));
}

// Each runner is recorded for waitForStarted() and tied to the job by its two reports. The job is
// the context object, so the connections go when it is destroyed.
void ApplicationLauncherJobPrivate::watch(MProcessRunner *runner)
{
    processRunners << runner;
    // Any runner's failure ends the job: waiting for a process that will never start would
    // leave it open forever. Processes already started go on, their pids kept.
    QObject::connect(runner, &MProcessRunner::error, q, [this](const QString &errorText) {
        if (!done) {
            fail(MJob::UserDefinedError, errorText);
        }
    });
    QObject::connect(runner, &MProcessRunner::processStarted, q, [this](qint64 pid) { slotStarted(pid); });
}

// The pid is stored before the count is tested, so receivers of the result find the complete list.
// For three processes the count goes 3, 2, 1, 0 and only the last report ends the job.
void ApplicationLauncherJobPrivate::slotStarted(qint64 pid)
{
    if (done) {
        return;
    }
    pids.append(pid);
    if (--numProcessesPending == 0) {
        q->emitResult();
    }
}

bool ApplicationLauncherJob::waitForStarted()
{
    if (error() != NoError) {
        return false;
    }
    // An error was ruled out above, so a finished job gives true here. One that was never started
    // gives false at once instead of blocking for a result that nothing will bring.
    if (d->done || !d->started) {
        return d->done && error() == NoError;
    }
    if (!d->processRunners.isEmpty()) {
        bool ok = true;
        for (const QPointer<MProcessRunner> &runner : std::as_const(d->processRunners)) {
            // A runner that no longer exists is passed over. The first one that does not start
            // settles the answer, and the rest are not waited for.
            if (runner && !runner->waitForStarted(StartTimeoutMs)) {
                ok = false;
                break;
            }
        }
        // Their started and error reports are queued: let them reach the job now.
        const QList<QPointer<MProcessRunner>> runners = d->processRunners;
        // Delivering a report can end the job and run its receivers, which may change or delete
        // it. The loop therefore walks a local copy of the list, and the return value is a local
        // too.
        for (const QPointer<MProcessRunner> &runner : runners) {
            if (runner) {
                QCoreApplication::sendPostedEvents(runner);
            }
        }
        return ok;
    }

    // Still waiting for the user: wait for the end, and keep the job until then.
    const bool wasAutoDelete = isAutoDelete();
    // The job would otherwise be deleted as it finishes, while this function still runs on it.
    setAutoDelete(false);
    QEventLoop loop;
    // The job's error code becomes the loop's exit code, so 0 means success.
    connect(this, &MJob::result, &loop, [&loop](MJob *job) { loop.exit(job->error()); });
    const int exitCode = loop.exec();
    if (wasAutoDelete) {
        // Deletion is only put off to the event loop, so the caller can still read the pids right
        // after this returns.
        deleteLater();
    }
    return exitCode == 0;
}

qint64 ApplicationLauncherJob::pid() const
{
    return d->pids.isEmpty() ? 0 : d->pids.constFirst();
}

QList<qint64> ApplicationLauncherJob::pids() const
{
    return d->pids;
}

} // namespace Tovo

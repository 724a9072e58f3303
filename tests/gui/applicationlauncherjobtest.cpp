// Tovo::ApplicationLauncherJob with real processes (the recorder): one process per URL for
// one-file applications, the open-with road through the handlers of a test delegate, untrusted
// desktop files put to the user, refusals, failed processes, actions, and waitForStarted.
#include "applicationlauncherjob.h"
#include "files.h"
#include "jobtesthelpers.h"
#include "launchfixture.h"
#include "mconfiggroup.h"
#include "mdesktopfile.h"
#include "mjobuidelegate.h"
#include "mprocessrunner_p.h"
#include "mserviceaction.h"
#include "testhandlers.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

using Tovo::ApplicationLauncherJob;
using TovoTest::OpenWithHandler;
using TovoTest::RecorderRecord;
using TovoTest::UntrustedHandler;
using Entries = QMap<QString, QString>;

// Each test installs or writes a desktop file through the shared fixture, runs a job on it, and
// compares what the job reports with what the started processes recorded about themselves.
// Functions ending in _data supply the rows for the test of the same name, and cleanup() runs
// after each row, so rows do not see each other's records or restrictions.
class ApplicationLauncherJobTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void oneProcessPerUrl();
    void oneProcess_data();
    void oneProcess();
    void openWith_data();
    void openWith();
    void openWithAnswers_data();
    void openWithAnswers();
    void untrustedDesktopFile_data();
    void untrustedDesktopFile();
    void refusals_data();
    void refusals();
    void failedProcessEndsTheJob();
    void actions();
    void waitForStarted();
    void defaultHandlers();

private:
    QList<QUrl> files(int count);

    TovoTest::LaunchFixture m_fixture;
};

void ApplicationLauncherJobTest::initTestCase()
{
    // A failure here makes Qt Test skip the test functions, none of which can work without the
    // fixture.
    QVERIFY(m_fixture.isValid());
}

void ApplicationLauncherJobTest::cleanup()
{
    // Two tests switch these permissions off. They are given back here and not in the tests,
    // because a failing QCOMPARE or QVERIFY returns at once and would skip a reset further down.
    TovoTest::setActionRestriction(QStringLiteral("run_desktop_files"), true);
    TovoTest::setActionRestriction(QStringLiteral("action/openwith"), true);
    // Runners can outlive the job that made them. Some tests expect an instance count of 0, which
    // a runner left from the row before would spoil, so this waits up to 20 seconds for the last
    // one before the records are cleared.
    QVERIFY(QTest::qWaitFor([] { return MProcessRunner::instanceCount() == 0; }, 20000));
    m_fixture.recorder().clear();
}

// Writes count small text files and returns their URLs in order: 3 gives file1.txt, file2.txt and
// file3.txt, and 0 gives an empty list. The names are the same on every call, so a later call
// rewrites the files of an earlier one.
QList<QUrl> ApplicationLauncherJobTest::files(int count)
{
    QList<QUrl> urls;
    for (int i = 1; i <= count; ++i) {
        const QString path = m_fixture.filePath(QStringLiteral("file%1.txt").arg(i));
        TovoTest::writeFile(path, "text");
        urls << QUrl::fromLocalFile(path);
    }
    return urls;
}

// Three URLs for an application that takes one: three processes, the runners for the second and
// third URLs made (and so forked) first, and the result only once all three have started.
void ApplicationLauncherJobTest::oneProcessPerUrl()
{
    const MService::Ptr app = m_fixture.installApplication(QStringLiteral("single"), {{"Exec", "prog %f"}});
    const QList<QUrl> urls = files(3);
    auto *job = new ApplicationLauncherJob(app);
    // Before start() there is no process, and pid() says so with 0.
    QCOMPARE(job->pid(), 0);
    job->setUrls(urls);
    QList<qint64> pidsAtResult;
    // The pids are copied while the result signal is being delivered, because this job is not held
    // by keep() and deletes itself after its result. The copy also shows that all three pids were
    // known at that moment, not some time later.
    connect(job, &MJob::result, this, [&pidsAtResult, job] { pidsAtResult = job->pids(); });
    QSignalSpy description(job, &MJob::description);
    TovoTest::ResultRecorder recorder;
    QVERIFY(recorder.startAndWaitFor(job));
    QCOMPARE(recorder.error, 0);
    // Index 1 is the signal's second argument, the title; index 0 is the job.
    QCOMPARE(description.constFirst().at(1).toString(), QStringLiteral("Launching single"));
    QCOMPARE(pidsAtResult.size(), 3);

    // The result says that the processes have started, not that they have already written their
    // records, so these are waited for separately.
    QVERIFY(m_fixture.recorder().waitForRecords(3));
    // Records are matched to URLs by their single argument, the file path, so the order in which
    // the processes wrote them does not matter.
    QMap<QString, qint64> pidOfFile;
    for (const RecorderRecord &record : m_fixture.recorder().records()) {
        QCOMPARE(record.arguments().size(), 1);
        pidOfFile.insert(record.arguments().constFirst(), record.pid);
    }
    // The map yields pids in the order of the file paths and the job lists them in its own order,
    // so both lists are sorted and compared as sets.
    QList<qint64> recorded = pidOfFile.values();
    std::sort(recorded.begin(), recorded.end());
    std::sort(pidsAtResult.begin(), pidsAtResult.end());
    QCOMPARE(pidsAtResult, recorded);
    const qint64 first = pidOfFile.value(urls.at(0).toLocalFile());
    const qint64 second = pidOfFile.value(urls.at(1).toLocalFile());
    const qint64 third = pidOfFile.value(urls.at(2).toLocalFile());
    // If the pids handed out were 101, 102 and 103, the second URL would have 101, the third 102
    // and the first 103.
    QVERIFY2(second < third && third < first, "pids are handed out in fork order");
}

// Rows that must give exactly one process: the list codes %F and %U take any number of URLs
// together, while %f gives one process for one URL and also for none, which then runs without
// arguments.
void ApplicationLauncherJobTest::oneProcess_data()
{
    QTest::addColumn<QString>("exec");
    QTest::addColumn<int>("urlCount");
    QTest::newRow("several files") << "prog %F" << 3;
    QTest::newRow("several URLs") << "prog %U" << 2;
    QTest::newRow("a thousand files") << "prog %F" << 1000;
    QTest::newRow("one file") << "prog %f" << 1;
    QTest::newRow("no file") << "prog %f" << 0;
}

void ApplicationLauncherJobTest::oneProcess()
{
    QFETCH(QString, exec);
    QFETCH(int, urlCount);
    const MService::Ptr app = m_fixture.installApplication(QStringLiteral("multi"), {{"Exec", exec}});
    const QList<QUrl> urls = files(urlCount);
    // The job is asked for its pids after the result, when it would otherwise delete itself, so
    // keep() holds it.
    auto job = TovoTest::keep(new ApplicationLauncherJob(app));
    job->setUrls(urls);
    TovoTest::ResultRecorder recorder;
    QVERIFY(recorder.startAndWaitFor(job.get()));
    QCOMPARE(recorder.error, 0);
    QCOMPARE(job->pids().size(), 1);
    QVERIFY(m_fixture.recorder().waitForRecords(1));
    const QList<RecorderRecord> records = m_fixture.recorder().records();
    QCOMPARE(records.size(), 1);
    // Equal pids show that the recorded process is the one the job reports, not merely that some
    // process ran.
    QCOMPARE(records.constFirst().pid, job->pid());
    // Each URL arrives as an argument of its own: 1000 files give 1000 arguments, and no file
    // gives 0.
    QCOMPARE(records.constFirst().arguments().size(), urlCount);
}

void ApplicationLauncherJobTest::openWith_data()
{
    QTest::addColumn<int>("urlCount");
    QTest::addColumn<QString>("mimeType");
    QTest::newRow("one URL, its type") << 1 << "text/plain";
    QTest::newRow("two URLs, no type") << 2 << "";
}

// Without an application the user picks one through the handler that is a direct child of the
// delegate; what they pick starts without the question about trusting its desktop file.
void ApplicationLauncherJobTest::openWith()
{
    QFETCH(int, urlCount);
    QFETCH(QString, mimeType);
    // The false leaves the file without the executable bit, as in untrustedDesktopFile(). The
    // delegate below has no handler for the trust question, which would end the job with error
    // 100, so the expected error 0 shows that the question was not put.
    const QString picked = m_fixture.writeDesktopFile(QStringLiteral("picked"), {{"Exec", "prog --picked %U"}}, false);
    auto *delegate = new MJobUiDelegate;
    auto *handler = new OpenWithHandler(delegate);
    handler->chosen = MService::Ptr(new MService(picked));

    const QList<QUrl> urls = files(urlCount);
    auto job = TovoTest::keep(new ApplicationLauncherJob);
    job->setUiDelegate(delegate);
    job->setUrls(urls);
    TovoTest::ResultRecorder recorder;
    QVERIFY(recorder.startAndWaitFor(job.get()));
    QCOMPARE(recorder.error, 0);
    QCOMPARE(handler->prompts, 1);
    QCOMPARE(handler->askedUrls, urls);
    QCOMPARE(handler->askedMimeType, mimeType);
    QVERIFY(m_fixture.recorder().waitForRecords(1));
    // The first argument comes from the Exec line of the picked file, so it proves that the user's
    // choice is what ran.
    QCOMPARE(m_fixture.recorder().records().constFirst().arguments().constFirst(), QStringLiteral("--picked"));
}

// Error 1 with an empty text stands for the user's cancelling, which needs no message; 100 comes
// with a text to show. "Handled" ends with 0 although the job starts nothing, since the handler
// has dealt with the URLs itself.
void ApplicationLauncherJobTest::openWithAnswers_data()
{
    QTest::addColumn<QString>("handler"); // "default", "cancel", "handled", "grandchild", "none"
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("errorText");
    const QString internal = QStringLiteral("Internal error: could not prompt the user for which application to start");
    QTest::newRow("the default handler cancels") << "default" << 1 << "";
    QTest::newRow("cancelled") << "cancel" << 1 << "";
    QTest::newRow("handled") << "handled" << 0 << "";
    QTest::newRow("a grandchild is not found") << "grandchild" << 100 << internal;
    QTest::newRow("no delegate") << "none" << 100 << internal;
    QTest::newRow("not authorized") << "restricted" << 100
                                    << "You are not authorized to select an application to open this file.";
}

// With two URLs no MIME type is looked up, so every answer comes inside start().
void ApplicationLauncherJobTest::openWithAnswers()
{
    QFETCH(QString, handler);
    QFETCH(int, error);
    QFETCH(QString, errorText);
    auto job = TovoTest::keep(new ApplicationLauncherJob);
    if (handler != QLatin1String("none")) {
        auto *delegate = new MJobUiDelegate;
        if (handler == QLatin1String("default") || handler == QLatin1String("restricted")) {
            // The base class is used as it is and cancels when asked. The "restricted" row has the
            // same handler but expects 100 instead of 1, so the missing permission has to win over
            // the handler's answer.
            new Tovo::OpenWithHandlerInterface(delegate);
        } else if (handler == QLatin1String("grandchild")) {
            // The handler's parent is the object in between, so it is not among the delegate's
            // direct children and the job has to end as if there were no handler.
            new OpenWithHandler(new QObject(delegate));
        } else {
            auto *answering = new OpenWithHandler(delegate);
            answering->answer = handler == QLatin1String("cancel") ? OpenWithHandler::Cancel : OpenWithHandler::Handled;
        }
        job->setUiDelegate(delegate);
    }
    if (handler == QLatin1String("restricted")) {
        TovoTest::setActionRestriction(QStringLiteral("action/openwith"), false);
    }
    job->setUrls(files(2));
    TovoTest::ResultRecorder recorder;
    // The recorder must be watching before start(), because the result is emitted inside that call
    // and would be missed afterwards.
    recorder.watch(job.get());
    job->start();
    QCOMPARE(recorder.count, 1);
    QCOMPARE(recorder.error, error);
    QCOMPARE(recorder.errorText, errorText);
    QVERIFY(job->pids().isEmpty());
    // Looking at the pids alone would miss a runner that was made but has not started yet, so the
    // runners are counted as well.
    QCOMPARE(MProcessRunner::instanceCount(), 0);
}

void ApplicationLauncherJobTest::untrustedDesktopFile_data()
{
    QTest::addColumn<QString>("handler"); // "allow", "decline", "none"
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("errorText");
    QTest::newRow("allowed") << "allow" << 0 << "";
    QTest::newRow("declined") << "decline" << 1 << "";
    QTest::newRow("no handler") << "none" << 100 << "You are not authorized to execute this file.";
}

// A desktop file outside the trusted folders and not executable runs only once the user allows
// it, and is then made executable; declined, nothing runs.
void ApplicationLauncherJobTest::untrustedDesktopFile()
{
    QFETCH(QString, handler);
    QFETCH(int, error);
    QFETCH(QString, errorText);
    const QString path = m_fixture.writeDesktopFile(QStringLiteral("downloaded"), {{"Exec", "prog"}}, false);
    // Checks the starting point: if the file were already authorized, no question would come and
    // the rows would test nothing.
    QVERIFY(!MDesktopFile::isAuthorizedDesktopFile(path));
    // The delegate is set in every row, so "none" tests a delegate that lacks this handler, not a
    // job without a delegate.
    auto *delegate = new MJobUiDelegate;
    UntrustedHandler *untrusted = nullptr;
    if (handler != QLatin1String("none")) {
        untrusted = new UntrustedHandler(delegate);
        untrusted->allow = handler == QLatin1String("allow");
    }
    auto job = TovoTest::keep(new ApplicationLauncherJob(MService::Ptr(new MService(path))));
    job->setUiDelegate(delegate);
    TovoTest::ResultRecorder recorder;
    QVERIFY(recorder.startAndWaitFor(job.get()));
    QCOMPARE(recorder.error, error);
    QCOMPARE(recorder.errorText, errorText);
    if (untrusted) {
        QCOMPARE(untrusted->askedName, QStringLiteral("downloaded"));
    }
    // The answer must be reflected in the file itself: once allowed it counts as authorized from
    // then on, while after a refusal it stays as it was.
    QCOMPARE(MDesktopFile::isAuthorizedDesktopFile(path), error == 0);
    if (error == 0) {
        // A desktop file that is made executable also needs an interpreter line, or running it
        // directly would hand it to a shell.
        QVERIFY(TovoTest::readFile(path).startsWith("#!/usr/bin/env xdg-open\n"));
        QVERIFY(m_fixture.recorder().waitForRecords(1));
    } else {
        QCOMPARE(MProcessRunner::instanceCount(), 0);
        QVERIFY(m_fixture.recorder().records().isEmpty());
    }
}

// Each row breaks one condition for starting. The text may hold %1 for the desktop file's path,
// which is known only once the test has installed it.
void ApplicationLauncherJobTest::refusals_data()
{
    QTest::addColumn<Entries>("entries");
    QTest::addColumn<QStringList>("urls");
    QTest::addColumn<QString>("errorText"); // %1: the desktop file
    QTest::newRow("no Exec") << Entries{{"Name", "x"}} << QStringList{} << "No Exec field in %1";
    QTest::newRow("program missing") << Entries{{"Exec", "nosuchprog4711 %f"}} << QStringList{}
                                     << "Could not find the program 'nosuchprog4711'";
    // "-x" has no scheme, so QUrl takes it as a relative URL.
    QTest::newRow("relative URL") << Entries{{"Exec", "prog %f"}} << QStringList{"-x"} << "Malformed URL -x.";
    QTest::newRow("no terminal") << Entries{{"Exec", "prog"}, {"Terminal", "true"}} << QStringList{}
                                 << "Terminal termora not found while trying to run %1";
    QTest::newRow("running desktop files refused")
        << Entries{{"Exec", "prog"}} << QStringList{} << "You are not authorized to execute this file.";
}

void ApplicationLauncherJobTest::refusals()
{
    QFETCH(Entries, entries);
    QFETCH(QStringList, urls);
    QFETCH(QString, errorText);
    const MService::Ptr app = m_fixture.installApplication(QStringLiteral("refused"), entries);
    // The restriction belongs to the environment and not to the desktop file, so the row is picked
    // by its tag, which must stay the same as the name in refusals_data().
    if (QByteArray(QTest::currentDataTag()) == "running desktop files refused") {
        TovoTest::setActionRestriction(QStringLiteral("run_desktop_files"), false);
    }
    // The "no terminal" row needs both terminal programs gone, since finding either could let the
    // job go on. The other rows do not use a terminal.
    for (const char *name : {"termora", "mirevsu"}) {
        QFile::remove(m_fixture.recorder().program(QLatin1String(name)));
    }
    auto job = TovoTest::keep(new ApplicationLauncherJob(app));
    QList<QUrl> urlList;
    for (const QString &url : std::as_const(urls)) {
        urlList << QUrl(url);
    }
    job->setUrls(urlList);
    TovoTest::ResultRecorder recorder;
    QVERIFY(recorder.startAndWaitFor(job.get()));
    // These calls come before the comparisons because a failing one returns from the function, and
    // later tests would be left without the programs removed above.
    m_fixture.recorder().program(QStringLiteral("termora"));
    m_fixture.recorder().program(QStringLiteral("mirevsu"));
    QCOMPARE(recorder.error, 100);
    // QString::arg() warns when the text has no placeholder, so it is applied only to texts that
    // have one.
    QCOMPARE(recorder.errorText, errorText.contains(QLatin1String("%1")) ? errorText.arg(app->entryPath()) : errorText);
    // Waiting on a job that has already failed must return false instead of blocking, and no pid
    // may be left behind.
    QVERIFY(!job->waitForStarted());
    QCOMPARE(job->pid(), 0);
}

// A URL whose process cannot start ends the job with its error instead of leaving it waiting;
// the processes that did start go on, and what they report afterwards changes nothing.
void ApplicationLauncherJobTest::failedProcessEndsTheJob()
{
    // The pause keeps the two good processes running past the job's result, so that their ends are
    // reported to a job that is already finished.
    m_fixture.recorder().setSleepMs(300);
    const MService::Ptr app = m_fixture.installApplication(QStringLiteral("partly"), {{"Exec", "prog %f"}});
    QList<QUrl> urls = files(2);
    // Its folder, the process's working folder, does not exist.
    urls << QUrl::fromLocalFile(QStringLiteral("/nonexistent4711/file"));
    auto job = TovoTest::keep(new ApplicationLauncherJob(app));
    job->setUrls(urls);
    TovoTest::ResultRecorder recorder;
    QVERIFY(recorder.startAndWaitFor(job.get()));
    QCOMPARE(recorder.error, 100);
    QCOMPARE(recorder.errorText, QStringLiteral("chdir: No such file or directory"));
    // This snapshot is compared again once both processes have ended, to show that their late
    // reports do not alter the list.
    const QList<qint64> pidsAtResult = job->pids();
    QVERIFY(m_fixture.recorder().waitForRecords(2, 20000, true));
    // Runs the event loop a little longer, so that reports still queued reach the job before it is
    // looked at again.
    QTest::qWait(50);
    QCOMPARE(job->pids(), pidsAtResult);
    // A second result, from a process reporting after the failure, would make this 2.
    QCOMPARE(recorder.count, 1);
    for (const RecorderRecord &record : m_fixture.recorder().records()) {
        QVERIFY(record.ended);
    }
    m_fixture.recorder().setSleepMs(0);
}

// An action's command runs as its application; the application itself stays as it was.
void ApplicationLauncherJobTest::actions()
{
    const MService::Ptr app =
        m_fixture.installApplication(QStringLiteral("withactions"), {{"Exec", "prog --main"}, {"Actions", "new;"}});
    // The Actions key only lists the name "new"; its command lives in the group "Desktop Action
    // new", which is added here. sync() must write it to disk before the service is read again, as
    // app was made before the group existed.
    MDesktopFile file(app->entryPath());
    MConfigGroup action(&file, QStringLiteral("Desktop Action new"));
    action.writeEntry(QStringLiteral("Name"), QStringLiteral("New"));
    action.writeEntry(QStringLiteral("Exec"), QStringLiteral("prog --new %f"));
    QVERIFY(file.sync());
    const MService::Ptr reread(new MService(app->entryPath()));
    QCOMPARE(reread->actions().size(), 1);

    const QList<QUrl> urls = files(1);
    // An action can come from a service or straight from a desktop file; the first round takes the
    // one and the second the other, and both must run the same command.
    for (int road = 0; road < 2; ++road) {
        // cleanup() runs only after the whole test, so without this the second round would read
        // the first round's record.
        m_fixture.recorder().clear();
        auto job = TovoTest::keep(road == 0 ? new ApplicationLauncherJob(reread->actions().constFirst())
                                            : new ApplicationLauncherJob(file.actions().constFirst()));
        job->setUrls(urls);
        TovoTest::ResultRecorder recorder;
        QVERIFY(recorder.startAndWaitFor(job.get()));
        QCOMPARE(recorder.error, 0);
        QVERIFY(m_fixture.recorder().waitForRecords(1));
        QCOMPARE(m_fixture.recorder().records().constFirst().arguments(),
                 (QStringList{QStringLiteral("--new"), urls.constFirst().toLocalFile()}));
    }
    // Running the action must not have put its command in place of the application's own.
    QCOMPARE(reread->exec(), QStringLiteral("prog --main"));
}

void ApplicationLauncherJobTest::waitForStarted()
{
    const MService::Ptr app = m_fixture.installApplication(QStringLiteral("waited"), {{"Exec", "prog"}});
    // With runners: the pid is there when it returns.
    QPointer<ApplicationLauncherJob> job = new ApplicationLauncherJob(app);
    // The jobs here are not held by keep(): they delete themselves, and the QPointers turn null
    // when that has happened.
    job->start();
    QVERIFY(job->waitForStarted());
    QVERIFY(job->pid() > 0);

    // Still waiting for the user's choice: the job ends inside the call, and goes afterwards.
    auto *delegate = new MJobUiDelegate;
    auto *handler = new OpenWithHandler(delegate);
    // The handler answers after the prompt has returned, so the job is still undecided when
    // waitForStarted() is called and the call itself has to let the answer arrive.
    handler->later = true;
    handler->chosen = app;
    QPointer<ApplicationLauncherJob> asking = new ApplicationLauncherJob;
    asking->setUiDelegate(delegate);
    asking->setUrls(files(2));
    asking->start();
    QVERIFY(asking->waitForStarted());
    QVERIFY(asking->pid() > 0);
    // Deletion needs the event loop, which qWaitFor() runs until both jobs are gone.
    QVERIFY(QTest::qWaitFor([&] { return !asking && !job; }, 10000));

    // Failed: false at once.
    auto failing = TovoTest::keep(new ApplicationLauncherJob);
    // It has neither an application nor a delegate to ask for one, so it has failed by the time
    // start() returns.
    failing->start();
    QVERIFY(!failing->waitForStarted());
}

// The base handlers decline inside the call, so a job without a user interface ends at once;
// a chosen application can travel through queued connections by its type's name.
void ApplicationLauncherJobTest::defaultHandlers()
{
    Tovo::OpenOrExecuteFileInterface openOrExecute;
    QSignalSpy canceled(&openOrExecute, &Tovo::OpenOrExecuteFileInterface::canceled);
    QSignalSpy executeFile(&openOrExecute, &Tovo::OpenOrExecuteFileInterface::executeFile);
    openOrExecute.promptUserOpenOrExecute(nullptr, QStringLiteral("application/x-shellscript"));
    // The count is read without running an event loop, so the signal must have been emitted during
    // the call.
    QCOMPARE(canceled.count(), 1);
    QCOMPARE(executeFile.count(), 0);

    Tovo::OpenWithHandlerInterface openWith;
    QVERIFY(QMetaType::fromName("MService::Ptr").isValid());
    QSignalSpy openWithCanceled(&openWith, &Tovo::OpenWithHandlerInterface::canceled);
    openWith.promptUserForApplication(nullptr, {}, QString());
    QCOMPARE(openWithCanceled.count(), 1);
}

// Uses QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(ApplicationLauncherJobTest)
#include "applicationlauncherjobtest.moc"

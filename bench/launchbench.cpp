// Launching: the Exec-line expansion and a whole ApplicationLauncherJob, each beside a bare
// QProcess start of the same program (until started()), the cost a launcher cannot avoid; the
// job also beside the same start waited for in the event loop, as the job waits.
// The recent-documents write that a launch with a local file adds is timed on its own.
// Opening a local text file with an OpenUrlJob is timed beside the launcher job started for the
// same application and file: the difference is finding the file's MIME type.
//
// TOVO_BENCH_ROUNDS (default 25) rounds; TOVO_BENCH_URLS (default 10) URLs for the expansion.
#include "applicationlauncherjob.h"
#include "benchsupport.h"
#include "desktopexecparser.h"
#include "files.h"
#include "launchfixture.h"
#include "mprocessrunner_p.h"
#include "mrecentdocument.h"
#include "openurljob.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>

#include <cstdio>

using Bench::msSince;

namespace {

// A bare start of the program, until QProcess reports started(); the child is reaped untimed.
double bareStartMs(const QString &program)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    QElapsedTimer timer;
    timer.start();
    process.start(program, {});
    process.waitForStarted(30000);
    const double ms = msSince(timer);
    process.waitForFinished(30000);
    return ms;
}

// The same start as an application makes it without blocking: until started() reaches the event
// loop.
double bareStartInEventLoopMs(const QString &program)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    QEventLoop loop;
    QObject::connect(&process, &QProcess::started, &loop, &QEventLoop::quit);
    QElapsedTimer timer;
    timer.start();
    process.start(program, {});
    loop.exec();
    const double ms = msSince(timer);
    process.waitForFinished(30000);
    return ms;
}

// A job from start() to its result, which comes once the launched process has its pid; the
// runner is let go untimed.
double untilResultMs(MJob *job)
{
    QEventLoop loop;
    QObject::connect(job, &MJob::result, &loop, &QEventLoop::quit);
    QElapsedTimer timer;
    timer.start();
    job->start();
    loop.exec();
    const double ms = msSince(timer);
    while (MProcessRunner::instanceCount() > 0) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return ms;
}

double launchMs(const MService::Ptr &service, const QList<QUrl> &urls)
{
    auto *job = new Tovo::ApplicationLauncherJob(service);
    job->setUrls(urls);
    return untilResultMs(job);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::addLibraryPath(QStringLiteral(TOVO_BUILD_PLUGINDIR)); // the "file" worker
    const int rounds = int(Bench::envNumber("TOVO_BENCH_ROUNDS", 25));
    const int urlCount = int(Bench::envNumber("TOVO_BENCH_URLS", 10));
    TovoTest::LaunchFixture fixture;
    if (!fixture.isValid()) {
        std::fprintf(stderr, "launchbench: cannot set up the fixture\n");
        return 1;
    }
    qunsetenv("TOVO_RECORDER_LOG"); // the program only starts and ends
    const QString program = QStandardPaths::findExecutable(QStringLiteral("prog"));
    const MService::Ptr expanded = fixture.installApplication(QStringLiteral("expanded"), {{"Exec", "prog --flag %U"}});
    const MService::Ptr single = fixture.installApplication(QStringLiteral("single"), {{"Exec", "prog"}});
    const MService::Ptr editor =
        fixture.installApplication(QStringLiteral("editor"), {{"Exec", "prog %f"}, {"MimeType", "text/plain;"}});
    if (!fixture.xdg().writeMimeApps(TovoTest::XdgTree::UserConfig,
                                     "[Default Applications]\ntext/plain=editor.desktop\n")) {
        std::fprintf(stderr, "launchbench: cannot write mimeapps.list\n");
        return 1;
    }
    QList<QUrl> urls;
    for (int i = 0; i < urlCount; ++i) {
        const QString path = fixture.filePath(QStringLiteral("file%1.txt").arg(i));
        TovoTest::writeFile(path, "x");
        urls << QUrl::fromLocalFile(path);
    }
    const QList<QUrl> oneUrl{urls.constFirst()};

    Bench::Rounds bare, bareAsync, expansion, launch, recent, launchFile, openFile;
    bareStartMs(program); // warm the caches
    launchMs(single, {});
    untilResultMs(new Tovo::OpenUrlJob(oneUrl.constFirst()));
    for (int round = 0; round < rounds; ++round) {
        bare.add(bareStartMs(program));
        bareAsync.add(bareStartInEventLoopMs(program));

        // Many calls a round: one call is too short for the clock.
        constexpr int Calls = 50;
        QElapsedTimer timer;
        timer.start();
        QStringList arguments;
        for (int call = 0; call < Calls; ++call) {
            arguments = Tovo::DesktopExecParser(*expanded, urls).resultingArguments();
        }
        expansion.add(msSince(timer) / Calls);
        if (arguments.size() != urlCount + 2) {
            std::fprintf(stderr, "launchbench: unexpected expansion\n");
            return 1;
        }

        launch.add(launchMs(single, {}));

        timer.restart();
        MRecentDocument::add(oneUrl.constFirst(), QStringLiteral("single"));
        recent.add(msSince(timer));

        launchFile.add(launchMs(editor, oneUrl));
        auto *open = new Tovo::OpenUrlJob(oneUrl.constFirst());
        bool opened = false;
        QObject::connect(open, &MJob::result, [&opened](MJob *job) { opened = !job->error(); });
        openFile.add(untilResultMs(open));
        if (!opened) {
            std::fprintf(stderr, "launchbench: the open-URL job failed\n");
            return 1;
        }
    }
    const QByteArray what = QByteArrayLiteral("expansion, ") + QByteArray::number(urlCount) + " URLs";
    Bench::printRatio(what.constData(), "ms", expansion, "QProcess start", bare);
    Bench::printRatio("launcher job, no URL", "ms", launch, "QProcess start", bare);
    Bench::printRatio("launcher job, no URL", "ms", launch, "QProcess start, event loop", bareAsync);
    Bench::printRatio("recent-documents write, one URL", "ms", recent, "QProcess start", bare);
    Bench::printRatio("open-URL job, text file", "ms", openFile, "launcher job, same file", launchFile);
    return 0;
}

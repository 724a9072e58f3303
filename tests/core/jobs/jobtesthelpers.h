#pragma once
// Small helpers shared by the job and scheduler tests.
#include "job.h"
#include "packing_p.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QEventLoop>
#include <QIODevice>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <memory>

namespace JobTest {

using Tovo::pack;

// Records every result of one job: how often it came, with which error and text.
struct ResultRecorder
{
    int count = 0;
    int error = -1;
    QString errorText;
    QString errorString;

    void watch(MJob *job)
    {
        QObject::connect(job, &MJob::result, job, [this](MJob *finished) {
            ++count;
            error = finished->error();
            errorText = finished->errorText();
            errorString = finished->errorString();
        });
    }
};

// Runs the event loop until the recorder saw a result or the time is up; true when it came.
// An event loop of its own, not QTest::qWaitFor, whose 10 ms naps would dominate jobs that
// take many round trips.
inline bool runUntilResult(MJob *job, ResultRecorder &result, int timeoutMs = 30000)
{
    result.watch(job);
    QEventLoop loop;
    QObject::connect(job, &MJob::result, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (result.count == 0) {
        loop.exec();
    }
    return result.count > 0;
}

// Keeps a job after its result (no auto-delete), so the test can still read it; the job is
// deleted with the returned pointer.
template<typename J>
std::unique_ptr<J> keep(J *job)
{
    job->setAutoDelete(false);
    return std::unique_ptr<J>(job);
}

// Adds the build tree's worker plug-ins when the test runs outside ctest.
inline void addBuildTreePlugins()
{
    const QByteArray buildDir = qgetenv("TOVO_TEST_BUILD_DIR");
    if (!buildDir.isEmpty()) {
        QCoreApplication::addLibraryPath(QString::fromLocal8Bit(buildDir) + QLatin1String("/lib/qt6/plugins"));
    }
}

} // namespace JobTest

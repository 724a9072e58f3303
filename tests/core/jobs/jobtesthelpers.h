#pragma once
// Small helpers shared by the job and scheduler tests.
#include "job.h"
#include "packing_p.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QIODevice>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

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

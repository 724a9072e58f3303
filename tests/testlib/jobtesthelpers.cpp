#include "jobtesthelpers.h"

#include <QTest>

namespace TovoTest {

void ResultRecorder::watch(MJob *job)
{
    QObject::connect(job, &MJob::result, job, [this](MJob *finished) {
        ++count;
        error = finished->error();
        errorText = finished->errorText();
        errorString = finished->errorString();
    });
}

bool ResultRecorder::waitFor(MJob *job, int timeoutMs)
{
    watch(job);
    return QTest::qWaitFor([this] { return count > 0; }, timeoutMs);
}

} // namespace TovoTest

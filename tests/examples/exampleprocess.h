// Runs the example client as a whole process and checks how it ended, for the example tests.
#pragma once

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace ExampleProcess {
// Runs `tovo arguments` in `workingDirectory` with `environment` (its own XDG_RUNTIME_DIR added,
// so that Qt has no complaint of its own to print) and returns its stdout and stderr together;
// exitCode receives its exit status, -1 when it did not end normally.
inline QString run(const QStringList &arguments, const QString &workingDirectory, QProcessEnvironment environment,
                   int *exitCode)
{
    *exitCode = -1;
    QTemporaryDir runtime;
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(workingDirectory);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(TOVO_EXECUTABLE), arguments);
    if (!process.waitForFinished(60000)) {
        return process.errorString();
    }
    if (process.exitStatus() == QProcess::NormalExit) {
        *exitCode = process.exitCode();
    }
    return QString::fromLocal8Bit(process.readAll());
}

// Runs it as run() does and verifies that it ended normally with `exitCode`, its output matching
// the pattern `printed`.
inline void runAndCheck(const QStringList &arguments, const QString &workingDirectory, QProcessEnvironment environment,
                        const QString &printed, int exitCode)
{
    int status = -1;
    const QString output = run(arguments, workingDirectory, environment, &status);
    QVERIFY2(QRegularExpression(printed).match(output).hasMatch(), qPrintable(output));
    QCOMPARE(status, exitCode);
}
} // namespace ExampleProcess

// Runs the example client as a whole process and checks how it ended, for the example tests.
#pragma once

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace ExampleProcess {
// Runs `tovo arguments` in `workingDirectory` with `environment` (its own XDG_RUNTIME_DIR added,
// so that Qt has no complaint of its own to print) and verifies that it ended normally with
// `exitCode`, its stdout and stderr together matching the pattern `printed`.
inline void runAndCheck(const QStringList &arguments, const QString &workingDirectory, QProcessEnvironment environment,
                        const QString &printed, int exitCode)
{
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(workingDirectory);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(TOVO_EXECUTABLE), arguments);
    QVERIFY2(process.waitForFinished(60000), qPrintable(process.errorString()));
    const QString output = QString::fromLocal8Bit(process.readAll());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(QRegularExpression(printed).match(output).hasMatch(), qPrintable(output));
    QCOMPARE(process.exitCode(), exitCode);
}
} // namespace ExampleProcess

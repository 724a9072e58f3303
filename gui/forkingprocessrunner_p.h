#pragma once
// The process runner that starts the child directly, as a child process of the application.
#include "mprocessrunner_p.h"

#include <QProcess>

class ForkingProcessRunner : public MProcessRunner
{
    Q_OBJECT
public:
    ForkingProcessRunner();

    bool waitForStarted(int timeout) override;

protected:
    void startProcess() override;

protected Q_SLOTS:
    void slotProcessStarted();

private Q_SLOTS:
    void slotProcessExited(int exitCode, QProcess::ExitStatus exitStatus);
    void slotProcessError(QProcess::ProcessError error);

private:
    bool m_hasStarted = false; // the child runs, or ran
};

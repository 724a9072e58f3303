#include "forkingprocessrunner_p.h"
#include "mlocalizedstring.h"
#include "tovoguilogging_p.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

namespace {

#ifndef CLOSE_RANGE_CLOEXEC
constexpr unsigned CloseRangeCloexec = 1U << 2;
#else
constexpr unsigned CloseRangeCloexec = CLOSE_RANGE_CLOEXEC;
#endif

// The descriptors a child may inherit by accident when they lack close-on-exec are bounded by
// the process's limit; past this many the loop would cost more than it could find.
constexpr long MaxDescriptorsToMark = 65536;

// Runs in the child between fork and exec, so it makes async-signal-safe calls only. The
// descriptors are marked close-on-exec rather than closed: QProcess's own report pipe must
// survive until exec, which then closes them all.
void markInheritedDescriptorsCloseOnExec(long descriptorLimit)
{
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, 3U, ~0U, CloseRangeCloexec) == 0) {
        return;
    }
#endif
    for (int fd = 3; fd < descriptorLimit; ++fd) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
}

} // namespace

ForkingProcessRunner::ForkingProcessRunner() = default;

void ForkingProcessRunner::startProcess()
{
    connect(m_process.get(), &QProcess::finished, this, &ForkingProcessRunner::slotProcessExited);
    // Queued: the factory returns the runner before it reports anything.
    connect(m_process.get(), &QProcess::started, this, &ForkingProcessRunner::slotProcessStarted, Qt::QueuedConnection);
    connect(m_process.get(), &QProcess::started, this, [this] { m_hasStarted = true; });
    connect(m_process.get(), &QProcess::errorOccurred, this, &ForkingProcessRunner::slotProcessError);

    m_process->setStandardInputFile(QProcess::nullDevice());
    m_process->setProcessChannelMode(QProcess::ForwardedChannels);
    const long limit = std::min(::sysconf(_SC_OPEN_MAX), MaxDescriptorsToMark);
    m_process->setChildProcessModifier([limit] { markInheritedDescriptorsCloseOnExec(limit); });
    m_process->start();
}

bool ForkingProcessRunner::waitForStarted(int timeout)
{
    // QProcess says false for a child that has started and already ended.
    if (m_process->state() == QProcess::Starting) {
        m_process->waitForStarted(timeout);
    }
    return m_hasStarted;
}

void ForkingProcessRunner::slotProcessStarted()
{
    setPid(m_process->processId());
}

void ForkingProcessRunner::slotProcessExited(int exitCode, QProcess::ExitStatus exitStatus)
{
    qCDebug(logCategoryGui) << name() << "exitCode=" << exitCode << "exitStatus=" << exitStatus;
    // 127: the shell (or env) could not find the command.
    if (exitStatus == QProcess::NormalExit && exitCode == 127) {
        QString command = m_cmd.split(QLatin1Char(' ')).constFirst();
        if (command.isEmpty()) {
            command = m_executable.isEmpty() ? name() : m_executable;
        }
        emitDelayedError(xi18nc("@info", "The command <command>%1</command> could not be found.", command));
        return;
    }
    deleteLater();
}

void ForkingProcessRunner::slotProcessError(QProcess::ProcessError error)
{
    qCDebug(logCategoryGui) << name() << "error=" << error << m_process->errorString();
    // A child that failed to start sends no finished(); one that crashed does, and the runner
    // goes then. Either way the error is reported on the next turn: a start can fail inside
    // start(), before the factory has returned the runner.
    if (error == QProcess::FailedToStart) {
        emitDelayedError(m_process->errorString());
        return;
    }
    const QString text = m_process->errorString();
    QMetaObject::invokeMethod(
        this, [this, text] { Q_EMIT this->error(text); }, Qt::QueuedConnection);
}

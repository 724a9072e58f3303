/*
 * Lets a test act as a second local user. connectAsAnotherUser() forks a child that gives up root,
 * connects to the socket and hands back what it saw as its exit code, while the parent keeps its
 * event loop turning. TemporaryUser creates an account, takes on that account's ids in a forked
 * child for each folder it makes, and deletes the account in its destructor.
 */
#include "anotheruser.h"

#include "rawpeer.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <csignal>
#include <grp.h>
#include <linux/capability.h>
#include <poll.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace TovoTest {

namespace {
constexpr uid_t Nobody = 65534;

// Runs in the forked child: only system calls from here on.
[[noreturn]] void knock(const QByteArray &socketPath, int timeoutMs)
{
    ::prctl(PR_SET_KEEPCAPS, 1);
    // The group ids change first, because the process may no longer set them once its user ids
    // have left 0. PR_SET_KEEPCAPS has to be set by then, or the permitted capabilities would be
    // lost with the user ids.
    if (::setresgid(Nobody, Nobody, Nobody) != 0 || ::setresuid(Nobody, Nobody, Nobody) != 0)
        ::_exit(int(ForeignPeerOutcome::NotTried));
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct caps[2] = {};
    // Leaving uid 0 clears the effective set even with the permitted one kept, so the capability
    // is raised again here and every other one is dropped. The first element holds capabilities 0
    // to 31.
    caps[0].effective = caps[0].permitted = 1u << CAP_DAC_OVERRIDE;
    if (::syscall(SYS_capset, &header, caps) != 0)
        ::_exit(int(ForeignPeerOutcome::NotTried));
    const int fd = connectUnixSocket(socketPath);
    if (fd < 0)
        ::_exit(int(ForeignPeerOutcome::NotConnected));
    pollfd pfd = {fd, POLLIN, 0};
    // A hang-up also ends the poll, so a peer that closes without writing reaches the read below,
    // which returns 0 and gives Closed.
    if (::poll(&pfd, 1, timeoutMs) <= 0)
        ::_exit(int(ForeignPeerOutcome::NoAnswer));
    char byte;
    ::_exit(int(::read(fd, &byte, 1) > 0 ? ForeignPeerOutcome::GotData : ForeignPeerOutcome::Closed));
}
} // namespace

ForeignPeerOutcome connectAsAnotherUser(const QByteArray &socketPath, int timeoutMs)
{
    const pid_t child = ::fork();
    if (child == 0)
        knock(socketPath, timeoutMs);
    if (child < 0)
        return ForeignPeerOutcome::NotTried;
    int status = -1;
    // The extra 10 s let the child's own poll run out first: with 20000 ms the parent waits up to
    // 30000 ms. A child that is still there is killed and then reaped, so that no zombie stays
    // behind.
    if (!QTest::qWaitFor([&]() { return ::waitpid(child, &status, WNOHANG) == child; }, timeoutMs + 10000)) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        return ForeignPeerOutcome::NoAnswer;
    }
    return WIFEXITED(status) ? ForeignPeerOutcome(WEXITSTATUS(status)) : ForeignPeerOutcome::NotTried;
}

} // namespace TovoTest

namespace TovoTest {

namespace {
bool runTool(const QString &tool, const QStringList &arguments)
{
    const QString program =
        QStandardPaths::findExecutable(tool, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    if (program.isEmpty()) {
        return false;
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}
} // namespace

TemporaryUser::TemporaryUser()
{
    if (::geteuid() != 0) {
        m_whyNot = "needs root to make a second user";
        return;
    }
    const QByteArray name = "tovotest" + QByteArray::number(::getpid());
    if (!runTool(QStringLiteral("useradd"),
                 {QStringLiteral("--system"), QStringLiteral("--no-create-home"), QStringLiteral("--user-group"),
                  QStringLiteral("--shell"), QStringLiteral("/usr/sbin/nologin"), QString::fromLatin1(name)})) {
        m_whyNot = "useradd could not make a second user";
        return;
    }
    m_name = name;
    // m_name is already set, so the destructor removes the account even if this lookup fails. A
    // uid of 0 is refused because 0 marks an invalid object.
    const passwd *entry = ::getpwnam(name.constData());
    if (!entry || entry->pw_uid == 0) {
        m_whyNot = "the second user has no passwd entry";
        return;
    }
    m_uid = entry->pw_uid;
    m_gid = entry->pw_gid;
}

TemporaryUser::~TemporaryUser()
{
    if (!m_name.isEmpty()) {
        runTool(QStringLiteral("userdel"), {QString::fromLatin1(m_name)});
    }
}

bool TemporaryUser::makeFolder(const QByteArray &path, unsigned mode) const
{
    if (!isValid()) {
        return false;
    }
    // The child makes the folder with mode 0 and sets the mode through chmod, which ignores the
    // umask: with umask 022, mkdir alone would turn 0777 into 0755.
    const pid_t child = ::fork();
    if (child == 0) {
        // Only system calls in the forked child.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(m_gid, m_gid, m_gid) != 0
            || ::setresuid(m_uid, m_uid, m_uid) != 0) {
            ::_exit(2);
        }
        ::_exit(::mkdir(path.constData(), 0) == 0 && ::chmod(path.constData(), mode) == 0 ? 0 : 1);
    }
    int status = -1;
    // The test for child > 0 comes first because waitpid(-1) after a failed fork would wait for
    // any child.
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace TovoTest

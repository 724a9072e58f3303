#include "anotheruser.h"

#include "rawpeer.h"

#include <QTest>

#include <csignal>
#include <linux/capability.h>
#include <poll.h>
#include <sys/prctl.h>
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
    if (::setresgid(Nobody, Nobody, Nobody) != 0 || ::setresuid(Nobody, Nobody, Nobody) != 0)
        ::_exit(int(ForeignPeerOutcome::NotTried));
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct caps[2] = {};
    caps[0].effective = caps[0].permitted = 1u << CAP_DAC_OVERRIDE;
    if (::syscall(SYS_capset, &header, caps) != 0)
        ::_exit(int(ForeignPeerOutcome::NotTried));
    const int fd = connectUnixSocket(socketPath);
    if (fd < 0)
        ::_exit(int(ForeignPeerOutcome::NotConnected));
    pollfd pfd = {fd, POLLIN, 0};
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
    if (!QTest::qWaitFor([&]() { return ::waitpid(child, &status, WNOHANG) == child; }, timeoutMs + 10000)) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        return ForeignPeerOutcome::NoAnswer;
    }
    return WIFEXITED(status) ? ForeignPeerOutcome(WEXITSTATUS(status)) : ForeignPeerOutcome::NotTried;
}

} // namespace TovoTest

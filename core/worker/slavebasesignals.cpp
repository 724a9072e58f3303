#include "slavebase_p.h"

#include <csignal>
#include <unistd.h>

namespace Tovo {

namespace {
// Written by signal handlers; read by the send path and the termination handler.
volatile sig_atomic_t s_writeError = 0;
std::atomic<std::atomic<bool> *> s_processKilledFlag{nullptr};

extern "C" void sigpipeHandler(int)
{
    s_writeError = 1;
}

extern "C" void terminationHandler(int signalNumber)
{
    ::signal(signalNumber, SIG_IGN);
    if (std::atomic<bool> *killed = s_processKilledFlag.load())
        killed->store(true);
    // Give the loop five seconds to notice, then end the process anyway.
    ::signal(SIGALRM, SIG_DFL);
    ::alarm(5);
}
} // namespace

void SlaveBasePrivate::installProcessSignalHandlers(std::atomic<bool> *killed)
{
    struct sigaction action = {};
    action.sa_handler = sigpipeHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGPIPE, &action, nullptr);

    action.sa_handler = terminationHandler;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGQUIT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    s_processKilledFlag = killed;
}

void SlaveBasePrivate::forgetProcessEngine(std::atomic<bool> *killed)
{
    s_processKilledFlag.compare_exchange_strong(killed, nullptr);
}

void SlaveBasePrivate::clearWriteError()
{
    s_writeError = 0;
}

void SlaveBasePrivate::setWriteError()
{
    s_writeError = 1;
}

bool SlaveBasePrivate::hasWriteError()
{
    return s_writeError != 0;
}

} // namespace Tovo

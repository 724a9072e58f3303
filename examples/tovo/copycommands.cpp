// tovo cp, mv and rm: one file copied or moved between any two URLs, and one file deleted.
#include "command.h"

#include "filecopyjob.h"
#include "simplejob.h"

using namespace Example;

namespace {

// Takes the options out of the arguments; false when SRC and DST are not all that is left.
bool copyArguments(QStringList &arguments, bool allowResume, Tovo::JobFlags &flags)
{
    flags = Tovo::HideProgressInfo;
    if (arguments.removeAll(QStringLiteral("-f")) > 0) {
        flags |= Tovo::Overwrite;
    }
    if (allowResume && arguments.removeAll(QStringLiteral("--resume")) > 0) {
        flags |= Tovo::Resume;
    }
    return arguments.size() == 2;
}

int cp(const QStringList &arguments)
{
    QStringList rest = arguments;
    Tovo::JobFlags flags;
    if (!copyArguments(rest, true, flags)) {
        return usage();
    }
    return runJob(Tovo::file_copy(urlFromArgument(rest.at(0)), urlFromArgument(rest.at(1)), -1, flags));
}

int mv(const QStringList &arguments)
{
    QStringList rest = arguments;
    Tovo::JobFlags flags;
    if (!copyArguments(rest, false, flags)) {
        return usage();
    }
    return runJob(Tovo::file_move(urlFromArgument(rest.at(0)), urlFromArgument(rest.at(1)), -1, flags));
}

int rm(const QStringList &arguments)
{
    if (arguments.size() != 1) {
        return usage();
    }
    return runJob(Tovo::file_delete(urlFromArgument(arguments.at(0)), Tovo::HideProgressInfo));
}

} // namespace

TOVO_EXAMPLE_COMMAND("cp", "[-f] [--resume] SRC DST  (-f overwrites)", cp);
TOVO_EXAMPLE_COMMAND("mv", "[-f] SRC DST", mv);
TOVO_EXAMPLE_COMMAND("rm", "URL  (a file)", rm);

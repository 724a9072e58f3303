// The command registry of the example client: each command family lives in its own file and
// registers itself with TOVO_EXAMPLE_COMMAND, so adding a command touches no other file.
#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>
#include <QUrl>

namespace Tovo {
class Job;
}

namespace Example {

constexpr int UsageExitCode = 2;

struct Command
{
    const char *name;
    const char *usage; // the arguments, as the usage text shows them
    // Runs the command on its arguments (the command name removed) and returns the exit status.
    int (*run)(const QStringList &arguments);
};

// Registers a command at start-up; the usage text lists commands by name.
struct CommandRegistration
{
    explicit CommandRegistration(const Command &command);
};

const QList<Command> &commands();

QTextStream &out();
QTextStream &err();

// A local path or an absolute URL.
QUrl urlFromArgument(const QString &argument);

// Prints the usage and returns UsageExitCode.
int usage();

// Runs the job to its end in the event loop and returns the exit status: 0, or the job's error
// code with its message on stderr. `report` runs on success (may be null).
int runJob(Tovo::Job *job, void (*report)(Tovo::Job *job) = nullptr);

} // namespace Example

#define TOVO_EXAMPLE_CONCAT2(a, b) a##b
#define TOVO_EXAMPLE_CONCAT(a, b) TOVO_EXAMPLE_CONCAT2(a, b)
#define TOVO_EXAMPLE_COMMAND(name, usage, run) \
    static const Example::CommandRegistration TOVO_EXAMPLE_CONCAT(exampleCommand, __LINE__)({name, usage, run})

// The command registry of the example client: each command family lives in its own file and
// registers itself with TOVO_EXAMPLE_COMMAND, so adding a command touches no other file.
#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>
#include <QUrl>

#include <functional>

class MJob;
class QCoreApplication;

namespace Tovo {
class Job;
class UDSEntry;
} // namespace Tovo

namespace Example {

constexpr int UsageExitCode = 2;

struct Command
{
    const char *name;
    const char *usage; // the arguments, as the usage text shows them
    // Runs the command on its arguments (the command name removed) and returns the exit status.
    int (*run)(const QStringList &arguments);
    // Makes the application the command runs in; null for a QCoreApplication. Commands that
    // make pixmaps need a QGuiApplication.
    QCoreApplication *(*makeApplication)(int &argc, char **argv) = nullptr;
};

// The command of that name, or null. A name the program does not know is looked for in the
// module of the commands that need TovoGui, loaded then.
const Command *findCommand(const QString &name);

// Registers a command at start-up; the usage text lists commands by name.
struct CommandRegistration
{
    explicit CommandRegistration(const Command &command);
};

const QList<Command> &commands();

// What a command prints. It is kept until writeOutput(), so that the command's report leaves in
// one write and a failure to write it shows.
QTextStream &out();
QTextStream &err();

// Writes what out() holds to standard output; false, with a message, when that fails.
bool writeOutput();
// Writes the output and returns the exit status: the command's, or 1 when the output could
// not be written.
int finish(int exitCode);

// A value as one line: backslashes and control characters (line breaks above all) escaped, so
// that what a worker or a file name says cannot pass for a line of its own. A byte held by
// textFromBytes() prints as "\xff".
QString escaped(const QString &value);

// Names and arguments are bytes that need not be UTF-8. As text, each byte that is not part of
// valid UTF-8 is held as the lone surrogate U+DC80 + (byte - 0x80), which no decoded text
// contains, so bytesFromText() gives back the exact bytes.
QString textFromBytes(const QByteArray &bytes);
QByteArray bytesFromText(const QString &text);

// The name of a listed entry, relative to the folder listed (empty for a stat result): from
// the entry's UDS_URL where it carries one, which keeps bytes its UDS_NAME cannot.
QString entryName(const Tovo::UDSEntry &entry, const QUrl &folder = QUrl());

// The path of a URL as bytes, its percent-encoding undone byte by byte: for a local file, the
// exact name the file system knows.
QByteArray pathBytes(const QUrl &url);

// An argument is a URL only when it is absolute, a scheme followed by ":/" ("file:/tmp",
// "tovotest://host/x"). Anything else is a local path, relative to the working folder
// ("localhost:22" and "C:\foo" included), taken byte for byte. An argument that names neither
// (empty, or relative while the working folder is gone) ends the program with a message and
// UsageExitCode.
QUrl urlFromArgument(const QString &argument);

// Prints the usage and returns UsageExitCode.
int usage();

// Runs the job to its end in the event loop and returns the exit status: 0, or the job's error
// code with its message on stderr. `report` runs on success (may be null).
int runJob(Tovo::Job *job, void (*report)(Tovo::Job *job) = nullptr);
// The same for any job: starts it (which does nothing for a job that starts itself) and runs it
// to its end; the message of a failure is the job's errorString().
int runMJob(MJob *job, const std::function<void()> &report);

// The same for a job that waits for start() (the launchers, the open-URL job), whose result may
// come inside it: 0, or the error code with the job's message on stderr.
int startJob(MJob *job, const std::function<void(MJob *job)> &report = {});

} // namespace Example

#define TOVO_EXAMPLE_CONCAT2(a, b) a##b
#define TOVO_EXAMPLE_CONCAT(a, b) TOVO_EXAMPLE_CONCAT2(a, b)
#define TOVO_EXAMPLE_COMMAND(name, usage, run) \
    static const Example::CommandRegistration TOVO_EXAMPLE_CONCAT(exampleCommand, __LINE__)({name, usage, run})
// A command that runs in a QGuiApplication; only the module's files, which include
// guiapplication.h, can register one.
#define TOVO_EXAMPLE_GUI_COMMAND(name, usage, run) \
    static const Example::CommandRegistration TOVO_EXAMPLE_CONCAT(exampleCommand, __LINE__)( \
        {name, usage, run, &Example::makeGuiApplication})

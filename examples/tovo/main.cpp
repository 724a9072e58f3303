// tovo: runs Tovo jobs on the command line and reports their outcome; `tovo` alone lists the
// commands. Each command family lives in its own file (statcommands.cpp, ...).
//
// An argument is a URL only when it has a scheme followed by ":/"; anything else is a local path,
// taken byte for byte.
// On failure the message goes to stderr and the exit status is the job's error code (see
// errorcodes.h); 2 means the command line was wrong, 1 that the output could not be written.
#include "command.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <memory>

int main(int argc, char **argv)
{
    // Commands that make pixmaps bring their own application (a QGuiApplication).
    const Example::Command *wanted = argc > 1 ? Example::findCommand(QString::fromLatin1(argv[1])) : nullptr;
    std::unique_ptr<QCoreApplication> app;
    if (wanted && wanted->makeApplication) {
        app.reset(wanted->makeApplication(argc, argv));
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("tovo"));
    // A failure is printed as one sentence; the library's warnings about it would only repeat
    // it. QT_LOGGING_RULES still turns them back on.
    QLoggingCategory::setFilterRules(QStringLiteral("wv.tovo.*.warning=false"));

    // From argv itself: QCoreApplication::arguments() decodes lossily, and a name that is not
    // UTF-8 would no longer name its file.
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.append(Example::textFromBytes(argv[i]));
    }
    if (arguments.isEmpty()) {
        return Example::usage();
    }
    const QString name = arguments.takeFirst();
    if (const Example::Command *command = Example::findCommand(name)) {
        return Example::finish(command->run(arguments));
    }
    return Example::usage();
}

// tovoexec: runs an application on temporary files, waits for it, then deletes the files.
//
//   tovoexec --tempfiles EXEC [--suggestedfilename NAME] URL...
//
// EXEC is an Exec line whose URL codes (%f, %U, ...) are still in it; it is expanded on the
// URLs' local files as the launcher expands any Exec line. Only local files are taken: any
// other URL is refused before anything runs (exit 1). NAME comes from a server and is trusted
// for nothing but a base name: with one URL, the file is moved into a fresh private folder under
// that name (no '/', never "." or ".."), so the application shows a meaningful name. tovoexec
// then deletes exactly the files it was given or moved, never another path, and removes its
// folder when the application left nothing in it.
//
// Exit status: the application's; 1 when a URL is refused or the application cannot run; 2 for
// a wrong command line.
#include "desktopexecparser.h"
#include "mservice.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdio>

namespace {

constexpr int RefusedExitCode = 1;
constexpr int UsageExitCode = 2;

int usage()
{
    std::fprintf(stderr, "Usage: tovoexec --tempfiles EXEC [--suggestedfilename NAME] URL...\n");
    return UsageExitCode;
}

void printError(const QString &message)
{
    std::fprintf(stderr, "tovoexec: %s\n", message.toLocal8Bit().constData());
}

// The part of a server's name that can serve as a file name here; empty when there is none.
QString baseNameOf(const QString &suggested)
{
    const QString name = suggested.mid(suggested.lastIndexOf(QLatin1Char('/')) + 1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QChar(0))) {
        return QString();
    }
    return name;
}

// Moves the file into the folder under the name (QFile copies across file systems). The path it
// now has, or empty when that failed.
QString moveInto(const QString &file, const QString &folder, const QString &name)
{
    const QString target = folder + QLatin1Char('/') + name;
    return QFile::rename(file, target) ? target : QString();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args;
    for (int i = 1; i < argc; ++i) {
        args << QString::fromLocal8Bit(argv[i]);
    }
    // Positions, not options: a file name or URL that starts with '-' stays a URL.
    if (args.size() < 3 || args.at(0) != QLatin1String("--tempfiles")) {
        return usage();
    }
    const QString exec = args.at(1);
    int first = 2;
    QString suggestedName;
    if (args.at(first) == QLatin1String("--suggestedfilename")) {
        if (args.size() < first + 3) {
            return usage();
        }
        suggestedName = baseNameOf(args.at(first + 1));
        first += 2;
    }

    QStringList files;
    for (int i = first; i < args.size(); ++i) {
        const QUrl url(args.at(i));
        // "file://host/x" names a file of another machine, however Qt maps it to a path here.
        const bool thisMachine = url.host().isEmpty() || url.host() == QLatin1String("localhost");
        if (!url.isValid() || !url.isLocalFile() || !thisMachine || url.toLocalFile().isEmpty()) {
            printError(QStringLiteral("not a local file: %1").arg(args.at(i)));
            return RefusedExitCode;
        }
        files << url.toLocalFile();
    }

    // Deleted at the end, whatever happens in between: the files are ours to remove.
    QStringList toDelete = files;
    QTemporaryDir folder(QDir::tempPath() + QLatin1String("/tovoexec-XXXXXX"));
    folder.setAutoRemove(false);
    if (!suggestedName.isEmpty() && files.size() == 1 && folder.isValid()) {
        const QString moved = moveInto(files.constFirst(), folder.path(), suggestedName);
        if (!moved.isEmpty()) {
            files[0] = moved;
            toDelete[0] = moved;
        }
    }

    QList<QUrl> urls;
    for (const QString &file : std::as_const(files)) {
        urls << QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath());
    }
    const MService service(QFileInfo(Tovo::DesktopExecParser::executableName(exec)).fileName(), exec, QString());
    const Tovo::DesktopExecParser parser(service, urls);
    const QStringList command = parser.resultingArguments();

    int exitCode = RefusedExitCode;
    if (command.isEmpty()) {
        printError(parser.errorMessage());
    } else {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.setInputChannelMode(QProcess::ForwardedInputChannel);
        process.start(command.constFirst(), command.mid(1));
        if (!process.waitForStarted(-1)) {
            printError(process.errorString());
        } else {
            process.waitForFinished(-1);
            exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : RefusedExitCode;
        }
    }

    for (const QString &file : std::as_const(toDelete)) {
        // unlink: a link among them goes, never what it points to.
        const QFileInfo info(file);
        if (info.isSymLink() || !info.isDir()) {
            QFile::remove(file);
        }
    }
    if (folder.isValid()) {
        QDir().rmdir(folder.path());
    }
    return exitCode;
}

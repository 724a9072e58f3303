#include "command.h"

#include "errorcodes.h"
#include "job.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace Example {

namespace {
QList<Command> &registry()
{
    static QList<Command> commands;
    return commands;
}
} // namespace

CommandRegistration::CommandRegistration(const Command &command)
{
    QList<Command> &all = registry();
    const auto at = std::lower_bound(all.begin(), all.end(), command,
                                     [](const Command &a, const Command &b) { return qstrcmp(a.name, b.name) < 0; });
    all.insert(at, command);
}

const QList<Command> &commands()
{
    return registry();
}

namespace {
QString &outputBuffer()
{
    static QString buffer;
    return buffer;
}
} // namespace

QTextStream &out()
{
    static QTextStream stream(&outputBuffer());
    return stream;
}

QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

bool writeOutput()
{
    out().flush();
    const QByteArray bytes = std::exchange(outputBuffer(), QString()).toUtf8();
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            err() << "tovo: Cannot write the output: " << QString::fromLocal8Bit(std::strerror(error)) << Qt::endl;
            return false;
        }
        written += n;
    }
    return true;
}

int finish(int exitCode)
{
    if (!writeOutput() && exitCode == 0) {
        return 1;
    }
    return exitCode;
}

QString escaped(const QString &value)
{
    QString result;
    result.reserve(value.size());
    for (const QChar c : value) {
        const char16_t u = c.unicode();
        if (u == u'\\') {
            result += QLatin1String("\\\\");
        } else if (u == u'\n') {
            result += QLatin1String("\\n");
        } else if (u == u'\r') {
            result += QLatin1String("\\r");
        } else if (u == u'\t') {
            result += QLatin1String("\\t");
        } else if (c.category() == QChar::Other_Control) {
            result += QStringLiteral("\\x%1").arg(uint(u), 2, 16, QLatin1Char('0'));
        } else if (c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph) {
            result += QStringLiteral("\\u%1").arg(uint(u), 4, 16, QLatin1Char('0'));
        } else {
            result += c;
        }
    }
    return result;
}

namespace {
[[noreturn]] void unusableArgument(const QString &message)
{
    err() << "tovo: " << message << Qt::endl;
    std::exit(UsageExitCode);
}
} // namespace

QUrl urlFromArgument(const QString &argument)
{
    static const QRegularExpression absoluteUrl(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:/"));
    if (absoluteUrl.match(argument).hasMatch()) {
        return QUrl(argument);
    }
    if (argument.isEmpty()) {
        unusableArgument(QStringLiteral("An empty argument names no file."));
    }
    if (QDir::isAbsolutePath(argument)) {
        return QUrl::fromLocalFile(argument);
    }
    // Not QDir::currentPath(): it gives an empty path, not an error, once the folder is gone.
    char *folder = ::getcwd(nullptr, 0);
    if (!folder) {
        const int error = errno;
        unusableArgument(QStringLiteral("Cannot resolve the relative path %1: the working folder is gone (%2).")
                             .arg(escaped(argument), QString::fromLocal8Bit(std::strerror(error))));
    }
    const QString base = QFile::decodeName(folder);
    std::free(folder);
    return QUrl::fromLocalFile(QDir(base).filePath(argument));
}

int usage()
{
    err() << "usage:" << Qt::endl;
    for (const Command &command : commands()) {
        err() << "  tovo " << command.name << ' ' << command.usage << Qt::endl;
    }
    err() << "A URL is absolute (scheme:/...); any other argument is a local path." << Qt::endl;
    return UsageExitCode;
}

int runJob(Tovo::Job *job, void (*report)(Tovo::Job *job))
{
    int exitCode = 0;
    QObject::connect(job, &MJob::result, QCoreApplication::instance(), [report, &exitCode](MJob *finished) {
        auto *tovoJob = static_cast<Tovo::Job *>(finished);
        if (tovoJob->error()) {
            err() << "tovo: " << Tovo::buildErrorString(tovoJob->error(), tovoJob->errorText()) << Qt::endl;
            // Error codes fit an exit status; anything else still says "failed".
            exitCode = tovoJob->error() > 0 && tovoJob->error() < 256 ? tovoJob->error() : 1;
        } else if (report) {
            report(tovoJob);
        }
        QCoreApplication::quit();
    });
    QCoreApplication::exec();
    return exitCode;
}

} // namespace Example

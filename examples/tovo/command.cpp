#include "command.h"

#include "errorcodes.h"
#include "job.h"
#include "mjob.h"
#include "udsentry.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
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
const Command *registeredCommand(const QString &name)
{
    for (const Command &command : registry()) {
        if (name == QLatin1String(command.name)) {
            return &command;
        }
    }
    return nullptr;
}

// The module registers its commands as it loads. It is found through the program's run path,
// in the library folder of the build tree or of the installation.
void loadGuiCommands()
{
    static bool tried = false;
    if (tried) {
        return;
    }
    tried = true;
    if (!dlopen(TOVO_EXAMPLE_GUI_MODULE, RTLD_NOW | RTLD_LOCAL)) {
        std::fprintf(stderr, "tovo: the commands that need TovoGui are missing: %s\n", dlerror());
    }
}
} // namespace

const Command *findCommand(const QString &name)
{
    if (const Command *command = registeredCommand(name)) {
        return command;
    }
    loadGuiCommands();
    return registeredCommand(name);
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

namespace {
// A byte b that is not part of valid UTF-8 is held as U+DC00 + b, from U+DC80 to U+DCFF.
constexpr char16_t EscapedByteBase = 0xDC00;

bool isEscapedByte(QStringView text, qsizetype at)
{
    const char16_t u = text.at(at).unicode();
    // The low half of a surrogate pair is a character, not a byte.
    return u >= EscapedByteBase + 0x80 && u <= EscapedByteBase + 0xFF && !(at > 0 && text.at(at - 1).isHighSurrogate());
}

// The code point of the valid UTF-8 sequence at `at` and its length; 0 when there is none
// (a stray or missing continuation byte, an overlong form, a surrogate, beyond U+10FFFF).
qsizetype utf8Sequence(const QByteArray &bytes, qsizetype at, char32_t &codePoint)
{
    const uchar lead = uchar(bytes.at(at));
    qsizetype length = 1;
    char32_t least = 0;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        codePoint = lead & 0x1F;
        least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        codePoint = lead & 0x0F;
        least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        codePoint = lead & 0x07;
        least = 0x10000;
    } else {
        return 0;
    }
    if (bytes.size() - at < length) {
        return 0;
    }
    for (qsizetype i = 1; i < length; ++i) {
        const uchar next = uchar(bytes.at(at + i));
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    if (codePoint < least || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
        return 0;
    }
    return length;
}
} // namespace

QByteArray pathBytes(const QUrl &url)
{
    // The fully encoded form is ASCII: every other byte is percent-encoded.
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
}

// Decoded here rather than by QString::fromUtf8, which would also drop a leading byte order
// mark: a name is bytes, and every one of them counts.
QString textFromBytes(const QByteArray &bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (qsizetype at = 0; at < bytes.size();) {
        char32_t codePoint = 0;
        const qsizetype length = utf8Sequence(bytes, at, codePoint);
        if (length == 0) {
            text += QChar(char16_t(EscapedByteBase + uchar(bytes.at(at))));
            ++at;
            continue;
        }
        if (QChar::requiresSurrogates(codePoint)) {
            text += QChar(QChar::highSurrogate(codePoint));
            text += QChar(QChar::lowSurrogate(codePoint));
        } else {
            text += QChar(char16_t(codePoint));
        }
        at += length;
    }
    return text;
}

QByteArray bytesFromText(const QString &text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    qsizetype runStart = 0;
    for (qsizetype at = 0; at < text.size(); ++at) {
        if (isEscapedByte(text, at)) {
            bytes += QStringView(text).mid(runStart, at - runStart).toUtf8();
            bytes += char(text.at(at).unicode() - EscapedByteBase);
            runStart = at + 1;
        }
    }
    bytes += QStringView(text).mid(runStart).toUtf8();
    return bytes;
}

QString escaped(const QString &value)
{
    QString result;
    result.reserve(value.size());
    for (qsizetype at = 0; at < value.size(); ++at) {
        const QChar c = value.at(at);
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
        } else if (isEscapedByte(value, at)) {
            result += QStringLiteral("\\x%1").arg(uint(u - EscapedByteBase), 2, 16, QLatin1Char('0'));
        } else {
            result += c;
        }
    }
    return result;
}

QString entryName(const Tovo::UDSEntry &entry, const QUrl &folder)
{
    const QString urlText = entry.stringValue(Tovo::UDSEntry::UDS_URL);
    if (!urlText.isEmpty()) {
        const QUrl url(urlText);
        const QByteArray path = pathBytes(url);
        QByteArray name;
        if (folder.isEmpty()) {
            name = path.mid(path.lastIndexOf('/') + 1);
        } else if (url.scheme() == folder.scheme() && url.host() == folder.host()) {
            QByteArray base = pathBytes(folder);
            if (!base.endsWith('/')) {
                base += '/';
            }
            if (path.startsWith(base)) {
                name = path.mid(base.size());
            }
        }
        if (!name.isEmpty()) {
            return textFromBytes(name);
        }
    }
    return entry.stringValue(Tovo::UDSEntry::UDS_NAME);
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
    const QByteArray bytes = bytesFromText(argument);
    // Matched on the bytes: a regular expression matches nothing in text holding a lone surrogate.
    if (absoluteUrl.match(QString::fromLatin1(bytes)).hasMatch()) {
        if (bytes == argument.toUtf8()) {
            return QUrl(argument);
        }
        // Bytes that are not UTF-8 reach the URL percent-encoded; the rest stays as typed.
        static const QByteArray asTyped = [] {
            QByteArray printable;
            for (char c = 0x20; c < 0x7F; ++c) {
                printable += c;
            }
            return printable;
        }();
        return QUrl(QString::fromLatin1(bytes.toPercentEncoding(asTyped)), QUrl::TolerantMode);
    }
    if (bytes.isEmpty()) {
        unusableArgument(QStringLiteral("An empty argument names no file."));
    }
    QByteArray path = bytes;
    if (!path.startsWith('/')) {
        // Not QDir::currentPath(): it gives an empty path, not an error, once the folder is gone.
        char *folder = ::getcwd(nullptr, 0);
        if (!folder) {
            const int error = errno;
            unusableArgument(QStringLiteral("Cannot resolve the relative path %1: the working folder is gone (%2).")
                                 .arg(escaped(argument), QString::fromLocal8Bit(std::strerror(error))));
        }
        path = QByteArray(folder);
        path += path.endsWith('/') ? bytes : '/' + bytes;
        std::free(folder);
    }
    // Percent-encoded byte for byte: QUrl::fromLocalFile() would take the path as text.
    return QUrl::fromEncoded(QByteArrayLiteral("file://") + path.toPercentEncoding("/"), QUrl::StrictMode);
}

int usage()
{
    loadGuiCommands();
    err() << "usage:" << Qt::endl;
    for (const Command &command : commands()) {
        err() << "  tovo " << command.name << ' ' << command.usage << Qt::endl;
    }
    err() << "A URL is absolute (scheme:/...); any other argument is a local path." << Qt::endl;
    return UsageExitCode;
}

int runJob(Tovo::Job *job, void (*report)(Tovo::Job *job))
{
    return runMJob(job, [report, job]() {
        if (report) {
            report(job);
        }
    });
}

int runMJob(MJob *job, const std::function<void()> &report)
{
    int exitCode = 0;
    QObject::connect(job, &MJob::result, QCoreApplication::instance(), [&report, &exitCode](MJob *finished) {
        if (finished->error()) {
            // A Tovo job's message is built from its code and text.
            err() << "tovo: " << finished->errorString() << Qt::endl;
            // Error codes fit an exit status; anything else still says "failed".
            exitCode = finished->error() > 0 && finished->error() < 256 ? finished->error() : 1;
        } else if (report) {
            report();
        }
        QCoreApplication::quit();
    });
    // From the loop: a result given at once still finds the loop running.
    QTimer::singleShot(0, job, [job]() { job->start(); });
    QCoreApplication::exec();
    return exitCode;
}

int startJob(MJob *job, const std::function<void(MJob *job)> &report)
{
    QEventLoop loop;
    int exitCode = 0;
    bool done = false;
    QObject::connect(job, &MJob::result, &loop, [&](MJob *finished) {
        done = true;
        if (const int error = finished->error()) {
            // A cancelled job has no text of its own.
            const QString message =
                finished->errorString().isEmpty() ? Tovo::buildErrorString(error, QString()) : finished->errorString();
            err() << "tovo: " << escaped(message) << '\n';
            exitCode = error > 0 && error < 256 ? error : 1;
        } else if (report) {
            report(finished);
        }
        loop.quit();
    });
    job->start();
    if (!done) {
        loop.exec();
    }
    return exitCode;
}

} // namespace Example

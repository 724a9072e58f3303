/*
 * Turns a service's Exec line and a list of URLs into the words of the command to start.
 * resultingArguments() finds the program first, then expands the line in two passes: the service's
 * own codes, then the URL codes. What results is split into words and, where the service asks for
 * it, put behind a terminal, a su front end or /bin/sh. A failure yields an empty list and leaves
 * its reason in errorMessage(). The remaining functions tell which URL schemes a service accepts
 * and pick the program out of an Exec line.
 */
#include "desktopexecparser.h"
#include "errorcodes.h"
#include "mapplicationtrader.h"
#include "mconfiggroup.h"
#include "mdesktopfile.h"
#include "mlocalizedstring.h"
#include "mmacroexpanderbase.h"
#include "mprotocolinfo.h"
#include "mservice.h"
#include "msharedconfig.h"
#include "mshell.h"
#include "tovocorelogging.h"
#include "tovoprivate_p.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace Tovo {

namespace {

// Also the value the configured terminal is compared with: the working directory, title and icon
// options are added for this one alone.
const QLatin1String DefaultTerminal("termora");

// A value that a second pass reads again keeps its '%' as "%%", which that pass turns back into one.
QString doubled(const QString &value)
{
    // A service named "50% off" enters the line as "50%% off" and leaves the second pass as "50%
    // off". Undoubled, a name holding "%f" would be taken for a file code.
    QString text = value;
    return text.replace(QLatin1Char('%'), QLatin1String("%%"));
}

// The service pass: the codes that come from the application itself. It keeps the URL codes (and
// "%%") for the URL pass and notes which of them it saw.
class MRunMX1 : public MMacroExpanderBase
{
public:
    explicit MRunMX1(const MService &service)
        : MMacroExpanderBase(QLatin1Char('%')),
          service(service)
    { }

    // Both flags stay set once a pass has set them, so read them right after the Exec line is
    // expanded. "%u" sets both, "%f" just sawFileCode: supportedProtocols() asks for the first,
    // resultingArguments() for the second.
    bool sawUrlCode = false;
    bool sawFileCode = false;

protected:
    // A positive result says how many characters the words in ret replace; a negative one says how
    // many to leave as they are.
    int expandEscapedMacro(const QString &str, int pos, QStringList &ret) override
    {
        if (pos + 1 >= str.size()) {
            return -1; // a '%' at the very end stays as written
        }
        switch (str.at(pos + 1).unicode()) {
        case 'c':
            ret << doubled(service.name());
            return 2;
        case 'k':
            ret << doubled(service.entryPath());
            return 2;
        case 'i':
            // Two entries, so that the option and its value become separate words.
            ret << QStringLiteral("--icon") << doubled(service.icon());
            return 2;
        case 'm':
            // Nothing is put into ret, so the code vanishes from the line.
            qCWarning(logCategoryCore) << "-miniicon isn't supported anymore (service" << service.name() << ")";
            return 2;
        case 'u':
        case 'U':
            sawUrlCode = true;
            sawFileCode = true;
            return -2;
        case 'f':
        case 'F':
        case 'd':
        case 'D':
        case 'n':
        case 'N':
        case 'v':
            sawFileCode = true;
            return -2;
        // Steps over both characters, "%%" included. In "%%f" the scan therefore goes on at the
        // 'f', and no file code is seen.
        default:
            return -2;
        }
    }

private:
    // A reference, so the service must outlive the expander.
    const MService &service;
};

// The URL pass: the codes that come from the URLs, and "%%".
class MRunMX2 : public MMacroExpanderBase
{
public:
    explicit MRunMX2(const QList<QUrl> &urls)
        : MMacroExpanderBase(QLatin1Char('%')),
          urls(urls)
    { }

protected:
    int expandEscapedMacro(const QString &str, int pos, QStringList &ret) override
    {
        if (pos + 1 >= str.size()) {
            return -1;
        }
        const QChar option = str.at(pos + 1);
        switch (option.unicode()) {
        case 'f':
        case 'u':
        case 'd':
        case 'n':
        case 'v':
            // The single-URL codes. With no URL the code disappears without a trace; with two or
            // more it disappears too, after a warning, and the program starts without any of them.
            if (urls.size() == 1) {
                subst(option, urls.constFirst(), ret);
            } else if (urls.size() > 1) {
                qCWarning(logCategoryCore) << urls.size() << "URLs supplied to single-URL service" << str;
            }
            return 2;
        case 'F':
        case 'U':
        case 'D':
        case 'N':
            // The list codes share subst() with their lower-case forms. Each URL adds an entry of
            // its own, so a path with a blank stays one word; an empty list just removes the code.
            for (const QUrl &url : urls) {
                subst(option.toLower(), url, ret);
            }
            return 2;
        // The counterpart of doubled(): the pair that the service pass left alone becomes a single
        // '%' here.
        case '%':
            ret << QStringLiteral("%");
            return 2;
        default:
            return -2;
        }
    }

private:
    static void subst(QChar option, const QUrl &url, QStringList &ret)
    {
        switch (option.unicode()) {
        case 'u':
            // An empty "?" or "#" counts: only the whole URL carries it.
            ret << (url.isLocalFile() && !url.hasQuery() && !url.hasFragment()
                        ? QDir::toNativeSeparators(url.toLocalFile())
                        : url.toString());
            break;
        case 'f':
            ret << QDir::toNativeSeparators(url.toLocalFile());
            break;
        case 'd':
            ret << url.adjusted(QUrl::RemoveFilename).path(QUrl::FullyDecoded);
            break;
        case 'n':
            ret << url.fileName(QUrl::FullyDecoded);
            break;
        case 'v':
            // The URL is read as a desktop file and replaced by its "Dev" entry. A remote or
            // missing file adds nothing.
            if (url.isLocalFile() && QFile::exists(url.toLocalFile())) {
                ret << MDesktopFile(url.toLocalFile()).desktopGroup().readEntry("Dev", QString());
            }
            break;
        }
    }

    const QList<QUrl> &urls;
};

// The words of an Exec line as the shell would read them, stopping at shell syntax.
QStringList execWords(const QString &execLine, MShell::Errors *err = nullptr)
{
    // With err the caller learns whether shell syntax or bad quoting ended the split;
    // resultingArguments() chooses between /bin/sh and a direct start by it.
    return MShell::splitArgs(execLine, MShell::TildeExpand | MShell::AbortOnMeta, err);
}

// The index of the program word: the first word without '=' (those before it set variables).
// -1 when there is none.
int programWordIndex(const QStringList &words)
{
    // "LANG=C foo --x=1" gives 1: the search ends at "foo", so an '=' in a later argument does no
    // harm.
    for (int i = 0; i < words.size(); ++i) {
        if (!words.at(i).contains(QLatin1Char('='))) {
            return i;
        }
    }
    return -1;
}

QString tovoexecPath()
{
    // applicationDirPath() needs an application object, hence the test. The fallback path is
    // returned without a check that the file exists.
    if (QCoreApplication::instance()) {
        const QString besideApplication = QCoreApplication::applicationDirPath() + QLatin1String("/tovoexec");
        if (QFile::exists(besideApplication)) {
            return besideApplication;
        }
    }
    return TovoPrivate::helperProgramDirectory() + QLatin1String("tovoexec");
}

} // namespace

class DesktopExecParserPrivate
{
public:
    DesktopExecParserPrivate(const MService &service, const QList<QUrl> &urls)
        : service(service),
          urls(urls)
    { }

    // Records the reason and returns the empty list that callers take for failure, so that an
    // error exit is one return statement.
    QStringList fail(const QString &message) const
    {
        errorMessage = message;
        return QStringList();
    }
    // The program of the Exec line as it will run; empty (with errorMessage) when it cannot.
    QString resolveProgram(const QString &exePath) const;
    QString syntaxError(const QString &exec) const
    {
        return i18n("Syntax error in command %1 coming from %2", exec, service.entryPath());
    }

    // The service is referenced, not copied: it must live as long as the parser. The URLs are a
    // copy of the parser's own.
    const MService &service;
    const QList<QUrl> urls;
    bool urlsAreTempFiles = false;
    QString suggestedFileName;
    // Mutable because resultingArguments() is const yet has to report why it failed.
    mutable QString errorMessage;
};

QString DesktopExecParserPrivate::resolveProgram(const QString &exePath) const
{
    QString resolved = exePath;
    // An absolute path is taken as it stands. A bare name is looked up in PATH first and in the
    // helper directory second; the test below then applies to whichever path came out.
    if (QDir::isRelativePath(exePath)) {
        resolved = QStandardPaths::findExecutable(exePath);
        if (resolved.isEmpty()) {
            resolved = TovoPrivate::helperProgramDirectory() + exePath;
        }
    }
    const QFileInfo resolvedInfo(resolved);
    if (resolvedInfo.isFile() && resolvedInfo.isExecutable()) {
        return resolved;
    }

    // Say why: a file of that name without the execute permission, or none at all.
    const QFileInfo exeInfo(exePath);
    QString found;
    // An existing exePath without execute permission is itself the culprit. Otherwise PATH is
    // searched for one. A directory such as "/usr" is no file to run but counts as executable, so
    // it takes this branch and ends as "could not find".
    if (!exeInfo.exists() || exeInfo.isExecutable()) {
        const QStringList path = QString::fromLocal8Bit(qgetenv("PATH")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
        for (const QString &folder : path) {
            const QString candidate = folder + QLatin1Char('/') + exePath;
            const QFileInfo candidateInfo(candidate);
            if (!candidateInfo.exists()) {
                continue;
            }
            if (candidateInfo.isExecutable()) {
                // Contradicts the lookup above, so it is logged and the search goes on for a
                // candidate that lacks the permission.
                qCWarning(logCategoryCore)
                    << "Internal program error. QStandardPaths::findExecutable couldn't find" << exePath
                    << "but our own logic found it at" << candidate << "Please report a bug at" << TOVO_BUG_REPORT_URL;
                continue;
            }
            found = candidate;
            break;
        }
    } else {
        found = exePath;
    }
    if (found.isEmpty()) {
        errorMessage = i18n("Could not find the program '%1'", exePath);
    } else if (QDir::isRelativePath(exePath)) {
        errorMessage =
            i18n("The program '%1' was found at '%2' but it is missing executable permissions.", exePath, found);
    } else {
        errorMessage = i18n("The program '%1' is missing executable permissions.", found);
    }
    return QString();
}

DesktopExecParser::DesktopExecParser(const MService &service, const QList<QUrl> &urls)
    : d(new DesktopExecParserPrivate(service, urls))
{ }

DesktopExecParser::~DesktopExecParser() = default;

void DesktopExecParser::setUrlsAreTempFiles(bool tempFiles)
{
    // Takes effect at the next resultingArguments(), as does the suggested file name.
    d->urlsAreTempFiles = tempFiles;
}

void DesktopExecParser::setSuggestedFileName(const QString &suggestedFileName)
{
    // Used just where tovoexec is put in front of the command; other command lines ignore it.
    d->suggestedFileName = suggestedFileName;
}

QString DesktopExecParser::errorMessage() const
{
    // Empty after a successful resultingArguments(), since each call clears it first.
    return d->errorMessage;
}

QStringList DesktopExecParser::resultingArguments() const
{
    const MService &service = d->service;
    d->errorMessage.clear();
    QString exec = service.exec();
    if (exec.isEmpty()) {
        qCWarning(logCategoryCore) << "No Exec field in" << service.entryPath();
        return d->fail(i18n("No Exec field in %1", service.entryPath()));
    }
    // A relative URL ("-x") would reach the program as an option of its own, an invalid one as
    // nothing: neither names a file to open.
    for (const QUrl &url : d->urls) {
        if (!url.isValid() || url.isRelative()) {
            return d->fail(buildErrorString(ERR_MALFORMED_URL, url.toString()));
        }
    }

    // The words are taken before any expansion, so that a missing program is reported by the name
    // written in the Exec line. Without a program word nothing is resolved; such a line is refused
    // after the final split, unless it holds shell syntax.
    const QStringList rawWords = execWords(exec);
    const int programIndex = programWordIndex(rawWords);
    QString resolved;
    if (programIndex >= 0) {
        resolved = d->resolveProgram(rawWords.at(programIndex));
        if (resolved.isEmpty()) {
            return QStringList();
        }
    }

    MRunMX1 mx1(service);
    MRunMX2 mx2(d->urls);
    // The service codes go first. The URL codes remain in exec, which the tovoexec branch below
    // relies on.
    if (!mx1.expandMacrosShellQuote(exec)) {
        qCWarning(logCategoryCore) << "Syntax error in command" << service.exec() << ", service" << service.name();
        return d->fail(d->syntaxError(exec));
    }

    QStringList result;
    if (d->urlsAreTempFiles) {
        const bool hasTempFileOption =
            service.property(QStringLiteral("X-Mirev-HasTempFileOption"), QMetaType::Bool).toBool();
        // Without the option and without URLs there is nothing to delete, and the line is handled
        // like any other.
        if (!hasTempFileOption && !d->urls.isEmpty()) {
            // tovoexec expands the URL codes on the local files and deletes them afterwards.
            result << tovoexecPath() << QStringLiteral("--tempfiles") << exec;
            if (!d->suggestedFileName.isEmpty()) {
                result << QStringLiteral("--suggestedfilename") << d->suggestedFileName;
            }
            for (const QUrl &url : d->urls) {
                result << url.toString();
            }
            return result;
        }
        if (hasTempFileOption) {
            exec += QLatin1String(" --tempfile");
        }
    }
    // A line without a file code still gets its file: "foo" with /tmp/a becomes "foo %f" and then
    // "foo /tmp/a". With no URL the added code expands to nothing.
    if (!mx1.sawFileCode) {
        exec += QLatin1String(" %f");
    }
    // A value the shell cannot carry (NUL) fails the pass, which then leaves the codes as they
    // were: running the line so would give the program "%f" for a file.
    const QString beforeUrls = exec;
    if (!mx2.expandMacrosShellQuote(exec)) {
        return d->fail(d->syntaxError(beforeUrls));
    }

    if (service.terminal()) {
        const MConfigGroup general(MSharedConfig::openConfig(), QStringLiteral("General"));
        QString terminal = general.readPathEntry(QStringLiteral("TerminalApplication"), DefaultTerminal);
        // Must be settled before terminal is rewritten with the full path. A configured value with
        // extra arguments does not count as the default.
        const bool isDefaultTerminal = terminal == DefaultTerminal;
        // The setting may carry arguments. Its first word alone is looked up, then all words are
        // joined again with quoting.
        QStringList terminalWords = MShell::splitArgs(terminal);
        const QString terminalPath =
            terminalWords.isEmpty() ? QString() : QStandardPaths::findExecutable(terminalWords.constFirst());
        if (terminalPath.isEmpty()) {
            qCWarning(logCategoryCore) << "Terminal" << terminal << "not found, service" << service.name();
            return d->fail(i18n("Terminal %1 not found while trying to run %2", terminal, service.entryPath()));
        }
        terminalWords[0] = terminalPath;
        terminal = MShell::joinArgs(terminalWords);
        if (isDefaultTerminal) {
            // Quoted once here; the '%' doubled so that neither pass reads a code in them.
            if (!service.workingDirectory().isEmpty()) {
                terminal += QLatin1String(" --workdir ") + doubled(MShell::quoteArg(service.workingDirectory()));
            }
            terminal += QLatin1String(" -qwindowtitle '%c'");
            if (!service.icon().isEmpty()) {
                terminal += QLatin1String(" -qwindowicon ") + doubled(MShell::quoteArg(service.icon()));
            }
        }
        // Appended before the passes run, so the service's terminal options may use the same codes
        // as its Exec line.
        terminal += QLatin1Char(' ') + service.terminalOptions();
        const QString terminalLine = terminal;
        // Same order as for exec: the first pass fills in '%c' and keeps "%%", the second turns
        // "%%" into '%'. A working directory "/a%b" was written as "/a%%b" and comes out whole.
        if (!mx1.expandMacrosShellQuote(terminal) || !mx2.expandMacrosShellQuote(terminal)) {
            qCWarning(logCategoryCore) << "Syntax error in command" << terminalLine << ", service" << service.name();
            return d->fail(
                i18n("Syntax error in command %1 while trying to run %2", terminalLine, service.entryPath()));
        }
        // What is added to result from here on is the command the terminal runs.
        result << MShell::splitArgs(terminal) << QStringLiteral("-e");
    }

    MShell::Errors splitError = MShell::NoError;
    QStringList execList = execWords(exec, &splitError);
    const bool foundMeta = splitError == MShell::FoundMeta;
    // A line of blanks or assignments only would make a file name the program.
    if (splitError == MShell::BadQuoting || (!foundMeta && (execList.isEmpty() || programIndex < 0))) {
        return d->fail(d->syntaxError(exec));
    }
    // The index comes from the unexpanded line; the size test covers a split that gave fewer
    // words. "LANG=C foo a" becomes env, LANG=C, /usr/bin/foo, a. The program is replaced before
    // env is prepended, because that shifts the positions.
    if (!resolved.isEmpty() && programIndex < execList.size()) {
        execList[programIndex] = resolved;
        if (programIndex > 0) {
            // The program starts through env, which keeps the VAR=value words as its variables.
            const QString env = QStandardPaths::findExecutable(QStringLiteral("env"));
            if (env.isEmpty()) {
                return d->fail(i18n("Could not find the program '%1'", QStringLiteral("env")));
            }
            execList.prepend(env);
        }
    }

    // In a terminal plain su can ask for the password there. Otherwise mirevsu is used, from the
    // helper directory or else from PATH.
    if (service.substituteUid()) {
        if (service.terminal()) {
            result << QStringLiteral("su");
        } else {
            QString su = TovoPrivate::helperProgramDirectory() + QLatin1String("mirevsu");
            if (!QFile::exists(su)) {
                su = QStandardPaths::findExecutable(QStringLiteral("mirevsu"));
            }
            if (su.isEmpty() || !QFile::exists(su)) {
                // Starting the bare name fails in the process runner, which says so.
                result << QStringLiteral("mirevsu");
                return result;
            }
            result << su << QStringLiteral("-u");
        }
        // The front end hands its one command argument to a shell: quoted once for it.
        result << service.username() << QStringLiteral("-c");
        // One single argument in both cases: the words /usr/bin/foo and "a b" are joined with
        // quoting, so that the blank survives the shell that reads them. A line with shell syntax
        // is quoted whole for an inner sh.
        result << (foundMeta ? QLatin1String("/bin/sh -c ") + MShell::quoteArg(exec) : MShell::joinArgs(execList));
        return result;
    }
    if (foundMeta) {
        // The shell gets the expanded text itself, not execList, and finds the program on its own.
        result << QStringLiteral("/bin/sh") << QStringLiteral("-c") << exec;
    } else {
        result += execList;
    }
    return result;
}

QStringList DesktopExecParser::supportedProtocols(const MService &service)
{
    QStringList protocols = service.supportedProtocols();
    MRunMX1 mx1(service);
    QString exec = service.exec();
    // Without "%u" or "%U" the list is empty, and isProtocolInSupportedList() then accepts local
    // files alone. A line that fails to expand is treated like one that has such a code.
    if (mx1.expandMacrosShellQuote(exec) && !mx1.sawUrlCode) {
        if (!protocols.isEmpty()) {
            qCWarning(logCategoryCore) << service.entryPath()
                                       << "contains supported protocols but doesn't use %u or %U in its Exec line! "
                                          "This is inconsistent.";
        }
        return QStringList();
    }
    // A service that takes URLs but names no protocols gets a default: http, https and ftp for an
    // application with an entry path outside the "Mirev" category, else "Tovo", which stands for
    // any scheme.
    if (protocols.isEmpty()) {
        const QStringList categories =
            service.property(QStringLiteral("Categories"), QMetaType::QStringList).toStringList();
        if (!categories.contains(QLatin1String("Mirev")) && service.isApplication() && !service.entryPath().isEmpty()) {
            protocols = QStringList{QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("ftp")};
        } else {
            protocols = QStringList{QStringLiteral("Tovo")};
        }
    }
    return protocols;
}

bool DesktopExecParser::isProtocolInSupportedList(const QUrl &url, const QStringList &supportedProtocols)
{
    // "Tovo" in the list matches whatever the scheme is. Other entries are compared without regard
    // to case, so "HTTP" accepts an http URL.
    return url.isLocalFile() || supportedProtocols.contains(QLatin1String("Tovo"))
           || supportedProtocols.contains(url.scheme(), Qt::CaseInsensitive);
}

bool DesktopExecParser::hasSchemeHandler(const QUrl &url)
{
    if (MProtocolInfo::isHelperProtocol(url)) {
        return true;
    }
    // For a mailto URL this asks for the preferred service of "x-scheme-handler/mailto".
    const QString handlerType = QLatin1String("x-scheme-handler/") + url.scheme();
    const MService::Ptr service = MApplicationTrader::preferredService(handlerType);
    if (service) {
        qCDebug(logCategoryCore) << "preferred service for" << handlerType << service->desktopEntryName();
        return true;
    }
    return false;
}

QString DesktopExecParser::executablePath(const QString &execLine)
{
    // Codes are not expanded and PATH is not searched: "LANG=C /usr/bin/foo %U" gives
    // "/usr/bin/foo". A line without a program word gives an empty string.
    const QStringList words = execWords(execLine);
    const int index = programWordIndex(words);
    return index < 0 ? QString() : words.at(index);
}

QString DesktopExecParser::executableName(const QString &execLine)
{
    const QString path = executablePath(execLine);
    // Without a slash lastIndexOf() is -1, so mid(0) returns the whole name.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace Tovo

#pragma once
// Turns an application's Exec line and the URLs to open into the program and arguments to start.
//
// The desktop-entry field codes (%f %F %u %U %d %D %n %N %v %c %i %k, %% for a '%') are expanded
// shell-quoted: a value is always exactly one word where its code stood (or part of the quoted
// word it stood in), so no file name, URL or service name changes what the line means. Around the
// application come, as the service asks, `tovoexec` for temporary files, the terminal
// application, and a switch-user front end (`mirevsu`, or "su" in a terminal); a line with shell
// syntax (pipes, redirections, substitutions) runs through "/bin/sh -c".
//
// Everything runs synchronously on the caller's thread.
#include "tovocore_export.h"
#include <QList>
#include <QStringList>
#include <QUrl>

#include <memory>

class MService;

namespace Tovo {
class DesktopExecParserPrivate;

class TOVOCORE_EXPORT DesktopExecParser
{
public:
    // The service is not copied and must outlive the parser.
    DesktopExecParser(const MService &service, const QList<QUrl> &urls);
    ~DesktopExecParser();
    DesktopExecParser(const DesktopExecParser &) = delete;
    DesktopExecParser &operator=(const DesktopExecParser &) = delete;

    // The URLs are temporary files: `tovoexec` deletes them once the application has ended,
    // unless the application declares "X-Mirev-HasTempFileOption" and is given "--tempfile".
    void setUrlsAreTempFiles(bool tempFiles);
    // The name `tovoexec` gives the temporary file (a server's suggestion).
    void setSuggestedFileName(const QString &suggestedFileName);

    // The program followed by its arguments; empty on failure, with errorMessage() telling why.
    QStringList resultingArguments() const;
    QString errorMessage() const;

    // The URL schemes the application reads itself: "Tovo" stands for every scheme.
    static QStringList supportedProtocols(const MService &service);
    // Local URLs always are.
    static bool isProtocolInSupportedList(const QUrl &url, const QStringList &supportedProtocols);
    // A helper protocol, or an application registered for "x-scheme-handler/<scheme>".
    static bool hasSchemeHandler(const QUrl &url);
    // The program word of an Exec line (leading VAR=value words skipped); empty when the line has
    // shell syntax or no program.
    static QString executablePath(const QString &execLine);
    // executablePath() without its folder.
    static QString executableName(const QString &execLine);

private:
    std::unique_ptr<DesktopExecParserPrivate> const d;
};

} // namespace Tovo

/*
 * Turns an error code and its error text into the short message for the user. buildErrorString()
 * first sends the text through displayableErrorText(), which takes passwords out of URLs, and then
 * picks one translated sentence by code. Depending on the code, the text is the argument of the
 * sentence, the whole message, or left out. Codes without a case end in a general message that
 * shows the number. Nothing is kept between calls except two constants built on first use, the bug
 * report address and the URL pattern.
 */
#include "errorcodes.h"
#include "errorcodes_p.h"

#include "mjob.h"
#include "mlocalizedstring.h"
#include "mstringhandler.h"

#include <QRegularExpression>
#include <QUrl>

namespace Tovo {

namespace {
// Paths in the messages of 102, 137 and 140 are cut to this length.
constexpr int MaxErrorPathLength = 80;

// Built on the first call and shared afterwards, so the returned reference stays valid until the
// program ends. TOVO_BUG_REPORT_URL has to be a string literal, because QStringLiteral() works on
// it at compile time.
const QString &bugReportUrl()
{
    static const QString url = QStringLiteral(TOVO_BUG_REPORT_URL);
    return url;
}
} // namespace

// Rebuilds the text from unchanged stretches and rewritten URLs, so a URL in the middle of a
// sentence is handled as well as a text that is nothing but a URL.
QString displayableErrorText(const QString &errorText)
{
    // Most error texts are paths or sentences; only look closer at something URL-like.
    if (!errorText.contains(QLatin1String("://")) || !errorText.contains(QLatin1Char('@'))) {
        return errorText;
    }
    // A match starts with a scheme and runs to the next white space, so punctuation directly after
    // a URL belongs to the match. The pattern is static because compiling it for each error text
    // would be wasted work.
    static const QRegularExpression urlPattern(QStringLiteral("[A-Za-z][A-Za-z0-9+.-]*://\\S+"));
    QString shown;
    // Index in errorText up to which the text has already been carried over to shown.
    qsizetype copied = 0;
    QRegularExpressionMatchIterator it = urlPattern.globalMatch(errorText);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const QUrl url(match.captured());
        // Skipping leaves copied where it is, so this match is taken over verbatim together with
        // the stretch around it.
        if (!url.isValid() || url.password().isEmpty()) {
            continue;
        }
        shown += QStringView(errorText).mid(copied, match.capturedStart() - copied);
        shown += url.toString(QUrl::RemovePassword);
        copied = match.capturedEnd();
    }
    // A rewritten match is never empty and so ends beyond 0; 0 therefore means that no URL was
    // replaced.
    if (copied == 0) {
        return errorText;
    }
    shown += QStringView(errorText).mid(copied);
    return shown;
}

QString buildErrorString(int errorCode, const QString &errorText)
{
    // The cases below must use text, not errorText, or a password could get into the message.
    const QString text = displayableErrorText(errorText);
    switch (errorCode) {
    case MJob::KilledJobError:
    case ERR_USER_CANCELED:
        // With an empty text the message ends in the line break. The same holds for the other
        // messages that put the argument on a last line of its own.
        return i18n("User canceled action\n%1", text);
    case MJob::UserDefinedError:
    case ERR_UNSUPPORTED_ACTION:
    case ERR_CANNOT_LOGIN:
    case ERR_NO_CONTENT:
    case ERR_WORKER_DEFINED:
        // The text is the whole message already.
        return text;
    case ERR_CANNOT_OPEN_FOR_READING:
        return i18n("Could not read %1.", text);
    case ERR_CANNOT_OPEN_FOR_WRITING:
        return i18n("Could not write to %1.", MStringHandler::csqueeze(text, MaxErrorPathLength));
    case ERR_CANNOT_LAUNCH_PROCESS:
        return i18n("Could not start process %1.", text);
    case ERR_INTERNAL:
        return i18n("Internal Error\nPlease send a full bug report at %1\n%2", bugReportUrl(), text);
    case ERR_MALFORMED_URL:
        return i18n("Malformed URL %1.", text);
    case ERR_UNSUPPORTED_PROTOCOL:
        return i18n("The protocol %1 is not supported.", text);
    case ERR_ONLY_FILTER_PROTOCOL:
        return i18n("The protocol %1 is only a filter protocol.", text);
    case ERR_IS_FOLDER:
        return i18n("%1 is a folder, but a file was expected.", text);
    case ERR_IS_FILE:
        return i18n("%1 is a file, but a folder was expected.", text);
    case ERR_DOES_NOT_EXIST:
        return i18n("The file or folder %1 does not exist.", text);
    case ERR_FILE_ALREADY_EXISTS:
        return i18n("A file named %1 already exists.", text);
    case ERR_FOLDER_ALREADY_EXISTS:
        return i18n("A folder named %1 already exists.", text);
    case ERR_UNKNOWN_HOST:
        // The only case that words an empty text differently: the sentence with an argument would
        // end in nothing.
        return text.isEmpty() ? i18n("No hostname specified.") : i18n("Unknown host %1", text);
    case ERR_ACCESS_DENIED:
        return i18n("Access denied to %1.", text);
    case ERR_WRITE_ACCESS_DENIED:
        return i18n("Access denied.\nCould not write to %1.", text);
    case ERR_CANNOT_ENTER_FOLDER:
        return i18n("Could not enter folder %1.", text);
    case ERR_FOLDER_LISTING_UNAVAILABLE:
        return i18n("The protocol %1 does not implement a folder service.", text);
    case ERR_CYCLIC_LINK:
        return i18n("Found a cyclic link in %1.", text);
    case ERR_CYCLIC_COPY:
        return i18n("Found a cyclic link while copying %1.", text);
    case ERR_CANNOT_CREATE_SOCKET:
        return i18n("Could not create socket for accessing %1.", text);
    case ERR_CANNOT_CONNECT:
        // An empty host is shown as localhost, so the sentence always names a host.
        return i18n("Could not connect to host %1.", text.isEmpty() ? QStringLiteral("localhost") : text);
    case ERR_CONNECTION_BROKEN:
        return i18n("Connection to host %1 is broken.", text);
    case ERR_NOT_FILTER_PROTOCOL:
        return i18n("The protocol %1 is not a filter protocol.", text);
    case ERR_CANNOT_MOUNT:
        return i18n("Could not mount device.\nThe reported error was:\n%1", text);
    case ERR_CANNOT_UNMOUNT:
        return i18n("Could not unmount device.\nThe reported error was:\n%1", text);
    case ERR_CANNOT_READ:
        return i18n("Could not read file %1.", text);
    case ERR_CANNOT_WRITE:
        return i18n("Could not write to file %1.", text);
    case ERR_CANNOT_BIND:
        return i18n("Could not bind %1.", text);
    case ERR_CANNOT_LISTEN:
        return i18n("Could not listen %1.", text);
    case ERR_CANNOT_ACCEPT:
        return i18n("Could not accept %1.", text);
    case ERR_CANNOT_STAT:
        return i18n("Could not access %1.", text);
    case ERR_CANNOT_CLOSE_LISTING:
        return i18n("Could not terminate listing %1.", text);
    case ERR_CANNOT_MKDIR:
        return i18n("Could not make folder %1.", MStringHandler::csqueeze(text, MaxErrorPathLength));
    case ERR_CANNOT_RMDIR:
        return i18n("Could not remove folder %1.", text);
    case ERR_CANNOT_RESUME:
        return i18n("Could not resume file %1.", text);
    case ERR_CANNOT_RENAME:
        return i18n("Could not rename file %1.", MStringHandler::csqueeze(text, MaxErrorPathLength));
    case ERR_CANNOT_CHMOD:
        return i18n("Could not change permissions for %1.", text);
    case ERR_CANNOT_CHOWN:
        return i18n("Could not change ownership for %1.", text);
    case ERR_CANNOT_DELETE:
        return i18n("Could not delete file %1.", text);
    case ERR_WORKER_DIED:
        return i18n("The process for the %1 protocol died unexpectedly.", text);
    case ERR_OUT_OF_MEMORY:
        return i18n("Error. Out of memory.\n%1", text);
    case ERR_UNKNOWN_PROXY_HOST:
        return i18n("Unknown proxy host\n%1", text);
    case ERR_CANNOT_AUTHENTICATE:
        return i18n("Authorization failed, %1 authentication not supported", text);
    case ERR_INTERNAL_SERVER:
        return i18n("Internal error in server\n%1", text);
    case ERR_SERVER_TIMEOUT:
        return i18n("Timeout on server\n%1", text);
    case ERR_UNKNOWN:
        return i18n("Unknown error\n%1", text);
    case ERR_UNKNOWN_INTERRUPT:
        return i18n("Unknown interrupt\n%1", text);
    case ERR_CANNOT_DELETE_ORIGINAL:
        return i18n("Could not delete original file %1.\nPlease check permissions.", text);
    case ERR_CANNOT_DELETE_PARTIAL:
        return i18n("Could not delete partial file %1.\nPlease check permissions.", text);
    case ERR_CANNOT_RENAME_ORIGINAL:
        return i18n("Could not rename original file %1.\nPlease check permissions.", text);
    case ERR_CANNOT_RENAME_PARTIAL:
        return i18n("Could not rename partial file %1.\nPlease check permissions.", text);
    case ERR_CANNOT_SYMLINK:
        return i18n("Could not create symlink %1.\nPlease check permissions.", text);
    case ERR_DISK_FULL:
        return i18n("There is not enough space on the disk to write %1.", text);
    case ERR_IDENTICAL_FILES:
        return i18n("The source and destination are the same file.\n%1", text);
    case ERR_SERVER_REQUIREMENT_UNAVAILABLE:
        return i18n("%1 is required by the server, but is not available.", text);
    // From here to ERR_PASSWORD_SERVER the sentences take no argument, so a text reported with
    // these codes is not shown.
    case ERR_POST_DENIED:
        return i18n("Access to restricted port in POST denied.");
    case ERR_POST_NO_SIZE:
        return i18n("The required content size information was not provided for a POST operation.");
    case ERR_DROP_ON_ITSELF:
        return i18n("A file or folder cannot be dropped onto itself");
    case ERR_CANNOT_MOVE_INTO_ITSELF:
        return i18n("A folder cannot be moved into itself");
    case ERR_PASSWORD_SERVER:
        return i18n("Communication with the local password server failed");
    case ERR_CANNOT_CREATE_WORKER:
        return i18n("Unable to create Tovo worker. %1", text);
    case ERR_FILE_TOO_LARGE_FOR_DESTINATION:
        return xi18nc("@info",
                      "Cannot transfer <filename>%1</filename> because it is too large. The destination "
                      "filesystem only supports files up to 4GiB",
                      text);
    case ERR_PRIVILEGE_NOT_REQUIRED:
        return i18n("Privilege escalation is not necessary because \n'%1' is owned by the current user.\nPlease "
                    "retry after changing permissions.",
                    text);
    case ERR_SYMLINKS_NOT_SUPPORTED:
        return i18n("Cannot create symlinks at %1.\nThe destination filesystem doesn't support symlinks.", text);
    case ERR_TRASH_FILE_TOO_LARGE:
        return i18n("File is too large to be trashed.");
    // Code 500 with the text "x" gives "Unknown error code 500", then "x", then the request for a
    // bug report, each on its own line. rawErrorDetail() also relies on this branch, since it
    // calls this function for codes it has no explanation for.
    default:
        return i18n("Unknown error code %1\n%2\nPlease send a full bug report at %3.", errorCode, text, bugReportUrl());
    }
}

} // namespace Tovo

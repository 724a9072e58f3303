/*
 * Builds the long explanation of an error as packed data: a name, a technical name, an HTML
 * description, and lists of causes and solutions. rawErrorDetail() first derives the facts of the
 * request (URL, host, path, file name, protocol) from the URL or, without one, from the error
 * text. It then translates the shared sentences, lets one branch of a large switch fill a Detail,
 * and packs the fields in a fixed order. Codes without a branch borrow the short message of
 * buildErrorString(). Values from the request or the error text must pass through html() before
 * they enter the description, causes or solutions.
 */
#include "errordetail.h"

#include "errorcodes.h"
#include "errorcodes_p.h"
#include "mjob.h"
#include "mlocalizedstring.h"
#include "mprotocolinfo.h"
#include "mprotocolmanager.h"
#include "mstringhandler.h"
#include "packing_p.h"

// Addresses named in the explanations; override with -D at build time.
#ifndef TOVO_ADDON_STORE_URL
#define TOVO_ADDON_STORE_URL "https://store.tovo.invalid/"
#endif
#ifndef TOVO_EXAMPLE_HOST
// Stands in the sample address shown for ERR_MALFORMED_URL. An override must be a string literal,
// and as it enters the HTML without html(), it must not contain markup characters.
#define TOVO_EXAMPLE_HOST "www.example.org"
#endif

namespace Tovo {

namespace {

// Limit for the file name of ERR_CANNOT_OPEN_FOR_WRITING and the URL of ERR_CANNOT_RENAME. The
// short messages have their own constant of the same name in errorcodes.cpp, so changing one
// leaves the other as it is.
constexpr int MaxErrorPathLength = 80;

// Makes a value fit for insertion into the HTML texts: a file called a<b is then displayed as such
// instead of opening a tag. Apply it exactly once per value, since a second pass would escape the
// ampersands of the first and show the entities to the user.
QString html(const QString &text)
{
    return text.toHtmlEscaped();
}

// The sentences several codes share, translated once per explanation.
struct SharedSentences
{
    // The initializers run whenever a SharedSentences is constructed, so the texts follow the
    // language in force at that moment; a static instance would keep the first one. The price is
    // that the full set is translated even for a code that needs a single sentence. Sentences that
    // advise the user (sysadmin, serverAdmin, access, queryLock, update, submitBug, tryLater,
    // exists, typo, networkStatus) go into solutions, the others into causes.
    QString sysadmin = i18n("Contact your appropriate computer support system, whether the system administrator, or "
                            "technical support group for further assistance.");
    QString serverAdmin = i18n("Contact the administrator of the server for further assistance.");
    QString access = i18n("Check your access permissions on this resource.");
    QString accessDenied = i18n("Your access permissions may be inadequate to perform the requested operation on this "
                                "resource.");
    QString locked = i18n("The file may be in use (and thus locked) by another user or application.");
    QString queryLock = i18n("Check to make sure that no other application or user is using the file or has locked "
                             "the file.");
    QString hardware = i18n("Although unlikely, a hardware error may have occurred.");
    QString bug = i18n("You may have encountered a bug in the program.");
    // Its "as detailed below" points to submitBug. Each branch that lists this sentence as a cause
    // therefore has to offer submitBug among the solutions.
    QString bugLikely = i18n("This is most likely to be caused by a bug in the program. Please consider submitting a "
                             "full bug report as detailed below.");
    QString update = i18n("Update your software to the latest version. Your distribution should provide tools to "
                          "update your software.");
    // Contains a link, so the solutions are HTML like the description. The address is inserted
    // unescaped into a quoted attribute, so a double quote in TOVO_BUG_REPORT_URL would break the
    // tag. The wording speaks of "the details given above" and "when all else fails", which is why
    // the branches put it last in their solutions.
    QString submitBug = i18n("When all else fails, please consider helping the Mirev team or the third party "
                             "maintainer of this software by submitting a high quality bug report. If the software is "
                             "provided by a third party, please contact them directly. Otherwise, first look to see "
                             "if the same bug has been submitted by someone else by searching at the <a "
                             "href=\"%1\">Mirev bug reporting website</a>. If not, take note of the details given "
                             "above, and include them in your bug report, along with as many other details as you "
                             "think might help.",
                             QStringLiteral(TOVO_BUG_REPORT_URL));
    QString network = i18n("There may have been a problem with your network connection.");
    QString netConfig = i18n("There may have been a problem with your network configuration. If you have been "
                             "accessing the Internet with no problems recently, this is unlikely.");
    QString netPath = i18n("There may have been a problem at some point along the network path between the server "
                           "and this computer.");
    QString tryLater = i18n("Try again, either now or at a later time.");
    QString protocol = i18n("A protocol error or incompatibility may have occurred.");
    QString exists = i18n("Ensure that the resource exists, and try again.");
    QString notExist = i18n("The specified resource may not exist.");
    QString typo = i18n("Double-check that you have entered the correct location and try again.");
    QString networkStatus = i18n("Check your network connection status.");
};

// Collects what a branch of the switch has to say, in the order in which the fields are packed.
// All fields start out empty, so a branch sets just those it needs and the others are packed as
// empty strings or lists.
struct Detail
{
    // A heading rather than HTML: branches insert protocol and text here without html(). Whoever
    // shows it as rich text has to escape it first.
    QString errorName;
    // A second, more technical heading that stays empty for many codes.
    QString techName;
    QString description;
    // Causes and solutions keep the order in which a branch adds them, so the order of the <<
    // operators is the order of the packed entries.
    QStringList causes;
    QStringList solutions;
};

} // namespace

// requestUrl may be null and is only read during the call; the caller keeps ownership. The result
// is never an error itself: a code that is not handled here still yields a full set of five
// fields.
QByteArray rawErrorDetail(int errorCode, const QString &errorText, const QUrl *requestUrl, int method)
{
    Q_UNUSED(method)
    const QString text = displayableErrorText(errorText);

    // The facts of the request. Without a URL the error text stands for all of them.
    QString url = text;
    // The four values start as the same text and are replaced together when there is a URL. For
    // the text "/a/b.txt" without a URL, filename is the whole "/a/b.txt"; with a URL whose path
    // is "/a/b.txt", it is just "b.txt".
    QString host = text;
    QString path = text;
    QString filename = text;
    // Keeps this placeholder when there is no URL or the URL has no scheme, so that sentences
    // about "the protocol" still read as sentences.
    QString protocol = i18nc("@info protocol", "(unknown)");
    bool isInternet = false;
    if (requestUrl) {
        // toDisplayString() leaves out the password, so this string can be shown, as can the error
        // text that it replaces.
        url = requestUrl->toDisplayString();
        // Host, path and file name are decoded for reading: "/a%20b" becomes "/a b". Decoding can
        // also produce markup characters, "%3C" turning into "<", so html() has to come after this
        // step. The decoded strings are for display and must not be put back into a URL, where a
        // decoded "%2F" or "%3F" would change its meaning.
        host = requestUrl->host(QUrl::FullyDecoded);
        path = requestUrl->path(QUrl::FullyDecoded);
        // Empty when the path ends in a slash, because fileName() returns what follows the last
        // one.
        filename = requestUrl->fileName(QUrl::FullyDecoded);
        if (!requestUrl->scheme().isEmpty()) {
            // Taken from the URL alone; the error text is not searched for a scheme, even if it
            // happens to hold a URL or the name of a protocol.
            protocol = requestUrl->scheme();
            isInternet = MProtocolInfo::protocolClass(protocol) == QLatin1String(":internet");
        }
    }

    const SharedSentences s;
    // These local sentences serve only a few branches, for instance netMisconfigured for the codes
    // about creating, binding, listening on and accepting sockets. Like SharedSentences, they are
    // translated on each call.
    const QString retry = i18n("Retry the request.");
    const QString retryAuth = i18n("Retry the request and ensure your authentication details are entered correctly.");
    // Used together with noPermission: a refusal can stem from wrong credentials or from a valid
    // account without the rights, and the error code does not tell which.
    const QString wrongAuth = i18n("You may have supplied incorrect authentication details or none at all.");
    const QString noPermission = i18n("Your account may not have permission to access the specified resource.");
    const QString netMisconfigured = i18n("The network connection may be incorrectly configured, or the network "
                                          "interface may not be enabled.");

    Detail d;
    // The MJob codes and the ERR_ codes share one switch, so their values have to differ; two
    // equal ones would not compile. Each branch only fills d and then breaks, as the packing is
    // done once after the switch. A branch that returned by itself would have to repeat the field
    // order.
    switch (errorCode) {
    // Kept apart from ERR_USER_CANCELED further down, which has the same description and solution
    // under another name. buildErrorString() treats both codes as one, so a change of wording for
    // one of them should be checked against the other places.
    case MJob::KilledJobError:
        d.errorName = i18n("Request Aborted By User");
        d.description = i18n("The request was not completed because it was aborted.");
        d.solutions << retry;
        break;
    case ERR_CANNOT_OPEN_FOR_READING:
        d.errorName = i18n("Cannot Open Resource For Reading");
        d.description = i18n("This means that the contents of the requested file or folder <strong>%1</strong> could "
                             "not be retrieved, as read access could not be obtained.",
                             html(path));
        d.causes << i18n("You may not have permissions to read the file or open the folder.") << s.locked << s.hardware;
        d.solutions << s.access << s.queryLock << s.sysadmin;
        break;
    case ERR_CANNOT_OPEN_FOR_WRITING:
        d.errorName = i18n("Cannot Open Resource For Writing");
        // Shortened first and escaped afterwards. The other way round the cut could fall inside an
        // entity, and an "&" would count as five characters towards the limit of 80 instead of
        // one. Unlike the branch for reading, this one shows the file name and not the path.
        d.description = i18n("This means that the file, <strong>%1</strong>, could not be written to as requested, "
                             "because access with permission to write could not be obtained.",
                             html(MStringHandler::csqueeze(filename, MaxErrorPathLength)));
        d.causes << s.accessDenied << s.locked << s.hardware;
        d.solutions << s.access << s.queryLock << s.sysadmin;
        break;
    case ERR_CANNOT_LAUNCH_PROCESS:
        // The name gets protocol as it is, while the description below gets html(protocol),
        // following the split between headings and HTML.
        d.errorName = i18n("Cannot Launch Process required by the %1 Protocol", protocol);
        d.techName = i18n("Unable to Launch Process");
        d.description = i18n("The program on your computer which provides access to the <strong>%1</strong> protocol "
                             "could not be found or started. This is usually due to technical reasons.",
                             html(protocol));
        d.causes << i18n("The program which provides compatibility with this protocol may not have been updated "
                         "with your last update of Mirev. This can cause the program to be incompatible with the "
                         "current version and thus not start.")
                 << s.bug;
        d.solutions << s.update << s.sysadmin;
        break;
    // Shows the protocol but not the error text. The details that came with the code are only part
    // of the short message from buildErrorString(), so a caller that wants them on display needs
    // both functions.
    case ERR_INTERNAL:
        d.errorName = i18n("Internal Error");
        d.description = i18n("The program on your computer which provides access to the <strong>%1</strong> protocol "
                             "has reported an internal error.",
                             html(protocol));
        d.causes << s.bugLikely;
        d.solutions << s.update << s.submitBug;
        break;
    // Shows a fixed pattern of a URL and does not quote the one that was entered. Neither the
    // request URL nor the error text is used, and the causes stay empty.
    case ERR_MALFORMED_URL:
        d.errorName = i18n("Improperly Formatted URL");
        d.description = i18n("The <strong>U</strong>niform <strong>R</strong>esource <strong>L</strong>ocator (URL) "
                             "that you entered was not properly formatted. The format of a URL is generally as "
                             "follows:<blockquote><strong>protocol://user:password@%1:port/folder/"
                             "filename.extension?query=value</strong></blockquote>",
                             QStringLiteral(TOVO_EXAMPLE_HOST));
        d.solutions << s.typo;
        break;
    case ERR_UNSUPPORTED_PROTOCOL:
        d.errorName = i18n("Unsupported Protocol %1", protocol);
        d.description = i18n("The protocol <strong>%1</strong> is not supported by the Mirev programs currently "
                             "installed on this computer.",
                             html(protocol));
        d.causes << i18n("The requested protocol may not be supported.")
                 << i18n("The versions of the %1 protocol supported by this computer and the server may be "
                         "incompatible.",
                         html(protocol));
        // The single argument fills both places of %1, the target of the link and its visible
        // text, so the two cannot differ. It is inserted without html(); an override of
        // TOVO_ADDON_STORE_URL therefore must not contain quotes or angle brackets.
        d.solutions << i18n("You may perform a search on the Internet for a software plugin (called a \"Tovo "
                            "worker\") which supports this protocol. Places to search include <a "
                            "href=\"%1\">%1</a>.",
                            QStringLiteral(TOVO_ADDON_STORE_URL))
                    << s.update << s.sysadmin;
        break;
    case ERR_ONLY_FILTER_PROTOCOL:
        d.errorName = i18n("URL Does Not Refer to a Resource.");
        d.techName = i18n("Protocol is a Filter Protocol");
        d.description = i18n("The <strong>U</strong>niform <strong>R</strong>esource <strong>L</strong>ocator (URL) "
                             "that you entered did not refer to a specific resource.");
        d.causes << i18n("Mirev is able to communicate through a protocol within a protocol; the protocol specified "
                         "is only for use in such situations, however this is not one of these situations. This is "
                         "a rare event, and is likely to indicate a programming error.");
        d.solutions << s.typo;
        break;
    case ERR_UNSUPPORTED_ACTION:
        // For this code the error text is a complete message, as buildErrorString() returns it
        // alone. It is placed in the name, and the cause refers to it as "the additional
        // information", so dropping it from the name would leave that sentence pointing at
        // nothing.
        d.errorName = i18n("Unsupported Action: %1", text);
        d.description = i18n("The requested action is not supported by the Mirev program which is implementing the "
                             "<strong>%1</strong> protocol.",
                             html(protocol));
        d.causes << i18n("This error is very much dependent on the Mirev program. The additional information should "
                         "give you more information than is available to the Mirev input/output architecture.");
        d.solutions << i18n("Attempt to find another way to accomplish the same outcome.");
        break;
    // Mirror image of ERR_IS_FILE: the name says what was expected and the description shows what
    // was found instead. A folder is shown with its whole path, a file only with its name.
    case ERR_IS_FOLDER:
        d.errorName = i18n("File Expected");
        d.description =
            i18n("The request expected a file, however the folder <strong>%1</strong> was found instead.", html(path));
        d.causes << i18n("This may be an error on the server side.") << s.bug;
        d.solutions << s.update << s.sysadmin;
        break;
    case ERR_IS_FILE:
        d.errorName = i18n("Folder Expected");
        d.description = i18n("The request expected a folder, however the file <strong>%1</strong> was found instead.",
                             html(filename));
        d.causes << s.bug;
        d.solutions << s.update << s.sysadmin;
        break;
    case ERR_DOES_NOT_EXIST:
        d.errorName = i18n("File or Folder Does Not Exist");
        d.description = i18n("The specified file or folder <strong>%1</strong> does not exist.", html(path));
        d.causes << s.notExist;
        d.solutions << s.exists;
        break;
    // The description does not name the file, and the causes stay empty since the description
    // already says why the request failed. The three solutions are alternatives to choose from,
    // not steps. ERR_FOLDER_ALREADY_EXISTS is built the same way and should be kept in line.
    case ERR_FILE_ALREADY_EXISTS:
        d.errorName = i18n("File Already Exists");
        d.description = i18n("The requested file could not be created because a file with the same name already "
                             "exists.");
        d.solutions << i18n("Try moving the current file out of the way first, and then try again.")
                    << i18n("Delete the current file and try again.")
                    << i18n("Choose an alternate filename for the new file.");
        break;
    case ERR_FOLDER_ALREADY_EXISTS:
        d.errorName = i18n("Folder Already Exists");
        d.description = i18n("The requested folder could not be created because a folder with the same name already "
                             "exists.");
        d.solutions << i18n("Try moving the current folder out of the way first, and then try again.")
                    << i18n("Delete the current folder and try again.")
                    << i18n("Choose an alternate name for the new folder.");
        break;
    // The name is host from the request URL if there is one, and not the error text that
    // buildErrorString() shows for this code. The two messages can therefore name different
    // strings when a worker reports something other than the host of the request.
    case ERR_UNKNOWN_HOST:
        d.errorName = i18n("Unknown Host");
        d.description = i18n("An unknown host error indicates that the server with the requested name, "
                             "<strong>%1</strong>, could not be located on the Internet.",
                             html(host));
        d.causes << i18n("The name that you typed, %1, may not exist: it may be incorrectly typed.", html(host))
                 << s.network << s.netConfig;
        d.solutions << s.networkStatus << s.sysadmin;
        break;
    case ERR_ACCESS_DENIED:
        d.errorName = i18n("Access Denied");
        d.description = i18n("Access was denied to the specified resource, <strong>%1</strong>.", html(url));
        d.causes << wrongAuth << noPermission;
        d.solutions << retryAuth << s.sysadmin;
        if (!isInternet) {
            d.solutions << s.serverAdmin;
        }
        break;
    case ERR_WRITE_ACCESS_DENIED:
        d.errorName = i18n("Write Access Denied");
        d.description =
            i18n("This means that an attempt to write to the file <strong>%1</strong> was rejected.", html(filename));
        d.causes << s.accessDenied << s.locked << s.hardware;
        d.solutions << s.access << s.queryLock << s.sysadmin;
        break;
    case ERR_CANNOT_ENTER_FOLDER:
        d.errorName = i18n("Unable to Enter Folder");
        d.description = i18n("This means that an attempt to enter (in other words, to open) the requested folder "
                             "<strong>%1</strong> was rejected.",
                             html(path));
        d.causes << s.accessDenied << s.locked;
        d.solutions << s.access << s.queryLock << s.sysadmin;
        break;
    case ERR_FOLDER_LISTING_UNAVAILABLE:
        d.errorName = i18n("Folder Listing Unavailable");
        d.techName = i18n("Protocol %1 is not a Filesystem", protocol);
        d.description = i18n("This means that a request was made which requires determining the contents of the "
                             "folder, and the Mirev program supporting this protocol is unable to do so.");
        d.causes << s.bug;
        d.solutions << s.update << s.submitBug;
        break;
    // Both codes share the solutions, since the remedy is to break the loop in either case. Only
    // the name and the description depend on whether the loop was found during a copy, hence the
    // second look at errorCode.
    case ERR_CYCLIC_LINK:
    case ERR_CYCLIC_COPY:
        if (errorCode == ERR_CYCLIC_LINK) {
            d.errorName = i18n("Cyclic Link Detected");
            d.description = i18n("UNIX environments are commonly able to link a file or folder to a separate name "
                                 "and/or location. Mirev detected a link or series of links that results in an "
                                 "infinite loop - i.e. the file was (perhaps in a roundabout way) linked to itself.");
        } else {
            d.errorName = i18n("Cyclic Link Detected During Copy");
            d.description = i18n("UNIX environments are commonly able to link a file or folder to a separate name "
                                 "and/or location. During the requested copy operation, Mirev detected a link or "
                                 "series of links that results in an infinite loop - i.e. the file was (perhaps in a "
                                 "roundabout way) linked to itself.");
        }
        d.solutions << i18n("Delete one part of the loop in order that it does not cause an infinite loop, and try "
                            "again.")
                    << s.sysadmin;
        break;
    case ERR_CANNOT_CREATE_SOCKET:
        d.errorName = i18n("Could Not Create Network Connection");
        d.techName = i18n("Could Not Create Socket");
        d.description = i18n("This is a fairly technical error in which a required device for network "
                             "communications (a socket) could not be created.");
        d.causes << netMisconfigured;
        d.solutions << s.networkStatus << s.sysadmin;
        break;
    // The causes go from the server refusing requests, to the service not running on it, to a
    // firewall in between. The second one needs the protocol to say which service is meant, so it
    // reads "(unknown)" when the call has no URL.
    case ERR_CANNOT_CONNECT:
        d.errorName = i18n("Connection to Server Refused");
        d.description =
            i18n("The server <strong>%1</strong> refused to allow this computer to make a connection.", html(host));
        d.causes << i18n("The server, while currently connected to the Internet, may not be configured to allow "
                         "requests.")
                 << i18n("The server, while currently connected to the Internet, may not be running the requested "
                         "service (%1).",
                         html(protocol))
                 << i18n("A network firewall (a device which restricts Internet requests), either protecting your "
                         "network or the network of the server, may have intervened, preventing this request.");
        d.solutions << s.tryLater << s.serverAdmin << s.sysadmin;
        break;
    case ERR_CONNECTION_BROKEN:
        d.errorName = i18n("Connection to Server Closed Unexpectedly");
        d.description = i18n("Although a connection was established to <strong>%1</strong>, the connection was closed "
                             "at an unexpected point in the communication.",
                             html(host));
        d.causes << s.network << s.netPath
                 << i18n("A protocol error may have occurred, causing the server to close the connection as a "
                         "response to the error.");
        d.solutions << s.tryLater << s.serverAdmin << s.sysadmin;
        break;
    case ERR_NOT_FILTER_PROTOCOL:
        d.errorName = i18n("URL Resource Invalid");
        d.techName = i18n("Protocol %1 is not a Filter Protocol", protocol);
        d.description = i18n("The <strong>U</strong>niform <strong>R</strong>esource <strong>L</strong>ocator (URL) "
                             "that you entered did not refer to a valid mechanism of accessing the specific resource, "
                             "<strong>%1%2</strong>.",
                             host.isEmpty() ? QString() : html(host) + QLatin1Char('/'), html(path));
        d.causes << i18n("Mirev is able to communicate through a protocol within a protocol. This request specified "
                         "a protocol be used as such, however this protocol is not capable of such an action. This is "
                         "a rare event, and is likely to indicate a programming error.");
        d.solutions << s.typo << s.sysadmin;
        break;
    // The error text here is the report of the failed mount and not a path, so the description
    // quotes text instead of a value from the request URL. It may contain any characters and has
    // to be escaped. ERR_CANNOT_UNMOUNT does the same.
    case ERR_CANNOT_MOUNT:
        d.errorName = i18n("Unable to Initialize Input/Output Device");
        d.techName = i18n("Could Not Mount Device");
        d.description = i18n("The requested device could not be initialized (\"mounted\"). The reported error was: "
                             "<strong>%1</strong>",
                             html(text));
        d.causes << i18n("The device may not be ready, for example there may be no media in a removable media device "
                         "(i.e. no CD-ROM in a CD drive), or in the case of a peripheral/portable device, the device "
                         "may not be correctly connected.")
                 << i18n("You may not have permissions to initialize (\"mount\") the device. On UNIX systems, often "
                         "system administrator privileges are required to initialize a device.")
                 << s.hardware;
        d.solutions << i18n("Check that the device is ready; removable drives must contain media, and portable "
                            "devices must be connected and powered on.; and try again.")
                    << s.access << s.sysadmin;
        break;
    case ERR_CANNOT_UNMOUNT:
        d.errorName = i18n("Unable to Uninitialize Input/Output Device");
        d.techName = i18n("Could Not Unmount Device");
        d.description = i18n("The requested device could not be uninitialized (\"unmounted\"). The reported error "
                             "was: <strong>%1</strong>",
                             html(text));
        d.causes << i18n("The device may be busy, that is, still in use by another application or user. Even such "
                         "things as having an open browser window on a location on this device may cause the device "
                         "to remain in use.")
                 << i18n("You may not have permissions to uninitialize (\"unmount\") the device. On UNIX systems, "
                         "system administrator privileges are often required to uninitialize a device.")
                 << s.hardware;
        d.solutions << i18n("Check that no applications are accessing the device, and try again.") << s.access
                    << s.sysadmin;
        break;
    // Reading and writing share the end of the branch. The inner if only chooses the name, the
    // description and the first cause; as that cause is added before the common ones, it stays at
    // the head of the list. A cause meant for both directions belongs after the inner if.
    case ERR_CANNOT_READ:
    case ERR_CANNOT_WRITE:
        if (errorCode == ERR_CANNOT_READ) {
            d.errorName = i18n("Cannot Read From Resource");
            d.description = i18n("This means that although the resource, <strong>%1</strong>, was able to be opened, "
                                 "an error occurred while reading the contents of the resource.",
                                 html(url));
            d.causes << i18n("You may not have permissions to read from the resource.");
        } else {
            d.errorName = i18n("Cannot Write to Resource");
            d.description = i18n("This means that although the resource, <strong>%1</strong>, was able to be opened, "
                                 "an error occurred while writing to the resource.",
                                 html(url));
            d.causes << i18n("You may not have permissions to write to the resource.");
        }
        // An Internet resource failing to read is rarely the local network's fault.
        if (!isInternet) {
            d.causes << s.network;
        }
        d.causes << s.hardware;
        d.solutions << s.access;
        if (!isInternet) {
            d.solutions << s.networkStatus;
        }
        d.solutions << s.sysadmin;
        break;
    // The two codes differ in nothing but the technical name, which tells the failed step apart
    // for a reader who knows sockets. No address or port is shown, as the error text is not used
    // here.
    case ERR_CANNOT_BIND:
    case ERR_CANNOT_LISTEN:
        d.errorName = i18n("Could Not Listen for Network Connections");
        d.techName = errorCode == ERR_CANNOT_BIND ? i18n("Could Not Bind") : i18n("Could Not Listen");
        d.description = i18n("This is a fairly technical error in which a required device for network "
                             "communications (a socket) could not be established to listen for incoming network "
                             "connections.");
        d.causes << netMisconfigured;
        d.solutions << s.networkStatus << s.sysadmin;
        break;
    case ERR_CANNOT_ACCEPT:
        d.errorName = i18n("Could Not Accept Network Connection");
        d.description = i18n("This is a fairly technical error in which an error occurred while attempting to accept "
                             "an incoming network connection.");
        d.causes << netMisconfigured << i18n("You may not have permissions to accept the connection.");
        d.solutions << s.networkStatus << s.sysadmin;
        break;
    case ERR_CANNOT_LOGIN:
        // As with ERR_UNSUPPORTED_ACTION, the error text is a finished message and becomes part of
        // the name. The description is a fixed sentence, so the name is the only place where the
        // worker's own words appear.
        d.errorName = i18n("Could Not Login: %1", text);
        d.description = i18n("An attempt to login to perform the requested operation was unsuccessful.");
        d.causes << wrongAuth << noPermission << s.protocol;
        d.solutions << retryAuth << s.serverAdmin << s.sysadmin;
        break;
    // Asks the user to check the authentication details although none of the causes mentions them
    // directly: a resource that is "not accessible" may be one that the login does not cover.
    case ERR_CANNOT_STAT:
        d.errorName = i18n("Could Not Determine Resource Status");
        d.techName = i18n("Could Not Stat Resource");
        d.description = i18n("An attempt to determine information about the status of the resource "
                             "<strong>%1</strong>, such as the resource name, type, size, etc., was unsuccessful.",
                             html(url));
        d.causes << i18n("The specified resource may not have existed or may not be accessible.") << s.protocol
                 << s.hardware;
        d.solutions << retryAuth << s.sysadmin;
        break;
    case ERR_CANNOT_CLOSE_LISTING:
        d.errorName = i18n("Could Not Cancel Listing");
        d.techName = i18n("FIXME: Document this");
        break;
    case ERR_CANNOT_MKDIR:
        d.errorName = i18n("Could Not Create Folder");
        d.description = i18n("An attempt to create the requested folder failed.");
        d.causes << s.accessDenied << i18n("The location where the folder was to be created may not exist.");
        if (!isInternet) {
            d.causes << s.protocol;
        }
        d.solutions << retry << s.access;
        break;
    case ERR_CANNOT_RMDIR:
        d.errorName = i18n("Could Not Remove Folder");
        d.description = i18n("An attempt to remove the specified folder, <strong>%1</strong>, failed.", html(path));
        d.causes << i18n("The specified folder may not exist.") << i18n("The specified folder may not be empty.")
                 << s.accessDenied;
        if (!isInternet) {
            d.causes << s.protocol;
        }
        d.solutions << i18n("Ensure that the folder exists and is empty, and try again.") << s.access;
        break;
    // Resuming is an option of the transfer, so the solution is to repeat the request without it;
    // neither permissions nor hardware are listed.
    case ERR_CANNOT_RESUME:
        d.errorName = i18n("Could Not Resume File Transfer");
        d.description = i18n("The specified request asked that the transfer of file <strong>%1</strong> be resumed at "
                             "a certain point of the transfer. This was not possible.",
                             html(filename));
        d.causes << i18n("The protocol, or the server, may not support file resuming.");
        d.solutions << i18n("Retry the request without attempting to resume transfer.");
        break;
    case ERR_CANNOT_RENAME:
        d.errorName = i18n("Could Not Rename Resource");
        // Squeezes the display form of the whole URL, scheme and host included, and then escapes
        // it, in the same order as for ERR_CANNOT_OPEN_FOR_WRITING. A URL of 100 characters is
        // thus shortened to the limit of 80 before any entity is added.
        d.description = i18n("An attempt to rename the specified resource <strong>%1</strong> failed.",
                             html(MStringHandler::csqueeze(url, MaxErrorPathLength)));
        d.causes << s.accessDenied << s.notExist;
        if (!isInternet) {
            d.causes << s.protocol;
        }
        d.solutions << s.access << s.exists;
        break;
    // This code, ERR_CANNOT_CHOWN and ERR_CANNOT_DELETE have equal causes and solutions and differ
    // only in name and description. A change to the advice for one of them most likely applies to
    // all three.
    case ERR_CANNOT_CHMOD:
        d.errorName = i18n("Could Not Alter Permissions of Resource");
        d.description = i18n("An attempt to alter the permissions on the specified resource <strong>%1</strong> "
                             "failed.",
                             html(url));
        d.causes << s.accessDenied << s.notExist;
        d.solutions << s.access << s.exists;
        break;
    case ERR_CANNOT_CHOWN:
        d.errorName = i18n("Could Not Change Ownership of Resource");
        d.description = i18n("An attempt to change the ownership of the specified resource <strong>%1</strong> "
                             "failed.",
                             html(url));
        d.causes << s.accessDenied << s.notExist;
        d.solutions << s.access << s.exists;
        break;
    case ERR_CANNOT_DELETE:
        d.errorName = i18n("Could Not Delete Resource");
        d.description = i18n("An attempt to delete the specified resource <strong>%1</strong> failed.", html(url));
        d.causes << s.accessDenied << s.notExist;
        d.solutions << s.access << s.exists;
        break;
    // Same causes and solutions as ERR_INTERNAL and ERR_OUT_OF_MEMORY: in all three the local
    // program failed, so the advice is to update it or to report the bug. The user cannot do
    // anything about the resource itself.
    case ERR_WORKER_DIED:
        d.errorName = i18n("Unexpected Program Termination");
        d.description = i18n("The program on your computer which provides access to the <strong>%1</strong> protocol "
                             "has unexpectedly terminated.",
                             html(protocol));
        d.causes << s.bugLikely;
        d.solutions << s.update << s.submitBug;
        break;
    case ERR_OUT_OF_MEMORY:
        d.errorName = i18n("Out of Memory");
        d.description = i18n("The program on your computer which provides access to the <strong>%1</strong> protocol "
                             "could not obtain the memory required to continue.",
                             html(protocol));
        d.causes << s.bugLikely;
        d.solutions << s.update << s.submitBug;
        break;
    // Shows text and not host: host is taken from the request URL and names the server the user
    // wanted to reach, while this error is about the proxy in front of it, which only the error
    // text can name.
    case ERR_UNKNOWN_PROXY_HOST:
        d.errorName = i18n("Unknown Proxy Host");
        d.description = i18n("While retrieving information about the specified proxy host, <strong>%1</strong>, an "
                             "Unknown Host error was encountered. An unknown host error indicates that the requested "
                             "name could not be located on the Internet.",
                             html(text));
        d.causes << i18n("There may have been a problem with your network configuration, specifically your proxy's "
                         "hostname. If you have been accessing the Internet with no problems recently, this is "
                         "unlikely.")
                 << s.network;
        d.solutions << i18n("Double-check your proxy settings and try again.") << s.sysadmin;
        break;
    // The error text is the authentication method and appears in the name, whereas the description
    // speaks of the protocol. There are no causes, because the description already gives the
    // reason. The link uses its one argument twice, as target and as visible text.
    case ERR_CANNOT_AUTHENTICATE:
        d.errorName = i18n("Authentication Failed: Method %1 Not Supported", text);
        d.description = i18n("Although you may have supplied the correct authentication details, the authentication "
                             "failed because the method that the server is using is not supported by the Mirev "
                             "program implementing the protocol %1.",
                             html(protocol));
        d.solutions << i18n("Please file a bug at <a href=\"%1\">%1</a> to inform the Mirev team of the unsupported "
                            "authentication method.",
                            QStringLiteral(TOVO_BUG_REPORT_URL))
                    << s.sysadmin;
        break;
    case ERR_USER_CANCELED:
        d.errorName = i18n("Request Aborted");
        d.description = i18n("The request was not completed because it was aborted.");
        d.solutions << retry;
        break;
    // The failing program runs on the server, so this branch has its own sentences in place of
    // bugLikely and submitBug: the report should go to the authors of the server software, and
    // updating this computer would not help. Both arguments are escaped, as the text can be
    // whatever the server sent.
    case ERR_INTERNAL_SERVER:
        d.errorName = i18n("Internal Error in Server");
        d.description = i18n("The program on the server which provides access to the <strong>%1</strong> protocol has "
                             "reported an internal error: %2.",
                             html(protocol), html(text));
        d.causes << i18n("This is most likely to be caused by a bug in the server program. Please consider "
                         "submitting a full bug report as detailed below.");
        d.solutions << i18n("Contact the administrator of the server to advise them of the problem.")
                    << i18n("If you know who the authors of the server software are, submit the bug report directly "
                            "to them.");
        break;
    // The order of the three arguments has to match the order of the list entries: connecting,
    // waiting for a response, reaching a proxy. The values are asked for while the explanation is
    // built, so they are the timeouts of that moment. They are shown as seconds without any
    // conversion.
    case ERR_SERVER_TIMEOUT:
        d.errorName = i18n("Timeout Error");
        d.description = i18n("Although contact was made with the server, a response was not received within the "
                             "amount of time allocated for the request as follows:<ul><li>Timeout for establishing a "
                             "connection: %1 seconds</li><li>Timeout for receiving a response: %2 seconds</li><li>"
                             "Timeout for accessing proxy servers: %3 seconds</li></ul>Please note that you can alter "
                             "these timeout settings in the Mirev System Settings, by selecting Network Settings -> "
                             "Connection Preferences.",
                             MProtocolManager::connectTimeout(), MProtocolManager::responseTimeout(),
                             MProtocolManager::proxyConnectTimeout());
        d.causes << s.netPath << i18n("The server was too busy responding to other requests to respond.");
        d.solutions << s.tryLater << s.serverAdmin;
        break;
    // Same structure as ERR_UNKNOWN_INTERRUPT. With so little known, the error text is the only
    // real information and is quoted in the description next to the protocol. The cause is the
    // cautious s.bug and not bugLikely.
    case ERR_UNKNOWN:
        d.errorName = i18n("Unknown Error");
        d.description = i18n("The program on your computer which provides access to the <strong>%1</strong> protocol "
                             "has reported an unknown error: %2.",
                             html(protocol), html(text));
        d.causes << s.bug;
        d.solutions << s.update << s.submitBug;
        break;
    case ERR_UNKNOWN_INTERRUPT:
        d.errorName = i18n("Unknown Interruption");
        d.description = i18n("The program on your computer which provides access to the <strong>%1</strong> protocol "
                             "has reported an interruption of an unknown type: %2.",
                             html(protocol), html(text));
        d.causes << s.bug;
        d.solutions << s.update << s.submitBug;
        break;
    // From here to ERR_CANNOT_SYMLINK the file is named by the error text. The request URL would
    // not do, as the original, the temporary file or the link need not be the resource that was
    // requested. These branches also share one cause and one solution, both about permissions.
    case ERR_CANNOT_DELETE_ORIGINAL:
        d.errorName = i18n("Could Not Delete Original File");
        d.description = i18n("The requested operation required the deleting of the original file, most likely at the "
                             "end of a file move operation. The original file <strong>%1</strong> could not be "
                             "deleted.",
                             html(text));
        d.causes << s.accessDenied;
        d.solutions << s.access;
        break;
    case ERR_CANNOT_DELETE_PARTIAL:
        d.errorName = i18n("Could Not Delete Temporary File");
        d.description = i18n("The requested operation required the creation of a temporary file in which to save the "
                             "new file while being downloaded. This temporary file <strong>%1</strong> could not be "
                             "deleted.",
                             html(text));
        d.causes << s.accessDenied;
        d.solutions << s.access;
        break;
    case ERR_CANNOT_RENAME_ORIGINAL:
        d.errorName = i18n("Could Not Rename Original File");
        d.description = i18n("The requested operation required the renaming of the original file "
                             "<strong>%1</strong>, however it could not be renamed.",
                             html(text));
        d.causes << s.accessDenied;
        d.solutions << s.access;
        break;
    case ERR_CANNOT_RENAME_PARTIAL:
        d.errorName = i18n("Could Not Rename Temporary File");
        d.description = i18n("The requested operation required the creation of a temporary file <strong>%1</strong>, "
                             "however it could not be created.",
                             html(text));
        d.causes << s.accessDenied;
        d.solutions << s.access;
        break;
    case ERR_CANNOT_SYMLINK:
        d.errorName = i18n("Could Not Create Link");
        d.techName = i18n("Could Not Create Symbolic Link");
        d.description = i18n("The requested symbolic link %1 could not be created.", html(text));
        d.causes << s.accessDenied;
        d.solutions << s.access;
        break;
    // The error text is the complete message, so it is the description, with only a fixed name
    // added. There is nothing to advise, and both lists stay empty.
    case ERR_NO_CONTENT:
        d.errorName = i18n("No Content");
        d.description = html(text);
        break;
    // The three numbered ways to gain space are one sentence and thus one entry of the list.
    // Splitting them into entries would require removing the numbers from the text.
    case ERR_DISK_FULL:
        d.errorName = i18n("Disk Full");
        d.description = i18n("The requested file <strong>%1</strong> could not be written to as there is inadequate "
                             "disk space.",
                             html(text));
        d.solutions << i18n("Free up enough disk space by 1) deleting unwanted and temporary files; 2) archiving "
                            "files to removable media storage such as CD-Recordable discs; or 3) obtain more storage "
                            "capacity.")
                    << s.sysadmin;
        break;
    // Names neither file; the path that came as error text is only shown by the short message.
    case ERR_IDENTICAL_FILES:
        d.errorName = i18n("Source and Destination Files Identical");
        d.description = i18n("The operation could not be completed because the source and destination files are the "
                             "same file.");
        d.solutions << i18n("Choose a different filename for the destination file.");
        break;
    // Sets the description and nothing else: the worker has worded the message itself, and no
    // general name would fit. This is the one branch that leaves the name empty, so whoever reads
    // the packed data must be ready for a missing heading. The text is escaped, so tags in it show
    // up as plain characters.
    case ERR_WORKER_DEFINED:
        d.description = html(text);
        break;
    // The branches for this code, for ERR_CANNOT_MOVE_INTO_ITSELF and for ERR_PASSWORD_SERVER
    // consist of fixed sentences. They look the same whatever URL or error text is passed in.
    case ERR_DROP_ON_ITSELF:
        d.errorName = i18n("File or Folder dropped onto itself");
        d.description = i18n("The operation could not be completed because the source and destination file or folder "
                             "are the same.");
        d.solutions << i18n("Drop the item into a different file or folder.");
        break;
    case ERR_CANNOT_MOVE_INTO_ITSELF:
        d.errorName = i18n("Folder moved into itself");
        d.description = i18n("The operation could not be completed because the source can not be moved into itself.");
        d.solutions << i18n("Move the item into a different folder.");
        break;
    case ERR_PASSWORD_SERVER:
        d.errorName = i18n("Could not communicate with password server");
        d.description = i18n("The operation could not be completed because the service for requesting passwords "
                             "(mpasswdserver) couldn't be contacted");
        d.solutions << i18n("Try restarting your session, or look in the logs for errors from tovod.");
        break;
    // Differs from ERR_CANNOT_LAUNCH_PROCESS mainly in wording and in the cause it gives. The
    // error text, which buildErrorString() appends to its message for this code, is not part of
    // the explanation.
    case ERR_CANNOT_CREATE_WORKER:
        d.errorName = i18n("Cannot Initiate the %1 Protocol", protocol);
        d.techName = i18n("Unable to Create Tovo Worker");
        d.description = i18n("The Tovo worker which provides access to the <strong>%1</strong> protocol could not be "
                             "started. This is usually due to technical reasons.",
                             html(protocol));
        d.causes << i18n("mlauncher could not find or start the plugin which provides the protocol. This means you "
                         "may have an outdated version of the plugin.");
        d.solutions << s.update << s.sysadmin;
        break;
    case ERR_FILE_TOO_LARGE_FOR_DESTINATION:
        d.errorName = xi18nc("@info", "Cannot transfer <filename>%1</filename>", text);
        d.description = xi18nc("@info",
                               "The file <filename>%1</filename> cannot be transferred, because the destination "
                               "filesystem does not support files that large",
                               html(text));
        d.solutions << i18n("Reformat the destination drive to use a filesystem that supports files that large.");
        break;
    // Also reached by codes that have a short message but no branch here.
    // ERR_TRASH_FILE_TOO_LARGE, for example, gives the name "Undocumented Error" and the
    // description "File is too large to be trashed."
    default:
        d.errorName = i18n("Undocumented Error");
        // The untouched errorText can be passed on, as buildErrorString() cleans it itself. The
        // finished message is escaped as a whole; its line breaks remain plain line breaks, which
        // HTML displays as spaces.
        d.description = html(buildErrorString(errorCode, errorText));
        break;
    }

    // The five values carry no labels, so their position is all that tells them apart: three
    // strings, then two string lists. Adding, dropping or reordering a field means changing the
    // code that unpacks them at the same time.
    return pack(d.errorName, d.techName, d.description, d.causes, d.solutions);
}

} // namespace Tovo

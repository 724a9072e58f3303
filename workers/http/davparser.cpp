/*
 * Turns the XML body of a PROPFIND answer into directory entries. parseDavMultiStatus walks the
 * document once and hands each response element to readResponse, which gathers href, status and
 * properties into a plain Response. The href is then checked against the request URL and compared
 * in percent-encoded form. makeEntry turns a response that passes into the entry for the URL
 * itself or for one child. Responses that are refused are counted and left out, while malformed
 * XML fails the whole parse.
 */
#include "davparser.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QXmlStreamReader>

#include <sys/stat.h>

namespace Tovo {

namespace {
Q_LOGGING_CATEGORY(logDav, "wv.tovo.http", QtInfoMsg)

const QString DavNamespace = QStringLiteral("DAV:");

struct Response
{
    QString href;
    bool ok = true; // no failing response-level status
    bool collection = false;
    // -1 means the server gave no usable size, so a real size of 0 stays distinct.
    qint64 size = -1;
    QString modified;
    QString contentType;
    QString displayName;
};

// Takes the second space-separated field: "HTTP/1.1 404 Not Found" gives "404" and false. A line
// with no second field gives an empty string, which also counts as failure.
bool isSuccess(const QString &statusLine)
{
    // "HTTP/1.1 200 OK"
    return statusLine.section(QLatin1Char(' '), 1, 1).startsWith(QLatin1Char('2'));
}

// Reads one <response>; the reader stands on its start element.
void readResponse(QXmlStreamReader &reader, Response *response)
{
    // These flags track where the reader stands, because href and status mean different things at
    // different depths.
    bool inProp = false;
    bool inPropStat = false;
    bool propStatOk = true;
    Response pending; // the props of the current propstat, kept only when its status is 2xx
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isEndElement() && reader.namespaceUri() == DavNamespace) {
            const auto name = reader.name();
            if (name == QLatin1String("response")) {
                return;
            }
            if (name == QLatin1String("prop")) {
                inProp = false;
            } else if (name == QLatin1String("propstat")) {
                // The status may follow the props it judges, so nothing is merged before the
                // propstat closes. With one propstat at 200 holding a displayname and another at
                // 404 holding getcontentlength, only the displayname is kept. A propstat without a
                // status counts as successful.
                if (propStatOk) {
                    response->collection = response->collection || pending.collection;
                    if (pending.size >= 0) {
                        response->size = pending.size;
                    }
                    if (!pending.modified.isEmpty()) {
                        response->modified = pending.modified;
                    }
                    if (!pending.contentType.isEmpty()) {
                        response->contentType = pending.contentType;
                    }
                    if (!pending.displayName.isEmpty()) {
                        response->displayName = pending.displayName;
                    }
                }
                // Start clean, or values and a failed status from this propstat would leak into
                // the next one.
                pending = Response();
                propStatOk = true;
                inPropStat = false;
            }
            continue;
        }
        if (!reader.isStartElement() || reader.namespaceUri() != DavNamespace) {
            continue;
        }
        const auto name = reader.name();
        // Properties can contain href elements of their own; those must not replace the address of
        // the response.
        if (name == QLatin1String("href") && !inProp) {
            response->href = reader.readElementText().trimmed();
        } else if (name == QLatin1String("status") && !inProp) {
            // Inside a propstat it judges that propstat, outside it the whole response.
            const bool ok = isSuccess(reader.readElementText().trimmed());
            if (inPropStat) {
                propStatOk = ok;
            } else {
                response->ok = ok;
            }
        } else if (name == QLatin1String("propstat")) {
            inPropStat = true;
        } else if (name == QLatin1String("prop")) {
            inProp = true;
        } else if (inProp && name == QLatin1String("collection")) {
            pending.collection = true;
        } else if (inProp && name == QLatin1String("getcontentlength")) {
            bool ok = false;
            const qint64 size = reader.readElementText().trimmed().toLongLong(&ok);
            // Missing digits, text, overflow and negative numbers all become -1, so no false size
            // reaches the entry.
            pending.size = ok && size >= 0 ? size : -1;
        } else if (inProp && name == QLatin1String("getlastmodified")) {
            pending.modified = reader.readElementText().trimmed();
        } else if (inProp && name == QLatin1String("getcontenttype")) {
            // Parameters are cut off: "text/html; charset=utf-8" becomes "text/html".
            pending.contentType = reader.readElementText().trimmed().section(QLatin1Char(';'), 0, 0).trimmed();
        } else if (inProp && name == QLatin1String("displayname")) {
            pending.displayName = reader.readElementText();
        }
    }
}

// The path an href names: a path, or an absolute URL of the same server.
bool hrefPath(const QString &href, const QUrl &base, QString *path)
{
    // The decoded path is split, so "/dav/%2E%2E/x" is refused just like "/dav/../x".
    const QUrl given(href);
    // Resolving would fold dot segments away and hide where the href points.
    const QStringList segments = given.path(QUrl::FullyDecoded).split(QLatin1Char('/'));
    if (segments.contains(QLatin1String(".")) || segments.contains(QLatin1String(".."))) {
        return false;
    }
    // A bare path takes scheme, host and port from the base; an absolute URL keeps its own, which
    // the next check compares.
    const QUrl url = base.resolved(given);
    if (!url.isValid() || url.host().compare(base.host(), Qt::CaseInsensitive) != 0 || url.port() != base.port()) {
        return false;
    }
    *path = url.path(QUrl::FullyEncoded);
    return true;
}

// Makes "/dav" and "/dav/" compare equal, and stops "/dav" from matching "/davother" as a prefix.
QString withSlash(QString path)
{
    if (!path.endsWith(QLatin1Char('/'))) {
        path += QLatin1Char('/');
    }
    return path;
}

// A child name must be a single path component, since a separator or dot name would point at
// another folder.
bool isUnsafeName(const QString &name)
{
    return name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
           || name.contains(QLatin1Char('/')) || name.contains(QChar(0));
}

UDSEntry makeEntry(const Response &response, const QString &name)
{
    UDSEntry entry;
    // Seven is the most fields one entry can get here: name, display name, type, access, size,
    // time and MIME type.
    entry.reserve(7);
    entry.fastInsert(UDSEntry::UDS_NAME, name);
    if (!response.displayName.isEmpty() && response.displayName != name) {
        entry.fastInsert(UDSEntry::UDS_DISPLAY_NAME, response.displayName);
    }
    entry.fastInsert(UDSEntry::UDS_FILE_TYPE, response.collection ? S_IFDIR : S_IFREG);
    // The answer's properties read here carry no Unix mode, so owner-only permissions stand in,
    // with the execute bit for collections.
    entry.fastInsert(UDSEntry::UDS_ACCESS, response.collection ? 0700 : 0600);
    if (response.size >= 0 && !response.collection) {
        entry.fastInsert(UDSEntry::UDS_SIZE, response.size);
    }
    if (!response.modified.isEmpty()) {
        // HTTP dates end in "GMT", which the RFC 2822 reader does not take.
        QString modified = response.modified;
        if (modified.endsWith(QLatin1String(" GMT"))) {
            // Only the three letters go, the space stays: "Sun, 06 Nov 1994 08:49:37 GMT" ends in
            // "08:49:37 +0000".
            modified.chop(3);
            modified += QLatin1String("+0000");
        }
        const QDateTime time = QDateTime::fromString(modified, Qt::RFC2822Date);
        // An unreadable date leaves the time out of the entry instead of storing a wrong one.
        if (time.isValid()) {
            entry.fastInsert(UDSEntry::UDS_MODIFICATION_TIME, time.toSecsSinceEpoch());
        }
    }
    if (response.collection) {
        entry.fastInsert(UDSEntry::UDS_MIME_TYPE, QStringLiteral("inode/directory"));
    } else if (!response.contentType.isEmpty()) {
        entry.fastInsert(UDSEntry::UDS_MIME_TYPE, response.contentType);
    }
    return entry;
}
} // namespace

bool parseDavMultiStatus(const QByteArray &xml, const QUrl &url, DavListing *listing, QString *error)
{
    QXmlStreamReader reader(xml);
    const QString selfPath = withSlash(url.path(QUrl::FullyEncoded));
    QString selfName = url.adjusted(QUrl::StripTrailingSlash).fileName(QUrl::FullyDecoded);
    // The server root has no last path segment, yet its entry still needs a name.
    if (selfName.isEmpty()) {
        selfName = QStringLiteral("/");
    }
    bool sawMultiStatus = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement() || reader.namespaceUri() != DavNamespace) {
            continue;
        }
        if (reader.name() == QLatin1String("multistatus")) {
            sawMultiStatus = true;
            continue;
        }
        if (reader.name() != QLatin1String("response") || !sawMultiStatus) {
            continue;
        }
        Response response;
        readResponse(reader, &response);
        // A response cut short by an XML error is dropped before it can become an entry.
        if (reader.hasError()) {
            break;
        }
        // A failing response-level status adds to the skipped count too, but without a log line.
        if (!response.ok) {
            ++listing->skipped;
            continue;
        }
        QString path;
        if (response.href.isEmpty() || !hrefPath(response.href, url, &path)) {
            qCWarning(logDav) << "Skipping a PROPFIND response outside" << url.toDisplayString() << ":"
                              << response.href.left(200);
            ++listing->skipped;
            continue;
        }
        // Must come before the child handling: the collection's own path would leave an empty
        // relative name there.
        if (withSlash(path) == selfPath) {
            listing->self = makeEntry(response, selfName);
            continue;
        }
        if (!path.startsWith(selfPath)) {
            qCWarning(logDav) << "Skipping a PROPFIND response outside" << url.toDisplayString() << ":"
                              << response.href.left(200);
            ++listing->skipped;
            continue;
        }
        // For "/dav/docs/", the path "/dav/docs/a%20b/" leaves "a%20b/", then "a%20b", and finally
        // the name "a b".
        QString relative = path.mid(selfPath.size());
        if (relative.endsWith(QLatin1Char('/'))) {
            relative.chop(1);
        }
        // Decoded after the split, so "%2F" can never pass as a separator.
        const QString name = QUrl::fromPercentEncoding(relative.toLatin1());
        // "sub/file" is refused as a deeper level, and "a%2Fb" because its decoded name holds a
        // slash.
        if (relative.contains(QLatin1Char('/')) || isUnsafeName(name)) {
            qCWarning(logDav) << "Skipping an unsafe name in the PROPFIND answer for" << url.toDisplayString() << ":"
                              << response.href.left(200);
            ++listing->skipped;
            continue;
        }
        listing->children.append(makeEntry(response, name));
    }
    // Truncated or empty input ends the loop with a reader error. Entries added before the error
    // remain in the listing, so it is complete only when this returns true.
    if (reader.hasError() || !sawMultiStatus) {
        *error = reader.hasError() ? reader.errorString() : QStringLiteral("no multistatus element");
        return false;
    }
    return true;
}
} // namespace Tovo

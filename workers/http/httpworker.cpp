/*
 * Serves file jobs over HTTP and WebDAV: each operation builds a request, sends it and turns the
 * answer into worker signals or an error code. Requests are passed as makers, because send() may
 * need a second, freshly built one after the user accepts a certificate. Answers then go through
 * redirect(), which hands a new URL back to the job, and failure(), which maps a status or network
 * error to a worker error. Downloads stream through receive(), while uploads are first spooled to
 * a temporary file so that they can be replayed. The webdav schemes exist on the job's side and
 * are swapped for http or https on the wire.
 */
#include "httpworker.h"

#include "davparser.h"
#include "mlocalizedstring.h"
#include "tovoerror.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSslCertificate>

#include <cerrno>
#include <cstdlib>
#include <unistd.h>

namespace Tovo {

namespace {
// Info messages and above are on by default; debug output has to be enabled for this category.
Q_LOGGING_CATEGORY(logHttp, "wv.tovo.http", QtInfoMsg)

// A PROPFIND answer above this is refused rather than held in memory.
constexpr qint64 MaxDavAnswer = 64 * 1024 * 1024;

using Headers = QList<QPair<QByteArray, QByteArray>>;

// Names the five wanted properties instead of asking for all of them. propFind() sends the same
// body for a stat and a listing; the Depth header makes the difference.
const QByteArray PropFindBody =
    QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                      "<D:propfind xmlns:D=\"DAV:\"><D:prop><D:resourcetype/><D:getcontentlength/><D:getlastmodified/>"
                      "<D:getcontenttype/><D:displayname/></D:prop></D:propfind>");

// Decides whether listing, mkdir, rename and copy are offered at all, and whether stat() uses
// PROPFIND or HEAD.
bool isDavScheme(const QString &scheme)
{
    return scheme == QLatin1String("webdav") || scheme == QLatin1String("webdavs");
}

// What goes over the wire: webdav is http, webdavs https; credentials never travel in the URL.
QUrl wireUrl(const QUrl &url)
{
    QUrl wire = url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveFragment);
    if (url.scheme() == QLatin1String("webdav")) {
        wire.setScheme(QStringLiteral("http"));
    } else if (url.scheme() == QLatin1String("webdavs")) {
        wire.setScheme(QStringLiteral("https"));
    }
    // An HTTP request line needs a path, so a bare host asks for the root.
    if (wire.path().isEmpty()) {
        wire.setPath(QStringLiteral("/"));
    }
    return wire;
}

// A server's URL seen from the job: a WebDAV client stays on WebDAV.
QUrl clientUrl(const QUrl &target, const QUrl &requestUrl)
{
    QUrl url = target;
    // Looks at the scheme of the request, not of the target: a plain http job must stay on http
    // even when the target is the same server. A webdav job redirected to https continues as
    // webdavs.
    if (isDavScheme(requestUrl.scheme())) {
        if (url.scheme() == QLatin1String("http")) {
            url.setScheme(QStringLiteral("webdav"));
        } else if (url.scheme() == QLatin1String("https")) {
            url.setScheme(QStringLiteral("webdavs"));
        }
    }
    return url;
}

// QUrl::port() is -1 when the URL names no port, and then the host stands alone. Used in messages
// and as part of the key for accepted certificates.
QString hostText(const QUrl &url)
{
    return url.port() > 0 ? QStringLiteral("%1:%2").arg(url.host()).arg(url.port()) : url.host();
}

// The file name a server suggests, reduced to its last segment; empty when unusable.
QString dispositionFileName(const QByteArray &header)
{
    if (header.isEmpty()) {
        return QString();
    }
    const QString value = QString::fromLatin1(header);
    QString name;
    // The three forms are tried from most to least specific. The extended form is percent-encoded:
    // filename*=UTF-8''a%20b.txt gives "a b.txt". It wins over a plain filename= in the same
    // header, which servers send along for older clients.
    static const QRegularExpression extended(QStringLiteral("filename\\*\\s*=\\s*([^']*)'[^']*'([^;]+)"),
                                             QRegularExpression::CaseInsensitiveOption);
    // The inner group lets a backslash escape the next character, so an escaped quote does not end
    // the name.
    static const QRegularExpression quoted(QStringLiteral("filename\\s*=\\s*\"((?:[^\"\\\\]|\\\\.)*)\""),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression plain(QStringLiteral("filename\\s*=\\s*([^;\\s]+)"),
                                          QRegularExpression::CaseInsensitiveOption);
    QRegularExpressionMatch match = extended.match(value);
    if (match.hasMatch()) {
        name = QUrl::fromPercentEncoding(match.captured(2).trimmed().toLatin1());
    } else if ((match = quoted.match(value)).hasMatch()) {
        name = match.captured(1);
        // Drops the escaping backslash and keeps the character after it: a\"b.txt becomes a"b.txt.
        name.replace(QRegularExpression(QStringLiteral("\\\\(.)")), QStringLiteral("\\1"));
    } else if ((match = plain.match(value)).hasMatch()) {
        name = match.captured(1);
    }
    // Only the last segment: a suggested name may never climb out of the target folder.
    name = name.section(QRegularExpression(QStringLiteral("[/\\\\]")), -1).trimmed();
    // Must come before the test for dot names, since removing a control character from between two
    // dots would otherwise produce ".." after the test.
    name.remove(QRegularExpression(QStringLiteral("[\\x00-\\x1f]")));
    if (name == QLatin1String(".") || name == QLatin1String("..")) {
        return QString();
    }
    return name;
}

QString mimeTypeOf(const QByteArray &contentType)
{
    // Cuts the parameters and lowers the case: "Text/HTML; charset=utf-8" gives "text/html". A
    // missing header ends in the generic binary type, so callers never see an empty one.
    const QString type = QString::fromLatin1(contentType).section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    return type.isEmpty() ? QStringLiteral("application/octet-stream") : type;
}

// -1 when absent or not a number.
qint64 contentLength(const HttpReply &reply)
{
    bool ok = false;
    // An absent header converts as an empty string, which sets ok to false. Negative numbers are
    // turned into -1 too, so a caller needs just the one test for >= 0.
    const qint64 length = reply.header("Content-Length").trimmed().toLongLong(&ok);
    return ok && length >= 0 ? length : -1;
}

// "bytes START-END/TOTAL": START, or -1.
qint64 contentRangeStart(const QByteArray &header)
{
    static const QRegularExpression range(QStringLiteral("^\\s*bytes\\s+(\\d+)-(\\d+)/(\\d+|\\*)\\s*$"));
    const QRegularExpressionMatch match = range.match(QString::fromLatin1(header));
    if (!match.hasMatch()) {
        return -1;
    }
    bool ok = false;
    const qint64 start = match.captured(1).toLongLong(&ok);
    // The pattern admits digits of any length, so a start too large for 64 bits fails here rather
    // than in the match.
    return ok ? start : -1;
}

// Maps the method number that special() reads from the application to the verb on the wire. An
// empty result means the number is not supported, and special() then refuses the command.
QByteArray davMethod(int method)
{
    switch (method) {
    case 6:
        return QByteArrayLiteral("PROPFIND");
    case 7:
        return QByteArrayLiteral("PROPPATCH");
    case 13:
        return QByteArrayLiteral("SEARCH");
    case 18:
        return QByteArrayLiteral("REPORT");
    default:
        return QByteArray();
    }
}

// An upload spooled to an unlinked file; each request reads it from the start.
class Spool
{
public:
    // Takes ownership of the descriptor, which the destructor closes. As the file is already
    // unlinked, its disk space is released once the last duplicate is closed too.
    explicit Spool(int fd)
        : m_fd(fd)
    { }
    ~Spool()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    // A copy would close the same descriptor twice, possibly hitting an unrelated file opened in
    // between.
    Q_DISABLE_COPY(Spool)

    std::unique_ptr<QIODevice> device() const
    {
        // The returned file owns a duplicate, so it stays readable after the Spool is gone;
        // sendUpload() relies on this, as its Spool dies when it returns the reply. Duplicates
        // share one file offset, hence the rewind that follows: an earlier attempt may have left
        // it anywhere. For the same reason two devices of one Spool must not be read at the same
        // time.
        const int fd = ::dup(m_fd);
        if (fd < 0) {
            return nullptr;
        }
        ::lseek(fd, 0, SEEK_SET);
        auto file = std::make_unique<QFile>();
        if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            return nullptr;
        }
        return file;
    }
    qint64 size() const { return ::lseek(m_fd, 0, SEEK_END); }

private:
    int m_fd;
};
} // namespace

HttpWorker::HttpWorker(const QByteArray &protocol, const QByteArray &poolSocket, const QByteArray &appSocket)
    : WorkerBase(protocol, poolSocket, appSocket)
{ }

HttpWorker::~HttpWorker() = default;

// Host and port are ignored because every request takes them from its own URL. The credentials
// stay in force until the next call.
void HttpWorker::setHost(const QString &, quint16, const QString &user, const QString &pass)
{
    m_user = user;
    m_password = pass;
}

HttpRequest HttpWorker::request(const QByteArray &method, const QUrl &url) const
{
    HttpRequest request;
    request.method = method;
    request.url = wireUrl(url);
    // The URL's own credentials win over the host's.
    request.user = url.userName(QUrl::FullyDecoded).isEmpty() ? m_user : url.userName(QUrl::FullyDecoded);
    // Tests the user name, not the password, so both values come from the same source. A URL with
    // a user but no password sends an empty password instead of pairing that user with the host's.
    request.password = url.userName(QUrl::FullyDecoded).isEmpty() ? m_password : url.password(QUrl::FullyDecoded);
    // readTimeout() counts in seconds and the request in milliseconds, so 60 becomes 60000. The
    // cast is needed because this method is const and readTimeout() is not.
    request.transferTimeoutMs = 1000 * const_cast<HttpWorker *>(this)->readTimeout();
    return request;
}

// A returned reply may still carry an HTTP error or a network error with status 0; callers must
// check it. Null means the user cancelled or refused the certificate, and *failure is already
// filled in.
std::unique_ptr<HttpReply> HttpWorker::send(const QUrl &url, const RequestMaker &make, WorkerResult *failure)
{
    // Host, port if given, and wire scheme, such as "example.org:8443/https". Using the wire form
    // lets webdavs and https URLs of the same server share one decision.
    const QString key = hostText(wireUrl(url)) + QLatin1Char('/') + wireUrl(url).scheme();
    // The second round runs only after the user accepted the certificate errors of the first.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Built anew in each round: the request is moved into the network layer, and an upload
        // body that was partly read has to start over.
        HttpRequest request = make();
        // For a server without an accepted certificate this is an empty list, so nothing is
        // ignored.
        request.ignoredSslErrors = m_acceptedSslErrors.value(key);
        std::unique_ptr<HttpReply> reply = m_network.send(std::move(request));
        if (!reply->waitForHead([this]() { return isKilled(); })) {
            *failure = WorkerResult::fail(ERR_USER_CANCELED, url.toDisplayString());
            return nullptr;
        }
        const QList<QSslError> errors = reply->sslErrors();
        // Anything but a certificate problem goes to the caller as it is. A handshake that fails
        // again after the user agreed is returned as well, so nobody is asked twice within one
        // request.
        if (reply->error() != QNetworkReply::SslHandshakeFailedError || errors.isEmpty() || attempt > 0) {
            return reply;
        }
        QStringList texts;
        for (const QSslError &error : errors) {
            texts.append(error.errorString());
        }
        QStringList chain;
        for (const QSslCertificate &certificate : reply->peerCertificateChain()) {
            chain.append(QString::fromLatin1(certificate.toPem()));
        }
        const QVariantMap question{
            {QStringLiteral("hostname"), url.host()},
            {QStringLiteral("protocol"), url.scheme()},
            {QStringLiteral("sslErrors"), texts},
            {QStringLiteral("certificateChain"), chain},
        };
        // Zero and negative answers both count as a refusal.
        if (sslError(question) <= 0) {
            qCInfo(logHttp) << "The certificate of" << hostText(url) << "was refused:" << texts;
            *failure = WorkerResult::fail(ERR_CANNOT_CONNECT, hostText(url));
            return nullptr;
        }
        // Stored before the next round, where it is read back into the new request. It lasts as
        // long as this worker, so later requests to the same server raise no question for these
        // errors. A new acceptance replaces the older list.
        m_acceptedSslErrors.insert(key, errors);
    }
    *failure = WorkerResult::fail(ERR_CANNOT_CONNECT, hostText(url));
    return nullptr;
}

// Turns an unsuccessful answer into a worker error. The method matters because one status can mean
// different things: 405 to MKCOL says the folder exists, while elsewhere it says the action is not
// supported.
WorkerResult HttpWorker::failure(const HttpReply &reply, const QUrl &url, const QByteArray &method) const
{
    const int status = reply.status();
    const QString where = url.toDisplayString();
    // No HTTP status arrived, so the network error is all there is to go by.
    if (status == 0) {
        switch (reply.error()) {
        case QNetworkReply::ConnectionRefusedError:
            return WorkerResult::fail(ERR_CANNOT_CONNECT, hostText(url));
        case QNetworkReply::HostNotFoundError:
            return WorkerResult::fail(ERR_UNKNOWN_HOST, url.host());
        case QNetworkReply::TimeoutError:
        // QNetworkAccessManager reports an expired transfer time-out as a cancelled operation. A
        // cancel by the user does not get here from the wait for the head, since send() handles
        // that itself.
        case QNetworkReply::OperationCanceledError:
            return WorkerResult::fail(ERR_SERVER_TIMEOUT, hostText(url));
        case QNetworkReply::SslHandshakeFailedError:
            return WorkerResult::fail(ERR_CANNOT_CONNECT, hostText(url));
        default:
            return WorkerResult::fail(ERR_CONNECTION_BROKEN, hostText(url));
        }
    }
    switch (status) {
    case 401:
        return WorkerResult::fail(ERR_CANNOT_LOGIN,
                                  i18n("Authentication failed for %1 (realm \"%2\").", hostText(url), reply.realm()));
    case 403:
        return WorkerResult::fail(ERR_ACCESS_DENIED, where);
    case 404:
    // WebDAV servers answer 409 when a parent folder of the target is missing, so it is reported
    // like a missing file.
    case 409:
    case 410:
        return WorkerResult::fail(ERR_DOES_NOT_EXIST, where);
    case 405:
        return WorkerResult::fail(method == "MKCOL" ? ERR_FOLDER_ALREADY_EXISTS : ERR_UNSUPPORTED_ACTION, where);
    // The preconditions sent from here are If-None-Match: * in put() and Overwrite: F in rename()
    // and copy(). When one fails, the target is already there.
    case 412:
        return WorkerResult::fail(ERR_FILE_ALREADY_EXISTS, where);
    case 416:
        return WorkerResult::fail(ERR_CANNOT_RESUME, where);
    case 507:
        return WorkerResult::fail(ERR_DISK_FULL, where);
    default:
        break;
    }
    if (status >= 500) {
        return WorkerResult::fail(ERR_INTERNAL_SERVER, where);
    }
    // Reached by remaining statuses below 500, including 2xx codes a caller did not accept, such
    // as 207 after a DELETE.
    return WorkerResult::fail(ERR_WORKER_DEFINED,
                              i18n("The server %1 answered %2 for %3.", hostText(url), QString::number(status), where));
}

// True means the answer was dealt with and *result holds the outcome, which may be an error. The
// new URL is not fetched here: the job receives it and decides how to go on.
bool HttpWorker::redirect(HttpReply &reply, const QUrl &url, WorkerResult *result)
{
    const int status = reply.status();
    // 304 lies in the 3xx range but names no new place; it is left to the caller, which reports it
    // as a failure.
    if (status < 300 || status > 399 || status == 304) {
        return false;
    }
    const QByteArray location = reply.header("Location");
    reply.abort();
    const QUrl target = wireUrl(url).resolved(QUrl::fromEncoded(location.trimmed()));
    // An empty Location resolves to the request's own URL, which is valid. Without the separate
    // test the job would be sent back to the same address again and again.
    if (location.isEmpty() || !target.isValid()) {
        *result = WorkerResult::fail(ERR_INTERNAL_SERVER, url.toDisplayString());
        return true;
    }
    // 301 and 308 are the permanent redirects; the others leave this mark unset.
    if (status == 301 || status == 308) {
        setMetaData(QStringLiteral("permanent-redirect"), QStringLiteral("true"));
    }
    // 303 tells the client to fetch the new address with GET, whatever the first method was.
    if (status == 303) {
        setMetaData(QStringLiteral("redirect-to-get"), QStringLiteral("true"));
    }
    redirection(clientUrl(target, url));
    *result = WorkerResult::pass();
    return true;
}

// Runs in a fixed order: redirects, errors, range check, metadata, MIME type, size, then data.
// rangeStart is the offset that was asked for, or 0 when no range was sent.
WorkerResult HttpWorker::receive(HttpReply &reply, const QUrl &url, qint64 rangeStart, Body body)
{
    WorkerResult result = WorkerResult::pass();
    if (redirect(reply, url, &result)) {
        return result;
    }
    const int status = reply.status();
    if (status < 200 || status > 299) {
        // An error page is never delivered as data.
        reply.abort();
        return failure(reply, url, QByteArrayLiteral("GET"));
    }
    qint64 offset = 0;
    if (status == 206) {
        const qint64 start = contentRangeStart(reply.header("Content-Range"));
        // The application appends what it gets at the offset it asked for, so a part starting
        // elsewhere would corrupt its file. A 206 without a range request is refused as well.
        if (rangeStart <= 0 || start != rangeStart) {
            qCWarning(logHttp) << url.toDisplayString()
                               << "answered a range we did not ask for:" << reply.header("Content-Range").left(100);
            reply.abort();
            return WorkerResult::fail(ERR_CANNOT_RESUME, url.toDisplayString());
        }
        offset = start;
        // Signalled for a matching 206 alone. A server that ignores the range answers 200; then
        // offset stays 0 and the whole file is delivered from its beginning.
        canResume();
    }

    const QString fileName = dispositionFileName(reply.header("Content-Disposition"));
    if (!fileName.isEmpty()) {
        setMetaData(QStringLiteral("content-disposition-filename"), fileName);
    }
    setMetaData(QStringLiteral("ssl_in_use"), reply.encrypted() ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
    mimeType(mimeTypeOf(reply.header("Content-Type")));
    // The type is known from the head, so the body of the GET is dropped unread.
    if (body == Body::MimeTypeOnly) {
        reply.abort();
        return WorkerResult::pass();
    }

    const qint64 length = contentLength(reply);
    const QByteArray encoding = reply.header("Content-Encoding").trimmed().toLower();
    // A decompressed body has another length than the one announced.
    const bool exactLength = encoding.isEmpty() || encoding == "identity";
    if (length >= 0 && exactLength) {
        // Content-Length of a 206 covers just the part sent. Resuming at 1000 with 500 bytes to
        // come announces a total of 1500.
        totalSize(filesize_t(offset + length));
    }
    qint64 received = 0;
    const auto killed = [this]() { return isKilled(); };
    while (true) {
        const QByteArray piece = reply.read(killed);
        // An empty piece has three possible meanings: the job was killed, the body has ended, or
        // nothing has arrived yet. The kill is tested first so that a cancelled transfer is not
        // taken for a finished one.
        if (piece.isEmpty()) {
            if (isKilled()) {
                return WorkerResult::fail(ERR_USER_CANCELED, url.toDisplayString());
            }
            if (reply.atEnd()) {
                break;
            }
            continue;
        }
        received += piece.size();
        data(piece);
        processedSize(filesize_t(offset + received));
    }
    // The loop also ends when the connection breaks, so the end of the body alone does not prove
    // success.
    if (reply.error() != QNetworkReply::NoError) {
        qCInfo(logHttp) << "Transfer of" << url.toDisplayString() << "broke off:" << reply.errorString();
        const bool stalled =
            reply.error() == QNetworkReply::TimeoutError || reply.error() == QNetworkReply::OperationCanceledError;
        return WorkerResult::fail(stalled ? ERR_SERVER_TIMEOUT : ERR_CONNECTION_BROKEN, hostText(url));
    }
    // Catches a body that ends early without a network error. It is skipped when the length is
    // unknown or counts compressed bytes, as the two numbers could not be compared.
    if (exactLength && length >= 0 && received < length) {
        qCWarning(logHttp) << url.toDisplayString() << "sent" << received << "of" << length << "bytes";
        return WorkerResult::fail(ERR_CONNECTION_BROKEN, hostText(url));
    }
    // The empty chunk marks the end of the data. It is sent after both checks above, so a broken
    // transfer is never closed as if it were complete.
    data(QByteArray());
    return WorkerResult::pass();
}

WorkerResult HttpWorker::get(const QUrl &url)
{
    bool ok = false;
    // Missing or unreadable metadata converts to 0, and negative values are raised to 0; both mean
    // the whole file.
    const qint64 rangeStart = qMax<qint64>(0, metaData(QStringLiteral("range-start")).toLongLong(&ok));
    const QString cache = metaData(QStringLiteral("cache"));
    const bool identity = rangeStart > 0 || metaData(QStringLiteral("AllowCompressedPage")) == QLatin1String("false");
    const RequestMaker make = [&]() {
        HttpRequest r = request(QByteArrayLiteral("GET"), url);
        if (rangeStart > 0) {
            // An open-ended range: for 1000 the header reads "bytes=1000-", everything from that
            // byte to the end.
            r.headers.append({QByteArrayLiteral("Range"), "bytes=" + QByteArray::number(rangeStart) + '-'});
        }
        if (identity) {
            // Offsets and sizes must refer to the bytes as stored.
            r.headers.append({QByteArrayLiteral("Accept-Encoding"), QByteArrayLiteral("identity")});
        }
        if (cache == QLatin1String("reload")) {
            r.headers.append({QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-cache")});
            r.headers.append({QByteArrayLiteral("Pragma"), QByteArrayLiteral("no-cache")});
        } else if (cache == QLatin1String("refresh")) {
            r.headers.append({QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("max-age=0")});
        }
        return r;
    };
    WorkerResult result = WorkerResult::pass();
    std::unique_ptr<HttpReply> reply = send(url, make, &result);
    if (!reply) {
        return result;
    }
    return receive(*reply, url, rangeStart, Body::Stream);
}

WorkerResult HttpWorker::mimetype(const QUrl &url)
{
    WorkerResult result = WorkerResult::pass();
    // A GET without a range; receive() reports the type from its head and then aborts.
    std::unique_ptr<HttpReply> reply = send(
        url, [&]() { return request(QByteArrayLiteral("GET"), url); }, &result);
    if (!reply) {
        return result;
    }
    return receive(*reply, url, 0, Body::MimeTypeOnly);
}

// The data is read from the application once and kept in the spool, so a second attempt by send()
// can send it again. The maker is used only while send() runs, which is why it may refer to the
// local Spool.
std::unique_ptr<HttpReply> HttpWorker::sendUpload(const QByteArray &method, const QUrl &url, const Headers &headers,
                                                  WorkerResult *failure)
{
    const int fd = spoolUpload(failure);
    if (fd < 0) {
        return nullptr;
    }
    const Spool spool(fd);
    return send(
        url,
        [&]() {
            HttpRequest r = request(method, url);
            r.headers += headers;
            r.body = spool.device();
            return r;
        },
        failure);
}

// The caller owns the returned descriptor and wraps it in a Spool. On -1 *failure is set and
// nothing stays open.
int HttpWorker::spoolUpload(WorkerResult *failure)
{
    QByteArray pattern = QFile::encodeName(QDir::tempPath()) + "/tovo-http-XXXXXX";
    // mkstemp() writes the final name into the pattern, which is why it gets the mutable data and
    // the unlink below uses the same buffer.
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        *failure = WorkerResult::fail(ERR_CANNOT_WRITE, QDir::tempPath());
        return -1;
    }
    // Unlinked at once: the spool vanishes with the worker, whatever happens.
    ::unlink(pattern.constData());
    while (true) {
        // Each chunk has to be requested before it can be read. A count of 0 is the end of the
        // data and a negative one a failure.
        dataReq();
        QByteArray buffer;
        const int count = readData(buffer);
        if (count < 0) {
            ::close(fd);
            *failure = WorkerResult::fail(ERR_CANNOT_READ, QString());
            return -1;
        }
        if (count == 0) {
            break;
        }
        const char *p = buffer.constData();
        qint64 left = buffer.size();
        // write() may take fewer bytes than offered, so the rest is offered again from where it
        // stopped. A call interrupted by a signal is simply repeated.
        while (left > 0) {
            const ssize_t written = ::write(fd, p, size_t(left));
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written <= 0) {
                ::close(fd);
                *failure = WorkerResult::fail(errno == ENOSPC ? ERR_DISK_FULL : ERR_CANNOT_WRITE, QDir::tempPath());
                return -1;
            }
            p += written;
            left -= written;
        }
    }
    return fd;
}

WorkerResult HttpWorker::put(const QUrl &url, int, JobFlags flags)
{
    WorkerResult result = WorkerResult::pass();
    const bool overwrite = flags & Overwrite;
    // Checked before the upload, so the application is not asked for its data when the file
    // already exists.
    if (!overwrite) {
        std::unique_ptr<HttpReply> head = send(
            url, [&]() { return request(QByteArrayLiteral("HEAD"), url); }, &result);
        if (!head) {
            return result;
        }
        const int status = head->status();
        head->abort();
        if (status >= 200 && status < 300) {
            return WorkerResult::fail(ERR_FILE_ALREADY_EXISTS, url.toDisplayString());
        }
        // 404 and 410 say the place is free, and 405 that HEAD is not available, which proves
        // nothing; the PUT goes ahead. So it does after a 3xx, since the PUT's own answer is
        // checked for a redirect. Other errors, such as 403 or 500, end the job here.
        if (status == 0 || (status != 404 && status != 410 && status >= 400 && status != 405)) {
            return failure(*head, url, QByteArrayLiteral("HEAD"));
        }
    }
    Headers headers{{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/octet-stream")}};
    if (!overwrite) {
        // Makes the server itself refuse the PUT if a file has appeared since the HEAD, or if the
        // HEAD could not tell. The resulting 412 is reported as an existing file.
        headers.append({QByteArrayLiteral("If-None-Match"), QByteArrayLiteral("*")});
    }
    std::unique_ptr<HttpReply> reply = sendUpload(QByteArrayLiteral("PUT"), url, headers, &result);
    if (!reply) {
        return result;
    }
    const int status = reply->status();
    reply->waitForEnd([this]() { return isKilled(); });
    if (status >= 200 && status < 300) {
        return WorkerResult::pass();
    }
    if (redirect(*reply, url, &result)) {
        return result;
    }
    return failure(*reply, url, QByteArrayLiteral("PUT"));
}

// Appends to *body until the answer ends. On false *failure is set and the body may be incomplete,
// so it must not be parsed.
bool HttpWorker::readAll(HttpReply &reply, QByteArray *body, WorkerResult *failure, const QUrl &url)
{
    while (true) {
        const QByteArray piece = reply.read([this]() { return isKilled(); });
        if (piece.isEmpty()) {
            if (isKilled()) {
                *failure = WorkerResult::fail(ERR_USER_CANCELED, url.toDisplayString());
                return false;
            }
            if (reply.atEnd()) {
                break;
            }
            continue;
        }
        // Tested before appending, so the buffer never grows beyond the limit, whatever length the
        // server announced.
        if (body->size() + piece.size() > MaxDavAnswer) {
            reply.abort();
            *failure = WorkerResult::fail(ERR_WORKER_DEFINED, i18n("The answer of %1 is too large.", hostText(url)));
            return false;
        }
        body->append(piece);
    }
    if (reply.error() != QNetworkReply::NoError) {
        *failure = WorkerResult::fail(ERR_CONNECTION_BROKEN, hostText(url));
        return false;
    }
    return true;
}

// Shared by stat() and listDir(). Depth 0 asks about the URL itself, Depth 1 about the URL and its
// direct children.
WorkerResult HttpWorker::propFind(const QUrl &url, bool listing)
{
    WorkerResult result = WorkerResult::pass();
    std::unique_ptr<HttpReply> reply = send(
        url,
        [&]() {
            HttpRequest r = request(QByteArrayLiteral("PROPFIND"), url);
            r.headers.append({QByteArrayLiteral("Depth"), listing ? QByteArrayLiteral("1") : QByteArrayLiteral("0")});
            r.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("text/xml; charset=utf-8")});
            r.bodyBytes = PropFindBody;
            return r;
        },
        &result);
    if (!reply) {
        return result;
    }
    if (redirect(*reply, url, &result)) {
        return result;
    }
    // A WebDAV server answers PROPFIND with 207. Another 2xx comes from a server that took the
    // request for something else, and gets its own message because failure() would call it by
    // number only.
    if (reply->status() != 207) {
        reply->abort();
        if (reply->status() >= 200 && reply->status() < 300) {
            return WorkerResult::fail(ERR_WORKER_DEFINED, i18n("The server %1 does not speak WebDAV.", hostText(url)));
        }
        return failure(*reply, url, QByteArrayLiteral("PROPFIND"));
    }
    QByteArray answer;
    if (!readAll(*reply, &answer, &result, url)) {
        return result;
    }
    DavListing parsed;
    QString error;
    // Parsed against the wire URL, because the server knows its resources as http or https and not
    // by the job's scheme.
    if (!parseDavMultiStatus(answer, wireUrl(url), &parsed, &error)) {
        qCWarning(logHttp) << "Malformed PROPFIND answer from" << hostText(url) << ":" << error;
        return WorkerResult::fail(ERR_WORKER_DEFINED, i18n("The server %1 sent a malformed answer.", hostText(url)));
    }
    if (!listing) {
        // An entry without fields means the answer did not describe the requested URL. That is an
        // error for a stat, while a listing goes on with the children it has.
        if (parsed.self.count() == 0) {
            return WorkerResult::fail(ERR_DOES_NOT_EXIST, url.toDisplayString());
        }
        statEntry(parsed.self);
        return WorkerResult::pass();
    }
    // PROPFIND with Depth 1 succeeds on a file too, so the type has to be checked before anything
    // is listed.
    if (parsed.self.count() != 0 && !parsed.self.isDir()) {
        return WorkerResult::fail(ERR_IS_FILE, url.toDisplayString());
    }
    if (parsed.self.count() != 0) {
        UDSEntry dot = parsed.self;
        // The folder itself is listed under the name ".", on a copy of its entry.
        dot.replace(UDSEntry::UDS_NAME, QStringLiteral("."));
        listEntry(dot);
    }
    for (const UDSEntry &entry : std::as_const(parsed.children)) {
        listEntry(entry);
    }
    return WorkerResult::pass();
}

WorkerResult HttpWorker::stat(const QUrl &url)
{

    if (isDavScheme(url.scheme())) {
        return propFind(url, false);
    }
    WorkerResult result = WorkerResult::pass();
    std::unique_ptr<HttpReply> reply = send(
        url, [&]() { return request(QByteArrayLiteral("HEAD"), url); }, &result);
    if (!reply) {
        return result;
    }
    // Comes before the abort and the status test, since a 3xx would otherwise be reported as an
    // error.
    if (redirect(*reply, url, &result)) {
        return result;
    }
    reply->abort();
    if (reply->status() < 200 || reply->status() > 299) {
        return failure(*reply, url, QByteArrayLiteral("HEAD"));
    }
    UDSEntry entry;
    const QString name = url.adjusted(QUrl::StripTrailingSlash).fileName();
    entry.fastInsert(UDSEntry::UDS_NAME, name.isEmpty() ? QStringLiteral("/") : name);
    // Plain HTTP has no notion of folders or permissions, so the entry is always a regular file,
    // readable by all and writable by none.
    entry.fastInsert(UDSEntry::UDS_FILE_TYPE, 0100000);
    entry.fastInsert(UDSEntry::UDS_ACCESS, 0444);
    entry.fastInsert(UDSEntry::UDS_MIME_TYPE, mimeTypeOf(reply->header("Content-Type")));
    // The size is left out when the server does not announce it, rather than reported as 0 or -1.
    if (contentLength(*reply) >= 0) {
        entry.fastInsert(UDSEntry::UDS_SIZE, contentLength(*reply));
    }
    statEntry(entry);
    return WorkerResult::pass();
}

WorkerResult HttpWorker::listDir(const QUrl &url)
{
    // Plain HTTP has no listing request, so the base class answers for it.
    if (!isDavScheme(url.scheme())) {
        return WorkerBase::listDir(url);
    }
    return propFind(url, true);
}

// For requests whose answer body is of no interest. Success is an explicit list and not all of
// 2xx, because 207 to a MOVE, COPY or DELETE reports that parts of the tree failed; it ends in
// failure().
WorkerResult HttpWorker::davRequest(const QByteArray &method, const QUrl &url, const Headers &headers,
                                    const QList<int> &success)
{
    WorkerResult result = WorkerResult::pass();
    std::unique_ptr<HttpReply> reply = send(
        url,
        [&]() {
            HttpRequest r = request(method, url);
            r.headers += headers;
            return r;
        },
        &result);
    if (!reply) {
        return result;
    }
    const int status = reply->status();
    reply->waitForEnd([this]() { return isKilled(); });
    if (success.contains(status)) {
        return WorkerResult::pass();
    }
    if (redirect(*reply, url, &result)) {
        return result;
    }
    return failure(*reply, url, method);
}

WorkerResult HttpWorker::mkdir(const QUrl &url, int)
{
    if (!isDavScheme(url.scheme())) {
        // The requested permissions are passed on as -1; MKCOL has no place for them either.
        return WorkerBase::mkdir(url, -1);
    }
    return davRequest(QByteArrayLiteral("MKCOL"), url, {}, {200, 201});
}

WorkerResult HttpWorker::rename(const QUrl &src, const QUrl &dest, JobFlags flags)
{
    if (!isDavScheme(src.scheme())) {
        return WorkerBase::rename(src, dest, flags);
    }
    // Destination must be a full URL as the server knows it, hence the wire form without
    // credentials. With Overwrite: F an existing target gives 412, which failure() reports as an
    // existing file.
    const Headers headers{
        {QByteArrayLiteral("Destination"), wireUrl(dest).toEncoded()},
        {QByteArrayLiteral("Overwrite"), flags & Overwrite ? QByteArrayLiteral("T") : QByteArrayLiteral("F")},
    };
    return davRequest(QByteArrayLiteral("MOVE"), src, headers, {200, 201, 204});
}

WorkerResult HttpWorker::copy(const QUrl &src, const QUrl &dest, int permissions, JobFlags flags)
{
    if (!isDavScheme(src.scheme())) {
        return WorkerBase::copy(src, dest, permissions, flags);
    }
    const Headers headers{
        {QByteArrayLiteral("Destination"), wireUrl(dest).toEncoded()},
        {QByteArrayLiteral("Overwrite"), flags & Overwrite ? QByteArrayLiteral("T") : QByteArrayLiteral("F")},
        {QByteArrayLiteral("Depth"), QByteArrayLiteral("infinity")},
    };
    return davRequest(QByteArrayLiteral("COPY"), src, headers, {200, 201, 204});
}

// Has no scheme test, unlike mkdir() or rename(): DELETE is a method of plain HTTP as well. 202
// means the server has accepted the deletion but may not have finished it.
WorkerResult HttpWorker::del(const QUrl &url, bool)
{
    return davRequest(QByteArrayLiteral("DELETE"), url, {}, {200, 202, 204});
}

// The data starts with a command number, followed by fields that depend on it. They must be read
// in exactly the order the application wrote them.
WorkerResult HttpWorker::special(const QByteArray &data)
{
    QDataStream stream(data);
    int command = 0;
    stream >> command;
    switch (command) {
    case 1: { // post
        QUrl url;
        qint64 size = -1;
        stream >> url >> size;
        // Checked after reading all fields, as a truncated stream shows up in its status and not
        // as an exception.
        if (stream.status() != QDataStream::Ok || !url.isValid()) {
            return WorkerResult::fail(ERR_MALFORMED_URL, url.toDisplayString());
        }
        QString contentType = metaData(QStringLiteral("content-type"));
        // The metadata may hold a complete header line. Its prefix is 13 characters long, so
        // "Content-Type: text/xml" leaves "text/xml" after trimming.
        if (contentType.startsWith(QLatin1String("Content-Type:"), Qt::CaseInsensitive)) {
            contentType = contentType.mid(13).trimmed();
        }
        if (contentType.isEmpty()) {
            contentType = QStringLiteral("application/x-www-form-urlencoded");
        }
        WorkerResult result = WorkerResult::pass();
        std::unique_ptr<HttpReply> reply = sendUpload(
            QByteArrayLiteral("POST"), url, {{QByteArrayLiteral("Content-Type"), contentType.toLatin1()}}, &result);
        if (!reply) {
            return result;
        }
        // No range was requested, so the offset is 0 and a 206 would be refused.
        return receive(*reply, url, 0, Body::Stream);
    }
    case 2: // cache update: there is no cache
        return WorkerResult::pass();
    case 7: { // WebDAV
        QUrl url;
        int method = 0;
        qint64 size = -1;
        stream >> url >> method >> size;
        const QByteArray verb = davMethod(method);
        if (stream.status() != QDataStream::Ok || verb.isEmpty()) {
            return WorkerResult::fail(ERR_UNSUPPORTED_ACTION, QString::number(method));
        }
        WorkerResult result = WorkerResult::pass();
        std::unique_ptr<Spool> spool;
        // A negative size means the request has no body. Zero still goes through the spool, which
        // reads the application's end mark and sends an empty body.
        if (size >= 0) {
            const int fd = spoolUpload(&result);
            if (fd < 0) {
                return result;
            }
            spool = std::make_unique<Spool>(fd);
        }
        const QString depth = metaData(QStringLiteral("davDepth"));
        std::unique_ptr<HttpReply> reply = send(
            url,
            [&]() {
                HttpRequest r = request(verb, url);
                if (!depth.isEmpty()) {
                    r.headers.append({QByteArrayLiteral("Depth"), depth.toLatin1()});
                }
                // The Spool lives outside the maker, so a repeated request gets a new device on
                // the same data.
                if (spool) {
                    r.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("text/xml; charset=utf-8")});
                    r.body = spool->device();
                }
                return r;
            },
            &result);
        if (!reply) {
            return result;
        }
        // The answer, for instance a 207, is streamed to the application unparsed, unlike in
        // propFind().
        return receive(*reply, url, 0, Body::Stream);
    }
    default:
        // Gets the original data, command number included, since reading the stream did not change
        // it.
        return WorkerBase::special(data);
    }
}

} // namespace Tovo

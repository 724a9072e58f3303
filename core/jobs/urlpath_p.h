#pragma once
// Joining a name to a URL's path, and comparing URLs, the way the folder jobs do.
#include <QByteArray>
#include <QString>
#include <QUrl>

namespace Tovo {

// The URL as two spellings of one item compare: no trailing slash, no "." or ".." segments.
inline QUrl normalizedUrl(const QUrl &url)
{
    return url.adjusted(QUrl::StripTrailingSlash | QUrl::NormalizePathSegments);
}

// Appends one segment to the decoded path: a "/" between unless the path ends with one, the
// segment alone for an empty path.
inline void appendPathSegment(QUrl &url, const QString &segment)
{
    QString path = url.path(QUrl::FullyDecoded);
    if (path.isEmpty()) {
        path = segment;
    } else {
        if (!path.endsWith(QLatin1Char('/'))) {
            path += QLatin1Char('/');
        }
        path += segment;
    }
    url.setPath(path, QUrl::DecodedMode);
}

// `base` with one more path segment, built on the encoded path so that bytes of the base that
// are not UTF-8 survive. The segment is percent-encoded but for the characters a path segment
// may hold as they are (encoding those would make another URL).
inline QUrl childUrl(const QUrl &base, const QString &name)
{
    QUrl url = base;
    QString path = base.path(QUrl::FullyEncoded);
    const QString encodedName = QString::fromLatin1(QUrl::toPercentEncoding(name, QByteArrayLiteral("!$&'()*+,;=:@")));
    if (path.isEmpty()) {
        path = encodedName;
    } else {
        if (!path.endsWith(QLatin1Char('/'))) {
            path += QLatin1Char('/');
        }
        path += encodedName;
    }
    url.setPath(path, QUrl::TolerantMode);
    return url;
}

} // namespace Tovo

#pragma once
// Joining a name to a URL's path, and comparing URLs, the way the folder jobs do.
#include <QByteArray>
#include <QString>
#include <QStringDecoder>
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

// The same on the encoded path, for a percent-encoded segment (or "/"-joined segments): bytes
// that are not UTF-8, in the path or in the segment, survive, which the decoded path loses.
inline void appendEncodedPathSegment(QUrl &url, const QString &encodedSegment)
{
    QString path = url.path(QUrl::FullyEncoded);
    if (path.isEmpty()) {
        path = encodedSegment;
    } else {
        if (!path.endsWith(QLatin1Char('/'))) {
            path += QLatin1Char('/');
        }
        path += encodedSegment;
    }
    url.setPath(path, QUrl::TolerantMode);
}

// Characters a path segment may hold as they are; encoding them would make another URL.
inline QByteArray pathSafeCharacters()
{
    return QByteArrayLiteral("!$&'()*+,;=:@");
}

// `base` with one more path segment, named in text: the encoded path of `base` is kept.
inline QUrl childUrl(const QUrl &base, const QString &name)
{
    QUrl url = base;
    appendEncodedPathSegment(url, QString::fromLatin1(QUrl::toPercentEncoding(name, pathSafeCharacters())));
    return url;
}

inline bool isValidUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(bytes);
    Q_UNUSED(text);
    return !decoder.hasError();
}

} // namespace Tovo

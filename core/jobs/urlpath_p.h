#pragma once
// Joining a name to a URL's path the way the folder jobs do.
#include <QString>
#include <QUrl>

namespace Tovo {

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

} // namespace Tovo

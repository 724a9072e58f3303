/*
 * Converts between a trashed item's original path and deletion date and the text that records
 * them. Parsing collects the raw values line by line, then decodes and checks them together, so a
 * broken record yields an empty TrashInfo.
 */
#include "trashinfo.h"

#include <QList>
#include <QUrl>

namespace Tovo {

namespace {
const char DateFormat[] = "yyyy-MM-ddThh:mm:ss";

bool isSafeAbsolutePath(const QByteArray &path)
{
    if (!path.startsWith('/') || path.contains('\0')) {
        return false;
    }
    const QList<QByteArray> parts = path.split('/');
    // Part 0 is the empty text before the leading slash. "/a//b" and "/a/" are refused for their
    // empty parts.
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray &part = parts.at(i);
        if (part.isEmpty() || part == "." || part == "..") {
            return false;
        }
    }
    return path.size() > 1;
}
} // namespace

TrashInfo TrashInfo::parse(const QByteArray &content)
{
    TrashInfo info;
    bool inGroup = false;
    bool seenGroup = false;
    QByteArray path;
    QByteArray date;
    for (QByteArray line : content.split('\n')) {
        if (line.endsWith('\r')) {
            line.chop(1);
        }
        if (line.isEmpty() || line.startsWith('#')) {
            continue;
        }
        if (line.startsWith('[')) {
            // Another group's header switches this off, so its keys are ignored.
            inGroup = line == "[Trash Info]";
            seenGroup = seenGroup || inGroup;
            continue;
        }
        if (!inGroup) {
            continue;
        }
        // The first value of a key counts, as in every desktop-entry reader.
        if (line.startsWith("Path=") && path.isNull()) {
            path = line.mid(5);
            // Null means "not seen yet"; an empty first value must become non-null, or a later
            // Path line would replace it.
            if (path.isNull()) {
                path = "";
            }
        } else if (line.startsWith("DeletionDate=") && date.isNull()) {
            date = line.mid(13);
            if (date.isNull()) {
                date = "";
            }
        }
    }
    if (!seenGroup) {
        return info;
    }
    // Decoding comes before the check, so "/a/%2E%2E/b" is judged as "/a/../b" and refused.
    const QByteArray decoded = QByteArray::fromPercentEncoding(path);
    const QDateTime deletionDate = QDateTime::fromString(QString::fromLatin1(date), QString::fromLatin1(DateFormat));
    if (!isSafeAbsolutePath(decoded) || !deletionDate.isValid()) {
        return info;
    }
    info.path = decoded;
    info.deletionDate = deletionDate;
    return info;
}

QByteArray TrashInfo::format(const QByteArray &path, const QDateTime &deletionDate)
{
    // Slashes stay readable, while a newline in the path becomes %0A and cannot start a line of
    // its own.
    return QByteArrayLiteral("[Trash Info]\nPath=") + path.toPercentEncoding("/") + QByteArrayLiteral("\nDeletionDate=")
           + deletionDate.toString(QString::fromLatin1(DateFormat)).toLatin1() + '\n';
}

} // namespace Tovo

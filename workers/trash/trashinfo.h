#pragma once
// The ".trashinfo" file of one trashed item, as every freedesktop desktop writes it:
//
//   [Trash Info]
//   Path=/home/user/some%20file     (the original absolute path, bytes percent-encoded)
//   DeletionDate=2024-05-01T12:30:00 (local time)
#include <QByteArray>
#include <QDateTime>

namespace Tovo {

struct TrashInfo
{
    // The original path's exact bytes; empty when the info is missing or broken.
    QByteArray path;
    QDateTime deletionDate;

    // Only an absolute path without "..", NUL or empty parts, with a readable date, is trusted:
    // restoring writes to that path.
    bool isValid() const { return !path.isEmpty(); }

    static TrashInfo parse(const QByteArray &content);
    static QByteArray format(const QByteArray &path, const QDateTime &deletionDate);
};

} // namespace Tovo

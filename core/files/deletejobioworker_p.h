#pragma once
// The delete job's removals of local items, run in the job's own thread so that the caller's
// thread never waits on the file system.
#include "tovocore_export.h"
#include <QObject>
#include <QUrl>

namespace Tovo {

// Lives in the delete job's input/output thread and reads nothing of the job but the URL it
// is handed. Paths are the URL's bytes (its percent-encoding undone byte by byte), so names
// that are not UTF-8 are reached too.
class TOVOCORE_TESTS_EXPORT DeleteJobIOWorker : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

public Q_SLOTS:
    // Removes the file or the link itself (never a link's target).
    void rmfile(const QUrl &url, bool isLink);
    // Removes the folder when it is empty; never follows a link.
    void rmdir(const QUrl &url);

Q_SIGNALS:
    void rmfileResult(bool succeeded, bool isLink);
    // errorCode is the errno of the failed removal (0 on success), so the job can tell a folder
    // that is not empty from one that is no folder any more.
    void rmddirResult(bool succeeded, int errorCode);
};

} // namespace Tovo

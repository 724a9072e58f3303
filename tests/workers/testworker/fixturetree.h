#pragma once
// The test worker's tree of items kept in a JSON fixture file: tovotest:/tree/PATH?fixture=FILE.
// Every command works on the file (under a lock file beside it), so worker threads and
// processes share one tree, and each appends "COMMAND PATH" to the file's command log. The
// format is documented at the top of testworker.cpp.
#include "workerbase.h"

#include <QJsonObject>
#include <QString>
#include <QUrl>

namespace Tovo {

class FixtureTree
{
public:
    explicit FixtureTree(WorkerBase &worker);

    // Whether the URL names the fixture tree.
    static bool serves(const QUrl &url);

    WorkerResult stat(const QUrl &url);
    WorkerResult listDir(const QUrl &url);
    WorkerResult mkdir(const QUrl &url);
    WorkerResult del(const QUrl &url, bool isFile);
    WorkerResult rename(const QUrl &src, const QUrl &dest, JobFlags flags);
    WorkerResult copy(const QUrl &src, const QUrl &dest, JobFlags flags);
    WorkerResult symlink(const QString &target, const QUrl &dest, JobFlags flags);
    WorkerResult get(const QUrl &url);
    WorkerResult put(const QUrl &url, JobFlags flags);
    WorkerResult chmod(const QUrl &url, int permissions);
    WorkerResult setModificationTime(const QUrl &url, const QDateTime &mtime);
    WorkerResult fileSystemFreeSpace(const QUrl &url);

private:
    WorkerBase &m_worker;
};

} // namespace Tovo

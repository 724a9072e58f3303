#pragma once
// The scriptable "tovotest" worker; its URL language is described in testworker.cpp.
#include "workerbase.h"

class QCryptographicHash;
class QUrlQuery;

namespace Tovo {

class TestWorker : public WorkerBase
{
public:
    TestWorker(const QByteArray &poolSocket, const QByteArray &appSocket);
    ~TestWorker() override;

    WorkerResult get(const QUrl &url) override;
    WorkerResult open(const QUrl &url, QIODevice::OpenMode mode) override;
    WorkerResult read(Tovo::filesize_t size) override;
    WorkerResult write(const QByteArray &data) override;
    WorkerResult seek(Tovo::filesize_t offset) override;
    WorkerResult truncate(Tovo::filesize_t length) override;
    WorkerResult close() override;
    WorkerResult put(const QUrl &url, int permissions, JobFlags flags) override;
    WorkerResult stat(const QUrl &url) override;
    WorkerResult mimetype(const QUrl &url) override;
    WorkerResult listDir(const QUrl &url) override;
    WorkerResult mkdir(const QUrl &url, int permissions) override;
    WorkerResult rename(const QUrl &src, const QUrl &dest, JobFlags flags) override;
    WorkerResult symlink(const QString &target, const QUrl &dest, JobFlags flags) override;
    WorkerResult chmod(const QUrl &url, int permissions) override;
    WorkerResult chown(const QUrl &url, const QString &owner, const QString &group) override;
    WorkerResult setModificationTime(const QUrl &url, const QDateTime &mtime) override;
    WorkerResult copy(const QUrl &src, const QUrl &dest, int permissions, JobFlags flags) override;
    WorkerResult del(const QUrl &url, bool isFile) override;
    WorkerResult special(const QByteArray &data) override;
    WorkerResult fileSystemFreeSpace(const QUrl &url) override;

private:
    WorkerResult run(const QUrl &url);
    WorkerResult ask(const QUrlQuery &query);
    WorkerResult sink(const QUrlQuery &query);
    // dataReq() and readData() to the end of the data, hashing it when a hash is given; false on
    // a read error or once failAfter (unless negative) bytes are read.
    bool readAllData(QCryptographicHash *hash, qint64 failAfter, qint64 *total);
    WorkerResult listTree(const QUrl &url);

    QByteArray m_file;
    qint64 m_position = 0;
    bool m_fileOpen = false;
};
} // namespace Tovo

/*
 * Declares the adapter between SlaveBase, whose virtual methods it overrides, and the WorkerBase
 * that does the work. Each operation is handed on to m_worker with its arguments unchanged. Where
 * a WorkerResult comes back, the override or one of the two private helpers reports it through
 * methods inherited from SlaveBase, so the plug-in signals failure by its return value.
 */
#pragma once
// The engine behind a WorkerBase: forwards each operation to the plug-in and turns the result
// into the completion message.
#include "slavebase_p.h"

namespace Tovo {
// Declarations are enough here, as only a pointer and references are used; the implementation
// needs the full types.
class WorkerBase;
class WorkerResult;

class WorkerSlaveBaseBridge : public SlaveBase
{
public:
    WorkerSlaveBaseBridge(WorkerBase *worker, const QByteArray &protocol, const QByteArray &poolSocket,
                          const QByteArray &appSocket);

    void setHost(const QString &host, quint16 port, const QString &user, const QString &pass) override;
    void openConnection() override;
    void closeConnection() override;
    void get(const QUrl &url) override;
    void open(const QUrl &url, QIODevice::OpenMode mode) override;
    void read(Tovo::filesize_t size) override;
    void write(const QByteArray &data) override;
    void seek(Tovo::filesize_t offset) override;
    void close() override;
    void put(const QUrl &url, int permissions, JobFlags flags) override;
    void stat(const QUrl &url) override;
    void mimetype(const QUrl &url) override;
    void listDir(const QUrl &url) override;
    void mkdir(const QUrl &url, int permissions) override;
    void rename(const QUrl &src, const QUrl &dest, JobFlags flags) override;
    void symlink(const QString &target, const QUrl &dest, JobFlags flags) override;
    void chmod(const QUrl &url, int permissions) override;
    void chown(const QUrl &url, const QString &owner, const QString &group) override;
    void setModificationTime(const QUrl &url, const QDateTime &mtime) override;
    void copy(const QUrl &src, const QUrl &dest, int permissions, JobFlags flags) override;
    void del(const QUrl &url, bool isFile) override;
    void special(const QByteArray &data) override;
    void worker_status() override;
    void reparseConfiguration() override;

protected:
    // For GetFileSystemFreeSpace data must point to a QUrl, for Truncate to a filesize_t; both are
    // dereferenced without a null check. Other ids leave it unread.
    void virtual_hook(int id, void *data) override;

private:
    // finished() on success, error() on failure.
    void finalize(const WorkerResult &result);
    // Nothing on success: the operation has sent its own answer.
    void maybeError(const WorkerResult &result);

    // Not deleted here and used without a null check, so it must be valid whenever an operation is
    // called. The pointer is fixed at construction.
    WorkerBase *const m_worker;
};
} // namespace Tovo

/*
 * Passes each engine command to the plug-in and answers the application from the WorkerResult that
 * comes back. Commands that run to an end go through finalize(), which sends finished() or
 * error(); steps on an open file go through maybeError(), which sends a message only on failure.
 * Opening a connection or a file has a success message of its own, connected() or opened(). The
 * host, close-connection, status and configuration calls yield no result here, so this class sends
 * nothing for them.
 */
#include "workerslavebasebridge_p.h"

#include "tovoerror.h"
#include "workerbase.h"

namespace Tovo {

// SlaveBase is constructed before m_worker is set, and virtual calls made from its constructor do
// not reach the overrides below.
WorkerSlaveBaseBridge::WorkerSlaveBaseBridge(WorkerBase *worker, const QByteArray &protocol,
                                             const QByteArray &poolSocket, const QByteArray &appSocket)
    : SlaveBase(protocol, poolSocket, appSocket),
      m_worker(worker)
{ }

// The result is an argument, so the plug-in's call has returned before either message is sent.
void WorkerSlaveBaseBridge::finalize(const WorkerResult &result)
{
    if (result.success())
        finished();
    else
        error(result.error(), result.errorString());
}

void WorkerSlaveBaseBridge::maybeError(const WorkerResult &result)
{
    if (!result.success())
        error(result.error(), result.errorString());
}

void WorkerSlaveBaseBridge::setHost(const QString &host, quint16 port, const QString &user, const QString &pass)
{
    m_worker->setHost(host, port, user, pass);
}

void WorkerSlaveBaseBridge::openConnection()
{
    const WorkerResult result = m_worker->openConnection();
    if (result.success())
        connected();
    else
        error(result.error(), result.errorString());
}

void WorkerSlaveBaseBridge::closeConnection()
{
    m_worker->closeConnection();
}

void WorkerSlaveBaseBridge::get(const QUrl &url)
{
    finalize(m_worker->get(url));
}

void WorkerSlaveBaseBridge::open(const QUrl &url, QIODevice::OpenMode mode)
{
    // Success leaves the file open, so finished() is held back until close(). When open, read and
    // close all succeed, this class sends opened(), then nothing for the read, then finished().
    const WorkerResult result = m_worker->open(url, mode);
    if (result.success())
        opened();
    else
        error(result.error(), result.errorString());
}

void WorkerSlaveBaseBridge::read(filesize_t size)
{
    maybeError(m_worker->read(size));
}

void WorkerSlaveBaseBridge::write(const QByteArray &data)
{
    maybeError(m_worker->write(data));
}

void WorkerSlaveBaseBridge::seek(filesize_t offset)
{
    maybeError(m_worker->seek(offset));
}

void WorkerSlaveBaseBridge::close()
{
    finalize(m_worker->close());
}

void WorkerSlaveBaseBridge::put(const QUrl &url, int permissions, JobFlags flags)
{
    finalize(m_worker->put(url, permissions, flags));
}

void WorkerSlaveBaseBridge::stat(const QUrl &url)
{
    finalize(m_worker->stat(url));
}

void WorkerSlaveBaseBridge::mimetype(const QUrl &url)
{
    finalize(m_worker->mimetype(url));
}

void WorkerSlaveBaseBridge::listDir(const QUrl &url)
{
    finalize(m_worker->listDir(url));
}

void WorkerSlaveBaseBridge::mkdir(const QUrl &url, int permissions)
{
    finalize(m_worker->mkdir(url, permissions));
}

void WorkerSlaveBaseBridge::rename(const QUrl &src, const QUrl &dest, JobFlags flags)
{
    finalize(m_worker->rename(src, dest, flags));
}

void WorkerSlaveBaseBridge::symlink(const QString &target, const QUrl &dest, JobFlags flags)
{
    finalize(m_worker->symlink(target, dest, flags));
}

void WorkerSlaveBaseBridge::chmod(const QUrl &url, int permissions)
{
    finalize(m_worker->chmod(url, permissions));
}

void WorkerSlaveBaseBridge::chown(const QUrl &url, const QString &owner, const QString &group)
{
    finalize(m_worker->chown(url, owner, group));
}

void WorkerSlaveBaseBridge::setModificationTime(const QUrl &url, const QDateTime &mtime)
{
    finalize(m_worker->setModificationTime(url, mtime));
}

void WorkerSlaveBaseBridge::copy(const QUrl &src, const QUrl &dest, int permissions, JobFlags flags)
{
    finalize(m_worker->copy(src, dest, permissions, flags));
}

void WorkerSlaveBaseBridge::del(const QUrl &url, bool isFile)
{
    finalize(m_worker->del(url, isFile));
}

void WorkerSlaveBaseBridge::special(const QByteArray &data)
{
    finalize(m_worker->special(data));
}

void WorkerSlaveBaseBridge::worker_status()
{
    m_worker->worker_status();
}

void WorkerSlaveBaseBridge::reparseConfiguration()
{
    m_worker->reparseConfiguration();
    // The override replaces the base version, so that one has to be called by name; without this
    // line the engine's own handling would be skipped. The plug-in goes first.
    SlaveBase::reparseConfiguration();
}

void WorkerSlaveBaseBridge::virtual_hook(int id, void *data)
{
    // The id alone decides whether data is read and as which type, so a new case must match what
    // the caller passes.
    switch (id) {
    case AppConnectionMade:
        m_worker->appConnectionMade();
        break;
    case GetFileSystemFreeSpace:
        finalize(m_worker->fileSystemFreeSpace(*static_cast<const QUrl *>(data)));
        break;
    // Handled like read, write and seek: success sends nothing from here, and finished() still
    // belongs to close().
    case Truncate:
        maybeError(m_worker->truncate(*static_cast<const filesize_t *>(data)));
        break;
    // An unlisted id is answered with an error rather than silence. Its data stays untouched,
    // since the type behind the pointer is unknown.
    default:
        error(ERR_UNSUPPORTED_ACTION, unsupportedActionErrorString(QString::fromLatin1(mProtocol), id));
        break;
    }
}

} // namespace Tovo

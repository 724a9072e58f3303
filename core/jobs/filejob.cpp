/*
 * Turns each call on an open file into one worker command, or several for a large write, and
 * relays the worker's answers as the job's own signals. Control first passes through
 * FileJobPrivate::start, which connects those answers and then lets the base class start the
 * worker. Operations get through only between the worker's open and finished signals. Split writes
 * are tracked in a queue, so that their separate answers come out as one written() with the summed
 * count.
 */
#include "filejob.h"

#include "jobuidelegatefactory.h"
#include "packing_p.h"
#include "simplejob_p.h"
#include "worker.h"
#include "workercommands.h"

#include <QList>

namespace Tovo {

class FileJobPrivate : public SimpleJobPrivate
{
public:
    FileJobPrivate(const QUrl &url, QIODevice::OpenMode mode)
        : SimpleJobPrivate(url, CMD_OPEN, pack(url, qint32(mode)))
    { }

    static FileJob *newJob(const QUrl &url, QIODevice::OpenMode mode)
    {
        auto *job = new FileJob(*new FileJobPrivate(url, mode));
        job->setUiDelegate(createDefaultJobUiDelegate());
        return job;
    }

    void start(Worker *worker) override;
    bool canSend() const { return m_open && m_worker; }
    void slotWritten(filesize_t count);

    bool m_open = false;
    QString m_mimeType;
    filesize_t m_size = 0;

    // One write() split into several commands: written() goes out once all are answered.
    struct PendingWrite
    {
        int commandsLeft;
        filesize_t written;
    };
    QList<PendingWrite> m_pendingWrites;

    Q_DECLARE_PUBLIC(FileJob)
};

void FileJobPrivate::start(Worker *worker)
{
    Q_Q(FileJob);
    // Ahead of the simple job's own handlers: the job's finished handling replaces theirs.
    QObject::connect(worker, &WorkerInterface::data, q, [q](const QByteArray &bytes) { Q_EMIT q->data(q, bytes); });
    QObject::connect(worker, &WorkerInterface::redirection, q, [q](const QUrl &url) { Q_EMIT q->redirection(q, url); });
    QObject::connect(worker, &WorkerInterface::mimeType, q, [this, q](const QString &type) {
        m_mimeType = type;
        Q_EMIT q->mimeTypeFound(q, type);
    });
    QObject::connect(worker, &WorkerInterface::open, q, [this, q] {
        m_open = true;
        Q_EMIT q->open(q);
    });
    // m_open drops first, so an operation called from a slot on fileClosed is discarded. The
    // worker is released before the result goes out.
    QObject::connect(worker, &WorkerInterface::finished, q, [this, q] {
        m_open = false;
        m_pendingWrites.clear();
        Q_EMIT q->fileClosed(q);
        releaseWorker();
        m_ended = true;
        q->emitResult();
    });
    QObject::connect(worker, &WorkerInterface::position, q, [q](filesize_t offset) { Q_EMIT q->position(q, offset); });
    QObject::connect(worker, &WorkerInterface::truncated, q,
                     [q](filesize_t length) { Q_EMIT q->truncated(q, length); });
    QObject::connect(worker, &WorkerInterface::written, q, [this](filesize_t count) { slotWritten(count); });
    QObject::connect(worker, &WorkerInterface::totalSize, q, [this, q](filesize_t size) {
        m_size = size;
        q->setTotalAmount(MJob::Bytes, size);
    });
    SimpleJobPrivate::start(worker);
}

// Credits an answer to the oldest queued write. For three commands answering 14, 14 and 2 MiB,
// commandsLeft goes 3, 2, 1, 0 and a single written() reports 30 MiB. With nothing queued, the
// count is passed on as it came.
void FileJobPrivate::slotWritten(filesize_t count)
{
    Q_Q(FileJob);
    if (m_pendingWrites.isEmpty()) {
        Q_EMIT q->written(q, count);
        return;
    }
    PendingWrite &pending = m_pendingWrites.first();
    pending.written += count;
    if (--pending.commandsLeft > 0) {
        return;
    }
    // Copied first because pending refers into the list and dies with removeFirst(). The entry is
    // gone before the signal, so a slot that writes again finds the queue up to date.
    const filesize_t total = pending.written;
    m_pendingWrites.removeFirst();
    Q_EMIT q->written(q, total);
}

FileJob::FileJob(FileJobPrivate &dd)
    : SimpleJob(dd)
{ }

FileJob::~FileJob() = default;

void FileJob::read(filesize_t size)
{
    Q_D(FileJob);
    if (d->canSend()) {
        d->m_worker->send(CMD_READ, pack(qint64(size)));
    }
}

void FileJob::write(const QByteArray &data)
{
    Q_D(FileJob);
    if (!d->canSend()) {
        return;
    }
    if (data.size() <= MaxWriteChunk) {
        // Answered by one written(); a pending split write ahead of it is answered first.
        if (!d->m_pendingWrites.isEmpty()) {
            d->m_pendingWrites.append({1, 0});
        }
        d->m_worker->send(CMD_WRITE, data);
        return;
    }
    // Rounds up: 30 MiB gives (30 MiB + 14 MiB - 1) / 14 MiB = 3 commands, carrying 14, 14 and 2
    // MiB. The count must equal the number of loop passes below, or the entry would finish too
    // early or not at all.
    const int commands = int((data.size() + MaxWriteChunk - 1) / MaxWriteChunk);
    d->m_pendingWrites.append({commands, 0});
    d->m_worker->beginBatch();
    for (qsizetype offset = 0; offset < data.size(); offset += MaxWriteChunk) {
        d->m_worker->send(CMD_WRITE, data.mid(offset, MaxWriteChunk));
    }
    d->m_worker->endBatch();
}

void FileJob::seek(filesize_t offset)
{
    Q_D(FileJob);
    if (d->canSend()) {
        d->m_worker->send(CMD_SEEK, pack(qint64(offset)));
    }
}

void FileJob::truncate(filesize_t length)
{
    Q_D(FileJob);
    if (d->canSend()) {
        d->m_worker->send(CMD_TRUNCATE, pack(qint64(length)));
    }
}

// Only sends the command; m_open stays true until the worker's finished signal ends the job.
void FileJob::close()
{
    Q_D(FileJob);
    if (d->canSend()) {
        d->m_worker->send(CMD_CLOSE);
    }
}

filesize_t FileJob::size() const
{
    Q_D(const FileJob);
    return d->m_open ? d->m_size : 0;
}

FileJob *open(const QUrl &url, QIODevice::OpenMode mode)
{
    return FileJobPrivate::newJob(url, mode);
}

} // namespace Tovo

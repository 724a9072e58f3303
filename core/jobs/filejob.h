#pragma once
// Random access to one file through a worker: read, write, seek and truncate while it is open.
#include "simplejob.h"
#include "tovocore_export.h"
#include <QByteArray>
#include <QIODevice>
#include <QString>

namespace Tovo {
class FileJobPrivate;

// The job keeps its worker from the open() signal until close(); every operation sends one
// command and the worker answers through the matching signal. Operations while the file is not
// open are dropped. A write larger than one frame may carry goes out in pieces, and one
// written() reports them all.
class TOVOCORE_EXPORT FileJob : public SimpleJob
{
    Q_OBJECT
public:
    // The largest piece of one write() that goes out in one command.
    static constexpr qsizetype MaxWriteChunk = 14 * 1024 * 1024;

    ~FileJob() override;

    void read(Tovo::filesize_t size);
    void write(const QByteArray &data);
    void seek(Tovo::filesize_t offset);
    void truncate(Tovo::filesize_t length);
    void close();

    // The file's size as the worker reported it while the file is open, else 0.
    Tovo::filesize_t size() const;

Q_SIGNALS:
    void data(Tovo::Job *job, const QByteArray &data);
    // Reported only: the job stays on its URL.
    void redirection(Tovo::Job *job, const QUrl &url);
    void mimeTypeFound(Tovo::Job *job, const QString &mimeType);
    void open(Tovo::Job *job);
    void written(Tovo::Job *job, Tovo::filesize_t written);
    void fileClosed(Tovo::Job *job);
    void position(Tovo::Job *job, Tovo::filesize_t offset);
    void truncated(Tovo::Job *job, Tovo::filesize_t length);

protected:
    explicit FileJob(FileJobPrivate &dd);

private:
    Q_DECLARE_PRIVATE(FileJob)
    friend class FileJobPrivate;
};

TOVOCORE_EXPORT FileJob *open(const QUrl &url, QIODevice::OpenMode mode);
} // namespace Tovo

#pragma once
// How the file-manager window job reaches the file manager.
#include "openfilemanagerwindowjob.h"

namespace Tovo {

class AbstractOpenFileManagerWindowStrategy
{
public:
    explicit AbstractOpenFileManagerWindowStrategy(OpenFileManagerWindowJob *job)
        : m_job(job)
    { }
    virtual ~AbstractOpenFileManagerWindowStrategy();
    Q_DISABLE_COPY(AbstractOpenFileManagerWindowStrategy)

    // Opens the folder of the URLs and ends the job.
    virtual void start(const QList<QUrl> &urls, const QByteArray &asn) = 0;

protected:
    OpenFileManagerWindowJob *const m_job;
};

// Through an open-URL job on the folder of the first URL.
class OpenFileManagerWindowMRunStrategy : public AbstractOpenFileManagerWindowStrategy
{
public:
    using AbstractOpenFileManagerWindowStrategy::AbstractOpenFileManagerWindowStrategy;
    void start(const QList<QUrl> &urls, const QByteArray &asn) override;
};

} // namespace Tovo

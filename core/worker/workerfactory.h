#pragma once
// The root object of a worker plug-in that can run inside the application.
#include "tovocore_export.h"
#include <QObject>
#include <memory>

namespace Tovo {
class WorkerBase;

// A worker plug-in derives from this class, makes it its plug-in root object and returns a new
// worker from createWorker(). One factory serves every worker thread made from the plug-in, so
// createWorker() may be called from several threads at once.
class TOVOCORE_EXPORT WorkerFactory : public QObject
{
    Q_OBJECT
public:
    explicit WorkerFactory(QObject *parent = nullptr);
    ~WorkerFactory() override;

    // The worker's engine must connect to appSocket while it is constructed (WorkerBase does).
    // poolSocket is empty for workers in a thread.
    virtual std::unique_ptr<WorkerBase> createWorker(const QByteArray &poolSocket, const QByteArray &appSocket) = 0;
};
} // namespace Tovo

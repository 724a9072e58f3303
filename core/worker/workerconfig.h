#pragma once
// The configuration each worker receives for its protocol and host, merged from weakest to
// strongest: the global part ("Socks" of the application's configuration, then the "<default>"
// group of "tovoslaverc"), the "<default>" group of the protocol's own file, the file's groups for
// the host's domains, and values set at run time.
//
// One instance per thread; use it only from that thread.
#include "metadata.h"
#include "tovocore_export.h"
#include <QObject>
#include <memory>

namespace Tovo {
class WorkerConfigPrivate;

class TOVOCORE_TESTS_EXPORT WorkerConfig : public QObject
{
    Q_OBJECT
public:
    // The calling thread's instance, made on first use and deleted when the thread ends.
    static WorkerConfig *self();
    ~WorkerConfig() override;

    // Sets values in memory only. An empty protocol sets them for every protocol of the thread, an
    // empty host for every host of the protocol.
    void setConfigData(const QString &protocol, const QString &host, const QString &key, const QString &value);
    void setConfigData(const QString &protocol, const QString &host, const MetaData &config);

    MetaData configData(const QString &protocol, const QString &host);
    // One value of that map; empty when absent.
    QString configData(const QString &protocol, const QString &host, const QString &key);

    // Drops every protocol's data and values set at run time, and reads the global part again.
    void reset();

Q_SIGNALS:
    // The first time a host's data is read, so the application can add its own values.
    void configNeeded(const QString &protocol, const QString &host);

private:
    WorkerConfig();
    Q_DECLARE_PRIVATE(WorkerConfig)
    std::unique_ptr<WorkerConfigPrivate> const d_ptr;
};
} // namespace Tovo

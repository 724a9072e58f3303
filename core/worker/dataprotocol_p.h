#pragma once
// The worker for "data" URLs: inline data in the URL itself (RFC 2397).
#include "dataworker_p.h"

namespace Tovo {

class DataProtocol : public DataWorker
{
    Q_OBJECT
public:
    DataProtocol();
    ~DataProtocol() override;

    void get(const QUrl &url) override;
    void mimetype(const QUrl &url) override;
};
} // namespace Tovo

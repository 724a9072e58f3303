#pragma once
#include "davjob.h"
#include "tovocore_export.h"
#include "transferjob_p.h"
#include <QByteArray>

namespace Tovo {

class TOVOCORE_TESTS_EXPORT DavJobPrivate : public TransferJobPrivate
{
public:
    // The methods of the WebDAV special command.
    enum Method {
        PropFind = 6,
        PropPatch = 7,
        Search = 13,
        Report = 18,
    };

    DavJobPrivate(const QUrl &url, int method, const QString &request);
    ~DavJobPrivate() override;

    static DavJob *newJob(const QUrl &url, int method, const QString &request, JobFlags flags);
    // The body sent for a request text: the XML declaration and the text without a final line
    // break; empty for an empty text.
    static QByteArray requestBody(const QString &request);

    QByteArray m_savedStaticData;
    QByteArray m_result;

    Q_DECLARE_PUBLIC(DavJob)
};
} // namespace Tovo

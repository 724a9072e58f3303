#pragma once
// One WebDAV request (PROPFIND, PROPPATCH, SEARCH or REPORT) whose whole answer is collected in
// memory. The job emits no data(): read responseData() after the result.
#include "tovocore_export.h"
#include "transferjob.h"
#include <QByteArray>
#include <QString>
#include <QUrl>

namespace Tovo {
class DavJobPrivate;

class TOVOCORE_EXPORT DavJob : public TransferJob
{
    Q_OBJECT
public:
    ~DavJob() override;

    QByteArray responseData() const;

protected Q_SLOTS:
    void slotFinished() override;
    void slotData(const QByteArray &data) override;

protected:
    explicit DavJob(DavJobPrivate &dd);

private:
    Q_DECLARE_PRIVATE(DavJob)
    friend class DavJobPrivate;
};

// properties and report are XML text; an empty text sends no body. depth goes as "Depth".
TOVOCORE_EXPORT DavJob *davPropFind(const QUrl &url, const QString &properties, const QString &depth,
                                    JobFlags flags = DefaultFlags);
TOVOCORE_EXPORT DavJob *davPropPatch(const QUrl &url, const QString &properties, JobFlags flags = DefaultFlags);
// The body is a "searchrequest" holding one element qName of namespace nsURI with the query.
TOVOCORE_EXPORT DavJob *davSearch(const QUrl &url, const QString &nsURI, const QString &qName, const QString &query,
                                  JobFlags flags = DefaultFlags);
TOVOCORE_EXPORT DavJob *davReport(const QUrl &url, const QString &report, const QString &depth,
                                  JobFlags flags = DefaultFlags);
} // namespace Tovo

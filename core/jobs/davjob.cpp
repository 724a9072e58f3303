/*
 * Packs a WebDAV request as a special command and gathers the reply in m_result. The dav functions
 * prepare the XML text and pass it to newJob(), which creates the job, gives it a UI delegate and
 * registers it with the tracker unless progress is hidden. slotData() collects the answer;
 * slotFinished() redirects the packed arguments where needed before the base class finishes, then
 * restores the body.
 */
#include "davjob.h"
#include "davjob_p.h"

#include "jobtracker.h"
#include "jobuidelegatefactory.h"
#include "packing_p.h"
#include "workercommands.h"

#include <QDataStream>
#include <QDomDocument>

namespace Tovo {

namespace {
constexpr int DavSpecialCommand = 7;
const QString DepthKey = QStringLiteral("davDepth");
} // namespace

// Puts a 40-byte XML declaration before the UTF-8 text: 5 bytes ending in a line break become 40 +
// 5 - 1 = 44. An empty request gets no declaration either, so the constructor can recognise it as
// having no body.
QByteArray DavJobPrivate::requestBody(const QString &request)
{
    if (request.isEmpty()) {
        return QByteArray();
    }
    QByteArray body = QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n") + request.toUtf8();
    // Only a trailing line break goes; a document's closing '>' must stay.
    if (body.endsWith('\n')) {
        body.chop(1);
    }
    return body;
}

// The base class is constructed before the members, so m_staticData is ready when its copy is
// saved.
DavJobPrivate::DavJobPrivate(const QUrl &url, int method, const QString &request)
    : TransferJobPrivate(url, CMD_SPECIAL, QByteArray(), requestBody(request)),
      m_savedStaticData(m_staticData)
{
    // The size counts bytes, declaration included; -1 marks a request without a body.
    const qint64 size = m_staticData.isEmpty() ? -1 : m_staticData.size();
    m_packedArgs = pack(DavSpecialCommand, url, method, size);
}

DavJobPrivate::~DavJobPrivate() = default;

DavJob *DavJobPrivate::newJob(const QUrl &url, int method, const QString &request, JobFlags flags)
{
    auto *job = new DavJob(*new DavJobPrivate(url, method, request));
    job->setUiDelegate(createDefaultJobUiDelegate());
    if (!(flags & HideProgressInfo)) {
        getJobTracker()->registerJob(job);
    }
    return job;
}

DavJob::DavJob(DavJobPrivate &dd)
    : TransferJob(dd)
{ }

DavJob::~DavJob() = default;

QByteArray DavJob::responseData() const
{
    return d_func()->m_result;
}

void DavJob::slotData(const QByteArray &data)
{
    Q_D(DavJob);
    // The body that comes with a redirect is not the answer and is dropped, unless the job has
    // failed: then it is kept.
    if (!d->hasPendingRedirection() || error()) {
        d->m_result.append(data);
    }
}

void DavJob::slotFinished()
{
    Q_D(DavJob);
    if (d->hasPendingRedirection() && d->m_command == CMD_SPECIAL) {
        QDataStream stream(d->m_packedArgs);
        int command = 0;
        QUrl oldUrl;
        int method = 0;
        qint64 size = -1;
        // Types and order must mirror the pack() call in the constructor; a different type would
        // shift every field after it.
        stream >> command >> oldUrl >> method >> size;
        // Every method goes to the new URL, not only PROPFIND.
        if (command == DavSpecialCommand) {
            d->m_packedArgs = pack(DavSpecialCommand, d->m_redirectionUrl, method, size);
        }
    }
    TransferJob::slotFinished();
    // A restarted request sends its body again.
    d->m_staticData = d->m_savedStaticData;
}

DavJob *davPropFind(const QUrl &url, const QString &properties, const QString &depth, JobFlags flags)
{
    DavJob *job = DavJobPrivate::newJob(url, DavJobPrivate::PropFind, properties, flags);
    // The depth travels as metadata, not in the packed arguments, so slotFinished() need not carry
    // it over.
    job->addMetaData(DepthKey, depth);
    return job;
}

DavJob *davPropPatch(const QUrl &url, const QString &properties, JobFlags flags)
{
    return DavJobPrivate::newJob(url, DavJobPrivate::PropPatch, properties, flags);
}

DavJob *davSearch(const QUrl &url, const QString &nsURI, const QString &qName, const QString &query, JobFlags flags)
{
    // Building the body as a DOM tree escapes special characters in the query, such as '<' or '&',
    // which would break pasted XML. The line break that toString() leaves at the end is removed by
    // requestBody().
    QDomDocument doc;
    QDomElement request = doc.createElementNS(QStringLiteral("DAV:"), QStringLiteral("searchrequest"));
    QDomElement searchElement = doc.createElementNS(nsURI, qName);
    searchElement.appendChild(doc.createTextNode(query));
    request.appendChild(searchElement);
    doc.appendChild(request);
    return DavJobPrivate::newJob(url, DavJobPrivate::Search, doc.toString(1), flags);
}

DavJob *davReport(const QUrl &url, const QString &report, const QString &depth, JobFlags flags)
{
    DavJob *job = DavJobPrivate::newJob(url, DavJobPrivate::Report, report, flags);
    job->addMetaData(DepthKey, depth);
    return job;
}

} // namespace Tovo

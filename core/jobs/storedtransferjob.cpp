/*
 * Creates uploads, stored transfers and HTTP posts and deletes, and moves the body of stored jobs
 * through m_data. In a download each data() signal appends to m_data; in an upload each dataReq()
 * signal takes the next piece from it, with m_uploadOffset marking the position. Posts pass
 * through postJob(), which completes the URL, checks it and returns either a real job or one that
 * already carries its error. The other creation functions pack their arguments and call newJob()
 * directly.
 */
#include "storedtransferjob.h"
#include "storedtransferjob_p.h"

#include "errorcodes.h"
#include "jobtracker.h"
#include "jobuidelegatefactory.h"
#include "mconfiggroup.h"
#include "msharedconfig.h"
#include "murlauthorized.h"
#include "packing_p.h"
#include "workercommands.h"

#include <QIODevice>
#include <QTimer>

#include <algorithm>
#include <iterator>
#include <mutex>

namespace Tovo {

namespace {

// Ports of other services, sorted: a post there could talk to them (mail, news, ...).
constexpr int RestrictedPorts[] = {1,   7,   9,   11,  13,  15,  17,  19,  20,  21,  22,   23,   25,   37,   42,
                                   43,  53,  77,  79,  87,  95,  101, 102, 103, 104, 109,  110,  111,  113,  115,
                                   117, 119, 123, 135, 139, 143, 179, 389, 512, 513, 514,  515,  526,  530,  531,
                                   532, 540, 556, 587, 601, 989, 990, 992, 993, 995, 1080, 2049, 4045, 6000, 6667};

// A post refused before any worker is involved; its result comes on the next turn.
class PostErrorJob : public StoredTransferJob
{
public:
    // The base gets an empty URL on purpose: it fails the check at construction, so the job is
    // never queued, yet it still reports a result like any other job. The real URL survives only
    // in the error text and the packed arguments.
    PostErrorJob(int error, const QString &url, const QByteArray &packedArgs, const QByteArray &postData)
        : StoredTransferJob(*new StoredTransferJobPrivate(QUrl(), CMD_SPECIAL, packedArgs, postData))
    {
        // The empty URL failed validation; the refusal replaces that error.
        setError(error);
        setErrorText(url);
    }

    PostErrorJob(int error, const QString &url, const QByteArray &packedArgs, QIODevice *ioDevice)
        : StoredTransferJob(*new StoredTransferJobPrivate(QUrl(), CMD_SPECIAL, packedArgs, ioDevice))
    {
        setError(error);
        setErrorText(url);
    }
};

template<typename Body>
StoredTransferJob *makePostErrorJob(int error, const QUrl &url, const Body &body, JobFlags flags)
{
    // The type of body selects the constructor, byte array or device. The password is removed
    // because this string becomes the error text.
    auto *job = new PostErrorJob(error, url.toString(QUrl::RemovePassword), pack(int(1), url), body);
    job->setUiDelegate(createDefaultJobUiDelegate());
    if (!(flags & HideProgressInfo)) {
        getJobTracker()->registerJob(job);
    }
    return job;
}

// The URL a post goes to: an empty path becomes "/". Tells whether it changed.
QUrl postUrl(const QUrl &url, bool *pathAdded)
{
    QUrl fixed = url;
    *pathAdded = fixed.path(QUrl::FullyDecoded).isEmpty();
    if (*pathAdded) {
        fixed.setPath(QStringLiteral("/"), QUrl::DecodedMode);
    }
    return fixed;
}

// A size given by the caller, 0 included, is used as it is. With -1, a buffer of 500 bytes gives
// 500, while a sequential or null device stays at -1, meaning unknown.
qint64 postSize(QIODevice *ioDevice, qint64 size)
{
    if (size >= 0) {
        return size;
    }
    return ioDevice && !ioDevice->isSequential() ? ioDevice->size() : -1;
}

QByteArray putArguments(const QUrl &url, int permissions, JobFlags flags)
{
    // Order and integer widths form the layout of the packed command, so they must match what the
    // worker reads. With Overwrite alone the two flags are 1 and 0.
    return pack(url, qint8(flags & Overwrite ? 1 : 0), qint8(flags & Resume ? 1 : 0), permissions);
}

template<typename Body>
TransferJob *postJob(const QUrl &url, const Body &body, qint64 size, bool stored, JobFlags flags, bool *pathAdded)
{
    // The check and the packed arguments both use the completed URL, so what was checked is what
    // is sent. With stored set, both the refusal and the normal path return a StoredTransferJob,
    // which the casts in storedHttpPost() rely on.
    const QUrl target = postUrl(url, pathAdded);
    if (const int error = restrictedPostError(target)) {
        return makePostErrorJob(error, target, body, flags);
    }
    const QByteArray args = pack(int(1), target, size);
    if (stored) {
        return StoredTransferJobPrivate::newJob(target, CMD_SPECIAL, args, body, flags);
    }
    return TransferJobPrivate::newJob(target, CMD_SPECIAL, args, body, flags);
}

} // namespace

const QList<int> &overriddenPostPorts()
{
    static QList<int> ports;
    static std::once_flag once;
    // The configuration is read once per process, and simultaneous first callers wait for that
    // read. Later changes to the file are not seen; afterwards the list is only read, so sharing
    // it by reference needs no lock.
    std::call_once(once, []() {
        const MSharedConfig::Ptr config = MSharedConfig::openConfig(QStringLiteral("tovo_httprc"));
        ports = MConfigGroup(config, QString()).readEntry(QStringLiteral("OverriddenPorts"), QList<int>());
    });
    return ports;
}

int restrictedPostError(const QUrl &url)
{
    int error = 0;
    const int port = url.port();
    // A URL without an explicit port gives -1 and skips the table, as does 80. The binary search
    // needs the table sorted: 25 is found and refused unless overridden, while 8080 lies past the
    // last entry, 6667, and passes.
    if (port != 80 && port >= 1) {
        const auto *end = std::end(RestrictedPorts);
        const auto *found = std::lower_bound(std::begin(RestrictedPorts), end, port);
        if (found != end && *found == port && !overriddenPostPorts().contains(port)) {
            error = ERR_POST_DENIED;
        }
    }
    const QString scheme = url.scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        error = ERR_POST_DENIED;
    }
    // Asked only when port and scheme passed, so ERR_POST_DENIED takes precedence over
    // ERR_ACCESS_DENIED.
    if (!error && !MUrlAuthorized::authorizeUrlAction(QStringLiteral("open"), QUrl(), url)) {
        error = ERR_ACCESS_DENIED;
    }
    return error;
}

StoredTransferJobPrivate::~StoredTransferJobPrivate() = default;

StoredTransferJob *StoredTransferJobPrivate::newJob(const QUrl &url, int command, const QByteArray &packedArgs,
                                                    const QByteArray &staticData, JobFlags flags)
{
    auto *job = new StoredTransferJob(*new StoredTransferJobPrivate(url, command, packedArgs, staticData));
    setUpJob(job, flags);
    return job;
}

StoredTransferJob *StoredTransferJobPrivate::newJob(const QUrl &url, int command, const QByteArray &packedArgs,
                                                    QIODevice *ioDevice, JobFlags flags)
{
    auto *job = new StoredTransferJob(*new StoredTransferJobPrivate(url, command, packedArgs, ioDevice));
    setUpJob(job, flags);
    return job;
}

void StoredTransferJobPrivate::storeReceivedData(const QByteArray &bytes)
{
    if (bytes.isEmpty()) {
        return;
    }
    // Grown by what arrived, a quarter at a time, never by what a server announced: the
    // array's own doubling would leave twice the body resident at the end.
    const qsizetype needed = m_data.size() + bytes.size();
    // With 1000 bytes stored and no spare room, 100 more need 1100, but 1250 are reserved, so the
    // next small pieces fit without another copy. A piece larger than that quarter gets exactly
    // the room it needs.
    if (needed > m_data.capacity()) {
        m_data.reserve(qMax(needed, m_data.size() + m_data.size() / 4));
    }
    m_data.append(bytes);
}

// Cuts the body into pieces of UploadPieceSize: 150000 bytes leave as 65536, 65536 and 18928. A
// remainder of exactly one piece counts as the last. The last piece releases m_data and resets the
// offset, so data() is empty afterwards and a further request gets an empty chunk.
void StoredTransferJobPrivate::supplyStoredChunk(QByteArray &chunk)
{
    const int remaining = m_data.size() - m_uploadOffset;
    if (remaining > UploadPieceSize) {
        chunk = m_data.mid(m_uploadOffset, UploadPieceSize);
        m_uploadOffset += UploadPieceSize;
        return;
    }
    chunk = m_data.mid(m_uploadOffset, remaining);
    m_data = QByteArray();
    m_uploadOffset = 0;
}

StoredTransferJob::StoredTransferJob(StoredTransferJobPrivate &dd)
    : TransferJob(dd)
{
    // Connected in the constructor and therefore called before slots the application connects
    // later: when those see a piece, data() already contains it.
    connect(this, &TransferJob::data, this,
            [this](Job *, const QByteArray &bytes) { d_func()->storeReceivedData(bytes); });
    connect(this, &TransferJob::dataReq, this,
            [this](Job *, QByteArray &chunk) { d_func()->supplyStoredChunk(chunk); });
}

StoredTransferJob::~StoredTransferJob() = default;

void StoredTransferJob::setData(const QByteArray &arr)
{
    Q_D(StoredTransferJob);
    d->m_data = arr;
    // Back to the start, or the new body would be sent from where the previous one had stopped.
    d->m_uploadOffset = 0;
    setTotalSize(filesize_t(arr.size()));
}

QByteArray StoredTransferJob::data() const
{
    return d_func()->m_data;
}

TransferJob *put(const QUrl &url, int permissions, JobFlags flags)
{
    return TransferJobPrivate::newJob(url, CMD_PUT, putArguments(url, permissions, flags), QByteArray(), flags);
}

StoredTransferJob *storedGet(const QUrl &url, LoadType reload, JobFlags flags)
{
    StoredTransferJob *job = StoredTransferJobPrivate::newJob(url, CMD_GET, pack(url), QByteArray(), flags);
    if (reload == Reload) {
        job->addMetaData(QStringLiteral("cache"), QStringLiteral("reload"));
    }
    return job;
}

StoredTransferJob *storedPut(const QByteArray &arr, const QUrl &url, int permissions, JobFlags flags)
{
    StoredTransferJob *job =
        StoredTransferJobPrivate::newJob(url, CMD_PUT, putArguments(url, permissions, flags), QByteArray(), flags);
    // The body is not given to newJob() but placed in m_data, from where supplyStoredChunk() hands
    // it out on each request.
    job->setData(arr);
    return job;
}

StoredTransferJob *storedPut(QIODevice *input, const QUrl &url, int permissions, JobFlags flags)
{
    StoredTransferJob *job =
        StoredTransferJobPrivate::newJob(url, CMD_PUT, putArguments(url, permissions, flags), input, flags);
    // A sequential device cannot tell its full length in advance, so the total is left unset for
    // it.
    if (input && !input->isSequential()) {
        job->setTotalSize(filesize_t(input->size()));
    }
    return job;
}

TransferJob *http_post(const QUrl &url, const QByteArray &postData, JobFlags flags)
{
    bool pathAdded = false;
    TransferJob *job = postJob(url, postData, postData.size(), false, flags, &pathAdded);
    if (pathAdded) {
        // Tells the caller the URL the post really goes to.
        QTimer::singleShot(0, job, [job]() { Q_EMIT job->redirection(job, job->url()); });
    }
    return job;
}

TransferJob *http_post(const QUrl &url, QIODevice *ioDevice, qint64 size, JobFlags flags)
{
    bool pathAdded = false;
    TransferJob *job = postJob(url, ioDevice, postSize(ioDevice, size), false, flags, &pathAdded);
    if (pathAdded) {
        // Waits one turn because the caller can connect to redirection() only after this function
        // has returned.
        QTimer::singleShot(0, job, [job]() { Q_EMIT job->redirection(job, job->url()); });
    }
    return job;
}

StoredTransferJob *storedHttpPost(const QByteArray &arr, const QUrl &url, JobFlags flags)
{
    bool pathAdded = false;
    // The added slash is not announced here: pathAdded is ignored, and no redirection() is emitted
    // for it as http_post() does.
    return static_cast<StoredTransferJob *>(postJob(url, arr, arr.size(), true, flags, &pathAdded));
}

StoredTransferJob *storedHttpPost(QIODevice *ioDevice, const QUrl &url, qint64 size, JobFlags flags)
{
    bool pathAdded = false;
    return static_cast<StoredTransferJob *>(postJob(url, ioDevice, postSize(ioDevice, size), true, flags, &pathAdded));
}

TransferJob *http_delete(const QUrl &url, JobFlags flags)
{
    // The worker's delete reads a file flag after the URL; without one it could not decode the command.
    return TransferJobPrivate::newJob(url, CMD_DEL, pack(url, qint8(1)), QByteArray(), flags);
}

} // namespace Tovo

/*
 * Copies, moves, links and trashes URLs in one job whose state field decides what comes next. The
 * destination is stated once and its free space asked for. Then the sources are taken one at a
 * time, each renamed directly, recorded as a link, or described by a cached entry or a stat and,
 * if it is a folder, a recursive listing. The items found pile up in shared lists of folders and
 * files with running sizes; after the last source the room is checked and folder creation begins.
 * Sub-job results come back through slotResult(), which goes by the state, so the state has to be
 * right before a result arrives.
 */
#include "copyjob.h"
#include "copyjob_p.h"

#include "askuseractioninterface_p.h"

#include "deletejob.h"
#include "errorcodes.h"
#include "filecopyjob_p.h"
#include "fileoperationnames_p.h"
#include "filesystemfreespacejob.h"
#include "jobtracker.h"
#include "jobuidelegateextension.h"
#include "jobuidelegatefactory.h"
#include "listjob.h"
#include "mcoredirlister.h"
#include "mdirwatch.h"
#include "mfileitem.h"
#include "mfilesystemtype.h"
#include "mfileutils.h"
#include "mprotocolmanager.h"
#include "statjob.h"
#include "tovocorelogging.h"
#include "tovohelpers.h"
#include "urlpath_p.h"

#include <QFile>
#include <QPointer>

#include <sys/stat.h>
#include <unistd.h>

namespace Tovo {

namespace {
// How often the progress display hears from the job.
constexpr int ReportIntervalMs = 200;
// The longest desktop link file name, with the destination folder's display text.
constexpr int MaxDesktopLinkName = 247;

// Local paths reported for URLs of this scheme are ignored below, so that such items keep their
// trash URL.
const QString TrashScheme = QStringLiteral("trash");

// A local file gives its plain path, anything else the URL text; toDisplayString() leaves a
// password out of it.
QString displayPath(const QUrl &url)
{
    return url.toDisplayString(QUrl::PreferLocalFile);
}

// A name that may stand as one path segment below a destination folder.
bool isSafeSegment(const QString &name)
{
    // isSafeRelativeName() accepts "/" between segments, as listed names need it, so a single name
    // takes the extra test.
    return !name.contains(QLatin1Char('/')) && isSafeRelativeName(name);
}

// The same for a percent-encoded name of `slashes` + 1 segments, judged on its bytes: an
// encoded "/" or NUL inside a segment counts as much as a plain one.
bool isSafeEncodedRelativeName(const QString &encodedName, int slashes)
{
    // With one slash expected, "a/b" passes the count, while "a" and "a/b/c" do not.
    const QStringList parts = encodedName.split(QLatin1Char('/'));
    if (parts.size() != slashes + 1) {
        return false;
    }
    for (const QString &part : parts) {
        // The test comes after decoding because the encoded text hides the danger: "%2E%2E" turns
        // into ".." and "a%2Fb" into "a/b", and both are refused. An empty part, as in "a//b", is
        // refused as well.
        const QByteArray bytes = QByteArray::fromPercentEncoding(part.toLatin1());
        if (bytes.isEmpty() || bytes == "." || bytes == ".." || bytes.contains('/') || bytes.contains('\0')) {
            return false;
        }
    }
    return true;
}
} // namespace

// The destination is kept twice. m_destination is the working copy, which nextSource() sets back
// from m_globalDestination before it moves on; as both start equal, onDestinationStated() can
// compare them to see whether its result also holds for the global one.
CopyJobPrivate::CopyJobPrivate(const QList<QUrl> &sources, const QUrl &destination, CopyJob::OperationMode mode,
                               bool asMethod)
    : m_globalDestination(destination),
      m_mode(mode),
      m_asMethod(asMethod),
      m_sources(sources),
      m_destination(destination)
{ }

CopyJobPrivate::~CopyJobPrivate() = default;

CopyJob *CopyJobPrivate::newJob(const QList<QUrl> &sources, const QUrl &destination, CopyJob::OperationMode mode,
                                bool asMethod, JobFlags flags)
{
    auto *job = new CopyJob(*new CopyJobPrivate(sources, destination, mode, asMethod));
    CopyJobPrivate *d = job->d_func();
    job->setUiDelegate(createDefaultJobUiDelegate());
    if (!(flags & HideProgressInfo)) {
        getJobTracker()->registerJob(job);
    }
    if (flags & Overwrite) {
        d->m_overwriteAllFiles = true;
        d->m_overwriteAllFolders = true;
    }
    // With privilege execution enabled, onDestinationStated() does not refuse a destination that
    // lacks write access; without it the job ends there.
    if (!(flags & NoPrivilegeExecution)) {
        d->m_privilegeExecutionEnabled = true;
        switch (mode) {
        case CopyJob::Copy:
            d->m_operationType = CopyFiles;
            break;
        case CopyJob::Move:
            d->m_operationType = MoveItems;
            break;
        case CopyJob::Link:
            d->m_operationType = CreateSymlink;
            break;
        }
    }
    return job;
}

// Takes decoded text, which toPercentEncoding() writes as UTF-8. Text that is percent-encoded
// already belongs in appendEncodedName().
void CopyJobPrivate::appendName(QUrl &url, const QString &name)
{
    // Encoded as a path of segments: "/" stays a separator, everything else keeps its bytes.
    appendEncodedPathSegment(url, QString::fromLatin1(QUrl::toPercentEncoding(name, pathSafeCharacters() + '/')));
}

// Keeps the encoding it is given, so that names whose bytes are not valid UTF-8 arrive unchanged;
// a trip through decoded text would replace those bytes.
void CopyJobPrivate::appendEncodedName(QUrl &url, const QString &encodedName)
{
    appendEncodedPathSegment(url, encodedName);
}

QString CopyJobPrivate::encodedFileName(const QUrl &url)
{
    return url.adjusted(QUrl::StripTrailingSlash).fileName(QUrl::FullyEncoded);
}

QUrl CopyJobPrivate::suggestedDestination(const QUrl &destination)
{
    const QUrl folder = destination.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash);
    const QByteArray bytes = QByteArray::fromPercentEncoding(encodedFileName(destination).toLatin1());
    QUrl url = folder;
    if (isValidUtf8(bytes)) {
        appendName(url, MFileUtils::suggestName(folder, QString::fromUtf8(bytes)));
    } else {
        // Bytes that are not UTF-8 go through the suggestion one character per byte, and back.
        const QString suggested = MFileUtils::makeSuggestedName(QString::fromLatin1(bytes));
        // Encoded from the bytes, 0xE9 becomes "%E9". appendName() would encode the character
        // instead, as the two bytes "%C3%A9", and so name another file.
        appendEncodedName(url, QString::fromLatin1(suggested.toLatin1().toPercentEncoding()));
    }
    return url;
}

bool CopyJobPrivate::sameServer(const QUrl &a, const QUrl &b)
{
    return FileCopyJobPrivate::sameWorker(a, b);
}

// For a trash destination, looks up where the item really went: the metadata key for a source at
// /home/a is "trashURL-/home/a", with the path fully decoded. Without such an entry, and for other
// schemes, the destination is returned as given.
QUrl CopyJobPrivate::finalDestination(const QUrl &source, const QUrl &destination) const
{
    if (destination.scheme() == TrashScheme) {
        const QString key = QStringLiteral("trashURL-") + source.path(QUrl::FullyDecoded);
        const auto it = m_incomingMetaData.constFind(key);
        if (it != m_incomingMetaData.constEnd()) {
            return QUrl(it.value());
        }
    }
    return destination;
}

// Takes the folders around a skipped item out of m_foldersStillToRemove, since they still hold
// something. The URL has to be normalized just as addEntry() does when it fills the set, or the
// lookup misses.
void CopyJobPrivate::skipSource(const QUrl &source, bool isFolder)
{
    if (m_foldersStillToRemove.isEmpty()) {
        return;
    }
    QUrl url = normalizedUrl(source);
    if (!isFolder) {
        url = url.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash);
    }
    // Climbs until a folder is not in the set. With /a and /a/b in it, skipping /a/b/c.txt removes
    // /a/b, then /a, and ends at "/". At the root the parent is the root again, but a second
    // remove() finds nothing, so the loop ends there too.
    while (m_foldersStillToRemove.remove(url)) {
        url = url.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash);
    }
}

// Ends the job with an error. The sub-jobs are let go first, and emitResult() comes last; it sets
// m_ended, so callers return right after this call and start no further step. An empty text leaves
// the error text as it was.
void CopyJobPrivate::fail(int error, const QString &text)
{
    Q_Q(CopyJob);
    abandonSubjobs();
    q->setError(error);
    if (!text.isEmpty()) {
        q->setErrorText(text);
    }
    q->emitResult();
}

// Puts a skip question to the user and hands the answer to settle later. False means that there is
// nobody to ask: settle is then never called and the caller has to decide by itself.
bool CopyJobPrivate::askSkip(SkipDialog_Options options, const QString &text,
                             std::function<void(RenameDialog_Result)> settle)
{
    Q_Q(CopyJob);
    AskUserActionInterface *askUser = askUserActionInterface(q);
    if (!askUser) {
        return false;
    }
    // A job has one open question at a time. Dropping the earlier connection keeps a late answer
    // to the old question from running its settle function.
    QObject::disconnect(m_askConnection);
    // Connected before the question is put, so that an answer given from within askUserSkip() is
    // not lost.
    m_askConnection = QObject::connect(askUser, &AskUserActionInterface::askUserSkipResult, q,
                                       [this, q, settle](SkipDialog_Result result, MJob *asked) {
                                           // The signal carries the job that asked, and an answer
                                           // meant for another job is passed over, with the
                                           // connection left in place.
                                           if (asked != q) {
                                               return;
                                           }
                                           // Disconnected before settle runs, because settle may
                                           // ask again and store a new connection in
                                           // m_askConnection; disconnecting afterwards would cut
                                           // that one.
                                           QObject::disconnect(m_askConnection);
                                           if (!m_ended) {
                                               settle(result);
                                           }
                                       });
    askUser->askUserSkip(q, options, text);
    return true;
}

// Works as askSkip() does, but settle also gets the URL chosen. Both share m_askConnection, so a
// rename question replaces an open skip question and the other way round. The sizes and times are
// only passed on for display.
bool CopyJobPrivate::askRename(const QString &title, const QUrl &source, const QUrl &destination,
                               RenameDialog_Options options, filesize_t sourceSize, filesize_t destinationSize,
                               const QDateTime &sourceCreationTime, const QDateTime &destinationCreationTime,
                               const QDateTime &sourceModificationTime, const QDateTime &destinationModificationTime,
                               std::function<void(RenameDialog_Result, const QUrl &)> settle)
{
    Q_Q(CopyJob);
    AskUserActionInterface *askUser = askUserActionInterface(q);
    if (!askUser) {
        return false;
    }
    QObject::disconnect(m_askConnection);
    m_askConnection = QObject::connect(askUser, &AskUserActionInterface::askUserRenameResult, q,
                                       [this, q, settle](RenameDialog_Result result, const QUrl &newUrl, MJob *asked) {
                                           if (asked != q) {
                                               return;
                                           }
                                           QObject::disconnect(m_askConnection);
                                           if (!m_ended) {
                                               settle(result, newUrl);
                                           }
                                       });
    askUser->askUserRename(q, title, source, destination, options, sourceSize, destinationSize, sourceCreationTime,
                           destinationCreationTime, sourceModificationTime, destinationModificationTime);
    return true;
}

void CopyJobPrivate::start()
{
    Q_Q(CopyJob);
    // A job suspended before it began stays in StateStart, and doResume() posts this call again.
    // The state test lets just one of several posted calls through.
    if (q->isSuspended() || m_ended || m_state != StateStart) {
        return;
    }
    if (!checkStart()) {
        return;
    }
    m_reportTimer = new QTimer(q);
    QObject::connect(m_reportTimer, &QTimer::timeout, q, [this] { report(); });
    m_reportTimer->start(ReportIntervalMs);

    // This state covers the stat of the destination as well as those of the sources; slotResult()
    // tells them apart by m_destinationState, which is DestinationNotStated only until the first
    // result.
    m_state = StateStating;
    QUrl stated = m_destination;
    // In a copy-as the last name is the new item's own, so its folder is stated instead:
    // /d/new.txt becomes /d/.
    if (m_asMethod) {
        stated = stated.adjusted(QUrl::RemoveFilename);
    }
    qCDebug(logCategoryCopyJob) << "CopyJob: stating the dest" << stated;
    statDestination(stated, StatBasic | StatResolveSymlink);
}

// Refuses requests that cannot work before any sub-job is started. On false, fail() has ended the
// job already and start() only has to return.
bool CopyJobPrivate::checkStart()
{
    // QUrl takes a relative URL as valid, so a missing scheme is tested on its own.
    for (const QUrl &url : std::as_const(m_sources) + QList<QUrl>{m_destination}) {
        if (!url.isValid() || url.scheme().isEmpty()) {
            fail(ERR_MALFORMED_URL, url.toString(QUrl::RemovePassword));
            return false;
        }
    }
    if (m_mode == CopyJob::Move) {
        const QString destPath = m_destination.path(QUrl::FullyDecoded);
        const bool destLocal = isDirectlyLocal(m_destination);
        // The slash at the end makes the prefix tests below compare whole names: "/a/bc/" does not
        // start with "/a/b/", though "/a/bc" starts with "/a/b".
        const QByteArray canonicalDest = destLocal ? canonicalLocalPath(m_destination, true) + '/' : QByteArray();
        for (const QUrl &source : std::as_const(m_sources)) {
            if (source.scheme() == m_destination.scheme() && source.host() == m_destination.host()) {
                QString sourcePath = source.path(QUrl::FullyDecoded);
                // For a source /a/b the text compared is "/a/b/", so the destination /a/b/c is
                // refused and /a/bc is not. The destination /a/b itself does not match here; the
                // canonical test below and onDestinationStated() deal with that case.
                if (!sourcePath.endsWith(QLatin1Char('/'))) {
                    sourcePath += QLatin1Char('/');
                }
                if (destPath.startsWith(sourcePath)) {
                    fail(ERR_CANNOT_MOVE_INTO_ITSELF);
                    return false;
                }
            }
            // The text says nothing when a link spells one of the two: ask the file system.
            // The source itself stays unresolved, since moving a link never moves its target.
            if (destLocal && isDirectlyLocal(source)) {
                const QByteArray canonicalSource = canonicalLocalPath(source, false) + '/';
                // "into" is a destination somewhere below the source. "onto" is the very same
                // place, refused only if the source is a folder and the request is not a move-as,
                // so a file moved to its own place passes this check.
                const bool into = canonicalDest.startsWith(canonicalSource) && canonicalDest != canonicalSource;
                const bool onto = canonicalDest == canonicalSource && !m_asMethod && localItemInfo(source).isDir;
                if (into || onto) {
                    fail(ERR_CANNOT_MOVE_INTO_ITSELF);
                    return false;
                }
            }
        }
    }
    // FAT and exFAT have no symbolic links, so linking there fails now, with the path and the file
    // system's name in the text, and not once per item later.
    if (m_mode == CopyJob::Link && isDirectlyLocal(m_globalDestination)) {
        const QString path = QFile::decodeName(nativePathOf(m_globalDestination));
        const MFileSystemType::Type type = MFileSystemType::fileSystemType(path);
        if (type == MFileSystemType::Fat || type == MFileSystemType::Exfat) {
            fail(ERR_SYMLINKS_NOT_SUPPORTED,
                 path + QLatin1String(" [") + MFileSystemType::fileSystemName(type) + QLatin1Char(']'));
            return false;
        }
    }
    return true;
}

void CopyJobPrivate::statDestination(const QUrl &url, StatDetails details)
{
    Q_Q(CopyJob);
    // Runs without progress of its own, as this job reports for its sub-jobs.
    StatJob *job = Tovo::stat(url, StatJob::DestinationSide, details, HideProgressInfo);
    q->addSubjob(job);
}

bool CopyJobPrivate::isWritableDestination(const QUrl &statedUrl, const UDSEntry &entry) const
{
    // The file system knows about groups, access lists and read-only mounts; the bits do not.
    if (isDirectlyLocal(statedUrl)) {
        const QByteArray path = nativePathOf(statedUrl);
        // A NUL would end the C string early and access() would then judge another path, so such a
        // path counts as not writable.
        return !path.contains('\0') && ::access(path.constData(), W_OK) == 0;
    }
    // A worker that sends no bits does not know them.
    const long long access = entry.numberValue(UDSEntry::UDS_ACCESS, -1);
    // One write bit for anyone is enough: 0464 leaves 0020 and passes, 0444 leaves 0 and is
    // refused. A missing value, -1, passes too.
    return access == -1 || (access & 0222) != 0;
}

// Handles the first stat result: records whether the destination is missing, a folder or a file,
// and swaps in its local path if there is one. Unless it fails the job, it goes on with
// askFreeSpace().
void CopyJobPrivate::onDestinationStated(StatJob *job)
{
    Q_Q(CopyJob);
    // Taken now because m_destination may become a local path further down, after which the
    // comparison would no longer hold.
    const bool isGlobal = m_destination == m_globalDestination;
    const QUrl statedUrl = job->url();
    q->removeSubjob(job);
    // An error does not stop the job, whatever its kind: copying to a name that does not exist yet
    // is an ordinary request.
    if (job->error()) {
        qCDebug(logCategoryCopyJob) << "dest does not exist";
        m_destinationState = DestinationMissing;
    } else {
        const UDSEntry entry = job->statResult();
        if (!m_privilegeExecutionEnabled && !isWritableDestination(statedUrl, entry)) {
            fail(ERR_WRITE_ACCESS_DENIED, displayPath(statedUrl));
            return;
        }
        m_destinationState = entry.isDir() ? DestinationIsFolder : DestinationIsFile;
        if (isGlobal) {
            m_globalDestinationState = m_destinationState;
        }
        // Moving a folder into itself: the destination folder is one of the sources.
        if (m_mode == CopyJob::Move && !m_asMethod && m_destinationState == DestinationIsFolder) {
            // Compares the URLs as text, for remote ones too. This catches a source equal to the
            // destination, which the prefix test in checkStart() lets by.
            for (const QUrl &source : std::as_const(m_sources)) {
                if (normalizedUrl(source) == normalizedUrl(m_destination)) {
                    fail(ERR_CANNOT_MOVE_INTO_ITSELF);
                    return;
                }
            }
        }
        const QString localPath = entry.stringValue(UDSEntry::UDS_LOCAL_PATH);
        if (!localPath.isEmpty() && tovo_resolve_local_urls && statedUrl.scheme() != TrashScheme) {
            // In a copy-as the entry is that of the folder, so its local path lacks the new name.
            // The name is saved first and put back after: /mnt/d and new.txt give /mnt/d/new.txt.
            const QString fileName = m_destination.fileName();
            m_destination = QUrl::fromLocalFile(localPath);
            if (m_asMethod) {
                appendName(m_destination, fileName);
            }
            qCDebug(logCategoryCopyJob) << "Setting m_dest to the local path:" << localPath;
            if (isGlobal) {
                m_globalDestination = m_destination;
            }
        }
    }
    askFreeSpace();
}

// Asks for the room at the destination and, once the answer is in, starts on the sources. In a
// copy-as the folder is asked about, since the item itself may not exist.
void CopyJobPrivate::askFreeSpace()
{
    Q_Q(CopyJob);
    QUrl url = m_destination;
    if (m_asMethod) {
        url = url.adjusted(QUrl::RemoveFilename);
    }
    // Not a sub-job: its answer only informs, and its failure never stops the copy.
    FileSystemFreeSpaceJob *job = Tovo::fileSystemFreeSpace(url);
    // Kept so that the handler set up in the constructor can kill the request if the job ends
    // first.
    m_freeSpaceJob = job;
    QObject::connect(job, &MJob::result, q, [this, job, url](MJob *) {
        if (m_ended) {
            return;
        }
        if (job->error()) {
            qCDebug(logCategoryCopyJob) << "Couldn't determine free space information for" << url;
        } else {
            m_freeSpace = job->availableSize();
        }
        // Reached with or without a figure; after an error m_freeSpace simply keeps the value it
        // had.
        examineCurrentSource();
    });
}

// Chooses the way for the source at m_sourceIndex. Each way leads to nextSource(), at once or when
// a later result arrives, unless the job ends; that call comes back here with the next index. Past
// the last source it checks the room and leaves the gathering phase.
void CopyJobPrivate::examineCurrentSource()
{
    Q_Q(CopyJob);
    if (m_ended) {
        return;
    }
    if (m_sourceIndex >= m_sources.size()) {
        m_reportDirty = true;
        report();
        qCDebug(logCategoryCopyJob) << "Stating finished. To copy:" << m_totalSize << ", available:" << m_freeSpace;
        // Moves that stay on the destination's file system take no room there.
        if (m_freeSpace < m_spaceNeeded) {
            fail(ERR_DISK_FULL, m_currentSourceUrl.toDisplayString());
            return;
        }
        m_state = StateCreatingFolders;
        m_singleFileCopy = m_files.size() == 1 && m_folders.isEmpty();
        createNextFolder();
        return;
    }

    const QUrl source = m_sources.at(m_sourceIndex);
    m_currentSourceUrl = source;
    m_reportDirty = true;
    // Judged by the URL as given, since m_currentSourceUrl may turn into a local one below.
    // addEntry() reads the flag and then drops the permission bits for local destinations.
    m_ignoreSourcePermissions = !MProtocolManager::supportsListing(source) || source.scheme() == TrashScheme;

    // A link needs nothing from its source, so there is no stat and no listing: the source becomes
    // one item in m_files, even if it is a folder. Unless it goes into a folder, the destination
    // is used as it stands.
    if (m_mode == CopyJob::Link) {
        m_currentDestination = m_destination;
        CopyItem item;
        item.source = m_currentSourceUrl;
        item.destination = m_currentDestination;
        if (m_destinationState == DestinationIsFolder && !m_asMethod) {
            if (sameServer(m_currentSourceUrl, m_currentDestination)) {
                appendEncodedName(item.destination, encodedFileName(m_currentSourceUrl));
            } else {
                // A desktop link file named after the URL.
                QByteArray bytes = m_currentSourceUrl.toDisplayString().toLocal8Bit();
                int room = MaxDesktopLinkName - int(m_currentDestination.toDisplayString().size());
                if (room >= 1 && room < bytes.size()) {
                    // Never inside a character: back to the start of the one that is cut.
                    while (room > 0 && (uchar(bytes.at(room)) & 0xC0) == 0x80) {
                        // The byte looked at is the first one to be dropped. If "é" (C3 A9 in
                        // UTF-8) lies at bytes 224 and 225, byte 225 is a continuation byte, so
                        // room falls to 224 and the whole character goes.
                        --room;
                    }
                    bytes.truncate(room);
                }
                // appendName() treats "/" as a separator, so the URL text passes through
                // encodeFileName() before it can serve as one name.
                appendName(item.destination, encodeFileName(QString::fromLocal8Bit(bytes)) + QLatin1String(".desktop"));
            }
        }
        m_files.append(item);
        nextSource();
        return;
    }

    // A source a folder view shows already: its entry saves the stat.
    UDSEntry cachedEntry;
    const MFileItem cachedItem = MCoreDirLister::cachedItemForUrl(m_currentSourceUrl);
    if (!cachedItem.isNull()) {
        cachedEntry = cachedItem.entry();
        if (m_destinationState != DestinationMissing && m_currentSourceUrl.scheme() != TrashScheme) {
            m_currentSourceUrl = cachedItem.mostLocalUrl();
        }
    }

    if (m_mode == CopyJob::Move) {
        // A direct rename has to know the new name beforehand. Where the protocol takes it from
        // the entry and the item goes into a folder, the name is known only from the entry, so the
        // rename is left out here.
        const bool nameNeedsStat =
            MProtocolManager::fileNameUsedForCopying(m_currentSourceUrl) != MProtocolInfo::CopyNameFromUrl
            && m_destinationState == DestinationIsFolder && !m_asMethod;
        if (!nameNeedsStat) {
            // Three chances to move without copying, in this order: both sides on one server, a
            // local source with a destination protocol that can take files over, and the reverse.
            // startRenaming() gets the URL of the side whose protocol does the work.
            if (sameServer(m_currentSourceUrl, m_destination)) {
                startRenaming(m_currentSourceUrl);
                return;
            }
            if (m_currentSourceUrl.isLocalFile() && MProtocolManager::canRenameFromFile(m_destination)) {
                startRenaming(m_destination);
                return;
            }
            if (m_destination.isLocalFile() && MProtocolManager::canRenameToFile(m_currentSourceUrl)) {
                startRenaming(m_currentSourceUrl);
                return;
            }
        }
        // A move has to delete its source in the end. One that cannot be deleted is passed over
        // with a warning, and the others still get their turn.
        if (!MProtocolManager::supportsDeleting(m_currentSourceUrl)) {
            // A slot connected to the warning may delete the job, and nothing of it may be touched
            // after that.
            const QPointer<CopyJob> guard(q);
            Q_EMIT q->warning(q, buildErrorString(ERR_CANNOT_DELETE, m_currentSourceUrl.toDisplayString()));
            if (guard) {
                nextSource();
            }
            return;
        }
    }
    // Without a cached item the entry is empty and has no name, so the stat below is made instead.
    if (cachedEntry.contains(UDSEntry::UDS_NAME)) {
        qCDebug(logCategoryCopyJob) << "fast path! found info about" << m_currentSourceUrl << "in MCoreDirLister";
        // Posted, so that a long list of shown sources does not recurse.
        const QUrl source = m_currentSourceUrl;
        QTimer::singleShot(0, q, [this, cachedEntry, source] {
            if (!m_ended) {
                sourceStated(cachedEntry, source);
            }
        });
        return;
    }
    statSourceFully();
}

void CopyJobPrivate::statSourceFully()
{
    Q_Q(CopyJob);
    qCDebug(logCategoryCopyJob) << "Tovo::stat on" << m_currentSourceUrl;
    StatJob *job = Tovo::stat(m_currentSourceUrl, HideProgressInfo);
    // Set again because an earlier source may have left StateListing behind, and slotResult()
    // would then take this stat's result for the end of a listing.
    m_state = StateStating;
    q->addSubjob(job);
    m_currentDestinationUrl = m_destination;
    m_reportDirty = true;
}

// Undoes what the last source did to the working destination and its state before the next one is
// looked at.
void CopyJobPrivate::nextSource()
{
    m_destination = m_globalDestination;
    qCDebug(logCategoryCopyJob) << "Setting m_dest to" << m_destination;
    m_destinationState = m_globalDestinationState;
    ++m_sourceIndex;
    examineCurrentSource();
}

// For a folder the climb in skipSource() starts at the folder itself, for a file at the folder
// around it.
void CopyJobPrivate::skipCurrentSource(bool isFolder)
{
    skipSource(m_currentSourceUrl, isFolder);
    nextSource();
}

void CopyJobPrivate::onSourceStated(StatJob *job)
{
    Q_Q(CopyJob);
    const QUrl url = job->url();
    if (job->error()) {
        if (!url.isLocalFile()) {
            // The source's worker may not know stat: copied blindly, as a file.
            qCDebug(logCategoryCopyJob) << "Error while stating source. Activating hack";
            q->removeSubjob(job);
            CopyItem item;
            item.source = url;
            item.destination = m_destination;
            if (m_destinationState == DestinationIsFolder && !m_asMethod) {
                // A data URL carries its content where others have a path, so it has no usable
                // file name and gets a fixed one.
                appendEncodedName(item.destination, url.scheme() == QLatin1String("data") ? QStringLiteral("data")
                                                                                          : encodedFileName(url));
            }
            m_files.append(item);
            nextSource();
            return;
        }
        // For a local file the stat's word is final, and its error ends the whole job, not just
        // this source.
        const int error = job->error();
        const QString text = job->errorText();
        q->removeSubjob(job);
        fail(error, text);
        return;
    }
    const UDSEntry entry = job->statResult();
    q->removeSubjob(job);
    sourceStated(entry, url);
}

// Goes on from a source's entry, be it cached or freshly stated. The source itself is recorded
// first; a real folder is then listed, while a file or a link leads straight to the next source.
void CopyJobPrivate::sourceStated(const UDSEntry &entry, const QUrl &sourceUrl)
{
    QUrl source = sourceUrl;
    const QString localPath =
        sourceUrl.scheme() == TrashScheme ? QString() : entry.stringValue(UDSEntry::UDS_LOCAL_PATH);
    if (!localPath.isEmpty() && m_destinationState != DestinationMissing) {
        source = QUrl::fromLocalFile(localPath);
        qCDebug(logCategoryCopyJob) << "Using sLocalPath. destinationState=" << m_destinationState;
    }
    // Which of the moves from this source are renames on the destination's file system.
    m_sourceDevice = 0;
    // Read anew for each source and before addEntry() uses them, for the source and for what is
    // listed below it. A source device of 0 means that no rename can be assumed, so the full size
    // counts as room needed.
    if (m_mode == CopyJob::Move && isDirectlyLocal(source) && isDirectlyLocal(m_destination)) {
        m_sourceDevice = localDeviceOf(source);
        m_destinationDevice = localDeviceOf(m_destination);
    }
    // On false the job has ended already.
    if (!addEntry(entry, source, false, m_destination)) {
        return;
    }
    // The base for what a listing brings. Copying /a/dir into the folder /b makes it /b/dir, so
    // the entry "x/y" goes to /b/dir/x/y; in a copy-as to /b/new it stays /b/new.
    m_currentDestination = m_destination;
    m_currentSourceIsFolder = false;

    if (entry.isDir() && !isLinkEntry(entry) && m_mode != CopyJob::Link) {
        qCDebug(logCategoryCopyJob) << "Source is a directory";
        if (isDirectlyLocal(source)) {
            const QString path = watchPathOf(source, false);
            // Several sources in one folder share a path, which is recorded once.
            if (!m_pausedWatchFolders.contains(path)) {
                m_pausedWatchFolders.append(path);
            }
        }
        m_currentSourceIsFolder = true;
        if (m_destinationState == DestinationIsFolder && !m_asMethod) {
            QString name;
            // The contents are placed below this name, so it has to be the one under which
            // addEntry() recorded the folder.
            switch (MProtocolManager::fileNameUsedForCopying(source)) {
            case MProtocolInfo::CopyNameFromName:
                name = entry.stringValue(UDSEntry::UDS_NAME);
                break;
            case MProtocolInfo::CopyNameFromDisplayName:
                name = entry.stringValue(UDSEntry::UDS_DISPLAY_NAME);
                if (name.isEmpty()) {
                    name = entry.stringValue(UDSEntry::UDS_NAME);
                }
                break;
            case MProtocolInfo::CopyNameFromUrl:
                break;
            }
            // Empty when the protocol takes names from the URL, and also when the entry had no
            // name to offer.
            if (name.isEmpty()) {
                // The URL's own name, with its exact bytes.
                const QString encoded = encodedFileName(source);
                // Zero slashes ask for exactly one segment. An empty name, as a source at the root
                // has, is refused too.
                if (!isSafeEncodedRelativeName(encoded, 0)) {
                    fail(ERR_WORKER_DEFINED, unsafeEntryMessage(source, QUrl::fromPercentEncoding(encoded.toLatin1())));
                    return;
                }
                appendEncodedName(m_currentDestination, encoded);
            } else if (!isSafeSegment(name)) {
                fail(ERR_WORKER_DEFINED, unsafeEntryMessage(source, name));
                return;
            } else {
                appendName(m_currentDestination, name);
            }
        } else {
            // The source folder takes the destination's place, so from here on it counts as an
            // existing folder. With /a and /c copied to a missing /d, /a becomes /d, and /c then
            // goes to /d/c.
            m_destinationState = DestinationIsFolder;
            if (m_destination == m_globalDestination) {
                m_globalDestinationState = m_destinationState;
            }
        }
        // The listing's end comes to slotResult(), which then calls nextSource().
        listSource(source);
        return;
    }
    qCDebug(logCategoryCopyJob) << "Source is a file (or a symlink), or we are linking -> no recursive listing";
    if (isDirectlyLocal(source)) {
        const QString path = watchPathOf(source, true);
        if (!m_pausedWatchFolders.contains(path)) {
            m_pausedWatchFolders.append(path);
        }
    }
    nextSource();
}

// Turns an entry into an item with its source and destination URLs and files it under folders or
// files. With fromListing, sourceUrl is the listed folder and the entry's name leads on from it;
// otherwise sourceUrl is the item's own. False means that fail() has ended the job and the caller
// must stop.
bool CopyJobPrivate::addEntry(const UDSEntry &entry, const QUrl &sourceUrl, bool fromListing,
                              const QUrl &baseDestination)
{
    CopyItem item;
    item.permissions = int(entry.numberValue(UDSEntry::UDS_ACCESS, -1));
    if (entry.contains(UDSEntry::UDS_MODIFICATION_TIME)) {
        item.modificationTime =
            QDateTime::fromSecsSinceEpoch(entry.numberValue(UDSEntry::UDS_MODIFICATION_TIME), Qt::UTC);
    }
    item.creationTime = QDateTime::fromSecsSinceEpoch(entry.numberValue(UDSEntry::UDS_CREATION_TIME, -1), Qt::UTC);
    // A missing size becomes the largest filesize_t value, which the totals below leave out.
    // Permissions likewise use -1 for "not known".
    item.size = filesize_t(entry.numberValue(UDSEntry::UDS_SIZE, -1));
    const bool isFolder = entry.isDir();

    const QString name = entry.stringValue(UDSEntry::UDS_NAME);
    const QString urlText = entry.stringValue(UDSEntry::UDS_URL);
    QUrl url = urlText.isEmpty() ? QUrl() : QUrl(urlText, QUrl::TolerantMode);
    const QString localPath =
        sourceUrl.scheme() == TrashScheme ? QString() : entry.stringValue(UDSEntry::UDS_LOCAL_PATH);
    item.linkTarget = entry.stringValue(UDSEntry::UDS_LINK_DEST);

    // The listed folder was recorded by sourceStated() from its own entry, so "." adds nothing,
    // and ".." lies outside the listing.
    if (name == QLatin1String(".") || name == QLatin1String("..")) {
        return true;
    }
    // A listed name is a path below the listed folder: every segment a real name.
    if (fromListing && !isSafeRelativeName(name)) {
        fail(ERR_WORKER_DEFINED, unsafeEntryMessage(sourceUrl, name));
        return false;
    }
    const bool hasCustomUrl = !url.isEmpty() || !localPath.isEmpty();
    if (!hasCustomUrl) {
        url = sourceUrl;
        if (fromListing) {
            // A recursive listing gives names with slashes: "x/y" in /a makes /a/x/y.
            appendName(url, name);
        }
    }
    if (!localPath.isEmpty() && tovo_resolve_local_urls && m_destinationState != DestinationMissing) {
        url = QUrl::fromLocalFile(localPath);
    }
    item.source = url;
    item.destination = baseDestination;

    // Names are added only below an existing folder. The source of a copy-as is left out, as its
    // destination is complete already, but its listed contents are not. With a missing destination
    // the source takes that very URL.
    if (m_destinationState == DestinationIsFolder && !(m_asMethod && m_state == StateStating && !fromListing)) {
        // The destination must stay where the listing put its entry: as many segments as the
        // listed name (folders' display names are joined with "/"), none of them "." or "..",
        // and a single segment for a source itself.
        const int segments = fromListing ? int(name.count(QLatin1Char('/'))) : 0;
        QString destName;
        // The last segments of the entry's own URL, as it encodes them: the exact bytes.
        QString encodedName;
        const MProtocolInfo::CopyNameSource nameSource = MProtocolManager::fileNameUsedForCopying(url);
        if (nameSource == MProtocolInfo::CopyNameFromUrl && hasCustomUrl) {
            const int wanted = segments + 1;
            const QString path = url.path(QUrl::FullyEncoded);
            // Walks back over as many slashes as there are segments. For "/s/x/y" and two segments
            // it finds the slashes at 4 and 2, and what follows position 2 is "x/y".
            qsizetype position = path.size();
            int found = 0;
            while (found < wanted && position > 0) {
                position = path.lastIndexOf(QLatin1Char('/'), position - 1);
                if (position < 0) {
                    break;
                }
                ++found;
            }
            // With too few slashes the encoded name stays empty, and the name is made from the
            // source's display text further down.
            if (found == wanted) {
                encodedName = path.mid(position + 1);
            } else {
                qCWarning(logCategoryCopyJob) << "Tovo worker bug: not enough slashes in UDS_URL" << path
                                              << "- looking for" << wanted << "slashes";
            }
        } else if (nameSource == MProtocolInfo::CopyNameFromName) {
            destName = name;
        } else {
            destName = entry.stringValue(UDSEntry::UDS_DISPLAY_NAME);
            if (destName.isEmpty()) {
                destName = name;
            }
        }
        if (!encodedName.isEmpty()) {
            if (!isSafeEncodedRelativeName(encodedName, segments)) {
                fail(ERR_WORKER_DEFINED,
                     unsafeEntryMessage(m_currentDestination, QUrl::fromPercentEncoding(encodedName.toLatin1())));
                return false;
            }
            appendEncodedName(item.destination, encodedName);
        } else {
            if (destName.isEmpty()) {
                destName = encodeFileName(item.source.toDisplayString());
            }
            // A display name "a/b" for an entry listed as "a" has a slash too many and would put
            // the item one level deeper, so the job ends instead.
            if (!isSafeRelativeName(destName) || int(destName.count(QLatin1Char('/'))) != segments) {
                fail(ERR_WORKER_DEFINED, unsafeEntryMessage(m_currentDestination, destName));
                return false;
            }
            appendName(item.destination, destName);
        }
    }

    // A source the protocol cannot list (or the trash) has access bits that mean nothing here.
    if (m_ignoreSourcePermissions && isDirectlyLocal(item.destination)) {
        item.permissions = -1;
    }
    // A move within the destination's file system is a rename: it needs no room.
    item.renamesInPlace = m_mode == CopyJob::Move && m_sourceDevice != 0 && m_sourceDevice == m_destinationDevice
                          && isDirectlyLocal(item.source) && isDirectlyLocal(item.destination);
    // Folders add nothing to the sizes. m_totalSize serves the progress display and m_spaceNeeded
    // the room check: moving 5 GB within one file system adds 5 GB to the first and nothing to the
    // second.
    if (!isFolder && item.size != filesize_t(-1)) {
        m_totalSize += item.size;
        if (!item.renamesInPlace) {
            m_spaceNeeded += item.size;
        }
    }

    // A link to a folder goes with the files, so it is handled as a link and not as a folder.
    if (isFolder && item.linkTarget.isEmpty() && !isLinkEntry(entry) && m_mode != CopyJob::Link) {
        if (m_mode == CopyJob::Move) {
            // The list keeps the order in which the folders were found; the set beside it is what
            // skipSource() thins out when something stays behind.
            m_foldersToRemove.append(item.source);
            m_foldersStillToRemove.insert(normalizedUrl(item.source));
        }
        m_folders.append(std::move(item));
    } else {
        m_files.append(item);
    }
    return true;
}

// Lists everything below a source folder, hidden items included. Entries arrive in batches while
// the listing runs.
void CopyJobPrivate::listSource(const QUrl &url)
{
    Q_Q(CopyJob);
    m_state = StateListing;
    m_reportDirty = true;
    ListJob *job = Tovo::listRecursive(url, HideProgressInfo, ListJob::IncludeHidden);
    job->setUnrestricted(true);
    QObject::connect(job, &ListJob::entries, q,
                     [this, job](Job *, const UDSEntryList &entries) { onListEntries(job, entries); });
    // A sub-folder that cannot be listed costs a warning, not the job. In a move it and the
    // folders above it are taken out of the set of folders to remove, since their contents were
    // not all seen.
    QObject::connect(job, &ListJob::subError, q, [this, q](ListJob *listJob, ListJob *subJob) {
        qCWarning(logCategoryCore) << subJob->url().toDisplayString() << subJob->errorText();
        const QPointer<CopyJob> guard(q);
        Q_EMIT q->warning(listJob, subJob->errorString());
        if (guard) {
            skipSource(subJob->url(), true);
        }
    });
    q->addSubjob(job);
}

void CopyJobPrivate::onListEntries(ListJob *job, const UDSEntryList &entries)
{
    const QUrl source = job->url();
    for (const UDSEntry &entry : entries) {
        // Once an entry has ended the job, the rest of the batch is dropped.
        if (m_ended || !addEntry(entry, source, true, m_currentDestination)) {
            return;
        }
    }
}

// Tells listeners how far the job is, from the timer and at a few turning points. The amounts go
// out at each call that has a case for the state; the URLs only if m_reportDirty says that they
// changed, which is cleared here.
void CopyJobPrivate::report()
{
    Q_Q(CopyJob);
    if (q->isSuspended() || m_ended) {
        return;
    }
    switch (m_state) {
    case StateStating:
    case StateListing:
        if (m_reportDirty) {
            m_reportDirty = false;
            if (m_mode == CopyJob::Move) {
                emitMoving(q, m_currentSourceUrl, m_currentDestinationUrl);
            } else {
                emitCopying(q, m_currentSourceUrl, m_currentDestinationUrl);
            }
        }
        q->setProgressUnit(MJob::Bytes);
        q->setTotalAmount(MJob::Bytes, m_totalSize);
        // Items renamed directly never enter m_files, so they are added to the count.
        q->setTotalAmount(MJob::Files, qulonglong(m_files.size() + m_directRenames));
        q->setTotalAmount(MJob::Folders, qulonglong(m_folders.size()));
        break;
    case StateRenaming:
        if (m_reportDirty) {
            m_reportDirty = false;
            emitMoving(q, m_currentSourceUrl, m_currentDestinationUrl);
            Q_EMIT q->moving(q, m_currentSourceUrl, m_currentDestinationUrl);
        }
        q->setProcessedAmount(MJob::Files, qulonglong(m_processedFiles));
        // While renaming there are no bytes to measure, so the share is one of items: 3 of 12
        // files give 25 percent.
        q->emitPercent(qulonglong(m_directRenames), q->totalAmount(MJob::Files));
        break;
    case StateCreatingFolders:
        q->setProcessedAmount(MJob::Folders, qulonglong(m_processedFolders));
        if (m_reportDirty) {
            m_reportDirty = false;
            Q_EMIT q->creatingDir(q, m_currentDestinationUrl);
            emitCreatingDir(q, m_currentDestinationUrl);
        }
        break;
    case StateCopyingFiles:
        q->setProcessedAmount(MJob::Files, qulonglong(m_processedFiles));
        q->setProcessedAmount(MJob::Bytes, m_processedSize + m_fileProcessedSize);
        if (m_reportDirty) {
            m_reportDirty = false;
            if (m_mode == CopyJob::Link) {
                emitCopying(q, m_currentSourceUrl, m_currentDestinationUrl);
                // This signal takes the source as a decoded path, not as a URL.
                Q_EMIT q->linking(q, m_currentSourceUrl.path(QUrl::FullyDecoded), m_currentDestinationUrl);
            } else if (m_mode == CopyJob::Move) {
                emitMoving(q, m_currentSourceUrl, m_currentDestinationUrl);
                Q_EMIT q->moving(q, m_currentSourceUrl, m_currentDestinationUrl);
            } else {
                emitCopying(q, m_currentSourceUrl, m_currentDestinationUrl);
                Q_EMIT q->copying(q, m_currentSourceUrl, m_currentDestinationUrl);
            }
        }
        break;
    default:
        break;
    }
}

CopyJob::CopyJob(CopyJobPrivate &dd)
    : Job(dd)
{
    Q_D(CopyJob);
    // Shown by progress displays: never with a password.
    setProperty("destUrl", d->m_destination.toString(QUrl::RemovePassword));
    // Lets entries travel as arguments of queued signals.
    qRegisterMetaType<UDSEntry>();
    // However the job ends (killed included), nothing it paused stays paused and no answer or
    // free-space figure arriving later moves it on.
    connect(this, &MJob::finished, this, [d] {
        d->m_ended = true;
        QObject::disconnect(d->m_askConnection);
        if (d->m_freeSpaceJob) {
            // Killed quietly, so that it sends no result to the waiting lambda.
            d->m_freeSpaceJob->kill(MJob::Quietly);
        }
        d->m_watches.restartAll();
    });
    // Posted, so that newJob() can apply its flags and the caller its settings before start() runs
    // from the event loop.
    QTimer::singleShot(0, this, [d] { d->start(); });
}

CopyJob::~CopyJob()
{
    // A job deleted before it finished has not been through emitResult(). In the ordinary case
    // this call comes on top of the earlier ones.
    d_func()->m_watches.restartAll();
}

QList<QUrl> CopyJob::srcUrls() const
{
    Q_D(const CopyJob);
    return d->m_sources;
}

// May differ from the URL passed in: once the destination is stated, its local path can take its
// place.
QUrl CopyJob::destUrl() const
{
    Q_D(const CopyJob);
    return d->m_destination;
}

CopyJob::OperationMode CopyJob::operationMode() const
{
    Q_D(const CopyJob);
    return d->m_mode;
}

void CopyJob::setDefaultPermissions(bool defaultPermissions)
{
    Q_D(CopyJob);
    d->m_defaultPermissions = defaultPermissions;
}

// Covers files and folders alike, as setAutoRename() does.
void CopyJob::setAutoSkip(bool autoSkip)
{
    Q_D(CopyJob);
    d->m_autoSkipFiles = autoSkip;
    d->m_autoSkipFolders = autoSkip;
}

void CopyJob::setAutoRename(bool autoRename)
{
    Q_D(CopyJob);
    d->m_autoRenameFiles = autoRename;
    d->m_autoRenameFolders = autoRename;
}

// Touches folders only. After the Overwrite flag, which sets both, passing false here still leaves
// files to be overwritten.
void CopyJob::setWriteIntoExistingDirectories(bool overwriteAll)
{
    Q_D(CopyJob);
    d->m_overwriteAllFolders = overwriteAll;
}

// The watches run again and m_ended is set before the result goes out, so that whoever reacts to
// it finds the job at rest.
void CopyJob::emitResult()
{
    Q_D(CopyJob);
    d->m_watches.restartAll();
    d->m_ended = true;
    // There is no timer yet if checkStart() failed.
    if (d->m_reportTimer) {
        d->m_reportTimer->stop();
    }
    MJob::emitResult();
}

bool CopyJob::doSuspend()
{
    Q_D(CopyJob);
    // The last chance to bring the display up to date, as report() does nothing while the job is
    // suspended.
    d->report();
    return Job::doSuspend();
}

bool CopyJob::doResume()
{
    Q_D(CopyJob);
    if (d->m_state == CopyJobPrivate::StateStart) {
        // Posted and not called directly, because start() returns at once as long as the job still
        // counts as suspended. If the constructor's call is pending too, the later of the two
        // finds the state changed and does nothing.
        QTimer::singleShot(0, this, [d] { d->start(); });
    }
    return Job::doResume();
}

// Receives the result of each sub-job and passes it to the step that the state names. After the
// job's end a result is only taken off the list.
void CopyJob::slotResult(MJob *job)
{
    Q_D(CopyJob);
    if (d->m_ended) {
        removeSubjob(job);
        return;
    }
    switch (d->m_state) {
    case CopyJobPrivate::StateStating:
        if (auto *statJob = qobject_cast<StatJob *>(job)) {
            // The first stat is the destination's. Its handler sets m_destinationState, so the
            // stats that follow belong to sources.
            if (d->m_destinationState == CopyJobPrivate::DestinationNotStated) {
                d->onDestinationStated(statJob);
            } else {
                d->onSourceStated(statJob);
            }
            return;
        }
        break;
    case CopyJobPrivate::StateRenaming:
        d->onRenameResult(static_cast<Job *>(job));
        return;
    case CopyJobPrivate::StateListing:
        // Only the source folder itself failing gets here and ends the job; trouble in sub-folders
        // comes through subError.
        if (job->error()) {
            d->fail(job->error(), job->errorText());
            return;
        }
        removeSubjob(job);
        qCDebug(logCategoryCopyJob) << "totalSize:" << d->m_totalSize << "files:" << d->m_files.size()
                                    << "d->dirs:" << d->m_folders.size();
        d->nextSource();
        return;
    default:
        // The states after gathering, creating folders and copying files among them, are handled
        // there.
        d->slotResultCopying(job);
        return;
    }
    removeSubjob(job);
}

CopyJob *copy(const QUrl &src, const QUrl &dest, JobFlags flags)
{
    qCDebug(logCategoryCopyJob) << "src=" << src << "dest=" << dest;
    return CopyJobPrivate::newJob({src}, dest, CopyJob::Copy, false, flags);
}

// Here dest is the full name of the new item, even if a folder of that name exists; copy() would
// put the source inside that folder.
CopyJob *copyAs(const QUrl &src, const QUrl &dest, JobFlags flags)
{
    qCDebug(logCategoryCopyJob) << "src=" << src << "dest=" << dest;
    return CopyJobPrivate::newJob({src}, dest, CopyJob::Copy, true, flags);
}

CopyJob *copy(const QList<QUrl> &src, const QUrl &dest, JobFlags flags)
{
    return CopyJobPrivate::newJob(src, dest, CopyJob::Copy, false, flags);
}

namespace {
// Makes the job for the move functions and, where the delegate has an extension, ties a clipboard
// updater to it. trash() calls newJob() directly and so goes without one.
CopyJob *newMoveJob(const QList<QUrl> &src, const QUrl &dest, bool asMethod, JobFlags flags)
{
    CopyJob *job = CopyJobPrivate::newJob(src, dest, CopyJob::Move, asMethod, flags);
    if (JobUiDelegateExtension *extension = job->uiDelegateExtension()) {
        extension->createClipboardUpdater(job, JobUiDelegateExtension::UpdateContent);
    }
    return job;
}
} // namespace

CopyJob *move(const QUrl &src, const QUrl &dest, JobFlags flags)
{
    return newMoveJob({src}, dest, false, flags);
}

CopyJob *moveAs(const QUrl &src, const QUrl &dest, JobFlags flags)
{
    return newMoveJob({src}, dest, true, flags);
}

CopyJob *move(const QList<QUrl> &src, const QUrl &dest, JobFlags flags)
{
    return newMoveJob(src, dest, false, flags);
}

// With destDir an existing folder, the link gets the source's name, or a desktop link file is made
// if the two are not on one server.
CopyJob *link(const QUrl &src, const QUrl &destDir, JobFlags flags)
{
    return CopyJobPrivate::newJob({src}, destDir, CopyJob::Link, false, flags);
}

CopyJob *link(const QList<QUrl> &src, const QUrl &destDir, JobFlags flags)
{
    return CopyJobPrivate::newJob(src, destDir, CopyJob::Link, false, flags);
}

// Here dest names the link itself, so no name is added and no desktop link name is made up.
CopyJob *linkAs(const QUrl &src, const QUrl &dest, JobFlags flags)
{
    return CopyJobPrivate::newJob({src}, dest, CopyJob::Link, true, flags);
}

// Trashing is a move to the root of the trash, with the same checks and steps; the item's real
// place there is looked up by finalDestination().
CopyJob *trash(const QUrl &src, JobFlags flags)
{
    return CopyJobPrivate::newJob({src}, QUrl(QStringLiteral("trash:/")), CopyJob::Move, false, flags);
}

CopyJob *trash(const QList<QUrl> &src, JobFlags flags)
{
    return CopyJobPrivate::newJob(src, QUrl(QStringLiteral("trash:/")), CopyJob::Move, false, flags);
}

} // namespace Tovo

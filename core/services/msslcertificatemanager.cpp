/*
 * Merges the system's CA certificates with those found in a user folder, leaves out the
 * blacklisted ones and caches the result for caCertificates(). For the settings,
 * _allMsslCaCertificates() reads both stores afresh with their flags, and
 * _setAllMsslCaCertificates() takes an edited list back, compares it with the current state in one
 * pass, changes files and blacklist entries, and reloads the cache. The MD5 digest in hex ties
 * these steps together, as file name, blacklist key and test for duplicates.
 */
#include "msslcertificatemanager.h"
#include "msslcertificatemanager_p.h"
#include "tovocorelogging.h"

#include "mconfiggroup.h"

#include <QDir>
#include <QFile>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <algorithm>
#include <vector>

namespace {
const QString BlacklistFile = QStringLiteral("msslcablacklist");
const QString BlacklistGroup = QStringLiteral("Blacklist of CA Certificates");

// A PEM bundle of every CA in the world is well below this; anything bigger is not a certificate
// file and is not read into memory.
constexpr qint64 MaxCertificateFileSize = 8 * 1024 * 1024;

// Must give the same text as MSslCaCertificate::certHash(): the two are compared with each other,
// and both serve as keys into the blacklist.
QByteArray certificateHash(const QSslCertificate &certificate)
{
    return certificate.digest(QCryptographicHash::Md5).toHex();
}

// The certificates of one file in the user folder; empty, with a log line, for a file without any.
QList<QSslCertificate> readCertificateFile(const QFileInfo &info)
{
    if (info.size() > MaxCertificateFileSize) {
        qCWarning(logCategoryCore) << "Skipping CA certificate file" << info.filePath() << ": too large";
        return {};
    }
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(logCategoryCore) << "Skipping CA certificate file" << info.filePath() << ":" << file.errorString();
        return {};
    }
    // The read is capped as well as the size check above, so a file that grows in between still
    // yields at most 8 * 1024 * 1024 = 8388608 bytes.
    const QList<QSslCertificate> certificates = QSslCertificate::fromData(file.read(MaxCertificateFileSize), QSsl::Pem);
    if (certificates.isEmpty()) {
        qCWarning(logCategoryCore) << "Skipping CA certificate file" << info.filePath() << ": no PEM certificate";
    }
    return certificates;
}

// Hidden files count too, and sorting by name keeps the order of the certificates steady from one
// load to the next.
QFileInfoList userCertificateFiles(const QString &folder)
{
    return QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

using RecordList = std::vector<const MSslCaCertificate *>;

// By store, then by hash; a repeated (store, hash) pair only once, so one certificate that the
// user folder holds twice is neither removed nor written twice.
RecordList sortedRecords(const QList<MSslCaCertificate> &records)
{
    // The result points into the caller's list, which must outlive it and stay unmodified.
    RecordList sorted;
    sorted.reserve(records.size());
    for (const MSslCaCertificate &record : records) {
        sorted.push_back(&record);
    }
    const auto less = [](const MSslCaCertificate *a, const MSslCaCertificate *b) {
        return a->store() != b->store() ? a->store() < b->store() : a->certHash() < b->certHash();
    };
    // Stable, so that of several records with the same store and hash the first in the caller's
    // list survives: flags true, then false, keep true.
    std::stable_sort(sorted.begin(), sorted.end(), less);
    // std::unique drops only neighbouring repeats, so the sort has to come first.
    sorted.erase(std::unique(sorted.begin(), sorted.end(),
                             [](const MSslCaCertificate *a, const MSslCaCertificate *b) {
                                 return a->store() == b->store() && a->certHash() == b->certHash();
                             }),
                 sorted.end());
    return sorted;
}

// Negative when a comes first, positive when b does, 0 for the same store and hash. The order must
// match the one in sortedRecords(), or the merge in _setAllMsslCaCertificates() would pair up the
// wrong records.
int compareRecords(const MSslCaCertificate *a, const MSslCaCertificate *b)
{
    if (a->store() != b->store()) {
        return a->store() < b->store() ? -1 : 1;
    }
    return a->certHash() < b->certHash() ? -1 : (b->certHash() < a->certHash() ? 1 : 0);
}

// Readers test only hasKey(), so the presence of the key marks a certificate as blacklisted,
// whatever its value. The caller has to sync the config afterwards.
void writeBlacklisted(MConfigGroup &blacklist, const QByteArray &hash, bool blacklisted)
{
    const QString key = QString::fromLatin1(hash);
    if (blacklisted) {
        blacklist.writeEntry(key, QString());
    } else {
        blacklist.deleteEntry(key);
    }
}
} // namespace

// The folder path ends in '/' because file names are appended to it directly. The folder is not
// created here; addCertificate() does that when it first has something to write.
MSslCertificateManagerPrivate::MSslCertificateManagerPrivate()
    : ruleConfig(QStringLiteral("msslcertificatemanager"), MConfig::SimpleConfig),
      userCertDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                  + QLatin1String("/mssl/userCaCertificates/"))
{ }

QList<QSslCertificate> MSslCertificateManagerPrivate::systemCaCertificates()
{
    QList<QSslCertificate> certificates;
    QSet<QByteArray> seen;
    const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
    for (const QSslCertificate &certificate : system) {
        if (!seen.contains(certificateHash(certificate))) {
            seen.insert(certificateHash(certificate));
            certificates.append(certificate);
        }
    }
    return certificates;
}

// Repeats are kept: a certificate held by two files appears twice. sortedRecords() drops such
// repeats before the list is compared.
QList<QSslCertificate> MSslCertificateManagerPrivate::userCaCertificates() const
{
    QList<QSslCertificate> certificates;
    const QFileInfoList files = userCertificateFiles(userCertDir);
    for (const QFileInfo &info : files) {
        certificates += readCertificateFile(info);
    }
    return certificates;
}

void MSslCertificateManagerPrivate::loadCaCertificates()
{
    const QList<QSslCertificate> candidates = systemCaCertificates() + userCaCertificates();
    const MConfig blacklistConfig(BlacklistFile, MConfig::SimpleConfig);
    const MConfigGroup blacklist = blacklistConfig.group(BlacklistGroup);
    caCertificates.clear();
    for (const QSslCertificate &certificate : candidates) {
        // The test goes by digest alone, so one entry hides a certificate whichever store it came
        // from.
        if (!blacklist.hasKey(QString::fromLatin1(certificateHash(certificate)))) {
            caCertificates.append(certificate);
        }
    }
    // Also set when the reload comes from _setAllMsslCaCertificates(), which spares the next
    // caCertificates() call a second load.
    caCertificatesLoaded = true;
}

// Tries the name addCertificate() would have used, then falls back to searching the contents of
// every file in the folder. The search goes on after a hit, so further copies under other names
// are removed too.
bool MSslCertificateManagerPrivate::removeUserCertificate(const MSslCaCertificate &record, MConfigGroup &blacklist)
{
    if (!QFile::remove(userCertDir + QString::fromLatin1(record.certHash()))) {
        // Put there under another name, by hand or by another program.
        bool removed = false;
        const QFileInfoList files = userCertificateFiles(userCertDir);
        for (const QFileInfo &info : files) {
            const QList<QSslCertificate> certificates = readCertificateFile(info);
            const bool holdsIt = std::any_of(certificates.cbegin(), certificates.cend(), [&](const QSslCertificate &c) {
                return certificateHash(c) == record.certHash();
            });
            if (!holdsIt) {
                continue;
            }
            if (!QFile::remove(info.filePath())) {
                qCWarning(logCategoryCore) << "Could not remove the CA certificate file" << info.filePath();
                // Leaves before the blacklist is touched, so a certificate that is still on disk
                // keeps its entry.
                return false;
            }
            removed = true;
        }
        if (!removed) {
            qCWarning(logCategoryCore) << "No file in" << userCertDir << "holds the CA certificate"
                                       << record.certHash();
            return false;
        }
    }
    writeBlacklisted(blacklist, record.certHash(), false);
    return true;
}

// True also means there was nothing to do: a system record is never written, and a digest in
// knownCerts is already in place. System records sort before user ones, so a certificate kept in
// the system store is known by the time a user record with the same digest arrives.
bool MSslCertificateManagerPrivate::addCertificate(const MSslCaCertificate &record, MConfigGroup &blacklist)
{
    if (record.store() != MSslCaCertificate::UserStore || knownCerts.contains(record.certHash())) {
        return true;
    }
    if (!QDir().mkpath(userCertDir)) {
        qCWarning(logCategoryCore) << "Could not create the CA certificate folder" << userCertDir;
        return false;
    }
    // NewOnly: an existing file, or a link planted under the name, is never written through.
    QFile file(userCertDir + QString::fromLatin1(record.certHash()));
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        qCWarning(logCategoryCore) << "Not replacing the CA certificate file" << file.fileName() << ":"
                                   << file.errorString();
        return false;
    }
    const QByteArray pem = record.cert().toPem();
    // Flushing here brings out errors that buffered writing would otherwise hide, such as a full
    // disk, while the file can still be withdrawn.
    if (pem.isEmpty() || file.write(pem) != pem.size() || !file.flush()) {
        qCWarning(logCategoryCore) << "Could not write the CA certificate file" << file.fileName() << ":"
                                   << file.errorString();
        // A partial file left behind would block the name, since NewOnly refuses an existing file
        // on the next attempt.
        file.remove();
        return false;
    }
    knownCerts.insert(record.certHash());
    // Written for an unset flag too, which clears an entry left over from an earlier certificate
    // with this digest.
    writeBlacklisted(blacklist, record.certHash(), record.isBlacklisted());
    return true;
}

// The manager's constructor and destructor are private. This friend class can call them and gives
// Q_GLOBAL_STATIC a type it can build and destroy.
class MSslCertificateManagerContainer
{
public:
    MSslCertificateManager instance;
};
// Built on the first call to self(); Qt makes that construction thread-safe.
Q_GLOBAL_STATIC(MSslCertificateManagerContainer, s_certificateManager)

MSslCertificateManager::MSslCertificateManager()
    : d(new MSslCertificateManagerPrivate)
{ }

// Defaulted here rather than in the header because QScopedPointer needs the complete private class
// to delete it.
MSslCertificateManager::~MSslCertificateManager() = default;

MSslCertificateManager *MSslCertificateManager::self()
{
    MSslCertificateManagerContainer *container = s_certificateManager();
    return container ? &container->instance : nullptr;
}

void MSslCertificateManager::setRule(const MSslCertificateRule &rule)
{
    Q_UNUSED(rule)
}

void MSslCertificateManager::clearRule(const MSslCertificateRule &rule)
{
    Q_UNUSED(rule)
}

void MSslCertificateManager::clearRule(const QSslCertificate &certificate, const QString &hostName)
{
    Q_UNUSED(certificate)
    Q_UNUSED(hostName)
}

// The empty rule is not rejected and ignores no error, so its filterErrors() hands back every
// error it is given.
MSslCertificateRule MSslCertificateManager::rule(const QSslCertificate &certificate, const QString &hostName) const
{
    Q_UNUSED(certificate)
    Q_UNUSED(hostName)
    return MSslCertificateRule();
}

QList<QSslCertificate> MSslCertificateManager::caCertificates() const
{
    // Held while loading, so threads that arrive together load the list once. The caller gets its
    // own copy, which a later reload does not change.
    QMutexLocker locker(&d->mutex);
    if (!d->caCertificatesLoaded) {
        d->loadCaCertificates();
    }
    return d->caCertificates;
}

// Keeps the order of the input: NoPeerCertificate followed by SelfSignedCertificate gives just
// NoPeerCertificate.
QList<QSslError> MSslCertificateManager::nonIgnorableErrors(const QList<QSslError> &errors)
{
    QList<QSslError> kept;
    for (const QSslError &error : errors) {
        switch (error.error()) {
        case QSslError::NoPeerCertificate:
        case QSslError::PathLengthExceeded:
        case QSslError::NoSslSupport:
            kept.append(error);
            break;
        default:
            break;
        }
    }
    return kept;
}

// Bypasses the cached list, which lacks the blacklisted certificates that the settings have to
// show.
QList<MSslCaCertificate> _allMsslCaCertificates(MSslCertificateManager *cm)
{
    QList<MSslCaCertificate> records;
    const MConfig blacklistConfig(BlacklistFile, MConfig::SimpleConfig);
    const MConfigGroup blacklist = blacklistConfig.group(BlacklistGroup);
    const auto append = [&](const QList<QSslCertificate> &certificates, MSslCaCertificate::Store store) {
        for (const QSslCertificate &certificate : certificates) {
            // The record is made first with the flag unset, because building it computes the
            // digest under which the blacklist is then searched.
            records.append(MSslCaCertificate(certificate, store, false));
            records.last().setBlacklisted(blacklist.hasKey(QString::fromLatin1(records.last().certHash())));
        }
    };
    append(MSslCertificateManagerPrivate::systemCaCertificates(), MSslCaCertificate::SystemStore);
    append(cm->d->userCaCertificates(), MSslCaCertificate::UserStore);
    return records;
}

void _setAllMsslCaCertificates(MSslCertificateManager *cm, const QList<MSslCaCertificate> &certsIn)
{
    MSslCertificateManagerPrivate *d = cm->d.data();
    // Has to stay alive and unchanged through the loop, since oldRecords points into it.
    const QList<MSslCaCertificate> current = _allMsslCaCertificates(cm);
    const RecordList oldRecords = sortedRecords(current);
    const RecordList newRecords = sortedRecords(certsIn);

    MConfig blacklistConfig(BlacklistFile, MConfig::SimpleConfig);
    MConfigGroup blacklist = blacklistConfig.group(BlacklistGroup);
    size_t oldIndex = 0;
    size_t newIndex = 0;
    // Walks both sorted lists in step. With user hashes a, c before and b, c wanted, a is removed,
    // b is added, and c is matched and only has its flag compared.
    while (oldIndex < oldRecords.size() || newIndex < newRecords.size()) {
        const MSslCaCertificate *oldRecord = oldIndex < oldRecords.size() ? oldRecords[oldIndex] : nullptr;
        const MSslCaCertificate *newRecord = newIndex < newRecords.size() ? newRecords[newIndex] : nullptr;
        // Once one list is used up, what remains in the other counts as removals or additions.
        const int order = !newRecord ? -1 : !oldRecord ? 1 : compareRecords(oldRecord, newRecord);
        if (order < 0) {
            // The system store cannot lose a certificate, and its blacklist entry stays: dropping
            // it would make a certificate the user distrusted trusted again.
            if (oldRecord->store() == MSslCaCertificate::UserStore) {
                d->removeUserCertificate(*oldRecord, blacklist);
            }
            ++oldIndex;
        } else if (order > 0) {
            d->addCertificate(*newRecord, blacklist);
            ++newIndex;
        } else {
            // Equal digests do not prove equal certificates, so the certificates themselves are
            // compared.
            if (oldRecord->cert() == newRecord->cert()) {
                d->knownCerts.insert(oldRecord->certHash());
                if (oldRecord->isBlacklisted() != newRecord->isBlacklisted()) {
                    writeBlacklisted(blacklist, newRecord->certHash(), newRecord->isBlacklisted());
                }
            } else {
                if (oldRecord->store() == MSslCaCertificate::UserStore) {
                    // Removal has to come first: the replacement has the same digest and so the
                    // same file name, which addCertificate() will not overwrite.
                    d->removeUserCertificate(*oldRecord, blacklist);
                }
                d->addCertificate(*newRecord, blacklist);
            }
            ++oldIndex;
            ++newIndex;
        }
    }
    // Has to precede the reload, which reads the blacklist through a separate MConfig object.
    if (!blacklistConfig.sync()) {
        qCWarning(logCategoryCore) << "Could not write the CA certificate blacklist" << blacklistConfig.filePath();
    }
    // Valid for one pass only: a digest left here would make a later call skip writing a
    // certificate that has since been removed.
    d->knownCerts.clear();

    // loadCaCertificates() needs the lock, and readers must not see the list half filled.
    QMutexLocker locker(&d->mutex);
    d->loadCaCertificates();
}

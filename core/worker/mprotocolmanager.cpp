/*
 * Answers two kinds of question: settings read from the shared configuration object, and
 * capabilities read from the record of a URL's scheme. Settings go through readSetting() under the
 * mutex of MProtocolManagerPrivate, capabilities through readRecord() and the factory, which has
 * its own lock. Both helpers take the value to return when there is nothing to read, so callers
 * get an answer rather than an error. The archive lookup combines the two, keeping a map built
 * from factory records under the settings mutex.
 */
#include "mprotocolmanager.h"
#include "mprotocolinfofactory_p.h"
#include "mprotocolmanager_p.h"
#include "workerconfig.h"

#include "mconfiggroup.h"

namespace {
// T comes from the default value and selects the readEntry() conversion, so the type of the
// literal matters: 15 reads an int, true a bool.
template<typename T>
T readSetting(const char *key, T aDefault)
{
    MProtocolManagerPrivate *d = MProtocolManagerPrivate::self();
    // Late calls at process exit find no settings object and get the default.
    if (!d) {
        return aDefault;
    }
    // Held through the read, because reparseConfiguration() changes the same object under this
    // mutex.
    QMutexLocker locker(&d->mutex);
    return d->settingsLocked()->group(QString()).readEntry(QString::fromLatin1(key), aDefault);
}

int readTimeoutSetting(const char *key, int aDefault)
{
    // A configured 0, 1 or negative value becomes 2; 15 stays 15.
    return qMax(MinimumTimeout, readSetting(key, aDefault));
}

// The record's answer for the URL's protocol, or `unknown`.
template<typename T, typename Read>
T readRecord(const QUrl &url, T unknown, Read read)
{
    if (!url.isValid()) {
        return unknown;
    }
    // Passing true lets an unknown scheme trigger a rescan. The explicit return type makes the
    // answer a value of its own, so nothing refers to the record once the call ends.
    return MProtocolInfoFactory::self()->withProtocol(
        url.scheme(), true, [&](const MProtocolInfoPrivate *record) -> T { return record ? read(*record) : unknown; });
}
} // namespace

int MProtocolManager::readTimeout()
{
    return readTimeoutSetting("ReadTimeout", 15);
}

int MProtocolManager::connectTimeout()
{
    return readTimeoutSetting("ConnectTimeout", 20);
}

int MProtocolManager::proxyConnectTimeout()
{
    return readTimeoutSetting("ProxyConnectTimeout", 10);
}

int MProtocolManager::responseTimeout()
{
    return readTimeoutSetting("ResponseTimeout", 600);
}

bool MProtocolManager::markPartial()
{
    return readSetting("MarkPartial", true);
}

int MProtocolManager::minimumKeepSize()
{
    return readSetting("MinimumKeepSize", 5120);
}

bool MProtocolManager::autoResume()
{
    return readSetting("AutoResume", false);
}

MProtocolInfo::IoType MProtocolManager::inputType(const QUrl &url)
{
    return readRecord(url, MProtocolInfo::IoNone, [](const MProtocolInfoPrivate &r) { return r.inputType; });
}

MProtocolInfo::IoType MProtocolManager::outputType(const QUrl &url)
{
    return readRecord(url, MProtocolInfo::IoNone, [](const MProtocolInfoPrivate &r) { return r.outputType; });
}

bool MProtocolManager::isSourceProtocol(const QUrl &url)
{
    return readRecord(url, false, [](const MProtocolInfoPrivate &r) { return bool(r.isSourceProtocol); });
}

bool MProtocolManager::supportsListing(const QUrl &url)
{
    return readRecord(url, false, [](const MProtocolInfoPrivate &r) { return bool(r.supportsListing); });
}

// An empty list means either an unknown protocol or one whose record lists nothing.
QStringList MProtocolManager::listing(const QUrl &url)
{
    return readRecord(url, QStringList(), [](const MProtocolInfoPrivate &r) { return r.listing; });
}

bool MProtocolManager::supportsReading(const QUrl &url)
{
    return readRecord(url, false, [](const MProtocolInfoPrivate &r) { return bool(r.supportsReading); });
}

bool MProtocolManager::supportsWriting(const QUrl &url)
{
    return readRecord(url, false, [](const MProtocolInfoPrivate &r) { return bool(r.supportsWriting); });
}

bool MProtocolManager::supportsMakeDir(const QUrl &url)
{
    return readRecord(url, false, [](const MProtocolInfoPrivate &r) { return bool(r.supportsMakeDir); });
}

bool MProtocolManager::supportsDeleting(const QUrl &url)
{
    return readRecord(url, false, [](const MProtocolInfoPrivate &r) { return bool(r.supportsDeleting); });
}

bool MProtocolManager::supportsLinking(const QUrl &url)
{
    return readRecord(url, false, [](const MProtocolInfoPrivate &r) { return bool(r.supportsLinking); });
}

bool MProtocolManager::supportsMoving(const QUrl &url)
{
    return readRecord(url, false, [](const MProtocolInfoPrivate &r) { return bool(r.supportsMoving); });
}

bool MProtocolManager::supportsOpening(const QUrl &url)
{
    return readRecord(url, false, [](const MProtocolInfoPrivate &r) { return bool(r.supportsOpening); });
}

bool MProtocolManager::supportsTruncating(const QUrl &url)
{
    return readRecord(url, false, [](const MProtocolInfoPrivate &r) { return bool(r.supportsTruncating); });
}

bool MProtocolManager::canCopyFromFile(const QUrl &url)
{
    return readRecord(url, false, [](const MProtocolInfoPrivate &r) { return bool(r.canCopyFromFile); });
}

bool MProtocolManager::canCopyToFile(const QUrl &url)
{
    return readRecord(url, false, [](const MProtocolInfoPrivate &r) { return bool(r.canCopyToFile); });
}

bool MProtocolManager::canRenameFromFile(const QUrl &url)
{
    return readRecord(url, false, [](const MProtocolInfoPrivate &r) { return bool(r.canRenameFromFile); });
}

bool MProtocolManager::canRenameToFile(const QUrl &url)
{
    return readRecord(url, false, [](const MProtocolInfoPrivate &r) { return bool(r.canRenameToFile); });
}

bool MProtocolManager::canDeleteRecursive(const QUrl &url)
{
    return readRecord(url, false, [](const MProtocolInfoPrivate &r) { return bool(r.canDeleteRecursive); });
}

// The only per-URL yes/no answer that is true without a record, so true does not prove that the
// protocol is known.
bool MProtocolManager::supportsPermissions(const QUrl &url)
{
    return readRecord(url, true, [](const MProtocolInfoPrivate &r) { return bool(r.supportsPermissions); });
}

MProtocolInfo::CopyNameSource MProtocolManager::fileNameUsedForCopying(const QUrl &url)
{
    return readRecord(url, MProtocolInfo::CopyNameFromUrl,
                      [](const MProtocolInfoPrivate &r) { return r.fileNameUsedForCopying; });
}

QString MProtocolManager::defaultMimetype(const QUrl &url)
{
    return readRecord(url, QString(), [](const MProtocolInfoPrivate &r) { return r.defaultMimetype; });
}

// Asks the worker configuration directly, without readRecord(): the scheme needs no plug-in, and
// the URL's validity is not tested.
QString MProtocolManager::charsetFor(const QUrl &url)
{
    return Tovo::WorkerConfig::self()->configData(url.scheme(), url.host(QUrl::FullyDecoded),
                                                  QStringLiteral("Charset"));
}

QString MProtocolManager::protocolForArchiveMimetype(const QString &mimeType)
{
    MProtocolManagerPrivate *d = MProtocolManagerPrivate::self();
    if (!d) {
        return QString();
    }
    QMutexLocker locker(&d->mutex);
    // Built on first use; while no protocol declares an archive type the map stays empty and every
    // call goes through the records again.
    if (d->archiveProtocols.isEmpty()) {
        // The factory's mutex is taken inside this one. Factory code must therefore not call
        // functions that lock the settings, or two threads could deadlock.
        const QList<MProtocolInfoFactory::Record> records = MProtocolInfoFactory::self()->allProtocols();
        for (const MProtocolInfoFactory::Record &record : records) {
            for (const QString &archiveType : record->archiveMimetypes) {
                d->archiveProtocols.insert(archiveType, record->name);
            }
        }
    }
    return d->archiveProtocols.value(mimeType);
}

void MProtocolManager::reparseConfiguration()
{
    if (MProtocolManagerPrivate *d = MProtocolManagerPrivate::self()) {
        QMutexLocker locker(&d->mutex);
        // Settings not opened yet need no reparse, since the first read opens the file.
        if (d->settings) {
            d->settings->reparseConfiguration();
        }
    }
    // Runs after the lock is released: the worker configuration takes its defaults from
    // defaultSettings(), which locks the same non-recursive mutex. Coming second, it also lets the
    // new configuration see the re-read values.
    Tovo::WorkerConfig::self()->reset();
}

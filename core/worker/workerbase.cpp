/*
 * Gives worker plug-ins their two sides: overridable operations with defaults, and helpers they
 * call while an operation runs. Default operations that return a result end in unsupported(),
 * apart from mimetype(), which goes through get(); the notification hooks do nothing, except
 * worker_status(), which answers with a blank status. The helpers keep no state here: nearly all
 * of them pass their arguments to the bridge object held in d, which is created with a pointer
 * back to this worker. Commands therefore come from the bridge into the virtual operations, and
 * data, progress and questions go back out through the same bridge.
 */
#include "workerbase.h"

#include "mlocalizedstring.h"
#include "tovoerror.h"
#include "workercommands.h"
#include "workerslavebasebridge_p.h"

namespace Tovo {

QString unsupportedActionErrorString(const QString &protocol, int command)
{
    // Only some commands have a sentence of their own. The defaults of read(), write(), seek(),
    // truncate(), close(), setModificationTime() and fileSystemFreeSpace() also come here but take
    // the generic branch. For protocol "foo", CMD_MKDIR gives "Creating folders is not supported
    // with protocol foo.", while CMD_SEEK gives "Protocol foo does not support action N.", with N
    // the numeric command id.
    switch (command) {
    case CMD_CONNECT:
        return i18n("Opening connections is not supported with the protocol %1.", protocol);
    case CMD_DISCONNECT:
        return i18n("Closing connections is not supported with the protocol %1.", protocol);
    case CMD_GET:
        return i18n("Retrieving data from %1 is not supported.", protocol);
    case CMD_PUT:
        return i18n("Writing to %1 is not supported.", protocol);
    case CMD_STAT:
        return i18n("Accessing files is not supported with the protocol %1.", protocol);
    case CMD_MIMETYPE:
        return i18n("Retrieving mime type information from %1 is not supported.", protocol);
    case CMD_LIST_DIR:
        return i18n("Listing folders is not supported for protocol %1.", protocol);
    case CMD_MKDIR:
        return i18n("Creating folders is not supported with protocol %1.", protocol);
    case CMD_RENAME:
        return i18n("Renaming or moving files within %1 is not supported.", protocol);
    case CMD_COPY:
        return i18n("Copying files within %1 is not supported.", protocol);
    case CMD_DEL:
        return i18n("Deleting files from %1 is not supported.", protocol);
    case CMD_CHMOD:
        return i18n("Changing the attributes of files is not supported with protocol %1.", protocol);
    case CMD_SPECIAL:
        return i18n("There are no special actions available for protocol %1.", protocol);
    case CMD_SYMLINK:
        return i18n("Creating symlinks is not supported with protocol %1.", protocol);
    case CMD_OPEN:
        return i18n("Opening files is not supported with protocol %1.", protocol);
    case CMD_CHOWN:
        return i18n("Changing the ownership of files is not supported with protocol %1.", protocol);
    default:
        return i18n("Protocol %1 does not support action %2.", protocol, command);
    }
}

// The bridge receives this before the plug-in's own constructor has run. A virtual call made
// during this step would reach the defaults in this class, not the plug-in's overrides, so setup
// that depends on overrides cannot happen here.
WorkerBase::WorkerBase(const QByteArray &protocol, const QByteArray &poolSocket, const QByteArray &appSocket)
    : d(new WorkerSlaveBaseBridge(this, protocol, poolSocket, appSocket))
{ }

// Defined here because destroying the unique_ptr needs the complete bridge type, which the header
// only forward declares. The plug-in's destructor runs before d is released, so the bridge still
// exists while the plug-in cleans up.
WorkerBase::~WorkerBase() = default;

SlaveBase *WorkerBase::engine() const
{
    // The conversion to the base class needs the bridge's full definition, which is why it is not
    // inline in the header. Ownership stays with d, so the caller must not delete the result or
    // keep it beyond this worker's lifetime.
    return d.get();
}

WorkerResult WorkerBase::unsupported(int command) const
{
    // The protocol name is read from the bridge, as this class stores no copy. The command must be
    // the id of the operation that failed, since it alone selects the text the user sees.
    return WorkerResult::fail(ERR_UNSUPPORTED_ACTION,
                              unsupportedActionErrorString(QString::fromLatin1(d->protocolName()), command));
}

void WorkerBase::appConnectionMade() { }

// The default drops the host, port and credentials. A plug-in that needs them for later operations
// must override this and store them itself.
void WorkerBase::setHost(const QString &, quint16, const QString &, const QString &) { }

WorkerResult WorkerBase::openConnection()
{
    return unsupported(CMD_CONNECT);
}

void WorkerBase::closeConnection() { }

WorkerResult WorkerBase::get(const QUrl &)
{
    return unsupported(CMD_GET);
}

WorkerResult WorkerBase::open(const QUrl &, QIODevice::OpenMode)
{
    return unsupported(CMD_OPEN);
}

WorkerResult WorkerBase::read(filesize_t)
{
    return unsupported(CMD_READ);
}

WorkerResult WorkerBase::write(const QByteArray &)
{
    return unsupported(CMD_WRITE);
}

WorkerResult WorkerBase::seek(filesize_t)
{
    return unsupported(CMD_SEEK);
}

WorkerResult WorkerBase::truncate(filesize_t)
{
    return unsupported(CMD_TRUNCATE);
}

WorkerResult WorkerBase::close()
{
    return unsupported(CMD_CLOSE);
}

WorkerResult WorkerBase::put(const QUrl &, int, JobFlags)
{
    return unsupported(CMD_PUT);
}

WorkerResult WorkerBase::stat(const QUrl &)
{
    return unsupported(CMD_STAT);
}

WorkerResult WorkerBase::mimetype(const QUrl &url)
{
    // The call is virtual, so a plug-in that implements only get() answers this too. If get() is
    // not overridden either, the error text is the one for CMD_GET, and the CMD_MIMETYPE text is
    // not used.
    return get(url);
}

WorkerResult WorkerBase::listDir(const QUrl &)
{
    return unsupported(CMD_LIST_DIR);
}

WorkerResult WorkerBase::mkdir(const QUrl &, int)
{
    return unsupported(CMD_MKDIR);
}

WorkerResult WorkerBase::rename(const QUrl &, const QUrl &, JobFlags)
{
    return unsupported(CMD_RENAME);
}

WorkerResult WorkerBase::symlink(const QString &, const QUrl &, JobFlags)
{
    return unsupported(CMD_SYMLINK);
}

WorkerResult WorkerBase::chmod(const QUrl &, int)
{
    return unsupported(CMD_CHMOD);
}

WorkerResult WorkerBase::chown(const QUrl &, const QString &, const QString &)
{
    return unsupported(CMD_CHOWN);
}

WorkerResult WorkerBase::setModificationTime(const QUrl &, const QDateTime &)
{
    return unsupported(CMD_SET_MODIFICATION_TIME);
}

WorkerResult WorkerBase::copy(const QUrl &, const QUrl &, int, JobFlags)
{
    return unsupported(CMD_COPY);
}

WorkerResult WorkerBase::del(const QUrl &, bool)
{
    return unsupported(CMD_DEL);
}

WorkerResult WorkerBase::special(const QByteArray &)
{
    return unsupported(CMD_SPECIAL);
}

WorkerResult WorkerBase::fileSystemFreeSpace(const QUrl &)
{
    return unsupported(CMD_FILE_SYSTEM_FREE_SPACE);
}

void WorkerBase::worker_status()
{
    workerStatus(QString(), false);
}

void WorkerBase::reparseConfiguration() { }

void WorkerBase::dispatchLoop()
{
    d->dispatchLoop();
}

void WorkerBase::connectWorker(const QString &address)
{
    d->connectWorker(address);
}

void WorkerBase::disconnectWorker()
{
    d->disconnectWorker();
}

// Forwarding only reads d, which is set at construction and not replaced afterwards, so this layer
// adds no shared state of its own to a call from another thread.
void WorkerBase::exit()
{
    d->exit();
}

bool WorkerBase::wasKilled() const
{
    return d->wasKilled();
}

void WorkerBase::setMetaData(const QString &key, const QString &value)
{
    d->setMetaData(key, value);
}

QString WorkerBase::metaData(const QString &key) const
{
    return d->metaData(key);
}

bool WorkerBase::hasMetaData(const QString &key) const
{
    return d->hasMetaData(key);
}

MetaData WorkerBase::allMetaData() const
{
    return d->allMetaData();
}

void WorkerBase::setIncomingMetaData(const MetaData &metaData)
{
    d->setIncomingMetaData(metaData);
}

QMap<QString, QVariant> WorkerBase::mapConfig() const
{
    return d->mapConfig();
}

// The overload is chosen by the type of the default. A text default must be passed as a QString: a
// bare string literal converts to bool ahead of QString and would select this version.
bool WorkerBase::configValue(const QString &key, bool defaultValue) const
{
    return d->configValue(key, defaultValue);
}

int WorkerBase::configValue(const QString &key, int defaultValue) const
{
    return d->configValue(key, defaultValue);
}

QString WorkerBase::configValue(const QString &key, const QString &defaultValue) const
{
    return d->configValue(key, defaultValue);
}

MConfigGroup *WorkerBase::config()
{
    return d->config();
}

void WorkerBase::sendMetaData()
{
    d->sendMetaData();
}

void WorkerBase::sendAndKeepMetaData()
{
    d->sendAndKeepMetaData();
}

MRemoteEncoding *WorkerBase::remoteEncoding()
{
    return d->remoteEncoding();
}

int WorkerBase::connectTimeout()
{
    return d->connectTimeout();
}

int WorkerBase::proxyConnectTimeout()
{
    return d->proxyConnectTimeout();
}

int WorkerBase::responseTimeout()
{
    return d->responseTimeout();
}

int WorkerBase::readTimeout()
{
    return d->readTimeout();
}

void WorkerBase::data(const QByteArray &data)
{
    d->data(data);
}

void WorkerBase::dataReq()
{
    d->dataReq();
}

void WorkerBase::totalSize(filesize_t bytes)
{
    d->totalSize(bytes);
}

// Report totalSize() first, because the throttle compares against it. After totalSize(1000),
// processedSize(1000) goes out even if another value was sent a moment earlier, while
// processedSize(990) may be held back.
void WorkerBase::processedSize(filesize_t bytes)
{
    d->processedSize(bytes);
}

void WorkerBase::written(filesize_t bytes)
{
    d->written(bytes);
}

void WorkerBase::position(filesize_t pos)
{
    d->position(pos);
}

void WorkerBase::truncated(filesize_t length)
{
    d->truncated(length);
}

void WorkerBase::speed(unsigned long bytesPerSecond)
{
    d->speed(bytesPerSecond);
}

void WorkerBase::redirection(const QUrl &url)
{
    d->redirection(url);
}

// Unlike its neighbours this sends nothing to the bridge, so calling it has no effect on the
// command.
void WorkerBase::errorPage() { }

void WorkerBase::mimeType(const QString &type)
{
    d->mimeType(type);
}

void WorkerBase::warning(const QString &message)
{
    d->warning(message);
}

void WorkerBase::infoMessage(const QString &message)
{
    d->infoMessage(message);
}

void WorkerBase::statEntry(const UDSEntry &entry)
{
    d->statEntry(entry);
}

void WorkerBase::listEntry(const UDSEntry &entry)
{
    d->listEntry(entry);
}

void WorkerBase::listEntries(const UDSEntryList &entries)
{
    d->listEntries(entries);
}

void WorkerBase::canResume()
{
    d->canResume();
}

// The argument alone separates this from the overload above: canResume(0) lands here and returns a
// bool, whereas canResume() returns nothing.
bool WorkerBase::canResume(filesize_t offset)
{
    return d->canResume(offset);
}

void WorkerBase::workerStatus(const QString &host, bool connected)
{
    d->workerStatus(host, connected);
}

int WorkerBase::messageBox(MessageBoxType type, const QString &text, const QString &title,
                           const QString &primaryActionText, const QString &secondaryActionText)
{
    // The bridge takes the text before the type, so the first two arguments change places. The
    // empty last argument means no "don't ask again" name is given; callers that have one use the
    // other overload.
    return d->messageBox(text, type, title, primaryActionText, secondaryActionText, QString());
}

int WorkerBase::messageBox(const QString &text, MessageBoxType type, const QString &title,
                           const QString &primaryActionText, const QString &secondaryActionText,
                           const QString &dontAskAgainName)
{
    return d->messageBox(text, type, title, primaryActionText, secondaryActionText, dontAskAgainName);
}

int WorkerBase::sslError(const QVariantMap &sslData)
{
    return d->sslError(sslData);
}

int WorkerBase::waitForAnswer(int expected1, int expected2, QByteArray &data, int *pCmd)
{
    return d->waitForAnswer(expected1, expected2, data, pCmd);
}

int WorkerBase::readData(QByteArray &buffer)
{
    return d->readData(buffer);
}

// The data comes back through special(), so a plug-in that sets a timeout needs its own special();
// the default one only returns the unsupported error.
void WorkerBase::setTimeoutSpecialCommand(int timeout, const QByteArray &data)
{
    d->setTimeoutSpecialCommand(timeout, data);
}

int WorkerBase::openPasswordDialog(AuthInfo &info, const QString &errorMsg)
{
    return d->openPasswordDialog(info, errorMsg);
}

bool WorkerBase::checkCachedAuthentication(AuthInfo &info)
{
    return d->checkCachedAuthentication(info);
}

bool WorkerBase::cacheAuthentication(const AuthInfo &info)
{
    return d->cacheAuthentication(info);
}

void WorkerBase::lookupHost(const QString &host)
{
    d->lookupHost(host);
}

int WorkerBase::waitForHostInfo(QHostInfo &info)
{
    return d->waitForHostInfo(info);
}

int WorkerBase::requestPrivilegeOperation(const QString &operationDetails)
{
    return d->requestPrivilegeOperation(operationDetails);
}

void WorkerBase::addTemporaryAuthorization(const QString &action)
{
    d->addTemporaryAuthorization(action);
}

} // namespace Tovo

/*
 * Turns a frame from the application into a call of the matching virtual operation. dispatch()
 * takes the commands that come while no file is open; many job commands pass through
 * runDecodedCommand(), which decodes the arguments, and runJobCommand(), which makes sure a report
 * was sent. dispatchFileCommand() takes those that come while a file is open and makes no such
 * check, as they are steps of a longer job. Job arguments that do not decode end in an error
 * message, while undecodable host, metadata and configuration payloads are logged and dropped.
 */
#include "slavebase_p.h"

#include "mlocalizedstring.h"
#include "tovocorelogging.h"
#include "tovoerror.h"
#include "workerbase.h"
#include "workercommands.h"

#include <QDataStream>

#include <tuple>

namespace Tovo {

namespace {
// Any non-zero byte counts as set. put() builds its own flags, because it can carry Resume as
// well.
JobFlags overwriteFlags(qint8 overwrite)
{
    return overwrite ? JobFlags(Overwrite) : JobFlags();
}

// Answers that only a waiting question can use. A new kind of answer belongs in this list too;
// otherwise a late one would count as an unknown command and send an error that no job expects.
bool isAnswer(int command)
{
    switch (command) {
    case CMD_MESSAGE_BOX_ANSWER:
    case CMD_RESUME_ANSWER:
    case CMD_HOST_INFO:
    case CMD_SSL_ERROR_ANSWER:
    case MSG_DATA:
    case CMD_PRIVILEGE_ANSWER:
        return true;
    default:
        return false;
    }
}

// Has to match the cases of dispatchFileCommand(). When no file is open, dispatch() drops these
// without sending an error.
bool isFileCommand(int command)
{
    switch (command) {
    case CMD_READ:
    case CMD_WRITE:
    case CMD_SEEK:
    case CMD_CLOSE:
    case CMD_TRUNCATE:
        return true;
    default:
        return false;
    }
}
} // namespace

// A job command whose payload did not decode still ends, with an error the job can show.
void SlaveBasePrivate::failUndecodable(const char *operation)
{
    qCWarning(logCategoryCore) << "Could not decode the arguments of" << operation;
    // A state left at FinishedSent or ErrorSent would make error() take this for a second report
    // and send nothing.
    state = InOperation;
    q->error(ERR_INTERNAL, i18n("The arguments of %1 could not be read.", QString::fromLatin1(operation)));
    state = Idle;
}

// Goes through error(), so it counts as the command's report, and is only logged if one was
// already sent or a timed command is running.
void SlaveBasePrivate::failUnsupported(int command)
{
    q->error(ERR_UNSUPPORTED_ACTION, unsupportedActionErrorString(QString::fromLatin1(q->mProtocol), command));
}

template<typename Operation>
void SlaveBasePrivate::runJobCommand(const char *name, Operation operation)
{
    // InOperation lets the first finished() or error() through. Idle has to wait until
    // verifyCompletion() has read the state which that report left.
    state = InOperation;
    // Cleared here as well, so that a message dropped outside a job cannot turn this command's
    // finished() into an error.
    droppedMessage = false;
    operation();
    verifyCompletion(name);
    state = Idle;
}

// Host, status and reparse commands end with no report; one would draw a warning.
template<typename Operation>
void SlaveBasePrivate::runUnreportedCommand(Operation operation)
{
    // Stays false until the next dispatch() sets it back. verifyCompletion() is left out here, as
    // it would add a finished message nobody waits for.
    finalityCommand = false;
    state = InOperation;
    operation();
    state = Idle;
}

// Decodes a job command's arguments in order and runs it; a payload that does not decode
// fails the command instead.
template<typename... Args, typename Operation>
void SlaveBasePrivate::runDecodedCommand(QDataStream &stream, const char *name, Operation operation)
{
    // The fold reads from left to right, so the order of Args is the order on the wire: mkdir()
    // with <QUrl, qint32> reads the URL first, then the permissions. A stream keeps its first
    // error, so one check after the last value is enough.
    std::tuple<Args...> args;
    std::apply([&stream](auto &...arg) { (stream >> ... >> arg); }, args);
    if (stream.status() != QDataStream::Ok)
        return failUndecodable(name);
    runJobCommand(name, [&] { std::apply(operation, args); });
}

// Empty rather than unsupported: a host command ends with no report, so an error from here would
// reach an application that expects none.
void SlaveBase::setHost(const QString &, quint16, const QString &, const QString &) { }

void SlaveBase::openConnection()
{
    d->failUnsupported(CMD_CONNECT);
}

// Does nothing by default, because dispatchLoop() also calls it after the application's connection
// is lost, when nobody is left to receive an error.
void SlaveBase::closeConnection() { }

// As with the other defaults that call failUnsupported(), the error is the command's report, so
// verifyCompletion() adds nothing to it.
void SlaveBase::get(const QUrl &)
{
    d->failUnsupported(CMD_GET);
}

void SlaveBase::open(const QUrl &, QIODevice::OpenMode)
{
    d->failUnsupported(CMD_OPEN);
}

// For this and the other open-file defaults, the error also clears inOpenLoop through
// resetAfterCommand(), so the file no longer counts as open.
void SlaveBase::read(filesize_t)
{
    d->failUnsupported(CMD_READ);
}

void SlaveBase::write(const QByteArray &)
{
    d->failUnsupported(CMD_WRITE);
}

void SlaveBase::seek(filesize_t)
{
    d->failUnsupported(CMD_SEEK);
}

void SlaveBase::close()
{
    d->failUnsupported(CMD_CLOSE);
}

void SlaveBase::put(const QUrl &, int, JobFlags)
{
    d->failUnsupported(CMD_PUT);
}

void SlaveBase::stat(const QUrl &)
{
    d->failUnsupported(CMD_STAT);
}

// A worker without its own mimetype() answers by fetching. If get() is not overridden either, the
// error names CMD_GET.
void SlaveBase::mimetype(const QUrl &url)
{
    get(url);
}

void SlaveBase::listDir(const QUrl &)
{
    d->failUnsupported(CMD_LIST_DIR);
}

void SlaveBase::mkdir(const QUrl &, int)
{
    d->failUnsupported(CMD_MKDIR);
}

void SlaveBase::rename(const QUrl &, const QUrl &, JobFlags)
{
    d->failUnsupported(CMD_RENAME);
}

void SlaveBase::symlink(const QString &, const QUrl &, JobFlags)
{
    d->failUnsupported(CMD_SYMLINK);
}

void SlaveBase::chmod(const QUrl &, int)
{
    d->failUnsupported(CMD_CHMOD);
}

void SlaveBase::chown(const QUrl &, const QString &, const QString &)
{
    d->failUnsupported(CMD_CHOWN);
}

void SlaveBase::setModificationTime(const QUrl &, const QDateTime &)
{
    d->failUnsupported(CMD_SET_MODIFICATION_TIME);
}

void SlaveBase::copy(const QUrl &, const QUrl &, int, JobFlags)
{
    d->failUnsupported(CMD_COPY);
}

void SlaveBase::del(const QUrl &, bool)
{
    d->failUnsupported(CMD_DEL);
}

// dispatchLoop() calls this for a timed command too; the error is then only logged.
void SlaveBase::special(const QByteArray &)
{
    d->failUnsupported(CMD_SPECIAL);
}

// The status message is itself the answer, so no finished message follows. A worker that keeps a
// connection overrides this to name its host.
void SlaveBase::worker_status()
{
    workerStatus(QString(), false);
}

// An override that does not call this keeps the old encoding, unless it drops it some other way.
void SlaveBase::reparseConfiguration()
{
    d->dropRemoteEncoding();
}

void SlaveBase::virtual_hook(int id, void *data)
{
    Q_UNUSED(data)
    d->failUnsupported(id);
}

// Runs one command while no file is open. The types and their order in a case are the wire format,
// so changing either breaks the exchange with the sender.
void SlaveBase::dispatch(int command, const QByteArray &data)
{
    using State = SlaveBasePrivate::State;
    // An earlier host, status or reparse command may have left this false, and a job's report
    // would then draw a warning.
    d->finalityCommand = true;
    QDataStream stream(data);
    const auto decoded = [&stream]() { return stream.status() == QDataStream::Ok; };

    switch (command) {
    case CMD_SET_HOST: {
        QString host;
        quint16 port = 0;
        QString user;
        QString password;
        // The port takes two bytes on the wire; read as an int it would swallow half of the user
        // name's length field.
        stream >> host >> port >> user >> password;
        if (!decoded()) {
            qCWarning(logCategoryCore) << "Dropping a CMD_SET_HOST whose payload does not decode";
            return;
        }
        d->runUnreportedCommand([&] { setHost(host, port, user, password); });
        break;
    }
    // Connect and disconnect run without runJobCommand(), so no finished message is added when the
    // operation sends none.
    case CMD_CONNECT:
        openConnection();
        break;
    case CMD_DISCONNECT:
        closeConnection();
        break;
    case CMD_WORKER_STATUS:
        d->runUnreportedCommand([this] { worker_status(); });
        break;
    case CMD_REPARSE_CONFIGURATION:
        d->runUnreportedCommand([this] { reparseConfiguration(); });
        break;
    case CMD_NONE:
        qCWarning(logCategoryCore) << "Got unexpected CMD_NONE!";
        break;
    case CMD_META_DATA: {
        MetaData metaData;
        stream >> metaData;
        if (!decoded()) {
            qCWarning(logCategoryCore) << "Dropping a CMD_META_DATA whose payload does not decode";
            return;
        }
        // Replaces the earlier map instead of merging with it. It has to arrive before the job
        // command it is meant for, because finished() and error() clear it.
        mIncomingMetaData = metaData;
        d->rebuildConfig();
        break;
    }
    case CMD_CONFIG: {
        MetaData config;
        stream >> config;
        if (!decoded()) {
            qCWarning(logCategoryCore) << "Dropping a CMD_CONFIG whose payload does not decode";
            return;
        }
        // Lasts over any number of commands, until the next CMD_CONFIG.
        d->configData = config;
        d->rebuildConfig();
        // The charset may come from the configuration, so an encoding made from the old one cannot
        // stay.
        d->dropRemoteEncoding();
        break;
    }
    case CMD_OPEN: {
        QUrl url;
        qint32 mode = 0;
        stream >> url >> mode;
        if (!decoded())
            return d->failUndecodable("open()");
        // Not run through runJobCommand(): open() may return with the file open and the job still
        // going, and verifyCompletion() would then end that job with a finished message.
        d->state = State::InOperation;
        d->droppedMessage = false;
        open(url, QIODevice::OpenMode(mode));
        d->state = State::Idle;
        break;
    }
    case CMD_GET:
        return d->runDecodedCommand<QUrl>(stream, "get()", [this](const QUrl &url) { get(url); });
    case CMD_PUT: {
        QUrl url;
        qint8 overwrite = 0;
        qint8 resume = 0;
        qint32 permissions = 0;
        stream >> url >> overwrite >> resume >> permissions;
        if (!decoded())
            return d->failUndecodable("put()");
        // Each byte sets its own flag: overwrite 1 with resume 0 gives Overwrite alone, and two
        // non-zero bytes give both.
        JobFlags flags;
        if (overwrite)
            flags |= Overwrite;
        if (resume)
            flags |= Resume;
        d->needSendCanResume = true;
        d->runJobCommand("put()", [&] { put(url, permissions, flags); });
        break;
    }
    case CMD_STAT:
        return d->runDecodedCommand<QUrl>(stream, "stat()", [this](const QUrl &url) { stat(url); });
    case CMD_MIMETYPE:
        return d->runDecodedCommand<QUrl>(stream, "mimetype()", [this](const QUrl &url) { mimetype(url); });
    case CMD_LIST_DIR:
        return d->runDecodedCommand<QUrl>(stream, "listDir()", [this](const QUrl &url) { listDir(url); });
    case CMD_MKDIR:
        return d->runDecodedCommand<QUrl, qint32>(
            stream, "mkdir()", [this](const QUrl &url, qint32 permissions) { mkdir(url, permissions); });
    case CMD_RENAME:
        return d->runDecodedCommand<QUrl, QUrl, qint8>(stream, "rename()",
                                                       [this](const QUrl &src, const QUrl &dest, qint8 overwrite) {
                                                           rename(src, dest, overwriteFlags(overwrite));
                                                       });
    case CMD_SYMLINK:
        return d->runDecodedCommand<QString, QUrl, qint8>(
            stream, "symlink()", [this](const QString &target, const QUrl &dest, qint8 overwrite) {
                symlink(target, dest, overwriteFlags(overwrite));
            });
    case CMD_COPY:
        return d->runDecodedCommand<QUrl, QUrl, qint32, qint8>(
            stream, "copy()", [this](const QUrl &src, const QUrl &dest, qint32 permissions, qint8 overwrite) {
                copy(src, dest, permissions, overwriteFlags(overwrite));
            });
    case CMD_DEL:
        return d->runDecodedCommand<QUrl, qint8>(stream, "del()",
                                                 [this](const QUrl &url, qint8 isFile) { del(url, isFile != 0); });
    case CMD_CHMOD:
        return d->runDecodedCommand<QUrl, qint32>(
            stream, "chmod()", [this](const QUrl &url, qint32 permissions) { chmod(url, permissions); });
    case CMD_SPECIAL:
        // The payload is passed on as it came; its layout is the worker's own matter, so no
        // decoding can fail here.
        d->runJobCommand("special()", [&] { special(data); });
        break;
    case CMD_SET_MODIFICATION_TIME:
        return d->runDecodedCommand<QUrl, QDateTime>(
            stream, "setModificationTime()",
            [this](const QUrl &url, const QDateTime &mtime) { setModificationTime(url, mtime); });
    case CMD_CHOWN:
        return d->runDecodedCommand<QUrl, QString, QString>(
            stream, "chown()",
            [this](const QUrl &url, const QString &owner, const QString &group) { chown(url, owner, group); });
    case CMD_FILE_SYSTEM_FREE_SPACE:
        // The hook gets the address of the lambda's own copy, which is valid only until the hook
        // returns.
        return d->runDecodedCommand<QUrl>(stream, "fileSystemFreeSpace()",
                                          [this](QUrl url) { virtual_hook(GetFileSystemFreeSpace, &url); });
    default:
        // What happens to a stray command depends on whether a job may be waiting for it: late
        // answers and open-file commands are dropped, anything else gets an error.
        if (isAnswer(command)) {
            // A late answer to a question that is over; its asker has moved on.
            qCWarning(logCategoryCore) << "Dropping answer" << command << "that arrived outside a question";
        } else if (isFileCommand(command)) {
            // CMD_CLOSE after a failed open-file command is normal; the others are not.
            if (command != CMD_CLOSE)
                qCWarning(logCategoryCore) << "Dropping open-file command" << command << "while no file is open";
        } else {
            // The sender waits for an answer: tell it instead of letting its job hang.
            qCWarning(logCategoryCore) << "Got unknown command" << command;
            d->state = State::InOperation;
            d->failUnsupported(command);
            d->state = State::Idle;
        }
        break;
    }
}

// Runs one command while inOpenLoop is set. An operation that reports through finished() or
// error() clears that flag, and the next command goes to dispatch() again.
void SlaveBase::dispatchFileCommand(int command, const QByteArray &data)
{
    QDataStream stream(data);
    // Every open-file command but write carries one 64-bit number.
    const auto withNumber = [this, &stream](const char *name, auto operation) {
        // A payload shorter than eight bytes ends the whole file job: failUndecodable() calls
        // error(), which clears inOpenLoop.
        qint64 value = 0;
        stream >> value;
        if (stream.status() != QDataStream::Ok)
            return d->failUndecodable(name);
        operation(filesize_t(value));
    };
    switch (command) {
    case CMD_READ:
        withNumber("read()", [this](filesize_t size) { read(size); });
        break;
    case CMD_WRITE:
        // The payload is the file's data itself, with no length in front, so the stream is not
        // used.
        write(data);
        break;
    case CMD_SEEK:
        withNumber("seek()", [this](filesize_t offset) { seek(offset); });
        break;
    case CMD_CLOSE:
        // Closing alone does not leave this mode; the finished() or error() that close() calls
        // does.
        close();
        break;
    case CMD_TRUNCATE:
        withNumber("truncate()", [this](filesize_t length) { virtual_hook(Truncate, &length); });
        break;
    default:
        // Only logged, because an error message would end the job of the file that is open.
        qCWarning(logCategoryCore) << "Dropping command" << command << "while a file is open";
        break;
    }
    // Open-file commands run outside the per-command state machine; leave it clean.
    d->state = SlaveBasePrivate::Idle;
}

} // namespace Tovo

/*
 * Puts the worker's questions to the application and blocks until an answer comes back. After
 * send(), waitForAnswer() takes frames from readFrame() until one carries an expected command,
 * running sub-commands through dispatchNested() on the way; an unexpected command stops the
 * worker. mimeType() has a loop of its own with different rules. A failed wait or a payload that
 * can't be decoded becomes a plain value such as 0, or an error inside the result.
 */
#include "slavebase_p.h"

#include "authinfo.h"
#include "mlocalizedstring.h"
#include "packing_p.h"
#include "tovocorelogging.h"
#include "tovoerror.h"
#include "workerbase.h"
#include "workercommands.h"

#include <QDataStream>
#include <QHostAddress>
#include <QHostInfo>

namespace Tovo {

namespace {
constexpr int PrivilegeAllowed = 1;
constexpr int PrivilegeCancelled = 2;
constexpr int PrivilegePromptType = WorkerBase::WarningContinueCancelDetailed;
constexpr int MessageBoxContinue = 5;
constexpr int NoCommand = -1;

// The commands a wait dispatches before it goes on waiting.
bool isSubCommand(int command)
{
    return command == CMD_REPARSE_CONFIGURATION || command == CMD_META_DATA || command == CMD_CONFIG
           || command == CMD_WORKER_STATUS;
}

// The host addresses of CMD_HOST_INFO; Qt's own list reader reserves the claimed count.
bool readAddresses(QDataStream &stream, QList<QHostAddress> &addresses)
{
    quint32 count = 0;
    stream >> count;
    const QIODevice *device = stream.device();
    // Each address takes at least its one-byte protocol tag.
    if (stream.status() != QDataStream::Ok || !device || count > quint64(device->bytesAvailable())) {
        // A claim of 1000 addresses with 20 bytes left ends here, before the loop. Reading the
        // count may have succeeded, so the status is set by hand: waitForHostInfo() judges the
        // reply by it.
        stream.setStatus(QDataStream::ReadCorruptData);
        return false;
    }
    for (quint32 i = 0; i < count; ++i) {
        QHostAddress address;
        stream >> address;
        if (stream.status() != QDataStream::Ok)
            return false;
        addresses.append(address);
    }
    return true;
}
} // namespace

// Dispatches a sub-command inside a wait without disturbing the running command's state.
void SlaveBasePrivate::dispatchNested(int command, const QByteArray &payload)
{
    // The interrupted command still needs its own values of both fields once its answer arrives.
    const State savedState = state;
    const bool savedFinality = finalityCommand;
    q->dispatch(command, payload);
    state = savedState;
    finalityCommand = savedFinality;
}

// Returns 0 when the wait fails or the payload is too short for a 32-bit number, so callers can't
// tell either from an answer of 0.
int SlaveBasePrivate::waitForAnswerCode(int command)
{
    QByteArray payload;
    if (q->waitForAnswer(command, NoCommand, payload) == -1)
        return 0;
    QDataStream stream(payload);
    qint32 answer = 0;
    stream >> answer;
    return stream.status() == QDataStream::Ok ? answer : 0;
}

bool SlaveBasePrivate::readFrame(int *command, QByteArray &payload)
{
    // An entry held by statEntry() must leave before this blocks, or the application would not see
    // it until the wait is over.
    flushHeldMessage();
    if (!appConnection.hasTaskAvailable() && !appConnection.waitForIncomingTask(-1))
        return false;
    return appConnection.read(command, payload) != -1;
}

// Waits for CMD_NONE. A reply other than that, CMD_SET_HOST or a sub-command ends the inner loop,
// and the outer one sends metadata and type again. The metadata is therefore cleared on leaving,
// not right after the send.
void SlaveBase::mimeType(const QString &type)
{
    qCDebug(logCategoryCore) << "detected mimetype" << type;
    int cmd = CMD_NONE;
    do {
        if (d->wasKilled)
            break;
        if (!mOutgoingMetaData.isEmpty()) {
            qCDebug(logCategoryCore) << "sending mimetype meta data";
            send(MSG_META_DATA, pack(static_cast<const QMap<QString, QString> &>(mOutgoingMetaData)));
        }
        send(MSG_MIME_TYPE, pack(SlaveBasePrivate::boundedText(type)));
        while (true) {
            QByteArray payload;
            if (!d->readFrame(&cmd, payload)) {
                qCWarning(logCategoryCore) << "read error on app connection while sending mimetype";
                d->stopWorker();
                mOutgoingMetaData.clear();
                return;
            }
            qCDebug(logCategoryCore) << "got reply after sending mimetype" << cmd;
            if (cmd == CMD_SET_HOST)
                continue;
            if (isSubCommand(cmd)) {
                d->dispatchNested(cmd, payload);
                continue;
            }
            break;
        }
    } while (cmd != CMD_NONE);
    mOutgoingMetaData.clear();
}

// An offset of 0 returns true without waiting, as dataReq() needs. Otherwise CMD_RESUME_ANSWER
// gives true, while CMD_NONE or a failed wait gives false.
bool SlaveBase::canResume(filesize_t offset)
{
    d->needSendCanResume = false;
    send(MSG_RESUME_OFFSET, pack(qint64(offset)));
    if (offset == 0)
        return true;
    QByteArray payload;
    int cmd = NoCommand;
    if (waitForAnswer(CMD_RESUME_ANSWER, CMD_NONE, payload, &cmd) == -1)
        return false;
    return cmd == CMD_RESUME_ANSWER;
}

// Each text is cut separately by boundedText(), so a long message is shown shortened and not lost.
// Returns 0 when no usable answer comes.
int SlaveBase::messageBox(const QString &text, int type, const QString &title, const QString &primaryActionText,
                          const QString &secondaryActionText, const QString &dontAskAgainName)
{
    using Private = SlaveBasePrivate;
    send(MSG_MESSAGE_BOX, pack(qint32(type), Private::boundedText(text), Private::boundedText(title),
                               Private::boundedText(primaryActionText), Private::boundedText(secondaryActionText),
                               Private::boundedText(dontAskAgainName)));
    return d->waitForAnswerCode(CMD_MESSAGE_BOX_ANSWER);
}

int SlaveBase::sslError(const QVariantMap &sslData)
{
    // Unlike the texts of messageBox(), the map is not shortened, so its packed size tells below
    // whether send() dropped it.
    const QByteArray payload = pack(sslData);
    send(MSG_SSL_ERROR, payload);
    // A question that could not go out has no answer to wait for.
    if (!SlaveBasePrivate::fitsFrame(payload))
        return 0;
    return d->waitForAnswerCode(CMD_SSL_ERROR_ANSWER);
}

// Returns the payload size, so an empty answer gives 0 and must not be taken for the -1 of a
// failure. On -1, data and *pCmd keep their old values.
int SlaveBase::waitForAnswer(int expected1, int expected2, QByteArray &data, int *pCmd)
{
    while (true) {
        if (d->wasKilled)
            return -1;
        int cmd = 0;
        QByteArray payload;
        if (!d->readFrame(&cmd, payload))
            return -1;
        if (cmd == expected1 || cmd == expected2) {
            data = payload;
            if (pCmd)
                *pCmd = cmd;
            return int(payload.size());
        }
        if (isSubCommand(cmd)) {
            d->dispatchNested(cmd, payload);
            continue;
        }
        qCWarning(logCategoryCore).noquote()
            << QStringLiteral("Fatal Error: Got cmd %1, while waiting for an answer!").arg(cmd);
        d->stopWorker();
        return -1;
    }
}

int SlaveBase::readData(QByteArray &buffer)
{
    return waitForAnswer(MSG_DATA, NoCommand, buffer);
}

// Nothing ties a reply to its request, so call waitForHostInfo() before looking up another host.
void SlaveBase::lookupHost(const QString &host)
{
    // Cut, not dropped: waitForHostInfo() waits for the answer.
    send(MSG_HOST_LOOKUP, pack(SlaveBasePrivate::boundedText(host)));
}

// A reply that can't be decoded still returns its size, with UnknownError set in info. Callers
// must check info.error() as well as the result.
int SlaveBase::waitForHostInfo(QHostInfo &info)
{
    QByteArray payload;
    const int result = waitForAnswer(CMD_HOST_INFO, NoCommand, payload);
    if (result == -1) {
        info.setError(QHostInfo::UnknownError);
        info.setErrorString(i18n("Unknown Error"));
        return result;
    }
    QDataStream stream(payload);
    QString hostName;
    QList<QHostAddress> addresses;
    qint32 error = 0;
    QString errorString;
    stream >> hostName;
    if (stream.status() == QDataStream::Ok && readAddresses(stream, addresses))
        stream >> error >> errorString;
    if (stream.status() != QDataStream::Ok) {
        info.setError(QHostInfo::UnknownError);
        info.setErrorString(i18n("Unknown Error"));
        return result;
    }
    info.setHostName(hostName);
    info.setAddresses(addresses);
    info.setError(QHostInfo::HostInfoError(error));
    info.setErrorString(errorString);
    return result;
}

// Asks the application while the status is PrivilegeNotAllowed, then has the user confirm. With
// status 1 and no earlier confirmation, answer 5 keeps 1 and any other, including the 0 of a
// failed wait, stores 2. While confirmationAsked stays set, the box is not shown again.
int SlaveBase::requestPrivilegeOperation(const QString &operationDetails)
{
    if (d->privilegeOperationStatus == SlaveBasePrivate::PrivilegeNotAllowed) {
        send(MSG_PRIVILEGE_REQUEST);
        QByteArray payload;
        // The result needs no check: after a failed wait the payload is empty, so the stream read
        // fails and the status becomes 0.
        waitForAnswer(CMD_PRIVILEGE_ANSWER, NoCommand, payload);
        QDataStream stream(payload);
        qint32 status = 0;
        QString title;
        QString message;
        stream >> status >> title >> message;
        if (stream.status() != QDataStream::Ok) {
            status = 0;
            title.clear();
            message.clear();
        }
        d->privilegeOperationStatus = status;
        d->privilegeWarningTitle = title;
        d->privilegeWarningMessage = message;
    }

    // Only the command's own metadata may skip the confirmation: a stored configuration key
    // must never turn it off.
    if (mIncomingMetaData.value(QStringLiteral("UnitTesting")) != QLatin1String("true")) {
        if (d->privilegeOperationStatus == PrivilegeAllowed && !d->confirmationAsked) {
            setMetaData(QStringLiteral("privilege_conf_details"), operationDetails);
            // The details must go out ahead of the box they belong to.
            sendMetaData();
            const int answer = messageBox(d->privilegeWarningMessage, PrivilegePromptType, d->privilegeWarningTitle,
                                          QString(), QString(), QString());
            d->privilegeOperationStatus = answer == MessageBoxContinue ? PrivilegeAllowed : PrivilegeCancelled;
            d->confirmationAsked = true;
        }
    }
    return d->privilegeOperationStatus;
}

int SlaveBase::openPasswordDialog(AuthInfo &info, const QString &errorMsg)
{
    Q_UNUSED(info)
    Q_UNUSED(errorMsg)
    // No password server: nobody can answer, which is what a cancelled dialog means.
    return ERR_USER_CANCELED;
}

// Leaves info unchanged, so the caller has to get credentials another way.
bool SlaveBase::checkCachedAuthentication(AuthInfo &info)
{
    Q_UNUSED(info)
    return false;
}

bool SlaveBase::cacheAuthentication(const AuthInfo &info)
{
    Q_UNUSED(info)
    return false;
}

} // namespace Tovo

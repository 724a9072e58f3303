#pragma once
// Private part of Tovo::WorkerInterface, and the hook through which workers' questions reach
// the user.
#include "tovocore_export.h"
#include "tovoglobal.h"
#include "workerinterface.h"
#include <QElapsedTimer>
#include <QHash>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QVariantMap>

namespace Tovo {
class Connection;

class WorkerInterfacePrivate
{
public:
    // The speed is the slope over a window of the last samples, one sample per ~second.
    static constexpr int MaxSpeedSamples = 8;
    static constexpr int SpeedIntervalMs = 1000;
    static constexpr qint64 MinSampleSpacingMs = 900;

    WorkerInterfacePrivate();
    virtual ~WorkerInterfacePrivate();

    // Starts measuring a transfer that begins at the current offset.
    void startSpeedMeasurement();

    // Owned; set by Tovo::Worker. The in-process data worker has none.
    Connection *connection = nullptr;
    QTimer speedTimer;
    QString privilegeConfMetaData;

    Tovo::filesize_t sizes[MaxSpeedSamples] = {};
    qint64 times[MaxSpeedSamples] = {};
    int sampleCount = 0;

    Tovo::filesize_t processed = 0;
    Tovo::filesize_t offset = 0;
    qint64 lastSampleTime = 0;
    // Monotonic, so that a change of the wall clock cannot make time run backwards.
    QElapsedTimer startTime;
    bool workerCalcsSpeed = false;
};

// Keys of the message-box request the worker handle passes to the relay.
enum MessageBoxDataKey {
    MsgBoxText = 0,
    MsgBoxTitle = 1,
    MsgBoxPrimaryActionText = 2,
    MsgBoxSecondaryActionText = 3,
    MsgBoxPrimaryActionIconName = 4,
    MsgBoxSecondaryActionIconName = 5,
    MsgBoxDontAskAgainName = 6,
    MsgBoxDetails = 7, // the privilege confirmation only
};

// Where a worker's message boxes and SSL questions go: the user-notification handler of the job
// layer registers its two entry points here, so this layer never needs to know about jobs. Until one is registered a message box is answered -1 and an SSL
// question is refused (0) at once, so that no worker waits for an answer that cannot come.
using MessageBoxRelay = void (*)(QObject *worker, int type, const QHash<int, QVariant> &data);
using SslErrorRelay = void (*)(QObject *worker, const QVariantMap &sslErrorData);
TOVOCORE_TESTS_EXPORT void setWorkerQuestionRelays(MessageBoxRelay messageBox, SslErrorRelay sslError);
} // namespace Tovo

#pragma once
// A frame of the worker channel as a test reads it: the command and its payload, with decoders
// for the payloads that tests look into.
#include "metadata.h"
#include "packing_p.h"
#include "udsentry.h"
#include "workercommands.h"

#include <QByteArray>
#include <QDataStream>
#include <QList>
#include <QString>

namespace TovoTest {

using Tovo::pack;

// The payload of CMD_META_DATA and CMD_CONFIG.
QByteArray packMetaData(const Tovo::MetaData &metaData);

struct Frame
{
    int cmd = -1;
    QByteArray data;

    bool isValid() const { return cmd != -1; }
    bool endsCommand() const { return cmd == Tovo::MSG_FINISHED || cmd == Tovo::MSG_ERROR; }
    template<typename T>
    T value() const
    {
        QDataStream stream(data);
        T v{};
        stream >> v;
        return v;
    }
    int errorCode() const { return value<qint32>(); }
    QString errorText() const;
    Tovo::MetaData metaData() const;
    Tovo::UDSEntryList entries() const;
};

QList<int> commandsOf(const QList<Frame> &frames);
QList<Frame> framesWith(const QList<Frame> &frames, int cmd);

} // namespace TovoTest

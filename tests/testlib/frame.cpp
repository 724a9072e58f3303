/*
 * Packs metadata and unpacks frame payloads for tests, and picks frames out of a recorded list.
 * Each decoder reads the payload from its start and leaves the frame unchanged, so they can be
 * called repeatedly and in any order.
 */
#include "frame.h"

namespace TovoTest {

QByteArray packMetaData(const Tovo::MetaData &metaData)
{
    // The cast hands pack() the plain string map instead of the derived type.
    return pack(static_cast<const QMap<QString, QString> &>(metaData));
}

QString Frame::errorText() const
{
    QDataStream stream(data);
    qint32 code = 0;
    QString text;
    // The code comes first in the payload, so it has to be read to reach the text.
    stream >> code >> text;
    return text;
}

Tovo::MetaData Frame::metaData() const
{
    return value<Tovo::MetaData>();
}

Tovo::UDSEntryList Frame::entries() const
{
    Tovo::UDSEntryList list;
    Tovo::decodeEntryList(data, list);
    return list;
}

QList<int> commandsOf(const QList<Frame> &frames)
{
    QList<int> cmds;
    cmds.reserve(frames.size());
    for (const Frame &frame : frames)
        cmds.append(frame.cmd);
    return cmds;
}

QList<Frame> framesWith(const QList<Frame> &frames, int cmd)
{
    QList<Frame> result;
    for (const Frame &frame : frames) {
        if (frame.cmd == cmd)
            result.append(frame);
    }
    return result;
}

} // namespace TovoTest

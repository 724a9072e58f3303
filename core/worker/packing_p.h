#pragma once
// Packs message arguments the way the worker protocol carries them: QDataStream values, one after
// the other, in the stream's default version.
#include <QByteArray>
#include <QDataStream>
#include <QIODevice>

namespace Tovo {
template<typename... Args>
QByteArray pack(const Args &...args)
{
    QByteArray payload;
    QDataStream stream(&payload, QIODevice::WriteOnly);
    (stream << ... << args);
    return payload;
}
} // namespace Tovo

#pragma once
// String options of a job for its worker, and string results from it.
#include "tovocore_export.h"
#include <QMap>
#include <QMetaType>
#include <QString>

class QDataStream;

namespace Tovo {
// A QMap<QString, QString> with a name of its own; it travels in the QDataStream form of that map.
class MetaData : public QMap<QString, QString>
{
public:
    MetaData() = default;
    MetaData(const QMap<QString, QString> &other)
        : QMap<QString, QString>(other)
    { }
};

// Reads the map form as Qt writes it, but never allocates beyond what the stream holds. A damaged
// payload leaves the map empty and the stream's status set.
TOVOCORE_EXPORT QDataStream &operator>>(QDataStream &s, MetaData &metaData);
} // namespace Tovo
Q_DECLARE_METATYPE(Tovo::MetaData)

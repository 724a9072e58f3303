#pragma once
// String options of a job for its worker, and string results from it.
#include "tovocore_export.h"
#include <QMap>
#include <QMetaType>
#include <QString>

namespace Tovo {
// A QMap<QString, QString> with a name of its own; it travels in the QDataStream form of that map.
class MetaData : public QMap<QString, QString>
{
public:
    MetaData() = default;
    MetaData(const QMap<QString, QString> &other)
        : QMap<QString, QString>(other)
    {
    }
};
}
Q_DECLARE_METATYPE(Tovo::MetaData)

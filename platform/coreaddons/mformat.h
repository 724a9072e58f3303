#pragma once
// Formatting numbers for people.
#include "mcoreaddons_export.h"
#include <QLocale>
#include <QString>

class MCOREADDONS_EXPORT MFormat
{
public:
    // Fixed underlying types: values read from configuration may lie outside the list.
    enum BinaryUnitDialect : int {
        DefaultBinaryDialect = -1,
        IECBinaryDialect = 0, // 1024-based, "KiB"
        JEDECBinaryDialect = 1, // 1024-based, "KB"
        MetricBinaryDialect = 2, // 1000-based, "kB"
        LastBinaryDialect = MetricBinaryDialect,
    };
    enum BinarySizeUnits : int {
        DefaultBinaryUnits = -1, // the largest unit that keeps the number at or above one
        UnitByte = 0,
        UnitKiloByte,
        UnitMegaByte,
        UnitGigaByte,
        UnitTeraByte,
        UnitPetaByte,
        UnitExaByte,
        UnitZettaByte,
        UnitYottaByte,
        UnitLastUnit = UnitYottaByte,
    };

    explicit MFormat(const QLocale &locale = QLocale());

    // "1.5 KiB"; bytes are shown without decimals.
    QString formatByteSize(double size, int precision = 1, BinaryUnitDialect dialect = DefaultBinaryDialect,
                           BinarySizeUnits units = DefaultBinaryUnits) const;

private:
    QLocale m_locale;
};

/*
 * Turns a byte count into localized text in three steps: settle the dialect and its multiplier,
 * scale the size to a unit, then choose the translatable text for that pair. The number is
 * formatted by the locale given at construction, while the unit's text goes through i18nc().
 */
#include "mformat.h"
#include "mlocalizedstring.h"

#include <cmath>

MFormat::MFormat(const QLocale &locale)
    : m_locale(locale)
{ }

QString MFormat::formatByteSize(double size, int precision, BinaryUnitDialect dialect, BinarySizeUnits units) const
{
    // The default dialect and values out of range both become IEC, so the code below meets no
    // default marker.
    if (dialect <= DefaultBinaryDialect || dialect > LastBinaryDialect) {
        dialect = IECBinaryDialect;
    }
    const double multiplier = dialect == MetricBinaryDialect ? 1000.0 : 1024.0;

    int unit = 0;
    if (units == DefaultBinaryUnits) {
        // The unit index counts the divisions, so the unit constants must run upwards one by one
        // from bytes at 0. With 1024, a size of 1536 stops after one round at 1.5, and 1048576
        // after two at 1. fabs() lets negative sizes scale the same way, and the bound on unit
        // ends the loop for an infinite size.
        while (std::fabs(size) >= multiplier && unit < int(UnitLastUnit)) {
            size /= multiplier;
            ++unit;
        }
    } else {
        // A unit asked for is kept however small the result: 512 bytes in 1024-byte units give
        // 0.5. The clamp keeps a stray value within the known units.
        unit = qBound(0, int(units), int(UnitLastUnit));
        size /= std::pow(multiplier, unit);
    }
    // Whole bytes are shown without decimals, whatever precision was asked for.
    if (unit == UnitByte) {
        precision = 0;
    }
    const QString number = m_locale.toString(size, 'f', precision);

    switch (dialect) {
    case MetricBinaryDialect:
        switch (unit) {
        case UnitByte:
            return i18nc("size in bytes", "%1 B", number);
        case UnitKiloByte:
            return i18nc("size in 1000 bytes", "%1 kB", number);
        case UnitMegaByte:
            return i18nc("size in 10^6 bytes", "%1 MB", number);
        case UnitGigaByte:
            return i18nc("size in 10^9 bytes", "%1 GB", number);
        case UnitTeraByte:
            return i18nc("size in 10^12 bytes", "%1 TB", number);
        case UnitPetaByte:
            return i18nc("size in 10^15 bytes", "%1 PB", number);
        case UnitExaByte:
            return i18nc("size in 10^18 bytes", "%1 EB", number);
        case UnitZettaByte:
            return i18nc("size in 10^21 bytes", "%1 ZB", number);
        default:
            return i18nc("size in 10^24 bytes", "%1 YB", number);
        }
    // Divides by 1024 as IEC does but writes the shorter symbols: 1536 at precision 1 gives "1.5
    // KB" here and "1.5 KiB" in IEC, before translation. The metric text for 1500 is "1.5 kB",
    // with a small k.
    case JEDECBinaryDialect:
        switch (unit) {
        case UnitByte:
            return i18nc("size in bytes", "%1 B", number);
        case UnitKiloByte:
            return i18nc("memory size in 1024 bytes", "%1 KB", number);
        case UnitMegaByte:
            return i18nc("memory size in 2^20 bytes", "%1 MB", number);
        case UnitGigaByte:
            return i18nc("memory size in 2^30 bytes", "%1 GB", number);
        case UnitTeraByte:
            return i18nc("memory size in 2^40 bytes", "%1 TB", number);
        case UnitPetaByte:
            return i18nc("memory size in 2^50 bytes", "%1 PB", number);
        case UnitExaByte:
            return i18nc("memory size in 2^60 bytes", "%1 EB", number);
        case UnitZettaByte:
            return i18nc("memory size in 2^70 bytes", "%1 ZB", number);
        default:
            return i18nc("memory size in 2^80 bytes", "%1 YB", number);
        }
    // IEC arrives here, as the dialect that has no case of its own.
    default:
        switch (unit) {
        case UnitByte:
            return i18nc("size in bytes", "%1 B", number);
        case UnitKiloByte:
            return i18nc("size in 1024 bytes", "%1 KiB", number);
        case UnitMegaByte:
            return i18nc("size in 2^20 bytes", "%1 MiB", number);
        case UnitGigaByte:
            return i18nc("size in 2^30 bytes", "%1 GiB", number);
        case UnitTeraByte:
            return i18nc("size in 2^40 bytes", "%1 TiB", number);
        case UnitPetaByte:
            return i18nc("size in 2^50 bytes", "%1 PiB", number);
        case UnitExaByte:
            return i18nc("size in 2^60 bytes", "%1 EiB", number);
        case UnitZettaByte:
            return i18nc("size in 2^70 bytes", "%1 ZiB", number);
        default:
            return i18nc("size in 2^80 bytes", "%1 YiB", number);
        }
    }
}

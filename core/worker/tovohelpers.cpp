/*
 * Turns sizes, durations and item counts into display text, and converts file names, cache control
 * words, URLs and permission bits. The functions keep no state between calls except the binary
 * unit dialect, which is read from the configuration on first use and then shared by the size
 * functions.
 */
#include "tovohelpers.h"
#include "tovocorelogging.h"

#include "mconfiggroup.h"
#include "mformat.h"
#include "mlocalizedstring.h"
#include "msharedconfig.h"

#include <QTime>
#include <limits>

namespace {
constexpr QChar FractionSlash(0x2044);

MFormat::BinaryUnitDialect binaryUnitDialect()
{
    // Read once per process; anything outside the known dialects means the default one.
    static const int dialect = [] {
        const int value = MSharedConfig::openConfig()
                              ->group(QStringLiteral("Locale"))
                              .readEntry(QStringLiteral("BinaryUnitDialect"), -1);
        // Keeps the cast below within the known dialects; a missing key reads as -1 and also ends
        // as 0.
        return value >= 0 && value <= 2 ? value : 0;
    }();
    return MFormat::BinaryUnitDialect(dialect);
}

// Indexed by CacheControl value in both directions, so the order must match the enum up to
// CC_Reload.
const char *const cacheControlNames[] = {"CacheOnly", "Cache", "Verify", "Refresh", "Reload"};
} // namespace

namespace Tovo {

QString convertSize(quint64 size)
{
    return MFormat().formatByteSize(double(size), 1, binaryUnitDialect(), MFormat::DefaultBinaryUnits);
}

// At 2^54 KiB, exactly 16 EiB, the multiplication would wrap to 0; the double keeps the magnitude.
QString convertSizeFromKiB(quint64 kibSize)
{
    // Sizes past 16 EiB would wrap in 64 bits; show them as they are.
    if (kibSize > std::numeric_limits<quint64>::max() / 1024) {
        return MFormat().formatByteSize(double(kibSize) * 1024.0, 1, binaryUnitDialect(), MFormat::DefaultBinaryUnits);
    }
    return convertSize(kibSize * 1024);
}

QString number(quint64 size)
{
    return QString::number(size, 10);
}

// The division rounds down: 1000 total, 400 processed at 250 per second gives 2. A result of 0 can
// also mean that the size or speed is unknown.
unsigned int calculateRemainingSeconds(quint64 totalSize, quint64 processedSize, quint64 speed)
{
    // More processed than announced (a file that grew) means nothing is left, not a wrapped difference.
    if (totalSize == 0 || speed == 0 || processedSize >= totalSize) {
        return 0;
    }
    const quint64 seconds = (totalSize - processedSize) / speed;
    // Saturate: the low 32 bits of a huge figure would be a small, wrong one.
    return seconds > std::numeric_limits<unsigned int>::max() ? std::numeric_limits<unsigned int>::max()
                                                              : static_cast<unsigned int>(seconds);
}

// Whole days are split off because QTime is valid only below 24 hours: 90061 gives 1 day and
// 01:01:01.
QString convertSeconds(unsigned int seconds)
{
    const unsigned int days = seconds / 86400;
    const unsigned int rest = seconds % 86400;
    const QString time =
        QTime(int(rest / 3600), int(rest / 60 % 60), int(rest % 60)).toString(QStringLiteral("hh:mm:ss"));
    if (days == 0) {
        return time;
    }
    return i18np("1 day %2", "%1 days %2", days, time);
}

// The item total is put in front when files and folders don't account for it: 5 items with 2 files
// and 1 folder give "5 Items: 1 Folder, 2 Files". With folders alone the size is left out even if
// showSize is set.
QString itemsSummaryString(uint items, uint files, uint dirs, quint64 size, bool showSize)
{
    if (items == 0 && files == 0 && dirs == 0) {
        return i18np("%1 Item", "%1 Items", 0);
    }
    const QString folders = i18np("1 Folder", "%1 Folders", dirs);
    const QString filesText = i18np("1 File", "%1 Files", files);
    QString summary;
    if (files > 0 && dirs > 0) {
        summary = showSize ? i18nc("folders, files (size)", "%1, %2 (%3)", folders, filesText, convertSize(size))
                           : i18nc("folders, files", "%1, %2", folders, filesText);
    } else if (files > 0) {
        summary = showSize ? i18nc("files (size)", "%1 (%2)", filesText, convertSize(size)) : filesText;
    } else if (dirs > 0) {
        summary = folders;
    }
    // Widened so that the sum of two large counts can't wrap.
    if (quint64(files) + dirs < items) {
        const QString itemsText = i18np("%1 Item", "%1 Items", items);
        return summary.isEmpty() ? itemsText : i18nc("items: folders, files (size)", "%1: %2", itemsText, summary);
    }
    return summary;
}

// Makes the name usable as a single path component; decodeFileName() does not turn the character
// back.
QString encodeFileName(const QString &name)
{
    QString encoded = name;
    encoded.replace(QLatin1Char('/'), FractionSlash);
    return encoded;
}

QString decodeFileName(const QString &name)
{
    return name;
}

// Case is ignored; an unknown or empty word gives CC_Verify.
CacheControl parseCacheControl(const QString &cacheControl)
{
    const QString word = cacheControl.toLower();
    for (int i = 0; i <= CC_Reload; ++i) {
        if (word == QLatin1String(cacheControlNames[i]).toString().toLower()) {
            return CacheControl(i);
        }
    }
    qCDebug(logCategoryCore) << "unrecognized Cache control option:" << cacheControl;
    return CC_Verify;
}

QString getCacheControlString(CacheControl cacheControl)
{
    const int value = int(cacheControl);
    if (value >= 0 && value <= CC_Reload) {
        return QLatin1String(cacheControlNames[value]);
    }
    qCDebug(logCategoryCore) << "unrecognized Cache control enum value:" << value;
    return QString();
}

// A query counts as a level of its own: "/a/b?x" gives "/a/b", and "/a/b/" gives "/a/". The
// trailing slash goes first, since RemoveFilename would otherwise remove nothing.
QUrl upUrl(const QUrl &url)
{
    if (!url.isValid() || url.isRelative()) {
        return QUrl();
    }
    QUrl parent(url);
    if (url.hasQuery()) {
        parent.setQuery(QString());
        return parent;
    }
    parent.setFragment(QString());
    return parent.adjusted(QUrl::StripTrailingSlash).adjusted(QUrl::RemoveFilename);
}

// Spreads the octal Unix bits into the hex digits of QFile's permissions: 0754 becomes 0x7054,
// with owner, group and others in separate digits. Bits above 0777, such as setuid, are dropped.
int convertPermissions(int permissions)
{
    if (permissions <= 0) {
        return 0;
    }
    return (permissions & 07) | ((permissions & 0700) << 6) | ((permissions & 070) << 1);
}
} // namespace Tovo

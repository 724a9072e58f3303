/*
 * Turns mountinfo text into entries and finds the entry that holds a given path. current() reads
 * the process's table and hands the bytes to parseMountInfo(), which cuts them into lines and has
 * parseLine() check and fill one entry for each. findByPath() then searches such a list, with
 * holdsPath() as its path test. No table is kept between calls, so every current() reads afresh
 * and the caller owns the list.
 */
#include "mmounttable.h"
#include "mfileutils.h"

#include <QFile>
#include <QLoggingCategory>

#include <sys/sysmacros.h>

namespace {
const QLoggingCategory &logCategoryMountTable()
{
    static const QLoggingCategory category("wv.coreaddons.mounttable", QtWarningMsg);
    return category;
}

// The table is a few kilobytes; a bound keeps a broken /proc from eating memory.
constexpr qint64 MaxTableSize = 16 << 20;

// -1 marks a character that is no octal digit, so decodeField() can test all three digits before
// using them.
int octalDigit(char c)
{
    return c >= '0' && c <= '7' ? c - '0' : -1;
}

// The kernel writes blank, tab, newline and backslash as "\ooo"; anything else stays as it is.
QString decodeField(const QByteArray &field)
{
    if (!field.contains('\\')) {
        return QFile::decodeName(field);
    }
    // Bytes are gathered first and decoded together at the end, because one character of a name
    // may span several bytes.
    QByteArray bytes;
    bytes.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        // "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a blank. The first digit may be 3 at most, which
        // keeps the value within a byte (\377 is 255). The decoded byte is not looked at again, so
        // "\134040" becomes the four characters "\040" and not a blank.
        if (field.at(i) == '\\' && i + 3 < field.size()) {
            const int a = octalDigit(field.at(i + 1));
            const int b = octalDigit(field.at(i + 2));
            const int c = octalDigit(field.at(i + 3));
            if (a >= 0 && a <= 3 && b >= 0 && c >= 0) {
                bytes.append(char(a * 64 + b * 8 + c));
                i += 3;
                continue;
            }
        }
        bytes.append(field.at(i));
    }
    return QFile::decodeName(bytes);
}

bool parseNumber(const QByteArray &text, unsigned int *value)
{
    bool ok = false;
    const uint number = text.toUInt(&ok, 10);
    *value = number;
    // A sign is refused here, whatever toUInt() makes of it: a field must not pass as a number
    // with one.
    return ok && !text.startsWith('+') && !text.startsWith('-');
}

// "36 35 98:0 /mnt1 /mnt/parent rw,noatime master:1 - ext3 /dev/root rw,errors=continue"
bool parseLine(const QByteArray &line, MMountTableEntry *entry)
{
    const QList<QByteArray> fields = line.split(' ');
    // Six fixed fields, any number of optional ones, "-", then type, source and super options.
    qsizetype separator = -1;
    // The search starts behind the six fixed fields, so a "-" among those is not taken for the
    // separator. In the example above, "master:1" is field 6 and "-" field 7, which puts the type
    // at 8, the source at 9 and the super options at 10.
    for (qsizetype i = 6; i < fields.size(); ++i) {
        if (fields.at(i) == "-") {
            separator = i;
            break;
        }
    }
    // Type and source must follow the separator; the super options may be absent.
    if (separator < 0 || fields.size() < separator + 3) {
        return false;
    }
    unsigned int id = 0;
    // The two ids are only checked for their shape; their values are not kept.
    if (!parseNumber(fields.at(0), &id) || !parseNumber(fields.at(1), &id)) {
        return false;
    }
    const QByteArray &device = fields.at(2);
    const qsizetype colon = device.indexOf(':');
    unsigned int major = 0;
    unsigned int minor = 0;
    if (colon <= 0 || !parseNumber(device.left(colon), &major) || !parseNumber(device.mid(colon + 1), &minor)) {
        return false;
    }
    const QByteArray &mountPoint = fields.at(4);
    if (!mountPoint.startsWith('/') || fields.at(separator + 1).isEmpty()) {
        return false;
    }
    // The entry is written only from here on, after the last check, so a refused line leaves it
    // untouched. makedev() packs the numbers the way st_dev does, which lets findByPath() compare
    // the two directly.
    entry->deviceId = quint64(makedev(major, minor));
    entry->mountPoint = decodeField(mountPoint);
    entry->mountType = decodeField(fields.at(separator + 1));
    entry->mountedFrom = decodeField(fields.at(separator + 2));
    entry->options = decodeField(fields.at(5)).split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (fields.size() > separator + 3) {
        const QStringList superOptions =
            decodeField(fields.at(separator + 3)).split(QLatin1Char(','), Qt::SkipEmptyParts);
        // Only exact repeats are dropped: "rw,noatime" and "rw,errors=continue" give rw, noatime,
        // errors=continue. A mount that is "ro" on an "rw" super block lists both, its own "ro"
        // first.
        for (const QString &option : superOptions) {
            if (!entry->options.contains(option)) {
                entry->options.append(option);
            }
        }
    }
    return true;
}
} // namespace

namespace MMountTable {

QList<MMountTableEntry> parseMountInfo(const QByteArray &text, int *brokenLines)
{
    QList<MMountTableEntry> table;
    int broken = 0;
    int lineNumber = 0;
    qsizetype start = 0;
    while (start < text.size()) {
        // A last line without a newline runs to the end of the text; `start` then lies past the
        // end and the loop stops.
        qsizetype end = text.indexOf('\n', start);
        if (end < 0) {
            end = text.size();
        }
        const QByteArray line = text.mid(start, end - start);
        start = end + 1;
        ++lineNumber;
        // An empty line counts for the line number in the log but not as broken.
        if (line.isEmpty()) {
            continue;
        }
        MMountTableEntry entry;
        if (parseLine(line, &entry)) {
            table.append(std::move(entry));
        } else {
            ++broken;
            qCWarning(logCategoryMountTable) << "Skipping malformed mount table line" << lineNumber;
        }
    }
    if (brokenLines) {
        *brokenLines = broken;
    }
    return table;
}

QList<MMountTableEntry> current()
{
    QByteArray text;
    QString error;
    // A failed read gives the same empty list as an empty table; only the log tells them apart.
    if (!MFileUtils::readRegularFile(QStringLiteral("/proc/self/mountinfo"), MaxTableSize, &text, &error)) {
        qCWarning(logCategoryMountTable) << "Cannot read the mount table:" << error;
        return {};
    }
    return parseMountInfo(text);
}

bool holdsPath(const QString &mountPoint, const QString &path)
{
    // The root needs its own case: it already ends in '/', so the test below would look at the 'h'
    // of "/home" and refuse it.
    if (mountPoint == QLatin1String("/")) {
        return path.startsWith(QLatin1Char('/'));
    }
    // For "/mnt/a" the character at index 6 decides: '/' in "/mnt/a/b", 'b' in "/mnt/ab". The
    // order of the tests keeps that index within the path. Only text is compared, so links and
    // ".." are not resolved.
    return path.startsWith(mountPoint)
           && (path.size() == mountPoint.size() || path.at(mountPoint.size()) == QLatin1Char('/'));
}

// The result points into `table`, so the list must outlive it unchanged; do not pass a temporary
// such as the result of current().
const MMountTableEntry *findByPath(const QList<MMountTableEntry> &table, const QString &path, quint64 deviceId)
{
    const MMountTableEntry *best = nullptr;
    for (const MMountTableEntry &entry : table) {
        if (entry.deviceId != deviceId) {
            continue;
        }
        // Later entries of the same length are mounted over earlier ones.
        if (holdsPath(entry.mountPoint, path) && (!best || entry.mountPoint.size() >= best->mountPoint.size())) {
            best = &entry;
        }
    }
    return best;
}

} // namespace MMountTable

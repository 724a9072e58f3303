// tovo stat, rename, symlink and rmdir: one simple job each.
#include "command.h"

#include "simplejob.h"
#include "statjob.h"
#include "udsentry.h"

#include <QDateTime>

#include <sys/stat.h>

using Tovo::UDSEntry;
using namespace Example;

namespace {

// Masking with S_IFMT leaves only the type bits: 0100644 becomes 0100000, which is S_IFREG,
// "file". A mode without a known type prints whole in octal, so 0644 gives "unknown (0644)".
QString fileTypeName(long long mode)
{
    switch (mode & S_IFMT) {
    case S_IFREG:
        return QStringLiteral("file");
    case S_IFDIR:
        return QStringLiteral("folder");
    case S_IFLNK:
        return QStringLiteral("link");
    case S_IFCHR:
        return QStringLiteral("character device");
    case S_IFBLK:
        return QStringLiteral("block device");
    case S_IFIFO:
        return QStringLiteral("fifo");
    case S_IFSOCK:
        return QStringLiteral("socket");
    default:
        return QStringLiteral("unknown (0%1)").arg(mode, 0, 8);
    }
}

struct FieldLabel
{
    // The UDSEntry field number, which also carries the bits for the kind of value that
    // fieldValue() tests.
    uint field;
    const char *label;
};

// The fields this client names; any other prints by its number.
constexpr FieldLabel FieldLabels[] = {
    {UDSEntry::UDS_NAME, "name"},
    {UDSEntry::UDS_DISPLAY_NAME, "display name"},
    {UDSEntry::UDS_FILE_TYPE, "type"},
    {UDSEntry::UDS_SIZE, "size"},
    {UDSEntry::UDS_SIZE_LARGE, "size (large)"},
    {UDSEntry::UDS_RECURSIVE_SIZE, "tree size"},
    {UDSEntry::UDS_ACCESS, "access"},
    {UDSEntry::UDS_USER, "user"},
    {UDSEntry::UDS_GROUP, "group"},
    {UDSEntry::UDS_LOCAL_USER_ID, "user id"},
    {UDSEntry::UDS_LOCAL_GROUP_ID, "group id"},
    {UDSEntry::UDS_MODIFICATION_TIME, "modified"},
    {UDSEntry::UDS_ACCESS_TIME, "accessed"},
    {UDSEntry::UDS_CREATION_TIME, "created"},
    {UDSEntry::UDS_LINK_DEST, "link target"},
    {UDSEntry::UDS_LOCAL_PATH, "local path"},
    {UDSEntry::UDS_URL, "url"},
    {UDSEntry::UDS_TARGET_URL, "target url"},
    {UDSEntry::UDS_MIME_TYPE, "mime type"},
    {UDSEntry::UDS_GUESSED_MIME_TYPE, "guessed mime type"},
    {UDSEntry::UDS_HIDDEN, "hidden"},
    {UDSEntry::UDS_ICON_NAME, "icon"},
    {UDSEntry::UDS_DEVICE_ID, "device"},
    {UDSEntry::UDS_INODE, "inode"},
    {UDSEntry::UDS_EXTENDED_ACL, "extended acl"},
    {UDSEntry::UDS_ACL_STRING, "acl"},
    {UDSEntry::UDS_DEFAULT_ACL_STRING, "default acl"},
    {UDSEntry::UDS_COMMENT, "comment"},
};

// A linear search through the table; a field missing from it still prints, by its number in
// hexadecimal, such as "field 0x2a".
QString fieldName(uint field)
{
    for (const FieldLabel &known : FieldLabels) {
        if (known.field == field) {
            return QString::fromLatin1(known.label);
        }
    }
    return QStringLiteral("field 0x%1").arg(field, 0, 16);
}

// The order of the tests matters. UDS_NAME comes first because entryName() can recover bytes from
// UDS_URL that the plain string lacks. String fields leave next, so numberValue() is asked only
// for the rest.
QString fieldValue(const UDSEntry &entry, uint field)
{
    if (field == UDSEntry::UDS_NAME) {
        return escaped(entryName(entry));
    }
    if (field & UDSEntry::UDS_STRING) {
        return escaped(entry.stringValue(field));
    }
    const long long number = entry.numberValue(field);
    // Compares against the whole of UDS_TIME, since a test for non-zero would also accept a field
    // that shares just some of its bits.
    if ((field & UDSEntry::UDS_TIME) == UDSEntry::UDS_TIME) {
        return QDateTime::fromSecsSinceEpoch(number).toString(Qt::ISODate);
    }
    switch (field) {
    case UDSEntry::UDS_FILE_TYPE:
        return fileTypeName(number);
    case UDSEntry::UDS_ACCESS:
        // Keeps the permission bits with setuid, setgid and sticky, and drops any type bits:
        // 0100644 prints as "0644", padded with zeros to four octal digits.
        return QStringLiteral("%1").arg(number & 07777, 4, 8, QLatin1Char('0'));
    default:
        return QString::number(number);
    }
}

// Runs as the report of stat(), on success only, and prints the fields in the order the entry
// gives them.
void printEntry(Tovo::Job *job)
{
    const UDSEntry &entry = static_cast<Tovo::StatJob *>(job)->statResult();
    const QList<uint> fields = entry.fields();
    for (uint field : fields) {
        // The field width applies to each item written, so the colon is joined to the label first
        // and both are padded as one: "name:" gets nine spaces. The width goes back to 0 before
        // the value, or the value and the line break would be padded too.
        out() << qSetFieldWidth(14) << Qt::left << (fieldName(field) + QLatin1Char(':')) << qSetFieldWidth(0)
              << fieldValue(entry, field) << '\n';
    }
}

int stat(const QStringList &args)
{
    if (args.size() != 1) {
        return usage();
    }
    return runJob(Tovo::stat(urlFromArgument(args.at(0)), Tovo::HideProgressInfo), &printEntry);
}

int rename(const QStringList &args)
{
    if (args.size() != 2) {
        return usage();
    }
    return runJob(Tovo::rename(urlFromArgument(args.at(0)), urlFromArgument(args.at(1)), Tovo::HideProgressInfo));
}

int symlink(const QStringList &args)
{
    if (args.size() != 2) {
        return usage();
    }
    // The target goes to the job as typed, not through urlFromArgument(), so a relative "../a" is
    // not resolved against the working folder. Only the link's own place is a URL.
    return runJob(Tovo::symlink(args.at(0), urlFromArgument(args.at(1)), Tovo::HideProgressInfo));
}

int rmdir(const QStringList &args)
{
    if (args.size() != 1) {
        return usage();
    }
    return runJob(Tovo::rmdir(urlFromArgument(args.at(0))));
}

} // namespace

// `&stat` could also mean the stat() of sys/stat.h; the type of Command::run picks the one that
// takes a QStringList. The macro builds the variable's name from the line number, so each
// registration in a file needs its own line.
TOVO_EXAMPLE_COMMAND("stat", "URL", &stat);
TOVO_EXAMPLE_COMMAND("rename", "SRC DEST", &rename);
TOVO_EXAMPLE_COMMAND("symlink", "TARGET URL", &symlink);
TOVO_EXAMPLE_COMMAND("rmdir", "URL", &rmdir);

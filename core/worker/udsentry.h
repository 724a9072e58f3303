#pragma once
// One file, folder, link or virtual item as a small list of typed fields.
#include "tovocore_export.h"
#include <QList>
#include <QMetaType>
#include <QSharedDataPointer>
#include <QString>

class QDataStream;
class QDebug;
struct stat;

namespace Tovo {
class UDSEntryPrivate;

// Fields are kept in insertion order and looked up by a linear scan: entries are small and made
// by the hundred thousand, so a flat array beats any map. Copies share the fields until written.
class TOVOCORE_EXPORT UDSEntry
{
public:
    // The kind of value is coded in the high bits of the id.
    enum FieldId : uint {
        UDS_STRING = 0x1000000,
        UDS_NUMBER = 0x2000000,
        UDS_TIME = 0x4000000 | UDS_NUMBER,

        UDS_SIZE = 1 | UDS_NUMBER,
        UDS_SIZE_LARGE = 2 | UDS_NUMBER,
        UDS_USER = 3 | UDS_STRING,
        UDS_ICON_NAME = 4 | UDS_STRING,
        UDS_GROUP = 5 | UDS_STRING,
        UDS_NAME = 6 | UDS_STRING,
        UDS_LOCAL_PATH = 7 | UDS_STRING,
        UDS_HIDDEN = 8 | UDS_NUMBER,
        UDS_ACCESS = 9 | UDS_NUMBER,
        UDS_MODIFICATION_TIME = 10 | UDS_TIME,
        UDS_ACCESS_TIME = 11 | UDS_TIME,
        UDS_CREATION_TIME = 12 | UDS_TIME,
        UDS_FILE_TYPE = 13 | UDS_NUMBER,
        UDS_LINK_DEST = 14 | UDS_STRING,
        UDS_URL = 15 | UDS_STRING,
        UDS_MIME_TYPE = 16 | UDS_STRING,
        UDS_GUESSED_MIME_TYPE = 17 | UDS_STRING,
        UDS_XML_PROPERTIES = 18 | UDS_STRING,
        UDS_EXTENDED_ACL = 19 | UDS_NUMBER,
        UDS_ACL_STRING = 20 | UDS_STRING,
        UDS_DEFAULT_ACL_STRING = 21 | UDS_STRING,
        UDS_DISPLAY_NAME = 22 | UDS_STRING,
        UDS_TARGET_URL = 23 | UDS_STRING,
        UDS_DISPLAY_TYPE = 24 | UDS_STRING,
        UDS_ICON_OVERLAY_NAMES = 25 | UDS_STRING,
        UDS_COMMENT = 26 | UDS_STRING,
        UDS_DEVICE_ID = 27 | UDS_NUMBER,
        UDS_INODE = 28 | UDS_NUMBER,
        UDS_RECURSIVE_SIZE = 29 | UDS_NUMBER,
        UDS_LOCAL_USER_ID = 30 | UDS_NUMBER,
        UDS_LOCAL_GROUP_ID = 31 | UDS_NUMBER,

        // Protocol-specific extra columns, in the order the protocol announces them.
        UDS_EXTRA = 100 | UDS_STRING,
        UDS_EXTRA_END = 140 | UDS_STRING,
    };

    UDSEntry();
    // Name, size, device, inode, type, access bits, modification and access time, owner and group ids.
    UDSEntry(const struct stat &buff, const QString &name);
    UDSEntry(const UDSEntry &other);
    UDSEntry(UDSEntry &&other) noexcept;
    UDSEntry &operator=(const UDSEntry &other);
    UDSEntry &operator=(UDSEntry &&other) noexcept;
    ~UDSEntry();

    // The first field with the id; a null string if there is none.
    QString stringValue(uint field) const;
    // The first field with the id, else defaultValue. A string field answers its number slot,
    // the smallest 64-bit value.
    long long numberValue(uint field, long long defaultValue = 0) const;

    bool isDir() const;
    bool isLink() const;

    void reserve(int size);
    // Append without looking for an existing field with the id.
    void fastInsert(uint field, const QString &value);
    void fastInsert(uint field, QString &&value);
    void fastInsert(uint field, long long value);
    // Overwrite the first field with the id, or append one.
    void replace(uint field, const QString &value);
    void replace(uint field, long long value);

    // The ids in storage order, duplicates included.
    QList<uint> fields() const;
    int count() const;
    bool contains(uint field) const;
    void clear();

private:
    friend class UDSEntryPrivate;

    QSharedDataPointer<UDSEntryPrivate> d;
};

// Entry batches of listings and of the list-entries message.
using UDSEntryList = QList<UDSEntry>;

TOVOCORE_EXPORT bool operator==(const UDSEntry &entry, const UDSEntry &other);
TOVOCORE_EXPORT bool operator!=(const UDSEntry &entry, const UDSEntry &other);

// int32 field count, then per field the uint32 id and a QString (string bit) or a qint64 (number
// bit). A damaged stream leaves the entry empty and the stream's status at ReadCorruptData or
// ReadPastEnd.
TOVOCORE_EXPORT QDataStream &operator<<(QDataStream &s, const UDSEntry &entry);
TOVOCORE_EXPORT QDataStream &operator>>(QDataStream &s, UDSEntry &entry);
TOVOCORE_EXPORT QDebug operator<<(QDebug stream, const UDSEntry &entry);

// The list-entries payload: serialised entries back to back, no count.
TOVOCORE_EXPORT QByteArray encodeEntryList(const UDSEntryList &entries);
// Reads such a payload. A damaged payload is rejected whole: false, and entries is left empty.
TOVOCORE_EXPORT bool decodeEntryList(const QByteArray &payload, UDSEntryList &entries);
} // namespace Tovo

Q_DECLARE_TYPEINFO(Tovo::UDSEntry, Q_RELOCATABLE_TYPE);
Q_DECLARE_METATYPE(Tovo::UDSEntry)

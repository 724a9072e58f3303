/*
 * Stores the typed fields of a listing entry in an implicitly shared flat vector and turns them
 * into bytes and back. Writing measures an entry with wireSize and fills one block with
 * writeFields; reading goes through parse when the bytes lie in memory and through QDataStream
 * calls otherwise. Both read paths pass their strings through one cache per thread, so entries
 * read one after another share equal strings. The type bit of the id, not the kind of value held,
 * decides the wire format, so the size count, the writers and the readers must test the bits in
 * the same order.
 */
#include "udsentry.h"

#include "boundedstream_p.h"

#include <QBuffer>
#include <QDataStream>
#include <QDebug>
#include <QVarLengthArray>
#include <QtEndian>

#include <algorithm>
#include <limits>
#include <new>
#include <sys/stat.h>
#include <vector>

namespace Tovo {
namespace {
// The number slot of a string field.
constexpr qint64 StringFieldNumber = std::numeric_limits<qint64>::min();
// Smallest wire size of a field that is stored: an id and a string length.
constexpr qsizetype MinStoredFieldBytes = 8;
// Reserve no more than this from a field count; larger entries grow as they are read.
constexpr int MaxReserveFromCount = 256;
// Field positions beyond this are not shared through the reader's string cache.
constexpr int MaxCachedPositions = 256;
// A QString of this many bytes on the wire means a null string.
constexpr quint32 NullStringLength = 0xffffffff;

// Where both bits matter, this one is tested first: an id with both bits is a string on the wire,
// and an id with neither carries no value at all.
bool isStringId(uint id)
{
    return id & UDSEntry::UDS_STRING;
}

bool isNumberId(uint id)
{
    return id & UDSEntry::UDS_NUMBER;
}

// One field: a string or a number, as it was inserted. 32 bytes, so a listing of a hundred
// thousand files stays compact.
class Field
{
public:
    Field(uint id, const QString &value)
        : m_string(value),
          m_id(id),
          m_isString(true)
    { }
    Field(uint id, QString &&value) noexcept
        : m_string(std::move(value)),
          m_id(id),
          m_isString(true)
    { }
    Field(uint id, qint64 value) noexcept
        : m_number(value),
          m_id(id),
          m_isString(false)
    { }
    // The flag is copied first because it tells which union member to construct. Placement new is
    // needed since the raw storage holds no QString yet that could be assigned to.
    Field(const Field &other)
        : m_id(other.m_id),
          m_isString(other.m_isString)
    {
        if (m_isString)
            new (&m_string) QString(other.m_string);
        else
            m_number = other.m_number;
    }
    // Has to stay noexcept: std::vector moves copyable elements on growth only if the move cannot
    // throw, and copies them otherwise. The source keeps its flag and a moved-from QString, which
    // its own destructor still ends.
    Field(Field &&other) noexcept
        : m_id(other.m_id),
          m_isString(other.m_isString)
    {
        if (m_isString)
            new (&m_string) QString(std::move(other.m_string));
        else
            m_number = other.m_number;
    }
    Field &operator=(const Field &other)
    {
        if (this != &other) {
            // The copy is made before the old value is destroyed; the move assignment then handles
            // a change between string and number.
            Field copy(other);
            *this = std::move(copy);
        }
        return *this;
    }
    Field &operator=(Field &&other) noexcept
    {
        // Destroying and rebuilding covers every pairing of string and number. Self-assignment is
        // left out, since the destructor would end the very string the constructor then reads.
        if (this != &other) {
            this->~Field();
            new (this) Field(std::move(other));
        }
        return *this;
    }
    ~Field()
    {
        if (m_isString)
            m_string.~QString();
    }

    uint id() const { return m_id; }
    bool isString() const { return m_isString; }
    // Only for a string field.
    const QString &stringRef() const { return m_string; }
    QString string() const { return m_isString ? m_string : QString(); }
    // The fixed answer for strings keeps the bytes of a QString from being read as a number.
    // writeFields relies on it for a number id that holds a string.
    qint64 number() const { return m_isString ? StringFieldNumber : m_number; }

    void setString(const QString &value)
    {
        // A live string can be assigned to, but over a number a QString has to be constructed
        // first. The id stays as it is, so a number id can hold a string from here on.
        if (m_isString) {
            m_string = value;
        } else {
            new (&m_string) QString(value);
            m_isString = true;
        }
    }
    void setNumber(qint64 value)
    {
        // The string must be destroyed before the number overwrites its storage, or its buffer
        // would leak.
        if (m_isString) {
            m_string.~QString();
            m_isString = false;
        }
        m_number = value;
    }

private:
    union
    {
        QString m_string;
        qint64 m_number;
    };
    uint m_id;
    bool m_isString;
};

// Strings of the previous entries, by field position: consecutive entries of a listing with
// equal user, group or MIME type strings then share one buffer.
thread_local std::vector<QString> t_stringCache;

// The cached string of the position when it equals value, else value, which then takes the slot.
QString sharedString(std::vector<QString> &cache, qsizetype position, QString &&value)
{
    // Passed through without a slot, so the cache holds at most 256 strings per thread, however
    // many fields an entry claims.
    if (position >= MaxCachedPositions)
        return std::move(value);
    if (qsizetype(cache.size()) <= position)
        cache.resize(position + 1);
    QString &slot = cache[position];
    // QString compares null and empty as equal, so nullness is checked apart: an empty string in
    // the slot must not be handed out for a null one, which has its own length mark on the wire.
    if (slot.isNull() != value.isNull() || slot != value)
        slot = std::move(value);
    return slot;
}

// Equal to the big-endian UTF-16 text at chars, without decoding it into a new string.
bool equalsBigEndian(const QString &string, const char *chars, qsizetype length)
{
    // A null slot does not match even at length 0: parse has dealt with null strings before it
    // calls this, so the text here is a real, if empty, one.
    if (string.size() != length || string.isNull())
        return false;
    const QChar *ours = string.constData();
    for (qsizetype i = 0; i < length; ++i) {
        // The text may start at an odd address. qFromBigEndian reads it bytewise, where a cast to
        // a char16_t pointer would need alignment.
        if (qFromBigEndian<char16_t>(chars + 2 * i) != ours[i].unicode())
            return false;
    }
    return true;
}

// Byte count of the serialised entry, or -1 when it does not fit the flat writer.
qsizetype wireSize(const std::vector<Field> &fields)
{
    // Must add up exactly what writeFields puts out. A UDS_NAME of "ab" and a UDS_SIZE take 4 for
    // the count, 4 + 4 + 4 for the name and 4 + 8 for the size: 28 bytes. A null string, or a
    // number held under a string id, counts as its length mark alone.
    qsizetype size = 4;
    for (const Field &field : fields) {
        size += 4;
        if (isStringId(field.id())) {
            size += 4;
            if (field.isString())
                size += 2 * field.stringRef().size();
        } else if (isNumberId(field.id())) {
            size += 8;
        }
    }
    // The limit is half the int range, not all of it, so that encodeEntryList can add a whole
    // entry to its running total before it checks again.
    return size > std::numeric_limits<int>::max() / 2 ? -1 : size;
}

// The caller provides wireSize(fields) bytes at out; nothing is checked here. The result is the
// position behind the last byte, where encodeEntryList writes the next entry.
char *writeFields(const std::vector<Field> &fields, char *out)
{
    qToBigEndian<qint32>(qint32(fields.size()), out);
    out += 4;
    for (const Field &field : fields) {
        qToBigEndian<quint32>(field.id(), out);
        out += 4;
        if (isStringId(field.id())) {
            // A number held under a string id goes out as a null string, just as the stream branch
            // of save() writes it.
            if (!field.isString() || field.stringRef().isNull()) {
                qToBigEndian<quint32>(NullStringLength, out);
                out += 4;
            } else {
                const QString &string = field.stringRef();
                qToBigEndian<quint32>(quint32(2 * string.size()), out);
                out += 4;
                qToBigEndian<char16_t>(string.constData(), string.size(), out);
                out += 2 * string.size();
            }
        } else if (isNumberId(field.id())) {
            qToBigEndian<qint64>(field.number(), out);
            out += 8;
        }
    }
    return out;
}

// load() maps PastEnd and Corrupt to the matching stream status, while decodeEntryList treats both
// simply as failure.
enum class ReadResult { Ok, PastEnd, Corrupt };

// Signal signatures name lists of entries by their alias, so string-based connections need it.
void registerEntryListAlias()
{
    qRegisterMetaType<UDSEntryList>("Tovo::UDSEntryList");
}
} // namespace
Q_CONSTRUCTOR_FUNCTION(registerEntryListAlias)

class UDSEntryPrivate : public QSharedData
{
public:
    static UDSEntryPrivate *sharedEmpty();
    static const UDSEntryPrivate *get(const UDSEntry &entry) { return entry.d.constData(); }
    // Private data of the entry's own, emptied: shared data is left to its other owners uncopied.
    static UDSEntryPrivate *emptied(UDSEntry &entry)
    {
        // Calling data() on shared fields would copy them only to have them cleared. With a count
        // of 1 nothing is copied, and the vector's capacity is reused.
        if (entry.d.constData()->ref.loadRelaxed() != 1)
            entry.d = new UDSEntryPrivate;
        UDSEntryPrivate *data = entry.d.data();
        data->fields.clear();
        return data;
    }

    const Field *find(uint id) const
    {
        for (const Field &field : fields) {
            if (field.id() == id)
                return &field;
        }
        return nullptr;
    }
    Field *find(uint id)
    {
        for (Field &field : fields) {
            if (field.id() == id)
                return &field;
        }
        return nullptr;
    }

    void save(QDataStream &s) const;
    void load(QDataStream &s);
    ReadResult parse(const char *&p, const char *end);

    std::vector<Field> fields;
};

// Gives default-constructed and cleared entries one common object, so they allocate nothing until
// they are written. An entry using it sees a count of at least 2, so any non-const access detaches
// and the common object stays empty.
UDSEntryPrivate *UDSEntryPrivate::sharedEmpty()
{
    // Never freed: the extra reference keeps every detach from deleting it.
    static UDSEntryPrivate *const empty = [] {
        auto *data = new UDSEntryPrivate;
        data->ref.ref();
        return data;
    }();
    return empty;
}

// Reads one serialised entry from [p, end) and advances p past it.
ReadResult UDSEntryPrivate::parse(const char *&p, const char *end)
{
    // On failure p is left somewhere inside the entry and fields keeps what was read so far, so
    // both callers discard the result.
    fields.clear();
    if (end - p < 4)
        return ReadResult::PastEnd;
    const qint32 count = qFromBigEndian<qint32>(p);
    p += 4;
    if (count < 0)
        return ReadResult::Corrupt;
    std::vector<QString> &cache = t_stringCache;
    // The payload bounds the reserve, not the count it claims.
    fields.reserve(
        size_t(std::min<qsizetype>({qsizetype(count), (end - p) / MinStoredFieldBytes, MaxReserveFromCount})));
    // A field whose id has neither type bit is dropped but still takes up a position. The loop
    // index, not fields.size(), therefore picks the cache slot, here as in load().
    for (qint32 i = 0; i < count; ++i) {
        if (end - p < 4)
            return ReadResult::PastEnd;
        const uint id = qFromBigEndian<quint32>(p);
        p += 4;
        if (isStringId(id)) {
            if (end - p < 4)
                return ReadResult::PastEnd;
            const quint32 bytes = qFromBigEndian<quint32>(p);
            p += 4;
            if (bytes == NullStringLength) {
                fields.emplace_back(id, sharedString(cache, i, QString()));
                continue;
            }
            // The length is in bytes and a UTF-16 unit takes two, so an odd length cannot be text.
            if (bytes & 1)
                return ReadResult::Corrupt;
            // Checked before the string is allocated, so a false length cannot ask for gigabytes
            // of memory.
            if (quint64(end - p) < bytes)
                return ReadResult::PastEnd;
            const qsizetype length = bytes / 2;
            // Compare in place first: the common case of an equal string then allocates nothing.
            if (i < qsizetype(cache.size()) && equalsBigEndian(cache[i], p, length)) {
                fields.emplace_back(id, cache[i]);
            } else {
                QString string(length, Qt::Uninitialized);
                qFromBigEndian<char16_t>(p, length, string.data());
                fields.emplace_back(id, sharedString(cache, i, std::move(string)));
            }
            p += bytes;
        } else if (isNumberId(id)) {
            if (end - p < 8)
                return ReadResult::PastEnd;
            fields.emplace_back(id, qFromBigEndian<qint64>(p));
            p += 8;
        }
    }
    return ReadResult::Ok;
}

void UDSEntryPrivate::save(QDataStream &s) const
{
    const qsizetype size = wireSize(fields);
    // The flat block hard-codes one layout: big-endian, strings as a byte length followed by
    // UTF-16. Other stream settings, and entries that wireSize refuses, take the field-by-field
    // way below.
    if (s.byteOrder() == QDataStream::BigEndian && s.version() >= QDataStream::Qt_4_0 && size >= 0) {
        // One write per entry: the stream's per-value calls dominate a listing otherwise.
        QVarLengthArray<char, 1024> bytes(size);
        writeFields(fields, bytes.data());
        // size is at most half the int range here, so the cast loses nothing. A device that takes
        // fewer bytes is reported through the stream's status.
        if (s.writeRawData(bytes.constData(), int(size)) != size)
            s.setStatus(QDataStream::WriteFailed);
        return;
    }
    s << qint32(fields.size());
    for (const Field &field : fields) {
        s << quint32(field.id());
        if (isStringId(field.id()))
            s << field.string();
        else if (isNumberId(field.id()))
            s << qint64(field.number());
    }
}

void UDSEntryPrivate::load(QDataStream &s)
{
    fields.clear();
    // After a failed read the position means nothing.
    if (s.status() != QDataStream::Ok)
        return;
    QIODevice *device = s.device();
    if (!device) {
        s.setStatus(QDataStream::ReadPastEnd);
        return;
    }

    // Reading the array directly suits a plain QBuffer; a subclass with its own meta object may
    // deliver its data differently. An open transaction or another byte order or old version also
    // leaves the reading to the stream.
    auto *buffer = qobject_cast<QBuffer *>(device);
    if (buffer && buffer->metaObject() == &QBuffer::staticMetaObject && buffer->isReadable()
        && !buffer->isTransactionStarted() && s.byteOrder() == QDataStream::BigEndian
        && s.version() >= QDataStream::Qt_4_0) {
        // Read straight from the buffer's bytes, then move its position past the entry.
        const QByteArray &data = buffer->data();
        const qint64 start = buffer->pos();
        const char *p = data.constData() + start;
        const char *end = data.constData() + data.size();
        // A position beyond the array would make the remaining length negative, so it counts as
        // past the end without parsing.
        const ReadResult result = start <= data.size() ? parse(p, end) : ReadResult::PastEnd;
        if (result == ReadResult::Ok) {
            // parse() took the bytes without telling the device, so the position is moved by hand
            // for the next read to start behind this entry.
            buffer->seek(p - data.constData());
            return;
        }
        fields.clear();
        // Going to the end keeps a later read from starting in the middle of the broken entry.
        buffer->seek(data.size());
        s.setStatus(result == ReadResult::Corrupt ? QDataStream::ReadCorruptData : QDataStream::ReadPastEnd);
        return;
    }

    qint32 count = 0;
    s >> count;
    // setStatus does not replace an earlier error: a count cut short stays ReadPastEnd, and only a
    // negative count becomes ReadCorruptData.
    if (s.status() != QDataStream::Ok || count < 0) {
        s.setStatus(QDataStream::ReadCorruptData);
        return;
    }
    // A sequential device only knows what it has buffered: reserve little and grow.
    const qint64 available = device->isSequential() ? 0 : device->bytesAvailable();
    // With 100 bytes available and a claimed count of a million, this reserves 100 / 8 = 12
    // fields.
    fields.reserve(size_t(std::min<qint64>({qint64(count), available / MinStoredFieldBytes, MaxReserveFromCount})));
    for (qint32 i = 0; i < count; ++i) {
        quint32 id = 0;
        s >> id;
        if (isStringId(id)) {
            QString string;
            if (s.status() == QDataStream::Ok)
                BoundedStream::readString(s, string);
            if (s.status() != QDataStream::Ok)
                break;
            fields.emplace_back(id, sharedString(t_stringCache, i, std::move(string)));
        } else if (isNumberId(id)) {
            qint64 number = 0;
            s >> number;
            if (s.status() != QDataStream::Ok)
                break;
            fields.emplace_back(id, number);
        } else if (s.status() != QDataStream::Ok) {
            // A failed read leaves the id at 0, which has no type bit, so the failure is caught
            // here. An unknown id that was read without error is skipped and has no value to
            // consume.
            break;
        }
    }
    // The fields read before a failure are dropped, so that the entry is either complete or empty.
    if (s.status() != QDataStream::Ok)
        fields.clear();
}

UDSEntry::UDSEntry()
    : d(UDSEntryPrivate::sharedEmpty())
{ }

UDSEntry::UDSEntry(const struct stat &buff, const QString &name)
    : d(new UDSEntryPrivate)
{
    std::vector<Field> &fields = d->fields;
    // Exactly the ten fields below, so the vector allocates once.
    fields.reserve(10);
    fields.emplace_back(UDS_NAME, name);
    fields.emplace_back(UDS_SIZE, qint64(buff.st_size));
    fields.emplace_back(UDS_DEVICE_ID, qint64(buff.st_dev));
    fields.emplace_back(UDS_INODE, qint64(buff.st_ino));
    // The mode is split in two: 0100644 gives the type 0100000 here and the access bits 0644
    // below. The mask 07777 also keeps set-user-id, set-group-id and the sticky bit.
    fields.emplace_back(UDS_FILE_TYPE, qint64(buff.st_mode & S_IFMT));
    fields.emplace_back(UDS_ACCESS, qint64(buff.st_mode & 07777));
    fields.emplace_back(UDS_MODIFICATION_TIME, qint64(buff.st_mtime));
    fields.emplace_back(UDS_ACCESS_TIME, qint64(buff.st_atime));
    fields.emplace_back(UDS_LOCAL_USER_ID, qint64(buff.st_uid));
    fields.emplace_back(UDS_LOCAL_GROUP_ID, qint64(buff.st_gid));
}

UDSEntry::UDSEntry(const UDSEntry &other) = default;
UDSEntry::UDSEntry(UDSEntry &&other) noexcept = default;
UDSEntry &UDSEntry::operator=(const UDSEntry &other) = default;
UDSEntry &UDSEntry::operator=(UDSEntry &&other) noexcept = default;
UDSEntry::~UDSEntry() = default;

QString UDSEntry::stringValue(uint field) const
{
    // A number held under the id also reads as a null string, so the result alone does not tell a
    // missing field from one of the other kind; contains() does.
    const Field *f = d->find(field);
    return f ? f->string() : QString();
}

long long UDSEntry::numberValue(uint field, long long defaultValue) const
{
    const Field *f = d->find(field);
    return f ? f->number() : defaultValue;
}

bool UDSEntry::isDir() const
{
    const Field *f = d->find(UDS_FILE_TYPE);
    // A file type held as a string answers the smallest qint64, which has none of the S_IFMT bits
    // set, so it is not taken for a directory.
    return f && (f->number() & S_IFMT) == S_IFDIR;
}

bool UDSEntry::isLink() const
{
    const Field *f = d->find(UDS_LINK_DEST);
    // isString() has to be asked before stringRef() may be used. An empty link target counts as no
    // link.
    return f && f->isString() && !f->stringRef().isEmpty();
}

void UDSEntry::reserve(int size)
{
    // A negative size would turn into a huge one in the cast. Using d here detaches first, also
    // from the common empty object.
    if (size > 0)
        d->fields.reserve(size_t(size));
}

void UDSEntry::fastInsert(uint field, const QString &value)
{
    // A second field under the same id is hidden from the lookups, which stop at the first, yet it
    // is still counted, listed and serialised. Use replace() when the id may already be there.
    d->fields.emplace_back(field, value);
}

void UDSEntry::fastInsert(uint field, QString &&value)
{
    d->fields.emplace_back(field, std::move(value));
}

void UDSEntry::fastInsert(uint field, long long value)
{
    d->fields.emplace_back(field, qint64(value));
}

void UDSEntry::replace(uint field, const QString &value)
{
    // The non-const arrow detaches before find() runs, so f points into this entry's own fields
    // and earlier copies keep the old value.
    if (Field *f = d->find(field))
        f->setString(value);
    else
        d->fields.emplace_back(field, value);
}

void UDSEntry::replace(uint field, long long value)
{
    if (Field *f = d->find(field))
        f->setNumber(value);
    else
        d->fields.emplace_back(field, qint64(value));
}

QList<uint> UDSEntry::fields() const
{
    QList<uint> ids;
    ids.reserve(qsizetype(d->fields.size()));
    for (const Field &field : d->fields)
        ids.append(field.id());
    return ids;
}

int UDSEntry::count() const
{
    return int(d->fields.size());
}

bool UDSEntry::contains(uint field) const
{
    return d->find(field) != nullptr;
}

void UDSEntry::clear()
{
    // Fields of its own are emptied in place and keep their capacity for refilling; shared ones
    // stay with their other owners.
    if (d.constData()->ref.loadRelaxed() == 1)
        d->fields.clear();
    else
        d = UDSEntryPrivate::sharedEmpty();
}

bool operator==(const UDSEntry &entry, const UDSEntry &other)
{
    const UDSEntryPrivate *left = UDSEntryPrivate::get(entry);
    const UDSEntryPrivate *right = UDSEntryPrivate::get(other);
    if (left == right)
        return true;
    if (left->fields.size() != right->fields.size())
        return false;
    // Fields are matched by id and not by position, so the same fields in another order still
    // compare equal.
    for (const Field &field : left->fields) {
        const uint id = field.id();
        const Field *ours = left->find(id);
        const Field *theirs = right->find(id);
        if (!theirs)
            return false;
        // The id's bit picks the comparison, as it does on the wire. A null and an empty string
        // are equal here, although they are serialised differently.
        if (isStringId(id) ? ours->string() != theirs->string() : ours->number() != theirs->number())
            return false;
    }
    return true;
}

bool operator!=(const UDSEntry &entry, const UDSEntry &other)
{
    return !(entry == other);
}

QDataStream &operator<<(QDataStream &s, const UDSEntry &entry)
{
    UDSEntryPrivate::get(entry)->save(s);
    return s;
}

QDataStream &operator>>(QDataStream &s, UDSEntry &entry)
{
    UDSEntryPrivate::emptied(entry)->load(s);
    return s;
}

// Gives nullptr for an id without a case here; the debug output then prints the bare number.
static const char *fieldName(uint id)
{
    switch (id) {
    case UDSEntry::UDS_SIZE:
        return "UDS_SIZE";
    case UDSEntry::UDS_SIZE_LARGE:
        return "UDS_SIZE_LARGE";
    case UDSEntry::UDS_USER:
        return "UDS_USER";
    case UDSEntry::UDS_ICON_NAME:
        return "UDS_ICON_NAME";
    case UDSEntry::UDS_GROUP:
        return "UDS_GROUP";
    case UDSEntry::UDS_NAME:
        return "UDS_NAME";
    case UDSEntry::UDS_LOCAL_PATH:
        return "UDS_LOCAL_PATH";
    case UDSEntry::UDS_HIDDEN:
        return "UDS_HIDDEN";
    case UDSEntry::UDS_ACCESS:
        return "UDS_ACCESS";
    case UDSEntry::UDS_MODIFICATION_TIME:
        return "UDS_MODIFICATION_TIME";
    case UDSEntry::UDS_ACCESS_TIME:
        return "UDS_ACCESS_TIME";
    case UDSEntry::UDS_CREATION_TIME:
        return "UDS_CREATION_TIME";
    case UDSEntry::UDS_FILE_TYPE:
        return "UDS_FILE_TYPE";
    case UDSEntry::UDS_LINK_DEST:
        return "UDS_LINK_DEST";
    case UDSEntry::UDS_URL:
        return "UDS_URL";
    case UDSEntry::UDS_MIME_TYPE:
        return "UDS_MIME_TYPE";
    case UDSEntry::UDS_GUESSED_MIME_TYPE:
        return "UDS_GUESSED_MIME_TYPE";
    case UDSEntry::UDS_XML_PROPERTIES:
        return "UDS_XML_PROPERTIES";
    case UDSEntry::UDS_EXTENDED_ACL:
        return "UDS_EXTENDED_ACL";
    case UDSEntry::UDS_ACL_STRING:
        return "UDS_ACL_STRING";
    case UDSEntry::UDS_DEFAULT_ACL_STRING:
        return "UDS_DEFAULT_ACL_STRING";
    case UDSEntry::UDS_DISPLAY_NAME:
        return "UDS_DISPLAY_NAME";
    case UDSEntry::UDS_TARGET_URL:
        return "UDS_TARGET_URL";
    case UDSEntry::UDS_DISPLAY_TYPE:
        return "UDS_DISPLAY_TYPE";
    case UDSEntry::UDS_ICON_OVERLAY_NAMES:
        return "UDS_ICON_OVERLAY_NAMES";
    case UDSEntry::UDS_COMMENT:
        return "UDS_COMMENT";
    case UDSEntry::UDS_DEVICE_ID:
        return "UDS_DEVICE_ID";
    case UDSEntry::UDS_INODE:
        return "UDS_INODE";
    case UDSEntry::UDS_LOCAL_USER_ID:
        return "UDS_LOCAL_USER_ID";
    case UDSEntry::UDS_LOCAL_GROUP_ID:
        return "UDS_LOCAL_GROUP_ID";
    case UDSEntry::UDS_EXTRA:
        return "UDS_EXTRA";
    case UDSEntry::UDS_EXTRA_END:
        return "UDS_EXTRA_END";
    default:
        return nullptr;
    }
}

QDebug operator<<(QDebug stream, const UDSEntry &entry)
{
    // Restores the caller's spacing on return, which nospace() changes below.
    QDebugStateSaver saver(stream);
    stream.nospace() << "[";
    for (const Field &field : UDSEntryPrivate::get(entry)->fields) {
        const uint id = field.id();
        const char *name = fieldName(id);
        stream << " " << (name ? QString::fromLatin1(name) : QStringLiteral("Unknown uds field %1").arg(id)) << "=";
        if (isStringId(id))
            stream << field.string();
        else if (isNumberId(id))
            stream << field.number();
    }
    stream << " ]";
    return stream;
}

QByteArray encodeEntryList(const UDSEntryList &entries)
{
    // The first pass only measures, so that the payload is allocated once and filled in the
    // second.
    qsizetype total = 0;
    for (const UDSEntry &entry : entries) {
        const qsizetype size = wireSize(UDSEntryPrivate::get(entry)->fields);
        // Before each addition both values are at most 1073741823, so the total reaches 2147483646
        // at most and still fits an int.
        if (size < 0 || total > std::numeric_limits<int>::max() / 2) {
            total = -1;
            break;
        }
        total += size;
    }
    QByteArray payload;
    if (total >= 0) {
        payload.resize(total);
        char *out = payload.data();
        for (const UDSEntry &entry : entries)
            out = writeFields(UDSEntryPrivate::get(entry)->fields, out);
        return payload;
    }
    // The way for batches too large for the flat writer. QDataStream is big-endian by default, so
    // the bytes have the same layout.
    QDataStream stream(&payload, QIODevice::WriteOnly);
    for (const UDSEntry &entry : entries)
        stream << entry;
    return payload;
}

bool decodeEntryList(const QByteArray &payload, UDSEntryList &entries)
{
    entries.clear();
    const char *p = payload.constData();
    const char *end = p + payload.size();
    // An entry takes at least the 4 bytes of its count, so each successful parse moves p forward
    // and the loop ends. An empty payload is a valid list without entries.
    while (p < end) {
        UDSEntry entry;
        if (UDSEntryPrivate::emptied(entry)->parse(p, end) != ReadResult::Ok) {
            entries.clear();
            return false;
        }
        entries.append(std::move(entry));
    }
    return true;
}
} // namespace Tovo

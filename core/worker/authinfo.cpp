/*
 * Holds a credentials record whose named extra fields sit in a shared, copy-on-write map, and
 * streams it. Writer and reader must keep the same order of members, since the stream carries no
 * names for the fixed ones. Reading goes into a separate record that replaces the target only once
 * the whole stream has been read without error.
 */
#include "authinfo.h"

#include "boundedstream_p.h"
#include "tovocorelogging.h"

#include <QDataStream>
#include <QDate>
#include <QMap>
#include <QStringList>
#include <QTime>

namespace Tovo {
// One named extra field of a record.
class ExtraField
{
public:
    QString customValue; // carried and streamed only
    AuthInfo::FieldFlags flags = AuthInfo::ExtraFieldNoFlags;
    // Stays an invalid QVariant when only the flags of a field were set.
    QVariant value;
};
} // namespace Tovo
Q_DECLARE_METATYPE(Tovo::ExtraField)

namespace Tovo {
namespace {
constexpr qint8 StreamVersion = 1;

}

// The flags go out as a qint32, which fixes their width in the stream whatever the enum's own
// size.
static QDataStream &operator<<(QDataStream &s, const ExtraField &field)
{
    s << field.customValue << qint32(field.flags) << field.value;
    return s;
}

// Stops at the first part that fails and may leave the field half filled, so the caller must test
// the stream's status before using it.
static QDataStream &operator>>(QDataStream &s, ExtraField &field)
{
    qint32 flags = 0;
    if (BoundedStream::readString(s, field.customValue)) {
        s >> flags;
        if (s.status() == QDataStream::Ok)
            BoundedStream::readVariant(s, field.value);
    }
    field.flags = AuthInfo::FieldFlags(flags);
    return s;
}

using ExtraFieldMap = QMap<QString, ExtraField>;

// QSharedData supplies the reference count by which copies of a record share one map.
class AuthInfoPrivate : public QSharedData
{
public:
    ExtraFieldMap extraFields;
};

AuthInfo::AuthInfo()
    : d(new AuthInfoPrivate)
{
    registerMetaTypes();
}

// Copies share the extra fields until one of them is changed. A member added to the class must be
// added to this list too, or copies would silently get its default value.
AuthInfo::AuthInfo(const AuthInfo &other)
    : url(other.url),
      username(other.username),
      password(other.password),
      prompt(other.prompt),
      caption(other.caption),
      comment(other.comment),
      commentLabel(other.commentLabel),
      realmValue(other.realmValue),
      digestInfo(other.digestInfo),
      verifyPath(other.verifyPath),
      readOnly(other.readOnly),
      keepPassword(other.keepPassword),
      modified(other.modified),
      d(other.d)
{
    registerMetaTypes();
}

AuthInfo &AuthInfo::operator=(const AuthInfo &other) = default;
AuthInfo::~AuthInfo() = default;

bool AuthInfo::isModified() const
{
    return modified;
}

void AuthInfo::setModified(bool flag)
{
    modified = flag;
}

void AuthInfo::setExtraField(const QString &name, const QVariant &value)
{
    // Non-const access through d detaches first, so other copies of the record keep their old
    // fields. operator[] creates a missing field with no flags.
    d->extraFields[name].value = value;
}

void AuthInfo::setExtraFieldFlags(const QString &name, FieldFlags flags)
{
    d->extraFields[name].flags = flags;
}

QVariant AuthInfo::getExtraField(const QString &name) const
{
    // constFind() adds nothing for an unknown name, and d is const here, so a lookup never
    // detaches the map.
    const auto it = d->extraFields.constFind(name);
    return it == d->extraFields.constEnd() ? QVariant() : it->value;
}

AuthInfo::FieldFlags AuthInfo::getExtraFieldFlags(const QString &name) const
{
    const auto it = d->extraFields.constFind(name);
    return it == d->extraFields.constEnd() ? ExtraFieldNoFlags : it->flags;
}

void AuthInfo::registerMetaTypes()
{
    // The static's initialiser runs once per process, however many records are constructed.
    static const bool registered = [] {
        qRegisterMetaType<AuthInfo>();
        qRegisterMetaType<ExtraField>("ExtraField");
        return true;
    }();
    Q_UNUSED(registered);
}

QDataStream &operator<<(QDataStream &s, const AuthInfo &a)
{
    s << StreamVersion << a.url << a.username << a.password << a.prompt << a.caption << a.comment << a.commentLabel
      << a.realmValue << a.digestInfo << a.verifyPath << a.readOnly << a.keepPassword << a.modified;
    const ExtraFieldMap &fields = a.d->extraFields;
    // The count comes before the pairs so that the reader knows how many to expect; with no extra
    // fields it is 0 and nothing follows.
    s << qint32(fields.size());
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it)
        s << it.key() << it.value();
    return s;
}

QDataStream &operator>>(QDataStream &s, AuthInfo &a)
{
    AuthInfo read;
    qint8 version = 0;
    s >> version;
    QByteArray encodedUrl;
    // The && chain stops at the first failed read, so nothing later is taken from a stream already
    // out of step.
    const bool stringsRead =
        s.status() == QDataStream::Ok && BoundedStream::readByteArray(s, encodedUrl)
        && BoundedStream::readString(s, read.username) && BoundedStream::readString(s, read.password)
        && BoundedStream::readString(s, read.prompt) && BoundedStream::readString(s, read.caption)
        && BoundedStream::readString(s, read.comment) && BoundedStream::readString(s, read.commentLabel)
        && BoundedStream::readString(s, read.realmValue) && BoundedStream::readString(s, read.digestInfo);
    qint64 count = 0;
    if (stringsRead) {
        s >> read.verifyPath >> read.readOnly >> read.keepPassword >> read.modified;
        if (s.status() == QDataStream::Ok && BoundedStream::readCount(s, count)) {
            // Testing the status on each round ends the loop at the first damaged field, even when
            // the count promises many more.
            for (qint64 i = 0; i < count && s.status() == QDataStream::Ok; ++i) {
                QString name;
                ExtraField field;
                if (BoundedStream::readString(s, name)) {
                    s >> field;
                    // Only a completely read field is stored; a name that occurs twice keeps the
                    // later one.
                    if (s.status() == QDataStream::Ok)
                        read.d->extraFields.insert(name, field);
                }
            }
        }
    }
    if (s.status() != QDataStream::Ok) {
        // The record is rejected whole; the caller sees the stream's status.
        a = AuthInfo();
        return s;
    }
    // QDataStream writes a QUrl as its encoded bytes, which are ASCII, so Latin-1 decoding
    // restores them exactly.
    read.url = QUrl(QString::fromLatin1(encodedUrl));
    a = read;
    return s;
}
} // namespace Tovo

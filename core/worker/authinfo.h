#pragma once
// Credentials a worker asks for, caches or hands to the password dialog.
#include "tovocore_export.h"
#include <QFlags>
#include <QMetaType>
#include <QSharedDataPointer>
#include <QString>
#include <QUrl>
#include <QVariant>

class QDataStream;

namespace Tovo {
class AuthInfoPrivate;

class TOVOCORE_EXPORT AuthInfo
{
public:
    // Stored and streamed unchanged; the worker plug-ins and the dialog give them meaning.
    enum FieldFlag {
        ExtraFieldNoFlags = 0,
        ExtraFieldReadOnly = 1 << 1,
        ExtraFieldMandatory = 1 << 2,
    };
    Q_DECLARE_FLAGS(FieldFlags, FieldFlag)

    AuthInfo();
    AuthInfo(const AuthInfo &other);
    AuthInfo &operator=(const AuthInfo &other);
    ~AuthInfo();

    bool isModified() const;
    void setModified(bool modified);

    // Finds or creates the named field and sets its value; its flags stay.
    void setExtraField(const QString &name, const QVariant &value);
    // Finds or creates the named field and sets its flags; its value stays.
    void setExtraFieldFlags(const QString &name, FieldFlags flags);
    // An invalid QVariant for a field that is not present.
    QVariant getExtraField(const QString &name) const;
    // 0 for a field that is not present.
    FieldFlags getExtraFieldFlags(const QString &name) const;

    // Registers the record and its extra fields with their stream operators; the constructors call it.
    static void registerMetaTypes();

    // In the order of the serialised form.
    QUrl url;
    QString username;
    QString password;
    QString prompt;
    QString caption;
    QString comment;
    QString commentLabel;
    QString realmValue;
    QString digestInfo;
    bool verifyPath = false;
    bool readOnly = false;
    bool keepPassword = false;

private:
    friend TOVOCORE_EXPORT QDataStream &operator<<(QDataStream &s, const AuthInfo &a);
    friend TOVOCORE_EXPORT QDataStream &operator>>(QDataStream &s, AuthInfo &a);

    bool modified = false;
    QSharedDataPointer<AuthInfoPrivate> d;
};

// qint8 version 1, the URL, the eight strings, the three flags and the modified flag, then the
// extra fields as a map. A damaged stream leaves the extra fields empty and the status set.
TOVOCORE_EXPORT QDataStream &operator<<(QDataStream &s, const AuthInfo &a);
TOVOCORE_EXPORT QDataStream &operator>>(QDataStream &s, AuthInfo &a);
} // namespace Tovo

Q_DECLARE_OPERATORS_FOR_FLAGS(Tovo::AuthInfo::FieldFlags)
Q_DECLARE_METATYPE(Tovo::AuthInfo)

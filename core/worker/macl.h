#pragma once
// A POSIX access control list as entries carry it in text form. Tovo is built without
// access-control-list support: the value keeps its interface for file items and the permissions
// page, stores nothing, and every query answers "no list".
#include "tovocore_export.h"
#include <QList>
#include <QPair>
#include <QString>
#include <sys/types.h>

class QDataStream;

using MACLUserPermissions = QPair<QString, unsigned short>;
using MACLUserPermissionsList = QList<MACLUserPermissions>;
using MACLGroupPermissions = QPair<QString, unsigned short>;
using MACLGroupPermissionsList = QList<MACLGroupPermissions>;

class MACLPrivate;

class TOVOCORE_EXPORT MACL
{
public:
    MACL();
    explicit MACL(const QString &aclString);
    explicit MACL(mode_t basePermissions);
    MACL(const MACL &other);
    MACL &operator=(const MACL &other);
    virtual ~MACL();

    bool operator==(const MACL &other) const;
    bool operator!=(const MACL &other) const;

    bool isValid() const;
    bool isExtended() const;
    QString asString() const;

    unsigned short ownerPermissions() const;
    unsigned short owningGroupPermissions() const;
    unsigned short othersPermissions() const;
    unsigned short basePermissions() const;
    unsigned short maskPermissions(bool &exists) const;
    unsigned short namedUserPermissions(const QString &name, bool *exists) const;
    unsigned short namedGroupPermissions(const QString &name, bool *exists) const;
    MACLUserPermissionsList allUserPermissions() const;
    MACLGroupPermissionsList allGroupPermissions() const;

    // Without list support nothing can be parsed: false.
    bool setACL(const QString &aclString);
    // The remaining setters have nothing to change and report success.
    bool setOwnerPermissions(mode_t permissions);
    bool setOwningGroupPermissions(mode_t permissions);
    bool setOthersPermissions(mode_t permissions);
    bool setMaskPermissions(mode_t permissions);
    bool setNamedUserPermissions(const QString &name, mode_t permissions);
    bool setNamedGroupPermissions(const QString &name, mode_t permissions);
    bool setAllUserPermissions(const MACLUserPermissionsList &list);
    bool setAllGroupPermissions(const MACLGroupPermissionsList &list);

protected:
    virtual void virtual_hook(int id, void *data);

private:
    MACLPrivate *const d;
};

// One QString, the list's text form; reading discards it.
TOVOCORE_EXPORT QDataStream &operator<<(QDataStream &s, const MACL &acl);
TOVOCORE_EXPORT QDataStream &operator>>(QDataStream &s, MACL &acl);

/*
 * Implements an access control list value that holds nothing: constructors and setters drop their
 * arguments, and queries return fixed answers. Only the stream operators have an effect outside
 * the object, as they write and consume one string so that the data around it stays aligned.
 */
#include "macl.h"

#include "boundedstream_p.h"

#include <QDataStream>

class MACLPrivate
{ };

MACL::MACL()
    : d(new MACLPrivate)
{ }

MACL::MACL(const QString &)
    : MACL()
{ }

MACL::MACL(mode_t)
    : MACL()
{ }

// Delegating gives the copy its own private object. A memberwise copy would share the pointer, and
// both destructors would delete it.
MACL::MACL(const MACL &)
    : MACL()
{ }

MACL &MACL::operator=(const MACL &)
{
    // Nothing to transfer, and d must stay as it is because each object deletes its own.
    return *this;
}

MACL::~MACL()
{
    delete d;
}

bool MACL::operator==(const MACL &) const
{
    // Values without content cannot differ, so comparing two of them never signals a change.
    return true;
}

bool MACL::operator!=(const MACL &) const
{
    return false;
}

bool MACL::isValid() const
{
    return false;
}

bool MACL::isExtended() const
{
    return false;
}

QString MACL::asString() const
{
    return QString();
}

unsigned short MACL::ownerPermissions() const
{
    return 0;
}

unsigned short MACL::owningGroupPermissions() const
{
    return 0;
}

unsigned short MACL::othersPermissions() const
{
    return 0;
}

unsigned short MACL::basePermissions() const
{
    return 0;
}

// There is no list, so there is no mask: a caller told otherwise would show a mask of no rights.
unsigned short MACL::maskPermissions(bool &exists) const
{
    exists = false;
    return 0;
}

// Both name lookups answer "no entry", so no caller ever reads a flag left unset.
unsigned short MACL::namedUserPermissions(const QString &, bool *exists) const
{
    if (exists)
        *exists = false;
    return 0;
}

unsigned short MACL::namedGroupPermissions(const QString &, bool *exists) const
{
    if (exists)
        *exists = false;
    return 0;
}

MACLUserPermissionsList MACL::allUserPermissions() const
{
    return {};
}

MACLGroupPermissionsList MACL::allGroupPermissions() const
{
    return {};
}

bool MACL::setACL(const QString &)
{
    // Unlike the other setters this one reports failure, so a caller learns that its text was not
    // taken over.
    return false;
}

bool MACL::setOwnerPermissions(mode_t)
{
    return true;
}

bool MACL::setOwningGroupPermissions(mode_t)
{
    return true;
}

bool MACL::setOthersPermissions(mode_t)
{
    return true;
}

bool MACL::setMaskPermissions(mode_t)
{
    return true;
}

bool MACL::setNamedUserPermissions(const QString &, mode_t)
{
    return true;
}

bool MACL::setNamedGroupPermissions(const QString &, mode_t)
{
    return true;
}

bool MACL::setAllUserPermissions(const MACLUserPermissionsList &)
{
    return true;
}

bool MACL::setAllGroupPermissions(const MACLGroupPermissionsList &)
{
    return true;
}

void MACL::virtual_hook(int, void *) { }

QDataStream &operator<<(QDataStream &s, const MACL &acl)
{
    s << acl.asString();
    return s;
}

QDataStream &operator>>(QDataStream &s, MACL &)
{
    QString ignored;
    // The string is read although it is unused: left in the stream, its bytes would be taken for
    // the next field.
    Tovo::BoundedStream::readString(s, ignored);
    return s;
}

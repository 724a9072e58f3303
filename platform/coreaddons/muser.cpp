/*
 * Reads one user's record at construction and answers from it afterwards; groups() is the
 * exception and queries the database again. Copies of an MUser share the record through
 * QSharedData. A failed look-up leaves the record at its defaults, so the name and home folder are
 * empty and the ids invalid.
 */
#include "muser.h"
#include "muserdatabase_p.h"
#include "musergroup.h"

#include <QSharedData>

class MUserPrivate : public QSharedData
{
public:
    MUserDatabase::PasswdRecord record;
};

MUser::MUser(MUserId uid)
    : d(new MUserPrivate)
{
    if (uid.isValid()) {
        d->record = MUserDatabase::userById(uid.nativeId());
    }
}

MUser::MUser(const QString &name)
    : d(new MUserPrivate)
{
    d->record = MUserDatabase::userByName(name);
}

MUser::MUser(const MUser &other) = default;
MUser &MUser::operator=(const MUser &other) = default;
MUser::~MUser() = default;

bool MUser::isValid() const
{
    return d->record.found;
}

MUserId MUser::userId() const
{
    return isValid() ? MUserId(d->record.uid) : MUserId();
}

MGroupId MUser::groupId() const
{
    return isValid() ? MGroupId(d->record.gid) : MGroupId();
}

QString MUser::loginName() const
{
    return d->record.name;
}

QString MUser::homeDir() const
{
    return d->record.homeDir;
}

bool MUser::isSuperUser() const
{
    return isValid() && d->record.uid == 0;
}

QList<MUserGroup> MUser::groups() const
{
    QList<MUserGroup> result;
    if (!isValid()) {
        return result;
    }
    const QList<gid_t> ids = MUserDatabase::groupsOf(d->record.name, d->record.gid);
    result.reserve(ids.size());
    for (gid_t gid : ids) {
        // Built from an id, a group defers its own look-up, so this loop makes no database query
        // per group.
        result.append(MUserGroup(MGroupId(gid)));
    }
    return result;
}

bool MUser::operator==(const MUser &other) const
{
    // Two users that were not found are equal; otherwise the uid decides and names are not
    // compared.
    return isValid() == other.isValid() && (!isValid() || d->record.uid == other.d->record.uid);
}

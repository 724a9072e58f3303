/*
 * Links the id types to the process and to the user database: current ids are the effective ones,
 * and names go through MUserDatabase. An unknown name gives a default-constructed id, for which
 * toString() returns an empty string instead of the all-ones number.
 */
#include "muserid.h"
#include "muserdatabase_p.h"

#include <unistd.h>

QString MUserId::toString() const
{
    return isValid() ? QString::number(m_id) : QString();
}

MUserId MUserId::currentUserId()
{
    return MUserId(geteuid());
}

MUserId MUserId::fromName(const QString &name)
{
    const MUserDatabase::PasswdRecord record = MUserDatabase::userByName(name);
    return record.found ? MUserId(record.uid) : MUserId();
}

QString MGroupId::toString() const
{
    return isValid() ? QString::number(m_id) : QString();
}

MGroupId MGroupId::currentGroupId()
{
    return MGroupId(getegid());
}

MGroupId MGroupId::fromName(const QString &name)
{
    const MUserDatabase::GroupRecord record = MUserDatabase::groupByName(name);
    return record.found ? MGroupId(record.gid) : MGroupId();
}

/*
 * Resolves a group at most once and remembers the outcome, found or not, in mutable members.
 * Construction from a name queries the database right away; construction from an id leaves that to
 * lookUp(), which isValid() and name() call before they answer.
 */
#include "musergroup.h"
#include "muserdatabase_p.h"

MUserGroup::MUserGroup(MGroupId gid)
    : m_id(gid)
{ }

MUserGroup::MUserGroup(const QString &name)
{
    const MUserDatabase::GroupRecord record = MUserDatabase::groupByName(name);
    m_lookedUp = true;
    m_found = record.found;
    if (record.found) {
        m_id = MGroupId(record.gid);
        m_name = record.name;
    }
}

void MUserGroup::lookUp() const
{
    if (m_lookedUp) {
        return;
    }
    m_lookedUp = true;
    if (!m_id.isValid()) {
        return;
    }
    const MUserDatabase::GroupRecord record = MUserDatabase::groupById(m_id.nativeId());
    m_found = record.found;
    m_name = record.name;
}

bool MUserGroup::isValid() const
{
    lookUp();
    return m_found;
}

QString MUserGroup::name() const
{
    lookUp();
    return m_name;
}

#pragma once
// One group of the system's group database.
#include "mcoreaddons_export.h"
#include "muserid.h"
#include <QString>

class MCOREADDONS_EXPORT MUserGroup
{
public:
    // The name is looked up on first use of name() or isValid(); comparing and copying groups,
    // as rights checks do, never touches the database.
    explicit MUserGroup(MGroupId gid);
    explicit MUserGroup(const QString &name);

    bool isValid() const;
    MGroupId groupId() const { return m_id; }
    QString name() const;

    // Groups are the same when their ids are.
    bool operator==(const MUserGroup &other) const { return m_id == other.m_id; }
    bool operator!=(const MUserGroup &other) const { return m_id != other.m_id; }

private:
    void lookUp() const;

    MGroupId m_id;
    mutable QString m_name;
    mutable bool m_lookedUp = false;
    mutable bool m_found = false;
};

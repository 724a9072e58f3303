#pragma once
// Numeric user and group ids. An id of -1 (the all-ones value) stands for "none", as in chown(2).
#include "mcoreaddons_export.h"
#include <QString>
#include <sys/types.h>

class MCOREADDONS_EXPORT MUserId
{
public:
    MUserId() = default;
    explicit MUserId(uid_t uid)
        : m_id(uid)
    { }

    bool isValid() const { return m_id != uid_t(-1); }
    uid_t nativeId() const { return m_id; }
    QString toString() const;
    bool operator==(const MUserId &other) const { return m_id == other.m_id; }
    bool operator!=(const MUserId &other) const { return m_id != other.m_id; }

    // The effective user (geteuid): the one whose rights the process uses.
    static MUserId currentUserId();
    // The id of the login name; invalid when there is no such user.
    static MUserId fromName(const QString &name);

private:
    uid_t m_id = uid_t(-1);
};

class MCOREADDONS_EXPORT MGroupId
{
public:
    MGroupId() = default;
    explicit MGroupId(gid_t gid)
        : m_id(gid)
    { }

    bool isValid() const { return m_id != gid_t(-1); }
    gid_t nativeId() const { return m_id; }
    QString toString() const;
    bool operator==(const MGroupId &other) const { return m_id == other.m_id; }
    bool operator!=(const MGroupId &other) const { return m_id != other.m_id; }

    // The effective group (getegid).
    static MGroupId currentGroupId();
    // The id of the group name; invalid when there is no such group.
    static MGroupId fromName(const QString &name);

private:
    gid_t m_id = gid_t(-1);
};

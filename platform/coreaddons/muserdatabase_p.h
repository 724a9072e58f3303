#pragma once
// Reentrant look-ups in the system's user and group database (getpwuid_r and friends), with
// buffers that grow on ERANGE up to a bound, so a huge entry never makes a caller loop.
#include <QList>
#include <QString>
#include <sys/types.h>

namespace MUserDatabase {
struct PasswdRecord
{
    bool found = false;
    uid_t uid = uid_t(-1);
    gid_t gid = gid_t(-1);
    QString name;
    QString homeDir;
};

struct GroupRecord
{
    bool found = false;
    gid_t gid = gid_t(-1);
    QString name;
};

PasswdRecord userById(uid_t uid);
PasswdRecord userByName(const QString &name);
GroupRecord groupById(gid_t gid);
GroupRecord groupByName(const QString &name);
// Every group the user is a member of, the primary group first (getgrouplist).
QList<gid_t> groupsOf(const QString &userName, gid_t primaryGroup);
} // namespace MUserDatabase

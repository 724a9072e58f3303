#pragma once
// One user of the system's user database.
#include "mcoreaddons_export.h"
#include "muserid.h"
#include <QList>
#include <QSharedDataPointer>
#include <QString>

class MUserGroup;
class MUserPrivate;

class MCOREADDONS_EXPORT MUser
{
public:
    // The user is looked up once, at construction.
    explicit MUser(MUserId uid);
    explicit MUser(const QString &name);
    MUser(const MUser &other);
    MUser &operator=(const MUser &other);
    ~MUser();

    // Whether the database knows the user.
    bool isValid() const;
    MUserId userId() const;
    MGroupId groupId() const;
    QString loginName() const;
    QString homeDir() const;
    bool isSuperUser() const;
    // Every group the user belongs to, the primary one first; read from the database on each call.
    QList<MUserGroup> groups() const;

    bool operator==(const MUser &other) const;
    bool operator!=(const MUser &other) const { return !(*this == other); }

private:
    QSharedDataPointer<MUserPrivate> d;
};

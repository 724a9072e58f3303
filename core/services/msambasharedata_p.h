#pragma once
// The record behind MSambaShareData, filled directly by the registry when it reads the list.
#include <QSharedData>
#include <QString>

class MSambaShareDataPrivate : public QSharedData
{
public:
    QString name;
    QString path;
    QString comment;
    QString acl;
    QString guestPermission; // "y" or "n"; empty until set
};

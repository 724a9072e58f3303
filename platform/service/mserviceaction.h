#pragma once
// An action of an application ("[Desktop Action <name>]" of its desktop file): another command
// the application offers, such as "New Window". An implicitly shared value.
#include "mservice.h"
#include "mservice_export.h"
#include <QMetaType>
#include <QSharedDataPointer>
#include <QString>

class MServiceActionPrivate;

class MSERVICE_EXPORT MServiceAction
{
public:
    MServiceAction();
    MServiceAction(const QString &name, const QString &text, const QString &icon, const QString &exec, bool noDisplay,
                   const MService::Ptr &service);
    MServiceAction(const MServiceAction &other);
    MServiceAction &operator=(const MServiceAction &other);
    ~MServiceAction();

    // The action's key in "Actions".
    QString name() const;
    // What the user sees, localised.
    QString text() const;
    QString icon() const;
    QString exec() const;
    bool noDisplay() const;
    bool isSeparator() const;
    // The application the action belongs to.
    MService::Ptr service() const;

private:
    QSharedDataPointer<MServiceActionPrivate> d;
};

Q_DECLARE_METATYPE(MServiceAction)

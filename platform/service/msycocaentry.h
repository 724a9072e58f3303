#pragma once
// What the application database holds: applications (MService) and the groups of the
// application menu (MServiceGroup). Entries are reference counted and shared between threads.
#include "mservice_export.h"
#include <QExplicitlySharedDataPointer>
#include <QList>
#include <QSharedData>
#include <QString>

class MSERVICE_EXPORT MSycocaEntry : public QSharedData
{
public:
    using Ptr = QExplicitlySharedDataPointer<MSycocaEntry>;
    using List = QList<Ptr>;

    enum Type { Service, ServiceGroup };

    virtual ~MSycocaEntry();

    virtual Type sycocaType() const = 0;
    bool isType(Type type) const { return sycocaType() == type; }
    virtual bool isValid() const = 0;
    // The desktop file of a service; the menu path ("Development/") of a group.
    virtual QString entryPath() const = 0;
    virtual QString name() const = 0;

protected:
    MSycocaEntry() = default;
    MSycocaEntry(const MSycocaEntry &other);
};

#pragma once
// One application of the application database.
#include "mservice_export.h"
#include <QExplicitlySharedDataPointer>
#include <QSharedData>
#include <QString>

class MSERVICE_EXPORT MService : public QSharedData
{
public:
    using Ptr = QExplicitlySharedDataPointer<MService>;

    MService(const QString &name, const QString &exec, const QString &icon);
    // The application installed as "<name>.desktop" in the applications folders; null when there
    // is none.
    static Ptr serviceByDesktopName(const QString &name);
    ~MService();

    QString name() const;
    QString exec() const;
    QString icon() const;

private:
    QString m_name;
    QString m_exec;
    QString m_icon;
};

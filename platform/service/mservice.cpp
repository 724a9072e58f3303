#include "mservice.h"

#include "mconfig.h"
#include "mconfiggroup.h"

#include <QStandardPaths>

MService::MService(const QString &name, const QString &exec, const QString &icon)
    : m_name(name),
      m_exec(exec),
      m_icon(icon)
{ }

MService::~MService() = default;

QString MService::name() const
{
    return m_name;
}

QString MService::exec() const
{
    return m_exec;
}

QString MService::icon() const
{
    return m_icon;
}

MService::Ptr MService::serviceByDesktopName(const QString &name)
{
    // A desktop name is one file name; anything else could read a file outside the folders.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QChar(0))) {
        return Ptr();
    }
    const QString path = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, name + QLatin1String(".desktop"));
    if (path.isEmpty()) {
        return Ptr();
    }
    const MConfig file(path, MConfig::SimpleConfig);
    const MConfigGroup entry = file.group(QStringLiteral("Desktop Entry"));
    if (entry.readEntry("Type") != QLatin1String("Application")) {
        return Ptr();
    }
    return Ptr(new MService(entry.readEntry("Name"), entry.readEntry("Exec"), entry.readEntry("Icon")));
}

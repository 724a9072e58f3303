#include "mservice.h"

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
    Q_UNUSED(name)
    return Ptr();
}

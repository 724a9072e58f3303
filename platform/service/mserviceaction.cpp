/*
 * Holds the values given at construction in a shared private object and hands them back unchanged;
 * there are no setters.
 */
#include "mserviceaction.h"

class MServiceActionPrivate : public QSharedData
{
public:
    QString name;
    QString text;
    QString icon;
    QString exec;
    bool noDisplay = false;
    // A counted reference, so the application stays alive while an action refers to it.
    MService::Ptr service;
};

MServiceAction::MServiceAction()
    : d(new MServiceActionPrivate)
{ }

// The leading empty braces initialise the QSharedData base.
MServiceAction::MServiceAction(const QString &name, const QString &text, const QString &icon, const QString &exec,
                               bool noDisplay, const MService::Ptr &service)
    : d(new MServiceActionPrivate{{}, name, text, icon, exec, noDisplay, service})
{ }

// Defaulted here because the header only declares MServiceActionPrivate, and QSharedDataPointer
// needs the full type to copy or delete it.
MServiceAction::MServiceAction(const MServiceAction &other) = default;
MServiceAction &MServiceAction::operator=(const MServiceAction &other) = default;
MServiceAction::~MServiceAction() = default;

QString MServiceAction::name() const
{
    return d->name;
}

QString MServiceAction::text() const
{
    return d->text;
}

QString MServiceAction::icon() const
{
    return d->icon;
}

QString MServiceAction::exec() const
{
    return d->exec;
}

bool MServiceAction::noDisplay() const
{
    return d->noDisplay;
}

bool MServiceAction::isSeparator() const
{
    // MDesktopEntryReader lets this key through without a group.
    return d->name == QLatin1String("_SEPARATOR_");
}

MService::Ptr MServiceAction::service() const
{
    return d->service;
}

/*
 * Holds the fields of one desktop file action in a shared private object that copies of the action
 * point to. Fields are set at construction and only read afterwards.
 */
#include "mdesktopfileaction.h"

namespace {
const QLatin1String SeparatorKey("_SEPARATOR_");
}

class MDesktopFileActionPrivate : public QSharedData
{
public:
    QString actionsKey;
    QString name;
    QString icon;
    QString exec;
    QString desktopFilePath;
};

MDesktopFileAction::MDesktopFileAction()
    : d(new MDesktopFileActionPrivate)
{ }

// The leading {} initialises the QSharedData base; the rest fill the fields in declaration order.
// All are strings, so reordering the fields would mix up values without a compile error.
MDesktopFileAction::MDesktopFileAction(const QString &actionsKey, const QString &name, const QString &icon,
                                       const QString &exec, const QString &desktopFilePath)
    : d(new MDesktopFileActionPrivate{{}, actionsKey, name, icon, exec, desktopFilePath})
{ }

MDesktopFileAction::MDesktopFileAction(const MDesktopFileAction &other) = default;
MDesktopFileAction &MDesktopFileAction::operator=(const MDesktopFileAction &other) = default;
MDesktopFileAction::~MDesktopFileAction() = default;

QString MDesktopFileAction::actionsKey() const
{
    return d->actionsKey;
}

QString MDesktopFileAction::name() const
{
    return d->name;
}

QString MDesktopFileAction::icon() const
{
    return d->icon;
}

QString MDesktopFileAction::exec() const
{
    return d->exec;
}

QString MDesktopFileAction::desktopFilePath() const
{
    return d->desktopFilePath;
}

// False for a default-constructed action, whose key is empty.
bool MDesktopFileAction::isSeparator() const
{
    return d->actionsKey == SeparatorKey;
}

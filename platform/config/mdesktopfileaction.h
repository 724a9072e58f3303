#pragma once
// One action of a desktop file: a group "[Desktop Action <key>]" named in the file's "Actions"
// list, or a separator between actions ("_SEPARATOR_" in the list). An implicitly shared value.
#include "mconfigcore_export.h"
#include <QMetaType>
#include <QSharedDataPointer>
#include <QString>

class MDesktopFileActionPrivate;

class MCONFIGCORE_EXPORT MDesktopFileAction
{
public:
    // A separator-free empty action.
    MDesktopFileAction();
    MDesktopFileAction(const QString &actionsKey, const QString &name, const QString &icon, const QString &exec,
                       const QString &desktopFilePath);
    MDesktopFileAction(const MDesktopFileAction &other);
    MDesktopFileAction &operator=(const MDesktopFileAction &other);
    ~MDesktopFileAction();

    // The action's key in "Actions".
    QString actionsKey() const;
    // The display name, localised.
    QString name() const;
    QString icon() const;
    QString exec() const;
    QString desktopFilePath() const;
    bool isSeparator() const;

private:
    QSharedDataPointer<MDesktopFileActionPrivate> d;
};

Q_DECLARE_METATYPE(MDesktopFileAction)

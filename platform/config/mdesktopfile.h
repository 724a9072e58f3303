#pragma once
// A desktop entry file (".desktop", ".directory"): a configuration read from one file, whose main
// group is "Desktop Entry".
#include "mconfig.h"
#include "mconfiggroup.h"
#include "mdesktopfileaction.h"
#include <QList>

class MCONFIGCORE_EXPORT MDesktopFile : public MConfig
{
public:
    // The file at `path`, read alone (no cascade, no global settings). A missing or unreadable
    // file reads as empty.
    explicit MDesktopFile(const QString &path);
    ~MDesktopFile() override;

    MConfigGroup desktopGroup() const;
    QString readType() const;
    QString readIcon() const;
    // Name, GenericName and Comment are localised.
    QString readName() const;
    QString readGenericName() const;
    QString readComment() const;
    QString readUrl() const;
    bool hasLinkType() const;
    bool hasApplicationType() const;
    // Type "FSDevice".
    bool hasDeviceType() const;

    // The actions in the order "Actions" lists them; a listed key without its group is left out.
    QList<MDesktopFileAction> actions() const;

    // Writes this entry, with its unsynced changes, to `path` and returns the copy; the caller
    // owns it. Null when the copy cannot be written.
    MDesktopFile *copyTo(const QString &path) const;

    // Whether the path names a desktop file: a regular file whose name ends in ".desktop".
    static bool isDesktopFile(const QString &path);
    // Whether a desktop file may be run without asking: its real path (links resolved) lies in one
    // of the XDG applications or autostart folders, or its owner, who must be the current user or
    // root, may execute it (the user marked it trusted). A file someone else owns, unpacked from
    // an archive or left in a shared folder, is not trusted by its execute bit.
    static bool isAuthorizedDesktopFile(const QString &path);

private:
    Q_DISABLE_COPY(MDesktopFile)
};

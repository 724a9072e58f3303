#pragma once
// A desktop entry file (".desktop", ".directory"): a configuration read from one file, whose main
// group is "Desktop Entry".
#include "mconfig.h"
#include "mconfiggroup.h"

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
    QString readName() const;
    QString readComment() const;
    QString readUrl() const;
    bool hasLinkType() const;
    bool hasApplicationType() const;

    // Whether a desktop file may be run without asking: it lies in one of the XDG applications
    // or autostart folders, or its owner may execute it (the user marked it trusted).
    static bool isAuthorizedDesktopFile(const QString &path);

private:
    Q_DISABLE_COPY(MDesktopFile)
};

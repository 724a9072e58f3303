#pragma once
// A group of the application menu. The root ("") holds one group per main category of the
// applications' "Categories" ("Development/", "Graphics/", ...; "Other/" for the rest), in a
// fixed order; each group holds its applications.
#include "mservice.h"
#include "msycocaentry.h"

class MSERVICE_EXPORT MServiceGroup : public MSycocaEntry
{
public:
    using Ptr = QExplicitlySharedDataPointer<MServiceGroup>;
    using List = QList<Ptr>;

    // The group at a menu path ("" or "/" for the root, "Development/"); null when there is none.
    static Ptr group(const QString &relPath);
    static Ptr root();

    ~MServiceGroup() override;

    Type sycocaType() const override;
    bool isValid() const override;
    // The menu path.
    QString entryPath() const override;
    QString relPath() const;
    QString name() const override;
    QString caption() const;
    QString icon() const;
    bool noDisplay() const;
    // Entries below this group: groups for the root, applications for a category.
    int childCount() const;
    // Sorted by caption or name, case-insensitively, when asked; applications marked NoDisplay
    // left out unless asked.
    MSycocaEntry::List entries(bool sort = false, bool excludeNoDisplay = true) const;

private:
    MServiceGroup() = default;

    QString m_relPath;
    QString m_caption;
    QString m_icon;
    MSycocaEntry::List m_entries;
};

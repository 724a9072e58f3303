#pragma once
// The list in which file items travel, with look-ups by name and URL.
#include "mfileitem.h"
#include "tovocore_export.h"

#include <QList>
#include <initializer_list>

class TOVOCORE_EXPORT MFileItemList : public QList<MFileItem>
{
public:
    MFileItemList() = default;
    MFileItemList(const QList<MFileItem> &items);
    MFileItemList(std::initializer_list<MFileItem> items);

    // The first item with exactly this name (case-sensitive); the null item if none.
    MFileItem findByName(const QString &name) const;
    // The first item with this URL; the null item if none.
    MFileItem findByUrl(const QUrl &url) const;
    QList<QUrl> urlList() const;
    QList<QUrl> targetUrlList() const;
};

Q_DECLARE_METATYPE(MFileItemList)

#pragma once
// What a selection of file items allows as a whole: reading, deleting, writing, moving; whether
// all are local, all folders or all files; which MIME type or group they share.
#include "mfileitemlist.h"
#include "tovocore_export.h"

#include <QSharedDataPointer>

class MFileItemListPropertiesPrivate;

class TOVOCORE_EXPORT MFileItemListProperties
{
public:
    // No items: all local, nothing else.
    MFileItemListProperties();
    explicit MFileItemListProperties(const MFileItemList &items);
    MFileItemListProperties(const MFileItemListProperties &other);
    MFileItemListProperties &operator=(const MFileItemListProperties &other);
    virtual ~MFileItemListProperties();

    // Asks each protocol only while the answer so far is yes; MIME types are left for later.
    void setItems(const MFileItemList &items);

    bool supportsReading() const;
    bool supportsDeleting() const;
    bool supportsWriting() const;
    // Moving needs deleting too.
    bool supportsMoving() const;
    bool isLocal() const;
    bool isDirectory() const;
    bool isFile() const;

    MFileItemList items() const;
    // The items' target URLs.
    QList<QUrl> urlList() const;
    // The MIME type all items share, determined on first call; empty when they differ.
    QString mimeType() const;
    // The part before '/' all items' types share; empty when they differ.
    QString mimeGroup() const;

private:
    QSharedDataPointer<MFileItemListPropertiesPrivate> d;
};

/*
 * Builds file item lists and answers look-ups by walking the list from the front, so a search
 * costs time in proportion to its length.
 */
#include "mfileitemlist.h"

MFileItemList::MFileItemList(const QList<MFileItem> &items)
    : QList<MFileItem>(items)
{ }

MFileItemList::MFileItemList(std::initializer_list<MFileItem> items)
    : QList<MFileItem>(items)
{ }

MFileItem MFileItemList::findByName(const QString &name) const
{
    for (const MFileItem &item : *this) {
        if (item.name() == name) {
            return item;
        }
    }
    return MFileItem();
}

MFileItem MFileItemList::findByUrl(const QUrl &url) const
{
    for (const MFileItem &item : *this) {
        if (item.url() == url) {
            return item;
        }
    }
    return MFileItem();
}

// Gives one URL per item in list order, duplicates kept, so index i here belongs to item i.
QList<QUrl> MFileItemList::urlList() const
{
    QList<QUrl> urls;
    urls.reserve(size());
    for (const MFileItem &item : *this) {
        urls.append(item.url());
    }
    return urls;
}

// Same length and order as urlList(), so the two results can be paired by index.
QList<QUrl> MFileItemList::targetUrlList() const
{
    QList<QUrl> urls;
    urls.reserve(size());
    for (const MFileItem &item : *this) {
        urls.append(item.targetUrl());
    }
    return urls;
}

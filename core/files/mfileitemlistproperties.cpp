/*
 * Reduces a selection to one byte of yes/no answers plus a common MIME type found on demand.
 * setItems() starts from yes to everything and lets each item strike out what it cannot do; the
 * capability getters then only test bits. The MIME type and group are worked out when mimeType()
 * or mimeGroup() asks for them. Copies share one private record until setItems() is called on one
 * of them, which detaches it.
 */
#include "mfileitemlistproperties.h"
#include "mprotocolmanager.h"

#include <QFileInfo>

namespace {
enum Flag : quint8 {
    AllFolders = 0x01,
    AllFiles = 0x02,
    Reading = 0x04,
    Deleting = 0x08,
    Writing = 0x10,
    Moving = 0x20,
    AllLocal = 0x40,
};

// Gives "image" for "image/png"; a type without a slash is its own group.
QString groupOf(const QString &mimeType)
{
    const qsizetype slash = mimeType.indexOf(QLatin1Char('/'));
    return slash < 0 ? mimeType : mimeType.left(slash);
}
} // namespace

class MFileItemListPropertiesPrivate : public QSharedData
{
public:
    // A cache: copies sharing the record share the answer.
    void computeMimeType() const;

    MFileItemList items;
    // Empty means either not computed yet or no common type. The getters cannot tell these apart,
    // so a mixed selection is walked again on each call.
    mutable QString mimeType;
    mutable QString mimeGroup;
    quint8 flags = AllLocal;
};

void MFileItemListPropertiesPrivate::computeMimeType() const
{
    if (items.isEmpty()) {
        return;
    }
    mimeType = items.first().mimetype();
    mimeGroup = groupOf(mimeType);
    // With text/plain then text/html the type is cleared and the group stays "text"; an image/png
    // after them clears the group too. A cleared value stays empty, since the loop assigns
    // nothing.
    for (const MFileItem &item : std::as_const(items)) {
        const QString type = item.mimetype();
        if (type != mimeType) {
            mimeType.clear();
        }
        if (groupOf(type) != mimeGroup) {
            mimeGroup.clear();
        }
    }
}

MFileItemListProperties::MFileItemListProperties()
    : d(new MFileItemListPropertiesPrivate)
{ }

MFileItemListProperties::MFileItemListProperties(const MFileItemList &items)
    : d(new MFileItemListPropertiesPrivate)
{
    setItems(items);
}

MFileItemListProperties::MFileItemListProperties(const MFileItemListProperties &other) = default;
MFileItemListProperties &MFileItemListProperties::operator=(const MFileItemListProperties &other) = default;
MFileItemListProperties::~MFileItemListProperties() = default;

void MFileItemListProperties::setItems(const MFileItemList &items)
{
    d->items = items;
    // With every bit set and no item to clear one, an empty selection would claim to support
    // everything, so it gets AllLocal alone.
    d->flags = items.isEmpty() ? quint8(AllLocal) : quint8(0x7F);
    // The getters return a non-empty cached type as it is, so one left from the previous items
    // would be reported for the new ones.
    d->mimeType.clear();
    d->mimeGroup.clear();
    quint8 flags = d->flags;

    // Items of one folder come together: its file information is looked up once for them.
    QFileInfo parent;
    for (const MFileItem &item : items) {
        const QUrl url = item.url();
        const MFileItem::MostLocalUrlResult mostLocal = item.isMostLocalUrl();
        if (!mostLocal.local) {
            flags &= ~AllLocal;
        }
        if ((flags & Reading) && !MProtocolManager::supportsReading(url)) {
            flags &= ~Reading;
        }
        if ((flags & Deleting) && !MProtocolManager::supportsDeleting(url)) {
            flags &= ~Deleting;
        }
        // Writing needs both: a protocol that can write and permission on the item itself.
        if ((flags & Writing) && !(MProtocolManager::supportsWriting(url) && item.isWritable())) {
            flags &= ~Writing;
        }
        bool itemMoves = false;
        if (flags & Moving) {
            itemMoves = MProtocolManager::supportsMoving(url);
            if (!itemMoves) {
                flags &= ~Moving;
            }
        }
        // Deleting or moving a local entry changes its folder, not the entry: for /home/a/b.txt it
        // is /home/a that must be writable. If it is not, both bits go at once, for example 0x7F
        // becomes 0x57.
        if ((flags & AllLocal) && ((flags & Deleting) || itemMoves)) {
            const QString parentPath =
                mostLocal.url.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash).toLocalFile();
            if (parent.filePath() != parentPath) {
                parent.setFile(parentPath);
            }
            if (!parent.isWritable()) {
                flags &= ~(Deleting | Moving);
            }
        }
        if ((flags & AllFolders) && !item.isDir()) {
            flags &= ~AllFolders;
        }
        if ((flags & AllFiles) && !item.isFile()) {
            flags &= ~AllFiles;
        }
    }
    d->flags = flags;
}

bool MFileItemListProperties::supportsReading() const
{
    return d->flags & Reading;
}

bool MFileItemListProperties::supportsDeleting() const
{
    return d->flags & Deleting;
}

bool MFileItemListProperties::supportsWriting() const
{
    return d->flags & Writing;
}

// The two bits are tracked apart, so an item that can be moved but not deleted clears only
// Deleting, and the answer is still no.
bool MFileItemListProperties::supportsMoving() const
{
    return (d->flags & Moving) && (d->flags & Deleting);
}

bool MFileItemListProperties::isLocal() const
{
    return d->flags & AllLocal;
}

bool MFileItemListProperties::isDirectory() const
{
    return d->flags & AllFolders;
}

bool MFileItemListProperties::isFile() const
{
    return d->flags & AllFiles;
}

MFileItemList MFileItemListProperties::items() const
{
    return d->items;
}

QList<QUrl> MFileItemListProperties::urlList() const
{
    return d->items.targetUrlList();
}

QString MFileItemListProperties::mimeType() const
{
    if (d->mimeType.isEmpty()) {
        d->computeMimeType();
    }
    return d->mimeType;
}

QString MFileItemListProperties::mimeGroup() const
{
    if (d->mimeType.isEmpty()) {
        d->computeMimeType();
    }
    return d->mimeGroup;
}

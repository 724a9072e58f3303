/*
 * Keeps a search provider's names, icon and shortcut keys in a private object that belongs to one
 * provider alone. Copying duplicates that object, so a change to the copy leaves the source as it
 * was.
 */
#include "murifiltersearchprovider.h"

class MUriFilterSearchProviderPrivate
{
public:
    QString desktopEntryName;
    QString iconName;
    QString name;
    QStringList keys;
};

MUriFilterSearchProvider::MUriFilterSearchProvider()
    : d(new MUriFilterSearchProviderPrivate)
{ }

MUriFilterSearchProvider::MUriFilterSearchProvider(const MUriFilterSearchProvider &other)
    : d(new MUriFilterSearchProviderPrivate(*other.d))
{ }

// Copies the contents into the existing private object instead of sharing the pointer, so
// assigning a provider to itself changes nothing.
MUriFilterSearchProvider &MUriFilterSearchProvider::operator=(const MUriFilterSearchProvider &other)
{
    *d = *other.d;
    return *this;
}

MUriFilterSearchProvider::~MUriFilterSearchProvider() = default;

QString MUriFilterSearchProvider::desktopEntryName() const
{
    return d->desktopEntryName;
}

void MUriFilterSearchProvider::setDesktopEntryName(const QString &desktopEntryName)
{
    d->desktopEntryName = desktopEntryName;
}

QString MUriFilterSearchProvider::iconName() const
{
    return d->iconName;
}

void MUriFilterSearchProvider::setIconName(const QString &iconName)
{
    d->iconName = iconName;
}

QString MUriFilterSearchProvider::name() const
{
    return d->name;
}

void MUriFilterSearchProvider::setName(const QString &name)
{
    d->name = name;
}

QStringList MUriFilterSearchProvider::keys() const
{
    return d->keys;
}

void MUriFilterSearchProvider::setKeys(const QStringList &keys)
{
    d->keys = keys;
}

QString MUriFilterSearchProvider::defaultKey() const
{
    // Without keys the answer is a null string, since first() must not be called on an empty list.
    return d->keys.isEmpty() ? QString() : d->keys.first();
}

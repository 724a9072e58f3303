/*
 * Holds what passes through the URI filters: the text as typed, the URL made from it, and what has
 * been found out about it, such as its type, arguments and search provider. Constructors and
 * setData() load the input, and the accessors read or set single fields of the private object.
 * Search queries are put together from the provider map on request, and the icon name is worked
 * out on first need and then cached.
 */
#include "murifilterdata.h"
#include "murifilterdata_p.h"
#include "murifiltersearchprovider.h"

#include "mservice.h"

#include "urlicons.h"

#include <QIcon>

// Assigning a fresh object clears every field, including ones added later; only the preferred
// providers are carried over, and must be copied out first. Options such as checkForExecutables
// and defaultUrlScheme also return to their defaults, so callers have to set them after setData(),
// not before.
void MUriFilterDataPrivate::reset()
{
    const QStringList preferred = preferredSearchProviders;
    *this = MUriFilterDataPrivate();
    preferredSearchProviders = preferred;
}

void MUriFilterDataPrivate::setUri(const QUrl &url)
{
    uri = url.adjusted(QUrl::NormalizePathSegments);
}

QString iconNameForUriType(const QUrl &url, MUriFilterData::UriTypes type)
{
    switch (type) {
    case MUriFilterData::NetProtocol:
        return Tovo::iconNameForUrl(url);
    case MUriFilterData::Executable: {
        const QString path = url.path();
        // "/usr/bin/foo" gives "foo". Without a slash lastIndexOf() returns -1, so mid(0) keeps
        // the whole path; a path ending in a slash gives an empty name.
        const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
        // No program or icon file is named with a NUL.
        if (name.isEmpty() || name.contains(QChar(0))) {
            return QStringLiteral("system-run");
        }
        // The icon of the program's application entry comes first, then a theme icon named like
        // the program, then the general one. An entry whose icon is "unknown" counts as having
        // none.
        const MService::Ptr service = MService::serviceByDesktopName(name);
        if (service && !service->icon().isEmpty() && service->icon() != QLatin1String("unknown")) {
            return service->icon();
        }
        if (QIcon::hasThemeIcon(name)) {
            return name;
        }
        return QStringLiteral("system-run");
    }
    case MUriFilterData::Help:
        return QStringLiteral("guidarium");
    case MUriFilterData::Shell:
        return QStringLiteral("termora");
    case MUriFilterData::Blocked:
    case MUriFilterData::Error:
        return QStringLiteral("error");
    // These types have no fixed icon here and end in the empty string returned below.
    case MUriFilterData::LocalFile:
    case MUriFilterData::LocalDir:
    case MUriFilterData::Unknown:
        break;
    }
    return QString();
}

MUriFilterData::MUriFilterData()
    : d(new MUriFilterDataPrivate)
{ }

MUriFilterData::MUriFilterData(const QUrl &url)
    : d(new MUriFilterDataPrivate)
{
    d->setUri(url);
    // typedString keeps the URL as it was given, while uri has its path normalized, so the two may
    // differ.
    d->typedString = url.toString();
}

MUriFilterData::MUriFilterData(const QString &url)
    : d(new MUriFilterDataPrivate)
{
    d->setUri(QUrl::fromUserInput(url));
    d->typedString = url;
}

MUriFilterData::MUriFilterData(const MUriFilterData &other)
    : d(new MUriFilterDataPrivate(*other.d))
{ }

// Copies the contents into the existing private object, so each MUriFilterData keeps one of its
// own and later changes to either leave the other's fields alone.
MUriFilterData &MUriFilterData::operator=(const MUriFilterData &other)
{
    *d = *other.d;
    return *this;
}

MUriFilterData::~MUriFilterData() = default;

void MUriFilterData::setData(const QUrl &url)
{
    // Has to come first: reset() would wipe the URL and typed text stored below.
    d->reset();
    d->setUri(url);
    d->typedString = url.toString();
}

void MUriFilterData::setData(const QString &url)
{
    d->reset();
    // No scheme is guessed here, unlike in the constructor from a string: "example.org" becomes a
    // relative URL whose path is "example.org".
    d->setUri(QUrl(url, QUrl::TolerantMode));
    d->typedString = url;
}

MUriFilterData &MUriFilterData::operator=(const QUrl &url)
{
    setData(url);
    return *this;
}

MUriFilterData &MUriFilterData::operator=(const QString &url)
{
    setData(url);
    return *this;
}

QUrl MUriFilterData::uri() const
{
    return d->uri;
}

QString MUriFilterData::errorMsg() const
{
    return d->errorMsg;
}

MUriFilterData::UriTypes MUriFilterData::uriType() const
{
    return d->uriType;
}

QString MUriFilterData::absolutePath() const
{
    return d->absolutePath;
}

bool MUriFilterData::hasAbsolutePath() const
{
    return !d->absolutePath.isEmpty();
}

QString MUriFilterData::argsAndOptions() const
{
    return d->argsAndOptions;
}

bool MUriFilterData::hasArgsAndOptions() const
{
    return !d->argsAndOptions.isEmpty();
}

bool MUriFilterData::checkForExecutables() const
{
    return d->checkForExecutables;
}

QString MUriFilterData::typedString() const
{
    return d->typedString;
}

QString MUriFilterData::searchTerm() const
{
    return d->searchTerm;
}

QChar MUriFilterData::searchTermSeparator() const
{
    return d->searchTermSeparator;
}

QString MUriFilterData::searchProvider() const
{
    return d->searchProvider;
}

QStringList MUriFilterData::preferredSearchProviders() const
{
    return d->preferredSearchProviders;
}

QStringList MUriFilterData::alternateSearchProviders() const
{
    return d->alternateSearchProviders;
}

QString MUriFilterData::alternateDefaultSearchProvider() const
{
    return d->alternateDefaultSearchProvider;
}

QString MUriFilterData::defaultUrlScheme() const
{
    return d->defaultUrlScheme;
}

MUriFilterData::SearchFilterOptions MUriFilterData::searchFilteringOptions() const
{
    return d->searchFilteringOptions;
}

bool MUriFilterData::setAbsolutePath(const QString &path)
{
    // A relative path means nothing against a web address.
    if (!d->uri.scheme().isEmpty() && !d->uri.isLocalFile()) {
        return false;
    }
    d->absolutePath = path;
    return true;
}

void MUriFilterData::setCheckForExecutables(bool check)
{
    d->checkForExecutables = check;
}

void MUriFilterData::setAlternateSearchProviders(const QStringList &providers)
{
    d->alternateSearchProviders = providers;
}

void MUriFilterData::setAlternateDefaultSearchProvider(const QString &provider)
{
    d->alternateDefaultSearchProvider = provider;
}

void MUriFilterData::setDefaultUrlScheme(const QString &scheme)
{
    d->defaultUrlScheme = scheme;
}

void MUriFilterData::setSearchFilteringOptions(SearchFilterOptions options)
{
    d->searchFilteringOptions = options;
}

MUriFilterSearchProvider MUriFilterData::queryForSearchProvider(const QString &provider) const
{
    // value() gives a null pointer for a name not in the map, so an unknown provider yields a
    // default-constructed one instead of an error.
    const MUriFilterSearchProvider *mapped = d->searchProviderMap.value(provider);
    return mapped ? *mapped : MUriFilterSearchProvider();
}

// Joins default key, separator and search term: key "gg", separator ':' and term "mirev" give
// "gg:mirev". A null separator adds no character, and an unknown provider gives an empty string.
QString MUriFilterData::queryForPreferredSearchProvider(const QString &provider) const
{
    const MUriFilterSearchProvider *mapped = d->searchProviderMap.value(provider);
    if (!mapped) {
        return QString();
    }
    QString query = mapped->defaultKey();
    if (!d->searchTermSeparator.isNull()) {
        query += d->searchTermSeparator;
    }
    return query + d->searchTerm;
}

QStringList MUriFilterData::allQueriesForSearchProvider(const QString &provider) const
{
    const MUriFilterSearchProvider *mapped = d->searchProviderMap.value(provider);
    return mapped ? mapped->keys() : QStringList();
}

QString MUriFilterData::iconNameForPreferredSearchProvider(const QString &provider) const
{
    const MUriFilterSearchProvider *mapped = d->searchProviderMap.value(provider);
    return mapped ? mapped->iconName() : QString();
}

// Not const, because it fills the cached icon name.
QString MUriFilterData::iconName()
{
    // The icon of the current search provider goes before that of the URI type. It is looked up on
    // each call and not cached, so a change of provider shows at once.
    if (const MUriFilterSearchProvider *provider = d->searchProviderMap.value(d->searchProvider)) {
        const QString providerIcon = provider->iconName();
        if (!providerIcon.isEmpty()) {
            return providerIcon;
        }
    }
    // The lookup may search the application entries and the icon theme, so it is done only when
    // marked stale. Code that changes uri or uriType must set iconStale, or the icon of the former
    // value is returned.
    if (d->iconStale) {
        d->iconName = iconNameForUriType(d->uri, d->uriType);
        d->iconStale = false;
    }
    return d->iconName;
}

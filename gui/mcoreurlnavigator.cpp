/*
 * Keeps the visited locations in a list, newest first, with an index that marks the current one. A
 * new location cuts off the entries ahead of the index and goes in at the front, while going back
 * or forward moves only the index. Going up counts as a new location, so it too discards the
 * forward entries. Each change announces the coming URL before it touches list or index, so a
 * listener can still save state into the entry being left.
 */
#include "mcoreurlnavigator.h"
#include "tovoguilogging_p.h"

#include "mprotocolinfo.h"
#include "tovohelpers.h"

#include <QMimeDatabase>
#include <QMimeType>
#include <deque>

namespace {
struct LocationData
{
    QUrl url;
    QVariant state;
};

bool isArchive(const QMimeDatabase &db, const QUrl &url, const QStringList &archiveMimeTypes)
{
    // Without its trailing slash the path ends in the archive's own name, which a match by file
    // extension needs.
    const QMimeType type = db.mimeTypeForUrl(url.adjusted(QUrl::StripTrailingSlash));
    for (const QString &archive : archiveMimeTypes) {
        if (type.inherits(archive)) {
            return true;
        }
    }
    return false;
}

// The folder right below `parent` on the way to `current`, for a view to select after going up.
QUrl childOnTheWay(const QUrl &parent, const QUrl &current)
{
    const QUrl parentStripped = parent.adjusted(QUrl::StripTrailingSlash);
    const QUrl currentStripped = current.adjusted(QUrl::StripTrailingSlash);
    if (!parentStripped.isParentOf(currentStripped)) {
        return QUrl();
    }
    const QString parentPath = parentStripped.path();
    const QString currentPath = currentStripped.path();
    // Start just past the first character of the child's name, so the search finds the slash that
    // ends it. From "/home" to "/home/u/docs" start is 7, the slash is at 7 and the child is
    // "/home/u". The root's path already ends in a slash, hence one less.
    const int start = parentPath.size() + (parentPath == QLatin1String("/") ? 1 : 2);
    if (currentPath.size() < start) {
        return QUrl();
    }
    const int slash = currentPath.indexOf(QLatin1Char('/'), start);
    QUrl child = currentStripped;
    if (slash >= 0) {
        child.setPath(currentPath.left(slash));
    }
    return child;
}
} // namespace

class MCoreUrlNavigatorPrivate
{
public:
    // Newest first; never empty. A deque, since entries come and go at both ends.
    std::deque<LocationData> history;
    int historyIndex = 0;

    const LocationData &entry(int index) const
    {
        if (index < 0) {
            index = historyIndex;
        }
        // An index past the end yields the oldest entry: 9 in a list of 3 reads entry 2. On an
        // empty list size() - 1 would wrap round.
        return history[std::min<size_t>(index, history.size() - 1)];
    }
};

MCoreUrlNavigator::MCoreUrlNavigator(const QUrl &url, QObject *parent)
    : QObject(parent),
      d(new MCoreUrlNavigatorPrivate)
{
    // Stored unchecked, so the list has an entry from the start even for an invalid URL.
    d->history.push_back({url.adjusted(QUrl::NormalizePathSegments), QVariant()});
}

MCoreUrlNavigator::~MCoreUrlNavigator() = default;

QUrl MCoreUrlNavigator::currentLocationUrl() const
{
    return d->entry(-1).url;
}

void MCoreUrlNavigator::setCurrentLocationUrl(const QUrl &newUrl)
{
    const QUrl current = currentLocationUrl();
    if (newUrl == current) {
        return;
    }
    if (!newUrl.isValid() || newUrl.isRelative()) {
        qCInfo(logCategoryGui) << "Ignoring a location that names no place:" << newUrl.toString().left(200);
        return;
    }
    QUrl url = newUrl.adjusted(QUrl::NormalizePathSegments);
    // Worked out before the scheme may change below, since isParentOf() needs both URLs to share
    // one.
    QUrl childUrl = childOnTheWay(url, current);

    // Out of an archive, an archive protocol has nothing to show: go back to the local file.
    const QStringList archiveMimeTypes = MProtocolInfo::archiveMimetypes(url.scheme());
    if (!archiveMimeTypes.isEmpty()) {
        const QMimeDatabase db;
        if (!isArchive(db, url, archiveMimeTypes)) {
            QUrl previous = url;
            // Climb until a parent is an archive, which keeps the scheme, or upUrl() returns its
            // own argument at the top. If "zip" is an archive protocol, zip:/tmp/a.zip/docs stays,
            // while zip:/tmp finds no archive and becomes file:/tmp.
            for (;;) {
                const QUrl parent = Tovo::upUrl(previous);
                if (parent == previous) {
                    url.setScheme(QStringLiteral("file"));
                    if (childUrl.isValid()) {
                        childUrl.setScheme(QStringLiteral("file"));
                    }
                    break;
                }
                if (isArchive(db, parent, archiveMimeTypes)) {
                    break;
                }
                previous = parent;
            }
        }
    }

    // Normalising or the new scheme may have led back to the current place; a trailing slash alone
    // makes no new entry either.
    if (url.matches(current, QUrl::StripTrailingSlash)) {
        return;
    }
    Q_EMIT currentUrlAboutToChange(url);

    if (d->historyIndex > 0) {
        // With index 2 in [e, d, c, b, a], e and d go and the new entry lands in front of c.
        d->history.erase(d->history.begin(), d->history.begin() + d->historyIndex);
        d->historyIndex = 0;
    }
    d->history.push_front({url, QVariant()});
    if (d->history.size() > size_t(MaxHistorySize)) {
        d->history.pop_back();
    }

    Q_EMIT historyIndexChanged();
    Q_EMIT historySizeChanged();
    Q_EMIT historyChanged();
    Q_EMIT currentLocationUrlChanged();
    if (childUrl.isValid()) {
        Q_EMIT urlSelectionRequested(childUrl);
    }
}

QUrl MCoreUrlNavigator::locationUrl(int historyIndex) const
{
    return d->entry(historyIndex).url;
}

void MCoreUrlNavigator::saveLocationState(const QVariant &state)
{
    d->history[d->historyIndex].state = state;
}

QVariant MCoreUrlNavigator::locationState(int historyIndex) const
{
    return d->entry(historyIndex).state;
}

void MCoreUrlNavigator::moveInHistory(int newIndex)
{
    // The index is not checked here, so callers must pass one inside the list.
    Q_EMIT currentUrlAboutToChange(d->history[newIndex].url);
    d->historyIndex = newIndex;
    Q_EMIT historyIndexChanged();
    Q_EMIT historyChanged();
    Q_EMIT currentLocationUrlChanged();
}

bool MCoreUrlNavigator::goBack()
{
    if (d->historyIndex >= historySize() - 1) {
        return false;
    }
    moveInHistory(d->historyIndex + 1);
    return true;
}

bool MCoreUrlNavigator::goForward()
{
    if (d->historyIndex <= 0) {
        return false;
    }
    moveInHistory(d->historyIndex - 1);
    return true;
}

bool MCoreUrlNavigator::goUp()
{
    const QUrl current = currentLocationUrl();
    const QUrl up = Tovo::upUrl(current);
    // An invalid or relative location has no parent.
    if (!up.isValid() || up.matches(current, QUrl::StripTrailingSlash)) {
        return false;
    }
    setCurrentLocationUrl(up);
    return true;
}

int MCoreUrlNavigator::historySize() const
{
    return int(d->history.size());
}

int MCoreUrlNavigator::historyIndex() const
{
    return d->historyIndex;
}

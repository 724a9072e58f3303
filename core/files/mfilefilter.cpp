/*
 * Keeps a filter's label, patterns and validity flag in implicitly shared data and converts it
 * from and to its text form. fromFilterString() looks at the first slash to choose between a list
 * of MIME names, which it hands on to fromMimeTypes(), and lines of patterns. toFilterString()
 * escapes slashes in labels so that this choice comes out right when the text is read back.
 */
#include "mfilefilter.h"
#include "tovocorelogging.h"

#include <QDebug>
#include <QMimeDatabase>

class MFileFilterPrivate : public QSharedData
{
public:
    QString label;
    QStringList filePatterns;
    QStringList mimePatterns;
    // Cleared only by fromMimeType(). A default-made filter is therefore valid, although isEmpty()
    // is true for it.
    bool isValid = true;
};

namespace {
QMimeDatabase &mimeDatabase()
{
    static QMimeDatabase database;
    return database;
}
} // namespace

MFileFilter::MFileFilter()
    : d(new MFileFilterPrivate)
{ }

MFileFilter::MFileFilter(const QString &label, const QStringList &filePatterns, const QStringList &mimePatterns)
    : d(new MFileFilterPrivate)
{
    d->label = label;
    d->filePatterns = filePatterns;
    d->mimePatterns = mimePatterns;
}

// Defaulted here and not in the header, because QSharedDataPointer needs the complete
// MFileFilterPrivate to copy or delete it.
MFileFilter::MFileFilter(const MFileFilter &other) = default;
MFileFilter &MFileFilter::operator=(const MFileFilter &other) = default;
MFileFilter::~MFileFilter() = default;

QString MFileFilter::label() const
{
    return d->label;
}

QStringList MFileFilter::filePatterns() const
{
    return d->filePatterns;
}

QStringList MFileFilter::mimePatterns() const
{
    return d->mimePatterns;
}

bool MFileFilter::isEmpty() const
{
    return d->filePatterns.isEmpty() && d->mimePatterns.isEmpty();
}

bool MFileFilter::isValid() const
{
    return d->isValid;
}

bool MFileFilter::operator==(const MFileFilter &other) const
{
    return d->label == other.d->label && d->filePatterns == other.d->filePatterns
           && d->mimePatterns == other.d->mimePatterns;
}

QString MFileFilter::toFilterString() const
{
    if (!d->filePatterns.isEmpty() && !d->mimePatterns.isEmpty()) {
        qCWarning(logCategoryCore)
            << "MFileFilters with both mime and file patterns cannot be converted to filter strings";
        return QString();
    }
    if (!d->mimePatterns.isEmpty()) {
        return d->mimePatterns.join(QLatin1Char(' '));
    }
    const QString patterns = d->filePatterns.join(QLatin1Char(' '));
    // A label equal to the patterns is left out, since reading a line without a bar gives it the
    // patterns as label again.
    if (d->label.isEmpty() || d->label == patterns) {
        return patterns;
    }
    QString label = d->label;
    // An unescaped slash would make fromFilterString() take the whole text for MIME names. "*.c
    // *.cpp" labelled "C/C++" becomes "*.c *.cpp|C\/C++".
    label.replace(QLatin1Char('/'), QLatin1String("\\/"));
    return patterns + QLatin1Char('|') + label;
}

QList<MFileFilter> MFileFilter::fromFilterString(const QString &filterString)
{
    const qsizetype slash = filterString.indexOf(QLatin1Char('/'));
    // In "text/plain" the slash at 4 follows a 't', so the text holds MIME names. In "*.c|C\/C++"
    // it follows a backslash, so the text holds patterns. A slash at 0 has nothing before it and
    // also means patterns.
    if (slash >= 1 && filterString.at(slash - 1) != QLatin1Char('\\')) {
        return fromMimeTypes(filterString.split(QLatin1Char(' '), Qt::SkipEmptyParts));
    }

    // Every "\/" becomes "/", scanning left to right.
    QString text;
    text.reserve(filterString.size());
    for (qsizetype i = 0; i < filterString.size(); ++i) {
        if (filterString.at(i) == QLatin1Char('\\') && i + 1 < filterString.size()
            && filterString.at(i + 1) == QLatin1Char('/')) {
            // Only the backslash is dropped; the next round appends the slash. A backslash at the
            // very end stays.
            continue;
        }
        text.append(filterString.at(i));
    }

    QList<MFileFilter> filters;
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    filters.reserve(lines.size());
    for (const QString &line : lines) {
        // The first bar ends the patterns; later ones belong to the label.
        const qsizetype bar = line.indexOf(QLatin1Char('|'));
        if (bar >= 0) {
            filters.append(MFileFilter(line.mid(bar + 1), line.left(bar).split(QLatin1Char(' ')), {}));
        } else {
            const QStringList patterns = line.split(QLatin1Char(' '));
            filters.append(MFileFilter(patterns.join(QLatin1Char(' ')), patterns, {}));
        }
    }
    return filters;
}

MFileFilter MFileFilter::fromMimeType(const QString &mimeType)
{
    MFileFilter filter;
    if (mimeType.isEmpty()) {
        qCWarning(logCategoryCore) << "MFileFilter::fromMimeType() called with empty input";
        filter.d->isValid = false;
        return filter;
    }
    const QMimeType type = mimeDatabase().mimeTypeForName(mimeType);
    if (!type.isValid() && !mimeType.endsWith(QLatin1String("/*"))) {
        qCWarning(logCategoryCore) << "MFileFilter::fromMimeType() called with unknown MIME type" << mimeType;
        filter.d->isValid = false;
        return filter;
    }
    filter.d->label = type.isValid() ? type.comment() : QString();
    // The name is kept as the caller wrote it, even if the database knows the type under another
    // name.
    filter.d->mimePatterns = QStringList{mimeType};
    return filter;
}

QList<MFileFilter> MFileFilter::fromMimeTypes(const QStringList &mimeTypes)
{
    QList<MFileFilter> filters;
    filters.reserve(mimeTypes.size());
    for (const QString &mimeType : mimeTypes) {
        filters.append(fromMimeType(mimeType));
    }
    return filters;
}

QDebug operator<<(QDebug debug, const MFileFilter &filter)
{
    const QDebugStateSaver saver(debug);
    debug << "MFileFilter(";
    debug << "MIME patterns:" << filter.mimePatterns();
    debug << "File patterns:" << filter.filePatterns();
    debug << "label:" << filter.label();
    debug << ")";
    return debug;
}

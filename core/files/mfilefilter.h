#pragma once
// One entry of a file dialog's type filter: a label and either shell-style file name patterns or
// MIME type names. Converts from and to the one-line text form ("*.cpp *.h|Sources", or
// "text/plain image/png").
#include "tovocore_export.h"

#include <QList>
#include <QMetaType>
#include <QSharedDataPointer>
#include <QStringList>

class MFileFilterPrivate;

class TOVOCORE_EXPORT MFileFilter
{
public:
    MFileFilter();
    MFileFilter(const QString &label, const QStringList &filePatterns, const QStringList &mimePatterns);
    MFileFilter(const MFileFilter &other);
    MFileFilter &operator=(const MFileFilter &other);
    ~MFileFilter();

    QString label() const;
    QStringList filePatterns() const;
    QStringList mimePatterns() const;
    // No patterns of either kind; the label does not count.
    bool isEmpty() const;
    // False for a filter made from an empty or unknown MIME type name.
    bool isValid() const;
    // Label and both pattern lists; validity is not compared.
    bool operator==(const MFileFilter &other) const;

    // Empty, with a warning, for a filter with both kinds of patterns.
    QString toFilterString() const;

    // Text whose first '/' is preceded by a character other than '\' is a list of MIME type names;
    // anything else is lines of "patterns|label" ("\/" writes a '/' in a label).
    static QList<MFileFilter> fromFilterString(const QString &filterString);
    static MFileFilter fromMimeType(const QString &mimeType);
    // One filter per name, invalid ones included.
    static QList<MFileFilter> fromMimeTypes(const QStringList &mimeTypes);

private:
    QSharedDataPointer<MFileFilterPrivate> d;
};

TOVOCORE_EXPORT QDebug operator<<(QDebug debug, const MFileFilter &filter);

Q_DECLARE_METATYPE(MFileFilter)

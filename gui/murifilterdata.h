#pragma once
// What the user typed and what the URI filter plug-ins made of it so far.
#include "tovogui_export.h"

#include <QChar>
#include <QScopedPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

class MUriFilterDataPrivate;
class MUriFilterPlugin;
class MUriFilterSearchProvider;

class TOVOGUI_EXPORT MUriFilterData
{
public:
    enum UriTypes {
        NetProtocol = 0,
        LocalFile,
        LocalDir,
        Executable,
        Help,
        Shell,
        Blocked,
        Error,
        Unknown,
    };

    // Kept for the plug-ins, which decide what each option means for them.
    enum SearchFilterOption {
        SearchFilterOptionNone = 0x0,
        RetrieveSearchProvidersOnly = 0x01,
        RetrievePreferredSearchProvidersOnly = 0x02,
        RetrieveAvailableSearchProvidersOnly = 0x04,
    };
    Q_DECLARE_FLAGS(SearchFilterOptions, SearchFilterOption)

    MUriFilterData();
    explicit MUriFilterData(const QUrl &url);
    // Reads the text by the rules for user input, so "example.org" becomes "http://example.org".
    explicit MUriFilterData(const QString &url);
    MUriFilterData(const MUriFilterData &other);
    MUriFilterData &operator=(const MUriFilterData &other);
    ~MUriFilterData();

    // Start over with a new text. The preferred search providers stay; everything else is reset.
    void setData(const QUrl &url);
    // Unlike the constructor, reads the text as a URL in tolerant mode.
    void setData(const QString &url);
    MUriFilterData &operator=(const QUrl &url);
    MUriFilterData &operator=(const QString &url);

    QUrl uri() const;
    QString errorMsg() const;
    UriTypes uriType() const;
    QString absolutePath() const;
    bool hasAbsolutePath() const;
    QString argsAndOptions() const;
    bool hasArgsAndOptions() const;
    bool checkForExecutables() const;
    QString typedString() const;
    QString searchTerm() const;
    QChar searchTermSeparator() const;
    QString searchProvider() const;
    QStringList preferredSearchProviders() const;
    QStringList alternateSearchProviders() const;
    QString alternateDefaultSearchProvider() const;
    QString defaultUrlScheme() const;
    SearchFilterOptions searchFilteringOptions() const;

    // The folder a relative typed path is taken from. Refused (false) once the URI names
    // something that is not a local file.
    bool setAbsolutePath(const QString &path);
    void setCheckForExecutables(bool check);
    void setAlternateSearchProviders(const QStringList &providers);
    void setAlternateDefaultSearchProvider(const QString &provider);
    void setDefaultUrlScheme(const QString &scheme);
    void setSearchFilteringOptions(SearchFilterOptions options);

    // About the providers a plug-in put in; an empty answer for a name it did not.
    MUriFilterSearchProvider queryForSearchProvider(const QString &provider) const;
    // "<default key><separator><search term>", the text that searches with the provider.
    QString queryForPreferredSearchProvider(const QString &provider) const;
    QStringList allQueriesForSearchProvider(const QString &provider) const;
    QString iconNameForPreferredSearchProvider(const QString &provider) const;

    // The chosen provider's icon, else the icon of the URI for its type.
    QString iconName();

private:
    friend class MUriFilterPlugin;
    QScopedPointer<MUriFilterDataPrivate> d;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(MUriFilterData::SearchFilterOptions)

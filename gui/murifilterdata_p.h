#pragma once
#include "murifilterdata.h"

#include <QMap>

class MUriFilterDataPrivate
{
public:
    // Back to the state of new data, keeping the preferred search providers.
    void reset();
    void setUri(const QUrl &url);

    QUrl uri;
    QString typedString;
    MUriFilterData::UriTypes uriType = MUriFilterData::Unknown;
    QString errorMsg;
    QString absolutePath;
    QString argsAndOptions;
    QString searchTerm;
    QString searchProvider;
    QString alternateDefaultSearchProvider;
    QString defaultUrlScheme;
    QString iconName;
    QChar searchTermSeparator;
    bool checkForExecutables = true;
    bool iconStale = true;
    MUriFilterData::SearchFilterOptions searchFilteringOptions;
    QStringList alternateSearchProviders;
    QStringList preferredSearchProviders;
    // The providers belong to the plug-in that put them in.
    QMap<QString, MUriFilterSearchProvider *> searchProviderMap;
};

// The icon that stands for a URI of the given type.
QString iconNameForUriType(const QUrl &url, MUriFilterData::UriTypes type);

/*
 * Writes what a filter plug-in found into the private part of the filter data. Friendship with
 * MUriFilterData is not inherited, so derived plug-ins have to go through these protected setters.
 * A new URI or type marks the icon as stale, and search providers are kept by name as bare
 * pointers, so a provider must live as long as the data may use it.
 */
#include "murifilterplugin.h"
#include "murifilterdata_p.h"
#include "murifiltersearchprovider.h"

#include "hostinfo.h"

MUriFilterPlugin::MUriFilterPlugin(QObject *parent, const MPluginMetaData &metaData)
    : QObject(parent)
{
    setObjectName(metaData.pluginId());
}

MUriFilterPlugin::~MUriFilterPlugin() = default;

void MUriFilterPlugin::setFilteredUri(MUriFilterData &data, const QUrl &uri) const
{
    data.d->setUri(uri);
    data.d->iconStale = true;
}

void MUriFilterPlugin::setErrorMsg(MUriFilterData &data, const QString &errorMsg) const
{
    data.d->errorMsg = errorMsg;
}

void MUriFilterPlugin::setUriType(MUriFilterData &data, MUriFilterData::UriTypes type) const
{
    data.d->uriType = type;
    data.d->iconStale = true;
}

void MUriFilterPlugin::setArguments(MUriFilterData &data, const QString &args) const
{
    data.d->argsAndOptions = args;
}

void MUriFilterPlugin::setSearchProvider(MUriFilterData &data, MUriFilterSearchProvider *provider, const QString &term,
                                         const QChar &separator) const
{
    if (provider) {
        data.d->searchProviderMap.insert(provider->name(), provider);
        data.d->searchProvider = provider->name();
    } else {
        // The name is the key of the entry, so the entry has to go before the name is cleared.
        data.d->searchProviderMap.remove(data.d->searchProvider);
        data.d->searchProvider.clear();
    }
    // Term and separator are overwritten for a null provider too.
    data.d->searchTerm = term;
    data.d->searchTermSeparator = separator;
}

void MUriFilterPlugin::setSearchProviders(MUriFilterData &data,
                                          const QList<MUriFilterSearchProvider *> &providers) const
{
    for (MUriFilterSearchProvider *provider : providers) {
        if (!provider) {
            continue;
        }
        // A name offered twice is listed twice, while the map keeps only the later pointer.
        data.d->preferredSearchProviders << provider->name();
        data.d->searchProviderMap.insert(provider->name(), provider);
    }
}

QString MUriFilterPlugin::iconNameFor(const QUrl &url, MUriFilterData::UriTypes type) const
{
    return iconNameForUriType(url, type);
}

QHostInfo MUriFilterPlugin::resolveName(const QString &hostname, unsigned long timeout) const
{
    return Tovo::HostInfo::lookupHost(hostname, timeout);
}

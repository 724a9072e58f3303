/*
 * Loads the URI filter plug-ins once, sorts them by preference, and passes a MUriFilterData
 * through them in that order. The overloads for QUrl and QString wrap their argument in such an
 * object, run the same loop and read the URL back. filterSearchUri() only picks plug-in ids for
 * that loop, and self() hands out the one instance that owns the plug-ins.
 */
#include "murifilter.h"
#include "murifilterplugin.h"
#include "tovoguilogging_p.h"

#include "mlibexec.h"
#include "mpluginfactory.h"
#include "mpluginmetadata.h"

#include <QJsonValue>
#include <algorithm>
#include <memory>
#include <vector>

namespace {
constexpr QLatin1String PluginNamespace("wv6/urifilters");

// "10" and 10 both give 10; a missing key or a string that is not a number gives 0.
int initialPreference(const MPluginMetaData &plugin)
{
    const QJsonValue value = plugin.rawData().value(QLatin1String("X-Mirev-InitialPreference"));
    // Desktop-file converters write numbers as strings.
    return value.isString() ? value.toString().toInt() : value.toInt();
}
} // namespace

class MUriFilterPrivate
{
public:
    std::vector<std::unique_ptr<MUriFilterPlugin>> plugins;
};

// The filter's constructor and destructor are private, and this class is the friend that may call
// them on behalf of Q_GLOBAL_STATIC.
class MUriFilterSingleton
{
public:
    MUriFilter instance;
};
Q_GLOBAL_STATIC(MUriFilterSingleton, s_uriFilter)

MUriFilter *MUriFilter::self()
{
    // The accessor returns null once the global static has been destroyed at exit, so callers
    // running that late must test for it.
    MUriFilterSingleton *singleton = s_uriFilter();
    return singleton ? &singleton->instance : nullptr;
}

MUriFilter::MUriFilter()
    : d(new MUriFilterPrivate)
{
    // Those on Qt's plug-in path, then those installed with this library.
    QList<MPluginMetaData> found = MPluginMetaData::findInstalledPlugins(
        PluginNamespace, MLibexec::pathFromAddress(QStringLiteral(TOVO_PLUGINDIR_FROM_LIBDIR),
                                                   reinterpret_cast<const void *>(&MUriFilter::self)));
    // Stable, so plug-ins of equal preference keep the order in which they were found: preferences
    // 5, 10, 5 run as 10, first 5, second 5.
    std::stable_sort(found.begin(), found.end(), [](const MPluginMetaData &a, const MPluginMetaData &b) {
        return initialPreference(a) > initialPreference(b);
    });
    for (const MPluginMetaData &metaData : std::as_const(found)) {
        // The factory logs why a plug-in could not be made.
        const auto result = MPluginFactory::instantiatePlugin<MUriFilterPlugin>(metaData);
        // The vector takes ownership of the plug-in; one that could not be made is skipped and the
        // others still load.
        if (result.plugin) {
            d->plugins.emplace_back(result.plugin);
        }
    }
    qCDebug(logCategoryGui) << "URI filter plug-ins:" << pluginNames();
}

MUriFilter::~MUriFilter() = default;

bool MUriFilter::filterUri(MUriFilterData &data, const QStringList &filters)
{
    bool filtered = false;
    // There is no early exit: a plug-in receives the data as the earlier ones left it, even after
    // one has changed it. The order of the ids in filters has no effect.
    for (const std::unique_ptr<MUriFilterPlugin> &plugin : d->plugins) {
        if (!filters.isEmpty() && !filters.contains(plugin->objectName())) {
            continue;
        }
        if (plugin->filterUri(data)) {
            filtered = true;
        }
    }
    return filtered;
}

bool MUriFilter::filterUri(QUrl &url, const QStringList &filters)
{
    MUriFilterData data(url);
    if (!filterUri(data, filters)) {
        return false;
    }
    url = data.uri();
    return true;
}

bool MUriFilter::filterUri(QString &text, const QStringList &filters)
{
    // Building the data already turns the text into a URL, so the caller's text is overwritten
    // only when a plug-in reports a change.
    MUriFilterData data(text);
    if (!filterUri(data, filters)) {
        return false;
    }
    text = data.uri().toString();
    return true;
}

QUrl MUriFilter::filteredUri(const QUrl &url, const QStringList &filters)
{
    MUriFilterData data(url);
    filterUri(data, filters);
    return data.uri();
}

QString MUriFilter::filteredUri(const QString &text, const QStringList &filters)
{
    MUriFilterData data(text);
    filterUri(data, filters);
    return data.uri().toString();
}

bool MUriFilter::filterSearchUri(MUriFilterData &data, SearchFilterTypes types)
{
    QStringList filters;
    if (types & WebShortcutFilter) {
        filters << QStringLiteral("murisearchfilter");
    }
    if (types & NormalTextFilter) {
        filters << QStringLiteral("muriikwsfilter");
    }
    // With neither bit set the list is empty, which filterUri() takes as no restriction. With both
    // set, the two plug-ins run by preference, not in the order added here.
    return filterUri(data, filters);
}

QStringList MUriFilter::pluginNames() const
{
    QStringList names;
    for (const std::unique_ptr<MUriFilterPlugin> &plugin : d->plugins) {
        names << plugin->objectName();
    }
    return names;
}

/*
 * Loads a plug-in's factory and makes objects of the classes registered with it. registerPlugin()
 * fills a list, loadFactory() loads the library, checks its root object and stores the metadata in
 * it, and create() searches the list and passes that metadata on to the new object. The order of
 * registration matters, since the first class that fits is used.
 */
#include "mpluginfactory.h"
#include "mcoreaddonslogging_p.h"

#include "mlocalizedstring.h"

#include <QPluginLoader>
#include <vector>

class MPluginFactoryPrivate
{
public:
    // Both pointers lead to static data and code of the library that registered the class, so they
    // hold only while it stays loaded.
    struct Plugin
    {
        const QMetaObject *metaObject;
        MPluginFactory::CreateInstanceFunction function;
    };
    std::vector<Plugin> plugins;
    MPluginMetaData metaData;
};

MPluginFactory::MPluginFactory()
    : d(new MPluginFactoryPrivate)
{ }

// Defaulted here because QScopedPointer needs the complete private class to delete it.
MPluginFactory::~MPluginFactory() = default;

MPluginFactory::Result<MPluginFactory> MPluginFactory::loadFactory(const MPluginMetaData &data)
{
    Result<MPluginFactory> result;
    const QString fileName = data.fileName();
    // Metadata can be valid and still name no file, so both are checked before the loader is
    // tried.
    if (!data.isValid() || fileName.isEmpty()) {
        result.errorReason = INVALID_PLUGIN;
        result.errorText = QStringLiteral("Could not find plugin %1").arg(fileName);
        result.errorString = i18n("Could not find plugin %1", fileName);
        qCWarning(logCategoryCoreAddons) << result.errorText;
        return result;
    }
    // The loader keeps the library and its root object for the rest of the process.
    QPluginLoader loader(fileName);
    // Qt makes the root object once per library, so loading the same file again gives the same
    // factory.
    QObject *root = loader.instance();
    if (!root) {
        result.errorReason = INVALID_PLUGIN;
        result.errorText = QStringLiteral("Could not load plugin from %1: %2").arg(fileName, loader.errorString());
        result.errorString = i18n("Could not load plugin from %1: %2", fileName, loader.errorString());
        qCWarning(logCategoryCoreAddons) << result.errorText;
        return result;
    }
    auto *factory = qobject_cast<MPluginFactory *>(root);
    if (!factory) {
        result.errorReason = INVALID_FACTORY;
        result.errorText = QStringLiteral("The library %1 does not offer an MPluginFactory.").arg(fileName);
        result.errorString = i18n("The library %1 does not offer an MPluginFactory.", fileName);
        qCWarning(logCategoryCoreAddons) << result.errorText;
        return result;
    }
    // This must come before the first create(), which passes the stored metadata on. The factory's
    // constructor has already run and cannot see it. A repeated load replaces the metadata in the
    // shared factory.
    factory->setMetaData(data);
    result.plugin = factory;
    return result;
}

// Both output pointers must be non-null. The caller sets the error reason itself.
void MPluginFactory::reportInstantiationFailure(const char *className, const MPluginMetaData &data,
                                                QString *errorString, QString *errorText)
{
    const QString name = QString::fromLatin1(className);
    *errorText = QStringLiteral("MPluginFactory could not create a %1 instance from %2").arg(name, data.fileName());
    *errorString = i18n("MPluginFactory could not create a %1 instance from %2", name, data.fileName());
    qCWarning(logCategoryCoreAddons) << *errorText;
}

MPluginMetaData MPluginFactory::metaData() const
{
    return d->metaData;
}

void MPluginFactory::setMetaData(const MPluginMetaData &metaData)
{
    d->metaData = metaData;
}

void MPluginFactory::registerPlugin(const QMetaObject *metaObject, CreateInstanceFunction function)
{
    // Duplicates are not checked; create() takes the earlier one.
    d->plugins.push_back({metaObject, function});
}

QObject *MPluginFactory::create(const char *iface, QWidget *parentWidget, QObject *parent, const QVariantList &args)
{
    for (const MPluginFactoryPrivate::Plugin &plugin : d->plugins) {
        if (iface) {
            // By name, not by pointer: the asked class may come from another library than the
            // plug-in's copy of its meta-object.
            const QMetaObject *meta = plugin.metaObject;
            // Climbs from the registered class to its bases: with B derived from A registered and
            // "A" asked for, the second step matches. Running out of bases leaves null, and the
            // next class is tried.
            while (meta && qstrcmp(meta->className(), iface) != 0) {
                meta = meta->superClass();
            }
            if (!meta) {
                continue;
            }
        }
        // The first match is final: if its function returns null, no later class is tried.
        return plugin.function(parentWidget, parent, d->metaData, args);
    }
    return nullptr;
}

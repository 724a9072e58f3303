// A plug-in whose factory makes two classes: a plain QObject, registered first, and a job that
// records what it was made with.
#include "mjob.h"
#include "mpluginfactory.h"

class FixtureObject : public QObject
{
    Q_OBJECT
public:
    explicit FixtureObject(QObject *parent)
        : QObject(parent)
    {
        setObjectName(QStringLiteral("object"));
    }
};

class FixtureJob : public MJob
{
    Q_OBJECT
public:
    FixtureJob(QObject *parent, const MPluginMetaData &metaData, const QVariantList &args)
        : MJob(parent)
    {
        setObjectName(metaData.pluginId());
        setProperty("args", args);
        setProperty("greeting", metaData.rawData().value(QLatin1String("Greeting")).toString());
    }
    void start() override { }
};

class FixtureFactory : public MPluginFactory
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID MPluginFactory_iid FILE "factoryfixture.json")
public:
    FixtureFactory()
    {
        registerPlugin<FixtureObject>();
        registerPlugin<FixtureJob>();
    }
};

#include "factoryfixture.moc"

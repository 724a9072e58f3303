// A URI filter plug-in whose factory makes an object of another class than a URI filter.
#include "mpluginfactory.h"

class NotAUriFilter : public QObject
{
    Q_OBJECT
public:
    explicit NotAUriFilter(QObject *parent)
        : QObject(parent)
    { }
};

class WrongClassFactory : public MPluginFactory
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID MPluginFactory_iid FILE "wrongclassfilter.json")
public:
    WrongClassFactory() { registerPlugin<NotAUriFilter>(); }
};

#include "wrongclassfilter.moc"

// A plug-in whose root object is no MPluginFactory.
#include <QObject>

class NotAFactory : public QObject
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "wv.tovo.test.NotAFactory" FILE "notafactoryfixture.json")
};

#include "notafactoryfixture.moc"

// A Qt plug-in whose root object is not a worker factory: tovoworker must refuse it.
#include <QObject>

class NoFactoryPlugin : public QObject
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "tovo.test.NotAWorker")
};

#include "nofactoryplugin.moc"

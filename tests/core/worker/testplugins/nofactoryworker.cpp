// A plug-in that declares a protocol but has no worker factory: tovoworker gives up on it and
// exits before it ever connects to the application.
#include <QObject>

class NotAWorkerFactory : public QObject
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "tovo.WorkerFactory" FILE "nofactoryworker.json")
};

#include "nofactoryworker.moc"

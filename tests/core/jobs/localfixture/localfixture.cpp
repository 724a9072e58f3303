// Only metadata: the protocol "tovolocal" of the ":local" class, which the stat job test serves
// with a recording worker handle.
#include <QObject>
#include <QtPlugin>

class LocalFixture : public QObject
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.tovo.test.localfixture" FILE "localfixture.json")
};

#include "localfixture.moc"

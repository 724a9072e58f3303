// Only metadata: the protocol "tovocopier", which can copy to local files itself. The file copy
// job test serves it with recording worker handles.
#include <QObject>
#include <QtPlugin>

class CopierFixture : public QObject
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.tovo.test.copierfixture" FILE "copierfixture.json")
};

#include "copierfixture.moc"

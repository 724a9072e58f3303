// A worker plug-in that only declares the helper protocol "tovohelper", whose URLs are plain text.
// Its Exec is this file, which is no program to hand a URL to.
#include <QObject>

class HelperProtocolFixture : public QObject
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "wv.tovo.test.HelperProtocol" FILE "helperprotocol.json")
};

#include "helperprotocol.moc"

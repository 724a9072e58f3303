// A worker plug-in that only declares the protocol "archtest", which opens tar and zip archives.
#include <QObject>

class ArchiveProtocolFixture : public QObject
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "wv.tovo.test.ArchiveProtocol" FILE "archiveprotocol.json")
};

#include "archiveprotocol.moc"

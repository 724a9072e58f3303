// Writes the metadata of the "imagethumbnail" plug-in: its name, version and the MIME types that
// Qt's image reader supports on this machine.
//
//   imagethumbnailmetadata OUTPUT.json
#include <QCoreApplication>
#include <QFile>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: imagethumbnailmetadata OUTPUT.json\n");
        return 2;
    }
    QJsonArray mimeTypes;
    const QList<QByteArray> supported = QImageReader::supportedMimeTypes();
    for (const QByteArray &type : supported) {
        mimeTypes.append(QString::fromLatin1(type));
    }
    const QJsonObject metaData{
        {QStringLiteral("Name"), QStringLiteral("Images")},
        {QStringLiteral("MimeTypes"), mimeTypes},
        {QStringLiteral("ThumbnailerVersion"), QStringLiteral("1")},
    };
    QFile file(QFile::decodeName(argv[1]));
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(metaData).toJson()) < 0 || !file.flush()) {
        std::fprintf(stderr, "imagethumbnailmetadata: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}

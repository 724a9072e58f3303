#include "iconimages.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QtEndian>

namespace TovoTest {

namespace {
QImage square(int size)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(iconColour(size));
    return image;
}

QByteArray written(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    return writer.write(image) ? bytes : QByteArray();
}

// The layout of an ICO file: a 6-byte header (reserved, type 1, count), one 16-byte entry per
// image (the image's data size at 8, its offset at 12), then the images' data.
constexpr int IcoHeaderSize = 6;
constexpr int IcoEntrySize = 16;
} // namespace

quint32 iconColour(int size)
{
    return 0xff000000u | quint32(size * 7919 % 0xffffff);
}

QByteArray pngIcon(int size)
{
    return written(square(size), "png");
}

QByteArray icoIcon(const QList<int> &sizes)
{
    // Qt's writer puts one image in a file: join the files' entries and data.
    QByteArray header(IcoHeaderSize, '\0');
    qToLittleEndian<quint16>(1, header.data() + 2);
    qToLittleEndian<quint16>(quint16(sizes.size()), header.data() + 4);
    QByteArray entries;
    QByteArray data;
    const int dataStart = IcoHeaderSize + IcoEntrySize * int(sizes.size());
    for (int size : sizes) {
        const QByteArray single = written(square(size), "ico");
        if (single.size() < IcoHeaderSize + IcoEntrySize) {
            return QByteArray();
        }
        QByteArray entry = single.mid(IcoHeaderSize, IcoEntrySize);
        const quint32 length = qFromLittleEndian<quint32>(entry.constData() + 8);
        const quint32 offset = qFromLittleEndian<quint32>(entry.constData() + 12);
        qToLittleEndian<quint32>(quint32(dataStart + data.size()), entry.data() + 12);
        entries += entry;
        data += single.mid(offset, length);
    }
    return header + entries + data;
}

QByteArray hugeBmpClaim()
{
    // A 14-byte file header and a 40-byte information header for 32-bit pixels, and no pixels.
    QByteArray bmp(54, '\0');
    bmp[0] = 'B';
    bmp[1] = 'M';
    qToLittleEndian<quint32>(54, bmp.data() + 2);
    qToLittleEndian<quint32>(54, bmp.data() + 10);
    qToLittleEndian<quint32>(40, bmp.data() + 14);
    qToLittleEndian<qint32>(30000, bmp.data() + 18);
    qToLittleEndian<qint32>(30000, bmp.data() + 22);
    qToLittleEndian<quint16>(1, bmp.data() + 26);
    qToLittleEndian<quint16>(32, bmp.data() + 28);
    return bmp;
}

} // namespace TovoTest

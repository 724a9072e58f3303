#pragma once
// The thumbnail worker's answer to a get: the data of the get is one stream of
//   qint32 width, qint32 height, qint32 QImage::Format   (informative; the reader skips them)
//   double device pixel ratio
//   QImage                                               (QDataStream's form: a marker, a PNG)
// The worker writes it with encode(), the preview job reads it with decode(): the layout lives
// here alone, so the two cannot drift apart.
#include <QByteArray>
#include <QDataStream>
#include <QIODevice>
#include <QImage>
#include <QImageWriter>

#include <cmath>

namespace Tovo::ThumbnailReply {

// Both sides pin the stream version, so a worker built against another Qt still agrees.
constexpr QDataStream::Version StreamVersion = QDataStream::Qt_6_0;
// A ratio outside this range is junk, not a screen: the image is taken at ratio 1.
constexpr double MaxDevicePixelRatio = 64.0;

inline QByteArray encode(const QImage &image)
{
    QByteArray data;
    QDataStream stream(&data, QIODevice::WriteOnly);
    stream.setVersion(StreamVersion);
    stream << qint32(image.width()) << qint32(image.height()) << qint32(image.format()) << image.devicePixelRatio();
    if (image.isNull()) {
        stream << image;
        return data;
    }
    // QDataStream's image form, written by hand: the PNG stored rather than deflated, because
    // it only crosses a local socket, and deflating costs more than the preview's decoding.
    stream << qint32(1);
    QImageWriter writer(stream.device(), "png");
    writer.setQuality(100);
    writer.write(image);
    return data;
}

// The image with its ratio; a null image for data that holds none.
inline QImage decode(const QByteArray &data)
{
    QImage image;
    double ratio = 1.0;
    {
        QDataStream stream(data);
        stream.setVersion(StreamVersion);
        qint32 skipped;
        stream >> skipped >> skipped >> skipped >> ratio;
        if (stream.status() == QDataStream::Ok) {
            stream >> image;
        }
    }
    if (image.isNull()) {
        // A worker of the older kind sends the image alone.
        QDataStream stream(data);
        stream.setVersion(StreamVersion);
        stream >> image;
        ratio = 1.0;
    }
    if (image.isNull()) {
        return QImage();
    }
    if (!std::isfinite(ratio) || ratio <= 0.0 || ratio > MaxDevicePixelRatio) {
        ratio = 1.0;
    }
    image.setDevicePixelRatio(ratio);
    return image;
}

} // namespace Tovo::ThumbnailReply

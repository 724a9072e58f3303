// Feeds arbitrary bytes to the preview job's reader of thumbnail worker replies, as a broken or
// hostile worker would send them. Whatever it returns is a null image or one with a sane ratio.
#include "thumbnailreply_p.h"

#include <QImageReader>

#include <cmath>
#include <cstdlib>

static void check(bool condition)
{
    if (!condition)
        std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The images a PNG can claim stay within what the fuzzer may allocate.
    QImageReader::setAllocationLimit(64);
    const QByteArray reply = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const QImage image = Tovo::ThumbnailReply::decode(reply);
    if (!image.isNull()) {
        const double ratio = image.devicePixelRatio();
        check(std::isfinite(ratio) && ratio > 0.0 && ratio <= Tovo::ThumbnailReply::MaxDevicePixelRatio);
        check(image.width() > 0 && image.height() > 0);
    }
    return 0;
}

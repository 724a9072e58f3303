/*
 * Keeps the image and the wraparound point of a result in a private object that each copy clones.
 * No separate success flag exists: validity is derived from the image.
 */
#include "thumbnailresult.h"

namespace Tovo {

class ThumbnailResultPrivate
{
public:
    QImage image;
    float sequenceIndexWraparoundPoint = -1.0f;
};

ThumbnailResult::ThumbnailResult()
    : d(new ThumbnailResultPrivate)
{ }

ThumbnailResult ThumbnailResult::pass(const QImage &image)
{
    ThumbnailResult result;
    result.d->image = image;
    return result;
}

ThumbnailResult ThumbnailResult::fail()
{
    // The default-made private object holds a null image, which is what makes isValid() answer
    // false; the wraparound point stays -1.
    return ThumbnailResult();
}

ThumbnailResult::ThumbnailResult(const ThumbnailResult &other)
    : d(new ThumbnailResultPrivate(*other.d))
{ }

ThumbnailResult &ThumbnailResult::operator=(const ThumbnailResult &other)
{
    // Copies into the object d already owns, so no new allocation of the private object is needed.
    if (this != &other) {
        *d = *other.d;
    }
    return *this;
}

ThumbnailResult::~ThumbnailResult() = default;

QImage ThumbnailResult::image() const
{
    return d->image;
}

bool ThumbnailResult::isValid() const
{
    return !d->image.isNull();
}

float ThumbnailResult::sequenceIndexWraparoundPoint() const
{
    return d->sequenceIndexWraparoundPoint;
}

void ThumbnailResult::setSequenceIndexWraparoundPoint(float wraparoundPoint)
{
    d->sequenceIndexWraparoundPoint = wraparoundPoint;
}

} // namespace Tovo

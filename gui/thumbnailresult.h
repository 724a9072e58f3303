#pragma once
// What a thumbnailer plug-in answers: the image, or a failure.
#include "tovogui_export.h"
#include <QImage>
#include <memory>

namespace Tovo {
class ThumbnailResultPrivate;

class TOVOGUI_EXPORT ThumbnailResult
{
public:
    // A result holding the image; a null image makes it a failure.
    static ThumbnailResult pass(const QImage &image);
    static ThumbnailResult fail();

    ThumbnailResult(const ThumbnailResult &other);
    ThumbnailResult &operator=(const ThumbnailResult &other);
    ~ThumbnailResult();

    QImage image() const;
    // Whether the image is not null.
    bool isValid() const;

    // For plug-ins that make sequences: the index from which they start again at the first
    // image; -1.0 when unknown or not a sequence.
    float sequenceIndexWraparoundPoint() const;
    void setSequenceIndexWraparoundPoint(float wraparoundPoint);

private:
    ThumbnailResult();
    std::unique_ptr<ThumbnailResultPrivate> d;
};
} // namespace Tovo

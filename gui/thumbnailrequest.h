#pragma once
// What the thumbnail worker asks a thumbnailer plug-in for: one file at one size.
#include "tovogui_export.h"
#include <QSize>
#include <QString>
#include <QUrl>
#include <memory>

namespace Tovo {
class ThumbnailRequestPrivate;

class TOVOGUI_EXPORT ThumbnailRequest
{
public:
    // targetSize is in device-independent pixels: a plug-in makes an image of up to
    // targetSize * dpr physical pixels. sequenceIndex picks an image of a sequence (pages,
    // frames); 0 is the first.
    ThumbnailRequest(const QUrl &url, const QSize &targetSize, const QString &mimeType, double dpr,
                     float sequenceIndex);
    ThumbnailRequest(const ThumbnailRequest &other);
    ThumbnailRequest &operator=(const ThumbnailRequest &other);
    ~ThumbnailRequest();

    QUrl url() const;
    QSize targetSize() const;
    QString mimeType() const;
    double devicePixelRatio() const;
    float sequenceIndex() const;

private:
    std::unique_ptr<ThumbnailRequestPrivate> d;
};
} // namespace Tovo

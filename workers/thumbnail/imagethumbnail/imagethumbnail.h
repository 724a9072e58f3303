#pragma once
// The thumbnailer for images: reads the file with QImageReader, scaled into the box while it is
// read and turned upright by the orientation the file records.
#include "thumbnailcreator.h"

namespace Tovo {

class ImageThumbnail : public ThumbnailCreator
{
    Q_OBJECT
public:
    ImageThumbnail(QObject *parent, const QVariantList &args);
    ~ImageThumbnail() override;

    ThumbnailResult create(const ThumbnailRequest &request) override;
};
} // namespace Tovo

#pragma once
// The base class of thumbnailer plug-ins, which turn one file into a preview image.
//
// Plug-ins live in the plug-in folder "wv6/thumbcreator" and are made by their MPluginFactory.
// The thumbnail worker loads them; the preview job chooses one by the keys of its metadata:
//   "MimeTypes"            the types it makes previews of ("image/*" stands for a whole group)
//   "X-Mirev-Protocols", "X-Mirev-Protocol"
//                          URL schemes whose files it reads itself, without a local copy
//   "CacheThumbnail"       whether its previews go to the thumbnail cache (default true)
//   "HandleSequences"      whether it makes sequences of images (default false)
//   "IgnoreMaximumSize"    whether it takes local files of any size (default false)
//   "ThumbnailerVersion"   a number; cached previews of an older version are made again
#include "thumbnailrequest.h"
#include "thumbnailresult.h"
#include "tovogui_export.h"
#include <QObject>
#include <QVariantList>

namespace Tovo {

class TOVOGUI_EXPORT ThumbnailCreator : public QObject
{
    Q_OBJECT
public:
    // The arguments are not used.
    ThumbnailCreator(QObject *parent, const QVariantList &args);
    ~ThumbnailCreator() override;

    // Runs in the worker, which may be a thread of the application: a plug-in must not touch
    // anything but the request's file.
    virtual ThumbnailResult create(const ThumbnailRequest &request) = 0;
};
} // namespace Tovo

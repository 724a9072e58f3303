#pragma once
// The "thumbnail" worker: a get of "thumbnail:PATH" answers with a preview of PATH (a local
// path, or a URL that the plug-in reads itself), made by the thumbnailer plug-in that the
// metadata "plugin" names. Further metadata: "mimeType", "width" and "height" (the box, in
// device-independent pixels), "devicePixelRatio" and "sequence-index".
//
// The answer is one data stream in the layout of thumbnailreply_p.h, with the outgoing metadata
// "handlesSequences" ("1" or "0") and "sequenceIndexWraparoundPoint".
//
// Only plug-ins in a "wv6/thumbcreator" folder are loaded, each once per worker: the metadata
// names a plug-in, never an arbitrary library.
#include "mpluginmetadata.h"
#include "workerbase.h"

#include <map>
#include <memory>

namespace Tovo {
class ThumbnailCreator;

class ThumbnailWorker : public WorkerBase
{
public:
    ThumbnailWorker(const QByteArray &poolSocket, const QByteArray &appSocket);
    ~ThumbnailWorker() override;

    WorkerResult get(const QUrl &url) override;

private:
    struct LoadedCreator
    {
        MPluginMetaData metaData;
        std::unique_ptr<ThumbnailCreator> creator;
    };
    // The creator for the name, loaded on first use; null when there is none.
    LoadedCreator *creator(const QString &plugin);

    std::map<QString, LoadedCreator> m_creators;
};
} // namespace Tovo

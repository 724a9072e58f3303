// tovo apps MIMETYPE and tovo recent: the application database and the recent documents.
#include "command.h"

#include "mapplicationtrader.h"
#include "mrecentdocument.h"

using namespace Example;

namespace {

// The applications for a MIME type or "x-scheme-handler/<scheme>", best first, one storage id a line.
int apps(const QStringList &arguments)
{
    if (arguments.size() != 1 || arguments.constFirst().isEmpty()) {
        return usage();
    }
    for (const MService::Ptr &service : MApplicationTrader::queryByMimeType(arguments.constFirst())) {
        out() << escaped(service->storageId()) << '\n';
    }
    return finish(0);
}

// The recently used documents, least recently used first.
int recent(const QStringList &arguments)
{
    if (!arguments.isEmpty()) {
        return usage();
    }
    for (const QUrl &url : MRecentDocument::recentUrls()) {
        out() << escaped(url.toDisplayString(QUrl::PreferLocalFile)) << '\n';
    }
    return finish(0);
}
} // namespace

TOVO_EXAMPLE_COMMAND("apps", "MIMETYPE", &apps);
TOVO_EXAMPLE_COMMAND("recent", "", &recent);

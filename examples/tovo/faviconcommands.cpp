// tovo favicon: the icon of a web site, fetched into the favicon cache unless a recent one is
// there.
#include "command.h"

#include "faviconrequestjob.h"

using namespace Example;

namespace {

int favicon(const QStringList &arguments)
{
    if (arguments.size() != 1) {
        return usage();
    }
    auto *job = new Tovo::FavIconRequestJob(urlFromArgument(arguments.at(0)));
    return runMJob(job, [job]() {
        // A download that held no image is no error of the job.
        out() << (job->iconFile().isEmpty() ? QStringLiteral("(no image)") : escaped(job->iconFile())) << Qt::endl;
    });
}

} // namespace

TOVO_EXAMPLE_COMMAND("favicon", "URL  (the icon file of the web page's site)", favicon);

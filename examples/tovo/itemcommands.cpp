// tovo icon, and the long format of tovo ls: file items and icon names.
#include "itemcommands.h"
#include "command.h"

#include "mfileitem.h"
#include "statjob.h"
#include "urlicons.h"

#include <QDateTime>

using namespace Example;

namespace Example {

QString longListingLine(const MFileItem &item, const QString &name)
{
    const QString permissions = item.permissionsString();
    QString line = QStringLiteral("%1 %2 %3 %4 %5 %6")
                       .arg(permissions.isEmpty() ? QStringLiteral("?---------") : permissions, -11)
                       .arg(item.user().isEmpty() ? QString::number(item.userId()) : item.user(), -8)
                       .arg(item.group().isEmpty() ? QString::number(item.groupId()) : item.group(), -8)
                       .arg(item.size(), 10)
                       .arg(item.time(MFileItem::ModificationTime).toString(QStringLiteral("yyyy-MM-dd hh:mm")), 16)
                       .arg(escaped(name));
    if (item.isLink()) {
        line += QStringLiteral(" -> ") + escaped(item.linkDest());
    }
    return line;
}

void printLongEntry(const QUrl &folder, const Tovo::UDSEntry &entry)
{
    out() << longListingLine(MFileItem(entry, folder, false, true), entryName(entry, folder)) << Qt::endl;
}

int statItem(const QUrl &url, MFileItem &item)
{
    // The report passed to runJob() is a plain function pointer, so its lambda cannot capture
    // `item`; the result travels through this static instead.
    static MFileItem statted;
    const int status = runJob(Tovo::stat(url, Tovo::HideProgressInfo), [](Tovo::Job *job) {
        auto *stat = static_cast<Tovo::StatJob *>(job);
        statted = MFileItem(stat->statResult(), stat->url());
    });
    // Takes the result and empties the static in one step. When the job fails the report does not
    // run, so `item` becomes a default MFileItem, not the result of an earlier call.
    item = std::exchange(statted, MFileItem());
    return status;
}

int printLongItem(const QUrl &url)
{
    MFileItem item;
    const int status = statItem(url, item);
    if (status == 0) {
        out() << longListingLine(item, entryName(item.entry())) << Qt::endl;
    }
    return status;
}

} // namespace Example

namespace {

int icon(const QStringList &args)
{
    if (args.size() != 1) {
        return usage();
    }
    const QUrl url = urlFromArgument(args.at(0));
    out() << "icon: " << Tovo::iconNameForUrl(url) << Qt::endl;
    // The prefix test matches "https" as well as "http".
    if (url.scheme().startsWith(QLatin1String("http"))) {
        const QString favicon = Tovo::favIconForUrl(url);
        out() << "favicon: " << (favicon.isEmpty() ? QStringLiteral("(none cached)") : favicon) << Qt::endl;
    }
    return 0;
}

} // namespace

TOVO_EXAMPLE_COMMAND("icon", "URL", &icon);

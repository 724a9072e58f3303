// tovo ls -l and tovo icon: file items and icon names.
#include "itemcommands.h"
#include "command.h"

#include "mfileitem.h"
#include "statjob.h"
#include "urlicons.h"

#include <QDateTime>
#include <QDir>

#include <algorithm>

using namespace Example;

namespace Example {

QString longListingLine(const MFileItem &item)
{
    const QString permissions = item.permissionsString();
    QString line = QStringLiteral("%1 %2 %3 %4 %5 %6")
                       .arg(permissions.isEmpty() ? QStringLiteral("?---------") : permissions, -11)
                       .arg(item.user().isEmpty() ? QString::number(item.userId()) : item.user(), -8)
                       .arg(item.group().isEmpty() ? QString::number(item.groupId()) : item.group(), -8)
                       .arg(item.size(), 10)
                       .arg(item.time(MFileItem::ModificationTime).toString(QStringLiteral("yyyy-MM-dd hh:mm")), 16)
                       .arg(item.text());
    if (item.isLink()) {
        line += QStringLiteral(" -> ") + item.linkDest();
    }
    return line;
}

} // namespace Example

namespace {

MFileItem statItem;

void keepStatItem(Tovo::Job *job)
{
    statItem = MFileItem(static_cast<Tovo::StatJob *>(job)->statResult(), static_cast<Tovo::StatJob *>(job)->url());
}

// A local folder is read directly; anything else is one item, from a stat job.
int listLong(const QUrl &url)
{
    if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isDir()) {
        QDir folder(url.toLocalFile());
        QStringList names = folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
        std::sort(names.begin(), names.end());
        for (const QString &name : std::as_const(names)) {
            out() << longListingLine(MFileItem(QUrl::fromLocalFile(folder.filePath(name)))) << Qt::endl;
        }
        return 0;
    }
    const int status = runJob(Tovo::stat(url, Tovo::HideProgressInfo), &keepStatItem);
    if (status == 0) {
        out() << longListingLine(statItem) << Qt::endl;
    }
    return status;
}

int ls(const QStringList &args)
{
    if (args.size() != 2 || args.at(0) != QLatin1String("-l")) {
        return usage();
    }
    return listLong(urlFromArgument(args.at(1)));
}

int icon(const QStringList &args)
{
    if (args.size() != 1) {
        return usage();
    }
    const QUrl url = urlFromArgument(args.at(0));
    out() << "icon: " << Tovo::iconNameForUrl(url) << Qt::endl;
    if (url.scheme().startsWith(QLatin1String("http"))) {
        const QString favicon = Tovo::favIconForUrl(url);
        out() << "favicon: " << (favicon.isEmpty() ? QStringLiteral("(none cached)") : favicon) << Qt::endl;
    }
    return 0;
}

} // namespace

TOVO_EXAMPLE_COMMAND("ls", "-l URL", &ls);
TOVO_EXAMPLE_COMMAND("icon", "URL", &icon);

// tovo trash: lists the trash; --restore URL... puts items back, --empty empties it; with URLs
// it trashes them (copycommands.cpp).
#include "command.h"
#include "copycommands.h"
#include "listcommands.h"

#include "emptytrashjob.h"
#include "restorejob.h"
#include "udsentry.h"

using Tovo::UDSEntry;
using namespace Example;

namespace {

// "0-report.txt   /home/me/report.txt   2024-05-01T12:30:00"
void printTrashItem(const QUrl &folder, const UDSEntry &entry)
{
    // The entry named "." stands for the listed folder itself and is not a trashed item.
    const QString name = entryName(entry, folder);
    if (name == QLatin1String(".")) {
        return;
    }
    // Two neighbouring extra fields are read: the original path here and, one further on, the date
    // shown in the sample line. An empty path gets a placeholder, so the line keeps its three
    // columns.
    const QString originalPath = entry.stringValue(UDSEntry::UDS_EXTRA);
    out() << QStringLiteral("trash:/") << escaped(name) << '\t'
          << (originalPath.isEmpty() ? QStringLiteral("(original location unknown)") : escaped(originalPath)) << '\t'
          << escaped(entry.stringValue(UDSEntry::UDS_EXTRA + 1)) << Qt::endl;
}

// The forms are tried in order, and what fits none of them ends in the usage message. "--empty"
// with a further argument and "--restore" without a URL both get there, since neither passes its
// count test nor the test for a leading "--".
int trash(const QStringList &args)
{
    if (args.isEmpty()) {
        return listEntries(QUrl(QStringLiteral("trash:/")), true, false, &printTrashItem);
    }
    if (args.at(0) == QLatin1String("--empty") && args.size() == 1) {
        return runJob(Tovo::emptyTrash());
    }
    if (args.at(0) == QLatin1String("--restore") && args.size() > 1) {
        QList<QUrl> urls;
        // The first argument is the option itself, so the URLs start at index 1.
        for (const QString &arg : args.mid(1)) {
            urls.append(urlFromArgument(arg));
        }
        return runJob(Tovo::restoreFromTrash(urls, Tovo::HideProgressInfo));
    }
    // Only the first argument decides that this is a list of URLs; the whole list is then handed
    // on.
    if (!args.at(0).startsWith(QLatin1String("--"))) {
        return trashUrls(args);
    }
    return usage();
}

} // namespace

TOVO_EXAMPLE_COMMAND("trash", "[URL... | --restore URL... | --empty]", &trash);

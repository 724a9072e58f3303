// tovo rename-batch: renames files after one template, "#" standing for the running number
// ("Photo ###" from 1 gives "Photo 001.jpg", "Photo 002.png", ...), and prints each rename as
// "OLD -> NEW".
#include "command.h"

#include "batchrenamejob.h"

using namespace Example;

namespace {

QString shown(const QUrl &url)
{
    return escaped(url.isLocalFile() ? textFromBytes(pathBytes(url)) : url.toString());
}

int renameBatch(const QStringList &args)
{
    if (args.size() < 3) {
        return usage();
    }
    bool ok = false;
    // A negative start is the job's to refuse; only what is no number at all is a usage error.
    const int start = args.at(1).toInt(&ok, 10);
    if (!ok) {
        err() << "tovo: START must be a number: " << escaped(args.at(1)) << Qt::endl;
        return UsageExitCode;
    }
    QList<QUrl> sources;
    for (const QString &argument : args.mid(2)) {
        sources.append(urlFromArgument(argument));
    }
    Tovo::BatchRenameJob *job = Tovo::batchRename(sources, args.at(0), start, QLatin1Char('#'), Tovo::HideProgressInfo);
    QObject::connect(job, &Tovo::BatchRenameJob::fileRenamed, job,
                     [](const QUrl &from, const QUrl &to) { out() << shown(from) << " -> " << shown(to) << Qt::endl; });
    return runJob(job);
}

} // namespace

TOVO_EXAMPLE_COMMAND("rename-batch", "TEMPLATE START URL...  (\"#\" is the number)", &renameBatch);

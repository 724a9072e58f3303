// tovo chmod and du: the permissions and folder size jobs over the items the arguments name.
//
// chmod MODE URL with nothing else is one simple chmod job. With -R, --mask, --owner, --group or
// more than one URL it is a permissions job: only the bits of the mask change (by default the
// permission bits, and the special bits MODE sets), and inside folders files gain no execute
// bits they did not have.
#include "command.h"
#include "itemcommands.h"

#include "chmodjob.h"
#include "directorysizejob.h"
#include "mfileitem.h"
#include "muserid.h"
#include "simplejob.h"

using namespace Example;

namespace {

constexpr int PermissionBits = 0777;
constexpr int SpecialBits = 07000;

bool parseMode(const QString &text, const char *name, int &mode)
{
    bool ok = false;
    const int value = text.toInt(&ok, 8);
    if (!ok || value < 0 || value > 07777) {
        err() << "tovo: " << name << " must be octal, 0 to 7777: " << escaped(text) << Qt::endl;
        return false;
    }
    mode = value;
    return true;
}

// The job goes on after a warning; the user still learns what it left out.
void printWarnings(Tovo::Job *job)
{
    QObject::connect(job, &MJob::warning, job,
                     [](MJob *, const QString &text) { err() << "tovo: " << escaped(text) << Qt::endl; });
}

int itemsFromArguments(const QStringList &arguments, MFileItemList &items)
{
    for (const QString &argument : arguments) {
        MFileItem item;
        if (const int status = statItem(urlFromArgument(argument), item)) {
            return status;
        }
        items.append(item);
    }
    return 0;
}

int chmod(const QStringList &args)
{
    bool recursive = false;
    bool jobOptions = false;
    QString maskText;
    QString owner;
    QString group;
    QStringList positional;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        if (arg == QLatin1String("-R")) {
            recursive = true;
        } else if (arg == QLatin1String("--mask") || arg == QLatin1String("--owner")
                   || arg == QLatin1String("--group")) {
            if (i + 1 == args.size()) {
                return usage();
            }
            QString &value = arg == QLatin1String("--mask")    ? maskText
                             : arg == QLatin1String("--owner") ? owner
                                                               : group;
            value = args.at(++i);
            jobOptions = true;
        } else if (arg.startsWith(QLatin1String("--"))) {
            return usage();
        } else {
            positional.append(arg);
        }
    }
    if (positional.size() < 2) {
        return usage();
    }
    int mode = 0;
    if (!parseMode(positional.at(0), "MODE", mode)) {
        return UsageExitCode;
    }
    const QStringList targets = positional.mid(1);
    if (!recursive && !jobOptions && targets.size() == 1) {
        return runJob(Tovo::chmod(urlFromArgument(targets.at(0)), mode));
    }

    int mask = PermissionBits | (mode & SpecialBits);
    if (!maskText.isNull() && !parseMode(maskText, "M", mask)) {
        return UsageExitCode;
    }
    // The job takes an unknown name for "no change"; here that would hide a typing error.
    if (!owner.isEmpty() && !MUserId::fromName(owner).isValid()) {
        err() << "tovo: No such user: " << escaped(owner) << Qt::endl;
        return UsageExitCode;
    }
    if (!group.isEmpty() && !MGroupId::fromName(group).isValid()) {
        err() << "tovo: No such group: " << escaped(group) << Qt::endl;
        return UsageExitCode;
    }
    MFileItemList items;
    if (const int status = itemsFromArguments(targets, items)) {
        return status;
    }
    Tovo::ChmodJob *job = Tovo::chmod(items, mode, mask, owner, group, recursive, Tovo::HideProgressInfo);
    printWarnings(job);
    return runJob(job);
}

int du(const QStringList &args)
{
    if (args.isEmpty()) {
        return usage();
    }
    MFileItemList items;
    if (const int status = itemsFromArguments(args, items)) {
        return status;
    }
    Tovo::DirectorySizeJob *job = Tovo::directorySize(items);
    printWarnings(job);
    return runJob(job, [](Tovo::Job *finished) {
        const auto *size = static_cast<Tovo::DirectorySizeJob *>(finished);
        out() << "bytes: " << size->totalSize() << '\n'
              << "files: " << size->totalFiles() << '\n'
              << "folders: " << size->totalSubdirs() << '\n';
    });
}

} // namespace

TOVO_EXAMPLE_COMMAND("chmod", "[-R] MODE [--mask M] [--owner U] [--group G] URL...", &chmod);
TOVO_EXAMPLE_COMMAND("du", "URL...", &du);

// tovo: runs one Tovo job on the command line and reports its outcome.
//
//   tovo stat URL              print the entry of URL, one field a line
//   tovo rename SRC DEST       rename SRC to DEST (never over an existing DEST)
//   tovo chmod MODE URL        set the permission bits, MODE in octal
//   tovo symlink TARGET URL    create the link URL pointing to TARGET
//   tovo rmdir URL             remove the empty folder URL
//
// A URL may be a local path. On failure the message goes to stderr and the exit status is the
// job's error code (see errorcodes.h); 2 means the command line was wrong.
#include "errorcodes.h"
#include "simplejob.h"
#include "statjob.h"
#include "udsentry.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QLoggingCategory>
#include <QTextStream>
#include <QUrl>

#include <sys/stat.h>

using Tovo::UDSEntry;

namespace {

constexpr int UsageExitCode = 2;

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

QUrl urlFromArgument(const QString &argument)
{
    return QUrl::fromUserInput(argument, QDir::currentPath(), QUrl::AssumeLocalFile);
}

QString fileTypeName(long long mode)
{
    switch (mode & S_IFMT) {
    case S_IFREG:
        return QStringLiteral("file");
    case S_IFDIR:
        return QStringLiteral("folder");
    case S_IFLNK:
        return QStringLiteral("link");
    case S_IFCHR:
        return QStringLiteral("character device");
    case S_IFBLK:
        return QStringLiteral("block device");
    case S_IFIFO:
        return QStringLiteral("fifo");
    case S_IFSOCK:
        return QStringLiteral("socket");
    default:
        return QStringLiteral("unknown (0%1)").arg(mode, 0, 8);
    }
}

struct FieldLabel
{
    uint field;
    const char *label;
};

// The fields this client names; any other prints by its number.
constexpr FieldLabel FieldLabels[] = {
    {UDSEntry::UDS_NAME, "name"},
    {UDSEntry::UDS_DISPLAY_NAME, "display name"},
    {UDSEntry::UDS_FILE_TYPE, "type"},
    {UDSEntry::UDS_SIZE, "size"},
    {UDSEntry::UDS_SIZE_LARGE, "size (large)"},
    {UDSEntry::UDS_RECURSIVE_SIZE, "tree size"},
    {UDSEntry::UDS_ACCESS, "access"},
    {UDSEntry::UDS_USER, "user"},
    {UDSEntry::UDS_GROUP, "group"},
    {UDSEntry::UDS_LOCAL_USER_ID, "user id"},
    {UDSEntry::UDS_LOCAL_GROUP_ID, "group id"},
    {UDSEntry::UDS_MODIFICATION_TIME, "modified"},
    {UDSEntry::UDS_ACCESS_TIME, "accessed"},
    {UDSEntry::UDS_CREATION_TIME, "created"},
    {UDSEntry::UDS_LINK_DEST, "link target"},
    {UDSEntry::UDS_LOCAL_PATH, "local path"},
    {UDSEntry::UDS_URL, "url"},
    {UDSEntry::UDS_TARGET_URL, "target url"},
    {UDSEntry::UDS_MIME_TYPE, "mime type"},
    {UDSEntry::UDS_GUESSED_MIME_TYPE, "guessed mime type"},
    {UDSEntry::UDS_HIDDEN, "hidden"},
    {UDSEntry::UDS_ICON_NAME, "icon"},
    {UDSEntry::UDS_DEVICE_ID, "device"},
    {UDSEntry::UDS_INODE, "inode"},
    {UDSEntry::UDS_EXTENDED_ACL, "extended acl"},
    {UDSEntry::UDS_ACL_STRING, "acl"},
    {UDSEntry::UDS_DEFAULT_ACL_STRING, "default acl"},
    {UDSEntry::UDS_COMMENT, "comment"},
};

QString fieldName(uint field)
{
    for (const FieldLabel &known : FieldLabels) {
        if (known.field == field) {
            return QString::fromLatin1(known.label);
        }
    }
    return QStringLiteral("field 0x%1").arg(field, 0, 16);
}

QString fieldValue(const UDSEntry &entry, uint field)
{
    if (field & UDSEntry::UDS_STRING) {
        return entry.stringValue(field);
    }
    const long long number = entry.numberValue(field);
    if ((field & UDSEntry::UDS_TIME) == UDSEntry::UDS_TIME) {
        return QDateTime::fromSecsSinceEpoch(number).toString(Qt::ISODate);
    }
    switch (field) {
    case UDSEntry::UDS_FILE_TYPE:
        return fileTypeName(number);
    case UDSEntry::UDS_ACCESS:
        return QStringLiteral("%1").arg(number & 07777, 4, 8, QLatin1Char('0'));
    default:
        return QString::number(number);
    }
}

void printEntry(Tovo::Job *job)
{
    const UDSEntry &entry = static_cast<Tovo::StatJob *>(job)->statResult();
    const QList<uint> fields = entry.fields();
    for (uint field : fields) {
        out() << qSetFieldWidth(14) << Qt::left << (fieldName(field) + QLatin1Char(':')) << qSetFieldWidth(0)
              << fieldValue(entry, field) << Qt::endl;
    }
}

struct Command
{
    const char *name;
    const char *arguments;
    // Returns the job, or null with problem set for a bad argument.
    Tovo::Job *(*create)(const QStringList &arguments, QString *problem);
    // Prints what a successful job brought; null when there is nothing to print.
    void (*report)(Tovo::Job *job);
};

const Command Commands[] = {
    {"stat", "URL",
     [](const QStringList &args, QString *) -> Tovo::Job * {
         return Tovo::stat(urlFromArgument(args.at(0)), Tovo::HideProgressInfo);
     },
     &printEntry},
    {"rename", "SRC DEST",
     [](const QStringList &args, QString *) -> Tovo::Job * {
         return Tovo::rename(urlFromArgument(args.at(0)), urlFromArgument(args.at(1)), Tovo::HideProgressInfo);
     },
     nullptr},
    {"chmod", "MODE URL",
     [](const QStringList &args, QString *problem) -> Tovo::Job * {
         bool ok = false;
         const int mode = args.at(0).toInt(&ok, 8);
         if (!ok || mode < 0 || mode > 07777) {
             *problem = QStringLiteral("MODE must be octal, 0 to 7777: %1").arg(args.at(0));
             return nullptr;
         }
         return Tovo::chmod(urlFromArgument(args.at(1)), mode);
     },
     nullptr},
    {"symlink", "TARGET URL",
     [](const QStringList &args, QString *) -> Tovo::Job * {
         return Tovo::symlink(args.at(0), urlFromArgument(args.at(1)), Tovo::HideProgressInfo);
     },
     nullptr},
    {"rmdir", "URL",
     [](const QStringList &args, QString *) -> Tovo::Job * { return Tovo::rmdir(urlFromArgument(args.at(0))); },
     nullptr},
};

int argumentCount(const Command &command)
{
    return int(QString::fromLatin1(command.arguments).split(QLatin1Char(' ')).size());
}

int usage()
{
    err() << "usage:" << Qt::endl;
    for (const Command &command : Commands) {
        err() << "  tovo " << command.name << ' ' << command.arguments << Qt::endl;
    }
    err() << "A URL may be a local path." << Qt::endl;
    return UsageExitCode;
}

// The worker plug-ins live beside the libraries: in the build tree or in the installed tree,
// each at a fixed place relative to this executable.
void addPluginFolders()
{
    const QString appDir = QCoreApplication::applicationDirPath();
    for (const char *relative : {TOVO_INSTALLED_PLUGINS_RELATIVE, TOVO_BUILD_PLUGINS_RELATIVE}) {
        const QString folder = QDir::cleanPath(appDir + QLatin1Char('/') + QString::fromLatin1(relative));
        if (QDir(folder + QLatin1String("/wv6/tovo")).exists()) {
            QCoreApplication::addLibraryPath(folder);
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tovo"));
    // A failure is printed below as one sentence; the library's warnings about it would only
    // repeat it. QT_LOGGING_RULES still turns them back on.
    QLoggingCategory::setFilterRules(QStringLiteral("wv.tovo.*.warning=false"));
    addPluginFolders();

    QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.isEmpty()) {
        return usage();
    }
    const QString name = arguments.takeFirst();
    const Command *command = nullptr;
    for (const Command &candidate : Commands) {
        if (name == QLatin1String(candidate.name)) {
            command = &candidate;
        }
    }
    if (!command || arguments.size() != argumentCount(*command)) {
        return usage();
    }

    QString problem;
    Tovo::Job *job = command->create(arguments, &problem);
    if (!job) {
        err() << "tovo: " << problem << Qt::endl;
        return UsageExitCode;
    }
    int exitCode = 0;
    QObject::connect(job, &MJob::result, &app, [command, &exitCode](MJob *finished) {
        auto *tovoJob = static_cast<Tovo::Job *>(finished);
        if (tovoJob->error()) {
            err() << "tovo: " << Tovo::buildErrorString(tovoJob->error(), tovoJob->errorText()) << Qt::endl;
            // Error codes fit an exit status; anything else still says "failed".
            exitCode = tovoJob->error() > 0 && tovoJob->error() < 256 ? tovoJob->error() : 1;
        } else if (command->report) {
            command->report(tovoJob);
        }
        QCoreApplication::quit();
    });
    app.exec();
    return exitCode;
}

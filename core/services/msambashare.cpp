/*
 * Keeps a map of the Samba user shares in memory by running net and testparm as child processes.
 * The constructor fills the map at once; later, a report from the folder watcher starts a timer
 * that loads again and then emits changed(). load() rewrites records already handed out instead of
 * replacing them, so share objects held by callers follow the server. add() and remove() run net
 * first and touch the map only after exit code 0. Code that changes the map must also clear
 * pathIndexValid, or isDirectoryShared() answers from the old set.
 */
#include "msambashare.h"
#include "mdirwatch.h"
#include "msambashare_p.h"
#include "msambasharedata_p.h"
#include "msambausershareinfo_p.h"
#include "muser.h"
#include "tovocorelogging.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QSysInfo>

namespace {
constexpr int DefaultToolTimeoutMs = 30000;
int s_toolTimeoutMs = DefaultToolTimeoutMs;
QStringList s_smbdFolders;

QStringList smbdFolders()
{
    return s_smbdFolders.isEmpty() ? QStringList{QStringLiteral("/usr/sbin/"), QStringLiteral("/usr/local/sbin/")}
                                   : s_smbdFolders;
}

// Lines "testparm" writes to its error output on every run; anything else is worth a log line.
bool isRoutineTestparmLine(const QString &line)
{
    return line.startsWith(QLatin1String("Load smb config files from"))
           || line == QLatin1String("Loaded services file OK.") || line == QLatin1String("Weak crypto is allowed");
}

void logNetbiosNameHint()
{
    const QString hostName = QSysInfo::machineHostName();
    if (QString(hostName + QLatin1String("-W")).size() < 15) {
        qCDebug(logCategorySambaShare)
            << "Your samba 'netbios name' parameter was longer than the authorized 15 characters."
            << "Please define a 'netbios name' parameter in /etc/samba/smb.conf at most 15 "
               "characters long";
    } else {
        qCDebug(logCategorySambaShare)
            << "Your samba 'netbios name' parameter was longer than the authorized 15 characters.\n"
            << "It may be because your hostname is longer than 13 and samba default 'netbios name' defaults to "
               "'hostname-W', here:"
            << QString(hostName + QLatin1String("-W"))
            << "If that it is the case simply define a 'netbios name' parameter in /etc/samba/smb.conf at most 15 "
               "characters long";
    }
}
} // namespace

namespace MSambaShareTesting {
void setSmbdFolders(const QStringList &folders)
{
    s_smbdFolders = folders;
}

// A negative value restores the default as 0 does, since QDeadlineTimer takes -1 as no limit and
// runTool() would then wait for a hung tool forever.
void setToolTimeout(int msecs)
{
    s_toolTimeoutMs = msecs > 0 ? msecs : DefaultToolTimeoutMs;
}

void restart()
{
    MSambaSharePrivate::restart();
}
} // namespace MSambaShareTesting

MSambaSharePrivate::MSambaSharePrivate(MSambaShare *q)
    : q(q)
{
    reloadTimer.setSingleShot(true);
    // An interval of 0 fires on the next pass of the event loop, so the tools do not run inside
    // the watcher's signal and reports delivered before then share one reload.
    reloadTimer.setInterval(0);
    QObject::connect(&reloadTimer, &QTimer::timeout, &watchReceiver, [this]() {
        load();
        Q_EMIT this->q->changed();
    });
    // Runs while the registry is still being made and its d is not set, so nothing in load() may
    // go through MSambaShare::instance(). This first read emits no changed().
    load();
}

MSambaSharePrivate::~MSambaSharePrivate()
{
    // The watcher does not belong to this record, so the folder has to be taken out of it here;
    // destroying the members would only end the connections.
    watch(QString());
}

void MSambaSharePrivate::restart()
{
    if (MSambaShare *registry = MSambaShare::instance()) {
        registry->d.reset(); // the old record stops watching before the new one starts
        registry->d.reset(new MSambaSharePrivate(registry));
    }
}

MSambaSharePrivate::ToolRun MSambaSharePrivate::runTool(const QString &program, const QStringList &arguments)
{
    ToolRun run;
    const QString executable = QStandardPaths::findExecutable(program);
    if (executable.isEmpty()) {
        qCWarning(logCategoryCore) << "Could not find an executable named:" << program;
        return run;
    }
    // One deadline covers start and run together: with the default of 30000 ms, a start that took
    // 2000 ms leaves 28000 ms for the tool to finish.
    const QDeadlineTimer deadline(s_toolTimeoutMs);
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(executable, arguments);
    if (!process.waitForStarted(int(deadline.remainingTime()))) {
        qCWarning(logCategoryCore) << "Could not run" << executable << ":" << process.errorString();
        return run;
    }
    // QProcess reads a negative timeout as no limit, so the remaining time is held at 0 or above.
    if (!process.waitForFinished(int(qMax<qint64>(deadline.remainingTime(), 0)))) {
        // A hung tool must not pass for a successful one, nor outlive the caller's wait.
        qCWarning(logCategoryCore) << executable << arguments << "did not finish within" << s_toolTimeoutMs
                                   << "ms and was killed";
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.standardOutput = process.readAllStandardOutput();
    run.standardError = process.readAllStandardError();
    // After a crash exitCode() has no meaning, so the -1 stays, while the output read so far is
    // still returned.
    if (process.exitStatus() == QProcess::NormalExit) {
        run.exitCode = process.exitCode();
    }
    return run;
}

bool MSambaSharePrivate::toolsPresent()
{
    const bool hasServer = !QStandardPaths::findExecutable(QStringLiteral("smbd"), smbdFolders()).isEmpty();
    if (!hasServer) {
        qCDebug(logCategorySambaShare) << "MSambaShare: Could not find smbd";
    }
    // Looked for even when smbd is missing, so that the log names each missing tool. net is not
    // checked here: without it runTool() yields -1, and add() and remove() return
    // ShareSystemError.
    const bool hasTestparm = !QStandardPaths::findExecutable(QStringLiteral("testparm")).isEmpty();
    if (!hasTestparm) {
        qCDebug(logCategorySambaShare)
            << "MSambaShare: Could not find testparm tool, most likely samba-client isn't installed";
    }
    return hasServer && hasTestparm;
}

QString MSambaSharePrivate::serverParameter(const QString &name)
{
    if (!toolsPresent()) {
        return QString();
    }
    // -s stops testparm from waiting for the Enter key, which would use up the time limit. With
    // --parameter-name it prints only the value, so "Yes" and a line break are trimmed to "Yes"
    // and callers can compare whole strings.
    const ToolRun run = runTool(QStringLiteral("testparm"), {QStringLiteral("-d0"), QStringLiteral("-s"),
                                                             QStringLiteral("--parameter-name"), name});
    QStringList errors =
        QString::fromLocal8Bit(run.standardError).trimmed().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    errors.removeIf([](const QString &line) {
        if (line == QLatin1String("WARNING: The 'netbios name' is too long (max. 15 chars).")) {
            logNetbiosNameHint();
            return true;
        }
        return isRoutineTestparmLine(line);
    });
    if (!errors.isEmpty()) {
        qCDebug(logCategorySambaShare) << "We got some errors while running testparm" << errors.join(QLatin1Char('\n'));
    }
    return QString::fromLocal8Bit(run.standardOutput).trimmed();
}

bool MSambaSharePrivate::guestsAllowed()
{
    return serverParameter(QStringLiteral("usershare allow guests")) != QLatin1String("No");
}

// The file system checks come first because the last one starts testparm. The order also decides
// the answer: a relative path that does not exist gives SharePathMissing, and SharePathRelative
// needs an existing folder.
MSambaShareData::ShareStatus MSambaSharePrivate::checkPath(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        return MSambaShareData::SharePathMissing;
    }
    if (!info.isDir()) {
        return MSambaShareData::SharePathNotDirectory;
    }
    if (info.isRelative()) {
        return MSambaShareData::SharePathRelative;
    }
    if (serverParameter(QStringLiteral("usershare owner only")) == QLatin1String("Yes")
        && !(info.isReadable() && info.isWritable())) {
        return MSambaShareData::SharePathNotAllowed;
    }
    return MSambaShareData::SharePathOk;
}

bool MSambaSharePrivate::looksLikeOption(const QString &text)
{
    return text.startsWith(QLatin1Char('-'));
}

bool MSambaSharePrivate::hasForbiddenCharacter(const QString &name)
{
    static const QRegularExpression forbidden(QStringLiteral("[%<>*?|/+=;:\",]"));
    return name.contains(forbidden);
}

void MSambaSharePrivate::load()
{
    const QString folder = serverParameter(QStringLiteral("usershare path"));
    userShareFolder = QFileInfo(folder).isDir() ? QDir::cleanPath(folder) : QString();

    QMap<QString, MSambaShareData> read;
    if (!userSharesUnavailable && toolsPresent()) {
        const ToolRun run = runTool(QStringLiteral("net"), {QStringLiteral("usershare"), QStringLiteral("info")});
        const QString errors = QString::fromLocal8Bit(run.standardError);
        if (errors.contains(QLatin1String("You do not have permission to create a usershare"))
            || errors.contains(QLatin1String("usershares are currently disabled"))) {
            // Stays set for the life of this record: later loads skip net and leave the list
            // empty, until restart() makes a new record.
            userSharesUnavailable = true;
        } else if (!errors.trimmed().isEmpty()) {
            qCDebug(logCategorySambaShare) << "We got some errors while running 'net usershare info'" << errors;
        }
        const QList<MSambaUsershareInfo::Share> parsed = MSambaUsershareInfo::parse(run.standardOutput);
        for (const MSambaUsershareInfo::Share &share : parsed) {
            // A share read before keeps its record, so the copies callers hold see the new values.
            MSambaShareData data = shares.value(share.name);
            // Written through dd, past the setters: the values come from the server, and setName()
            // would refuse a name that is already registered.
            data.dd->name = share.name;
            data.dd->path = share.path;
            data.dd->comment = share.comment;
            data.dd->acl = share.acl;
            data.dd->guestPermission = share.guest;
            read.insert(share.name, data);
        }
    }
    shares = read;
    pathIndexValid = false;
    watch(userShareFolder);
}

const QSet<QString> &MSambaSharePrivate::sharedPaths() const
{
    // setPath() on a copy writes into a record the map may share, and the registry learns of it
    // only through this counter. If the set was built at 4 and the counter is now 5, it is
    // rebuilt. Changes to the map itself, and the direct writes in load(), clear pathIndexValid
    // instead.
    const quint64 changes = MSambaShareDataPrivate::pathChanges;
    if (!pathIndexValid || indexedPathChanges != changes) {
        pathIndex.clear();
        for (const MSambaShareData &share : shares) {
            pathIndex.insert(share.path());
        }
        indexedPathChanges = changes;
        pathIndexValid = true;
    }
    return pathIndex;
}

void MSambaSharePrivate::watch(const QString &folder)
{
    // load() calls this each time, so an unchanged folder keeps its watch. If the watcher was
    // destroyed meanwhile, the QPointer is null and the same folder is watched afresh.
    if (folder == watchedFolder && (folder.isEmpty() || watcher)) {
        return;
    }
    if (!watchedFolder.isEmpty() && watcher) {
        watcher->removeDir(watchedFolder);
        QObject::disconnect(watcher, nullptr, &watchReceiver, nullptr);
    }
    watchedFolder.clear();
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        return;
    }
    watcher = MDirWatch::self();
    watcher->addDir(folder, MDirWatch::WatchFiles);
    watchedFolder = folder;
    const auto report = [this](const QString &path) { onWatchReport(path); };
    QObject::connect(watcher, &MDirWatch::dirty, &watchReceiver, report);
    QObject::connect(watcher, &MDirWatch::created, &watchReceiver, report);
    QObject::connect(watcher, &MDirWatch::deleted, &watchReceiver, report);
}

void MSambaSharePrivate::onWatchReport(const QString &path)
{
    // The watcher serves the whole thread: only the folder and its own entries concern the list.
    const QString cleaned = QDir::cleanPath(path);
    // For the folder "/a/b", reports for "/a/b" and "/a/b/x" pass, while "/a/b/x/y" is cut to
    // "/a/b/x" and ignored.
    if (cleaned != watchedFolder && cleaned.left(cleaned.lastIndexOf(QLatin1Char('/'))) != watchedFolder) {
        return;
    }
    qCDebug(logCategorySambaShare) << "reloading data; path changed:" << path;
    reloadTimer.start();
}

void MSambaSharePrivate::recordSystemError(const char *what, const QStringList &arguments, const ToolRun &run)
{
    // Overwritten after each run, so a run without error output clears the message of an earlier
    // failure. Error output alone is no failure; add() and remove() go by the exit code.
    lastSystemError = run.standardError;
    if (!run.standardError.isEmpty()) {
        qCWarning(logCategoryCore) << "We got some errors while running" << what << arguments
                                   << QString::fromLocal8Bit(run.standardError);
    }
}

MSambaShareData::ShareStatus MSambaSharePrivate::add(const MSambaShareData &share)
{
    if (!toolsPresent()) {
        return MSambaShareData::ShareSystemError;
    }
    // The same name with the same path goes on to net and updates the comment, ACL and guest
    // setting; another path under that name is refused.
    const auto known = shares.constFind(share.name());
    if (known != shares.cend() && known->path() != share.path()) {
        return MSambaShareData::ShareNameInUse;
    }
    const QString guest =
        share.guestPermission() == MSambaShareData::GuestsDenied ? QStringLiteral("n") : QStringLiteral("y");
    // Passed to the program as separate strings with no shell between, so spaces need no quoting.
    // net tells the values apart by position, so an empty comment or ACL still takes up its place.
    const QStringList arguments{QStringLiteral("usershare"),
                                QStringLiteral("add"),
                                share.name(),
                                share.path(),
                                share.comment(),
                                share.acl(),
                                QStringLiteral("guest_ok=") + guest};
    const ToolRun run = runTool(QStringLiteral("net"), arguments);
    recordSystemError("'net usershare add'", arguments, run);
    if (run.exitCode != 0) {
        return MSambaShareData::ShareSystemError;
    }
    // Stores a handle on the caller's own record, not a copy of its values, so a later load()
    // updates the caller's object too.
    shares.insert(share.name(), share);
    pathIndexValid = false;
    return MSambaShareData::ShareSystemOk;
}

MSambaShareData::ShareStatus MSambaSharePrivate::remove(const MSambaShareData &share)
{
    if (!toolsPresent()) {
        return MSambaShareData::ShareSystemError;
    }
    if (!shares.contains(share.name())) {
        return MSambaShareData::ShareNameInvalid;
    }
    const QStringList arguments{QStringLiteral("usershare"), QStringLiteral("delete"), share.name()};
    const ToolRun run = runTool(QStringLiteral("net"), arguments);
    recordSystemError("'net usershare delete'", arguments, run);
    if (run.exitCode != 0) {
        return MSambaShareData::ShareSystemError;
    }
    // Gone for the caller now; the reload that the server's change causes would say the same.
    shares.remove(share.name());
    pathIndexValid = false;
    return MSambaShareData::ShareSystemOk;
}

// Q_GLOBAL_STATIC needs a type it can construct, and the constructor of MSambaShare is private;
// this friend class holds the instance in its place.
class MSambaShareSingleton
{
public:
    MSambaShare instance;
};

Q_GLOBAL_STATIC(MSambaShareSingleton, s_sambaShare)

MSambaShare::MSambaShare()
    : d(new MSambaSharePrivate(this))
{ }

MSambaShare::~MSambaShare() = default;

MSambaShare *MSambaShare::instance()
{
    MSambaShareSingleton *singleton = s_sambaShare();
    return singleton ? &singleton->instance : nullptr;
}

bool MSambaShare::isDirectoryShared(const QString &path) const
{
    return d->sharedPaths().contains(path);
}

bool MSambaShare::isShareNameAvailable(const QString &name) const
{
    return !MSambaSharePrivate::hasForbiddenCharacter(name) && !MSambaSharePrivate::looksLikeOption(name)
           && !MUser(name).isValid() && !d->shares.contains(name);
}

QStringList MSambaShare::shareNames() const
{
    return d->shares.keys();
}

QStringList MSambaShare::sharedDirectories() const
{
    QStringList folders;
    // The set only remembers which paths were taken; the map's order decides the list. Shares a, b
    // and c on /x, /y and /x give /x, /y.
    QSet<QString> seen;
    for (const MSambaShareData &share : std::as_const(d->shares)) {
        if (!seen.contains(share.path())) {
            seen.insert(share.path());
            folders.append(share.path());
        }
    }
    return folders;
}

MSambaShareData MSambaShare::getShareByName(const QString &name) const
{
    // The result shares the registry's record: setPath() or setComment() on it shows in the
    // registry even before save(), while setName() splits off a new record.
    return d->shares.value(name);
}

QList<MSambaShareData> MSambaShare::getSharesByPath(const QString &path) const
{
    QList<MSambaShareData> found;
    for (const MSambaShareData &share : std::as_const(d->shares)) {
        if (share.path() == path) {
            found.append(share);
        }
    }
    return found;
}

QString MSambaShare::lastSystemErrorString() const
{
    return QString::fromUtf8(d->lastSystemError);
}

bool MSambaShare::areGuestsAllowed() const
{
    return MSambaSharePrivate::guestsAllowed();
}

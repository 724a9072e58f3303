/*
 * Three static factories each fill in a runner's MProcess, and all but their early failures end in
 * init(), which records the names of what runs and then calls the subclass's startProcess().
 * fromApplication() calls init() itself, while fromCommand() and fromExecutable() pass through
 * initFromDesktopName(), which looks the service up first. Because init() starts the child,
 * program, arguments, directory and environment must be set on m_process before it is called. A
 * failure found once a runner exists goes to emitDelayedError(), which waits a turn of the event
 * loop so that the caller can connect first.
 */
#include "desktopexecparser.h"
#include "forkingprocessrunner_p.h"
#include "mdesktopfile.h"
#include "mlocalizedstring.h"
#include "mprocessrunner_p.h"
#include "mrecentdocument.h"
#include "tovoguilogging_p.h"

#include <QFileInfo>
#include <QStandardPaths>

#include <atomic>

namespace {
// Atomic because runners may be made and destroyed in several threads; the base constructor and
// destructor keep the count, so it covers runners of every subclass.
std::atomic<int> s_instanceCount{0};

const QLatin1String DesktopSuffix(".desktop");
} // namespace

MProcessRunner::MProcessRunner()
    : m_process(new MProcess)
{
    ++s_instanceCount;
}

MProcessRunner::~MProcessRunner()
{
    --s_instanceCount;
}

MProcessRunner *MProcessRunner::fromApplication(const MService::Ptr &service, const QString &serviceEntryPath,
                                                const QList<QUrl> &urls, Tovo::ApplicationLauncherJob::RunFlags flags,
                                                const QString &suggestedFileName, const QByteArray &asn)
{
    auto *instance = new ForkingProcessRunner;
    if (!service || !service->isValid()) {
        instance->emitDelayedError(i18n("The desktop entry file\n%1\nis not valid.", serviceEntryPath));
        return instance;
    }
    // Set before the arguments are expanded: if that fails, m_desktopName is still empty and
    // name() can only put this program word into the logged warning.
    instance->m_executable = Tovo::DesktopExecParser::executablePath(service->exec());

    const bool tempFiles = flags & Tovo::ApplicationLauncherJob::DeleteTemporaryFiles;
    Tovo::DesktopExecParser execParser(*service, urls);
    // Both settings must be in place before resultingArguments() expands the Exec line.
    execParser.setUrlsAreTempFiles(tempFiles);
    execParser.setSuggestedFileName(suggestedFileName);
    const QStringList args = execParser.resultingArguments();
    if (args.isEmpty()) {
        instance->emitDelayedError(execParser.errorMessage());
        return instance;
    }
    qCDebug(logCategoryGui) << "Starting process:" << args;
    *instance->m_process << args;

    QString workingDirectory = service->workingDirectory();
    if (workingDirectory.isEmpty() && !urls.isEmpty() && urls.constFirst().isLocalFile()) {
        workingDirectory = urls.constFirst().adjusted(QUrl::RemoveFilename).toLocalFile();
    }
    instance->m_process->setWorkingDirectory(workingDirectory);

    // Temporary files are to be deleted after use, so a recent-documents entry for them would soon
    // point at nothing.
    if (!tempFiles) {
        MRecentDocument::addAll(urls, service->desktopEntryName());
    }
    instance->init(service, serviceEntryPath, service->name(), asn);
    return instance;
}

MProcessRunner *MProcessRunner::fromCommand(const QString &cmd, const QString &desktopName, const QString &execName,
                                            const QByteArray &asn, const QString &workingDirectory,
                                            const QProcessEnvironment &environment)
{
    // The shell runs cmd alone; execName only supplies the program word and, when no service is
    // found, the description.
    auto *instance = new ForkingProcessRunner;
    instance->m_executable = Tovo::DesktopExecParser::executablePath(execName);
    instance->m_cmd = cmd;
    instance->m_process->setShellCommand(cmd);
    instance->initFromDesktopName(desktopName, execName, asn, workingDirectory, environment);
    return instance;
}

MProcessRunner *MProcessRunner::fromExecutable(const QString &executable, const QStringList &args,
                                               const QString &desktopName, const QByteArray &asn,
                                               const QString &workingDirectory, const QProcessEnvironment &environment)
{
    // The search comes before a runner is made, so a missing program gives null and no error()
    // signal, and callers must test the result. The child is started by the path found here, while
    // m_executable comes from the word the caller gave.
    const QString actualExec = QStandardPaths::findExecutable(executable);
    if (actualExec.isEmpty()) {
        qCWarning(logCategoryGui) << "Could not find an executable named:" << executable;
        return nullptr;
    }
    auto *instance = new ForkingProcessRunner;
    instance->m_executable = Tovo::DesktopExecParser::executablePath(executable);
    instance->m_process->setProgram(actualExec, args);
    instance->initFromDesktopName(desktopName, executable, asn, workingDirectory, environment);
    return instance;
}

void MProcessRunner::initFromDesktopName(const QString &desktopName, const QString &execName, const QByteArray &asn,
                                         const QString &workingDirectory, const QProcessEnvironment &environment)
{
    if (!workingDirectory.isEmpty()) {
        m_process->setWorkingDirectory(workingDirectory);
    }
    m_process->setProcessEnvironment(environment);
    const MService::Ptr service = desktopName.isEmpty() ? MService::Ptr() : MService::serviceByDesktopName(desktopName);
    if (service) {
        // Filled in before init(), which compares m_executable and falls back on it for the name.
        if (m_executable.isEmpty()) {
            m_executable = Tovo::DesktopExecParser::executablePath(service->exec());
        }
        init(service, service->entryPath(), service->name(), asn);
    } else {
        // An unknown desktop name is treated like an empty one: the child still starts, described
        // by execName.
        init(MService::Ptr(), QString(), execName, asn);
    }
}

void MProcessRunner::init(const MService::Ptr &service, const QString &serviceEntryPath, const QString &userVisibleName,
                          const QByteArray &asn)
{
    Q_UNUSED(asn)
    m_serviceEntryPath = serviceEntryPath;
    // Must stay ahead of startProcess(): on refusal the function returns and no child is started.
    // A service without an entry path has no file to check.
    if (service && !serviceEntryPath.isEmpty() && !MDesktopFile::isAuthorizedDesktopFile(serviceEntryPath)) {
        qCWarning(logCategoryGui) << "No authorization to execute" << serviceEntryPath;
        emitDelayedError(i18n("You are not authorized to execute this file."));
        return;
    }
    if (service) {
        m_service = service;
        m_desktopName = service->menuId();
        // The name is settled in order: the menu id, then the special case for panelora, then the
        // desktop entry name if there is still nothing. The suffix is cut between them, so
        // "org.mirev.termora.desktop" is kept as "org.mirev.termora".
        if (m_desktopName.isEmpty() && m_executable == QLatin1String("panelora")) {
            m_desktopName = QStringLiteral("panelora.desktop");
        }
        if (m_desktopName.endsWith(DesktopSuffix)) {
            m_desktopName.chop(DesktopSuffix.size());
        }
        if (m_desktopName.isEmpty()) {
            m_desktopName = service->desktopEntryName();
        }
        m_desktopFilePath = QFileInfo(serviceEntryPath).absoluteFilePath();
        m_description = service->name();
        if (!service->genericName().isEmpty()) {
            m_description.append(i18n(" - %1", service->genericName()));
        }
    } else {
        m_description = userVisibleName;
    }
    // Last, so that the subclass finds every field set. The factories get here after construction,
    // when the virtual call reaches the subclass; from the base constructor it would not.
    startProcess();
}

QString MProcessRunner::name() const
{
    return !m_desktopName.isEmpty() ? m_desktopName : m_executable;
}

QString MProcessRunner::resolveServiceAlias() const
{
    if (m_service && !m_service->aliasFor().isEmpty()) {
        return m_service->aliasFor();
    }
    return name();
}

// Works on UTF-8 bytes, not characters: "a-b" becomes "a\x2db", and "é", two bytes long, becomes
// "\xc3\xa9".
QString MProcessRunner::escapeUnitName(const QString &input)
{
    static const char hexDigits[] = "0123456789abcdef";
    QString escaped;
    const QByteArray bytes = input.toUtf8();
    escaped.reserve(bytes.size());
    for (const char byte : bytes) {
        // Where char is signed, bytes from 0x80 up would be negative and c >> 4 would index before
        // the start of hexDigits.
        const auto c = static_cast<unsigned char>(byte);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_'
            || c == ':') {
            escaped += QLatin1Char(char(c));
        } else {
            escaped += QLatin1String("\\x") + QLatin1Char(hexDigits[c >> 4]) + QLatin1Char(hexDigits[c & 0xf]);
        }
    }
    return escaped;
}

int MProcessRunner::instanceCount()
{
    return s_instanceCount;
}

void MProcessRunner::terminateStartupNotification() { }

void MProcessRunner::setPid(qint64 pid)
{
    // A pid of 0 stands for no process, and the first real pid stays, so processStarted is emitted
    // at most once. m_pid is stored before the signal, so a slot that leads back here changes
    // nothing.
    if (pid == 0 || m_pid != 0) {
        return;
    }
    qCDebug(logCategoryGui) << "Setting PID" << pid << "for:" << name();
    m_pid = pid;
    Q_EMIT processStarted(pid);
}

void MProcessRunner::emitDelayedError(const QString &errorMsg)
{
    qCWarning(logCategoryGui) << name() << errorMsg;
    // With the runner as context object, Qt drops the queued call if the runner is destroyed
    // first. deleteLater() rather than delete keeps the runner valid while slots connected to
    // error() and the rest of this call finish.
    QMetaObject::invokeMethod(
        this,
        [this, errorMsg] {
            Q_EMIT error(errorMsg);
            deleteLater();
        },
        Qt::QueuedConnection);
}

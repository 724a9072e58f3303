#include "openwith.h"

#include "desktopexecparser.h"
#include "mconfiggroup.h"
#include "mdesktopfile.h"
#include "mlocalizedstring.h"
#include "msharedconfig.h"
#include "msycoca.h"
#include "tovocorelogging.h"

#include <QFile>
#include <QStandardPaths>

namespace Tovo {
namespace OpenWith {

namespace {
const QString DefaultTerminal = QStringLiteral("termora");
const QString SchemeHandlerPrefix = QStringLiteral("x-scheme-handler/");

// The Exec line without the field codes that carry no file or that a typed command leaves out,
// for comparing an installed application's line with what the user typed.
QString simplifiedExecLine(const QString &exec)
{
    QString line = exec;
    for (const char *code : {"%u", "%f"}) {
        line.remove(QLatin1String(code), Qt::CaseInsensitive);
    }
    for (const char *code : {"-caption %c", "-caption \"%c\"", "%i", "%m"}) {
        line.remove(QLatin1String(code));
    }
    return line.simplified();
}

bool takesUrlOrFile(const QString &command)
{
    return command.contains(QLatin1String("%u"), Qt::CaseInsensitive)
           || command.contains(QLatin1String("%f"), Qt::CaseInsensitive);
}

QString configuredTerminal()
{
    return MConfigGroup(MSharedConfig::openConfig(), QStringLiteral("General"))
        .readPathEntry(QStringLiteral("TerminalApplication"), DefaultTerminal);
}

// Makes the application the MIME type's default and first added association, and turns
// embedding off for the type. True when both files were written.
bool rememberApplication(const QString &storageId, const QString &mimeType)
{
    const MSharedConfig::Ptr mimeApps = MSharedConfig::openConfig(QStringLiteral("mimeapps.list"), MConfig::NoGlobals,
                                                                  QStandardPaths::GenericConfigLocation);
    // What other programs wrote since the file was read is kept.
    mimeApps->reparseConfiguration();
    MConfigGroup(mimeApps, QStringLiteral("Default Applications")).writeXdgListEntry(mimeType, {storageId});
    MConfigGroup added(mimeApps, QStringLiteral("Added Associations"));
    QStringList ids = added.readXdgListEntry(mimeType);
    ids.removeAll(storageId);
    ids.prepend(storageId);
    added.writeXdgListEntry(mimeType, ids);
    const bool mimeAppsWritten = mimeApps->sync();

    const MSharedConfig::Ptr fileTypes = MSharedConfig::openConfig(QStringLiteral("filetypesrc"), MConfig::NoGlobals,
                                                                   QStandardPaths::GenericConfigLocation);
    MConfigGroup(fileTypes, QStringLiteral("EmbedSettings")).writeEntry(QStringLiteral("embed-") + mimeType, false);
    const bool fileTypesWritten = fileTypes->sync();
    if (!mimeAppsWritten || !fileTypesWritten) {
        qCWarning(logCategoryCore) << "Could not remember" << storageId << "for" << mimeType;
        return false;
    }
    // Queries of this process see the new default at once, not only once the watcher noticed.
    MSycoca::self()->ensureCacheValid();
    return true;
}

// The entry a typed command is kept in: hidden from menus, named after the program and its
// arguments. Empty when it could not be written.
QString writeDesktopEntry(const QString &serviceName, const QString &command, const QString &mimeType,
                          bool openInTerminal, bool noCloseOption, QString *menuId)
{
    const QString path = MService::newServicePath(false, serviceName, menuId);
    const QString trimmed = command.trimmed();
    const int blank = int(trimmed.indexOf(QLatin1Char(' ')));
    const QString name =
        simplifiedExecLine(DesktopExecParser::executableName(command) + (blank > 0 ? trimmed.mid(blank) : QString()));
    QString exec = command;
    if (mimeType.startsWith(SchemeHandlerPrefix) && !takesUrlOrFile(command)) {
        exec += QLatin1String(" %u");
    }

    MDesktopFile desktop(path);
    MConfigGroup group = desktop.group(QStringLiteral("Desktop Entry"));
    group.writeEntry(QStringLiteral("Type"), QStringLiteral("Application"));
    group.writeEntry(QStringLiteral("Name"), name);
    group.writeEntry(QStringLiteral("Exec"), exec);
    group.writeEntry(QStringLiteral("NoDisplay"), true);
    if (openInTerminal) {
        group.writeEntry(QStringLiteral("Terminal"), true);
        if (noCloseOption) {
            group.writeEntry(QStringLiteral("TerminalOptions"), QStringLiteral("--noclose"));
        }
    }
    if (!mimeType.isEmpty()) {
        group.writeXdgListEntry(QStringLiteral("MimeType"), {mimeType});
    }
    if (!desktop.sync()) {
        qCWarning(logCategoryCore) << "Could not write the application entry" << path;
        return QString();
    }
    return path;
}
} // namespace

AcceptanceResult accept(MService::Ptr &service, const QString &typedExec, bool remember, const QString &mimeType,
                        bool openInTerminal, bool lingerTerminal, bool saveNewApps)
{
    AcceptanceResult result;
    QString serviceName;
    QString command = typedExec;
    const QString terminal = configuredTerminal();
    const bool noCloseOption = lingerTerminal && terminal == DefaultTerminal;
    MService::Ptr chosen = service;
    // An installed application of the typed program's name whose Exec line differs.
    QString differingEntryPath;
    QString differingExec;

    if (!chosen) {
        serviceName = DesktopExecParser::executableName(typedExec);
        qCDebug(logCategoryCore) << "initialServiceName=" << serviceName;
        if (serviceName.isEmpty()) {
            result.errorText =
                i18n("Could not extract executable name from '%1', please type a valid program name.", typedExec);
            return result;
        }
        // "name", "name-2", "name-3", ...: up to the first name no application has.
        for (int i = 1;; ++i) {
            const QString name = i == 1 ? serviceName : serviceName + QLatin1Char('-') + QString::number(i);
            qCDebug(logCategoryCore) << "looking for service" << name;
            const MService::Ptr candidate = MService::serviceByDesktopName(name);
            if (!candidate) {
                break;
            }
            if (candidate->noDisplay()) {
                continue;
            }
            if (!candidate->isApplication()) {
                qCDebug(logCategoryCore) << "Found, but not an application:" << candidate->entryPath();
                continue;
            }
            const QString simplified = simplifiedExecLine(candidate->exec());
            qCDebug(logCategoryCore) << "typedExec=" << typedExec << "serv->exec=" << candidate->exec()
                                     << "simplifiedExecLineFromService=" << simplified;
            if (simplified == typedExec) {
                qCDebug(logCategoryCore) << "OK, found identical service: " << candidate->entryPath();
                chosen = candidate;
                break;
            }
            qCDebug(logCategoryCore) << "Exec line differs, service says:" << candidate->exec();
            differingEntryPath = candidate->entryPath();
            differingExec = candidate->exec();
        }
        if (!chosen) {
            const QString binary = DesktopExecParser::executablePath(typedExec);
            qCDebug(logCategoryCore) << "binaryName=" << binary;
            if (QStandardPaths::findExecutable(binary).isEmpty()) {
                result.errorText =
                    QFile::exists(binary)
                        ? xi18nc("@info", "<filename>%1</filename> does not appear to be an executable program.",
                                 binary)
                        : xi18nc("@info",
                                 "<filename>%1</filename> was not found; please enter a valid path to an "
                                 "executable program.",
                                 binary);
                return result;
            }
        }
    }
    if (chosen) {
        serviceName = chosen->name();
        command = chosen->exec();
        // A terminal asked for, or not, that the application does not say: a new service.
        if (chosen->terminal() != openInTerminal) {
            chosen.reset();
        }
    }
    qCDebug(logCategoryCore) << "bRemember=" << remember << "service found=" << (chosen ? "true" : "false");

    result.accepted = true;
    if (chosen) {
        // A remembered type needs a name: an entry without one would be a broken line.
        if (remember && !mimeType.isEmpty()) {
            result.configsChanged = rememberApplication(chosen->storageId(), mimeType);
        }
        service = chosen;
        return result;
    }

    if (remember || saveNewApps) {
        QString menuId;
        const QString path = writeDesktopEntry(serviceName, command, mimeType, openInTerminal, noCloseOption, &menuId);
        if (!path.isEmpty()) {
            if (!mimeType.isEmpty()) {
                result.configsChanged = rememberApplication(menuId, mimeType);
            }
            service = MService::Ptr(new MService(path));
            return result;
        }
        // Not written: the command still runs, from memory.
    }

    MService::Ptr temporary;
    if (!differingEntryPath.isEmpty()) {
        // The typed line names the program without what it opens: borrow the installed
        // application's code for a URL or file.
        if (!takesUrlOrFile(typedExec)) {
            int code = int(differingExec.indexOf(QLatin1String("%u"), 0, Qt::CaseInsensitive));
            if (code < 0) {
                code = int(differingExec.indexOf(QLatin1String("%f"), 0, Qt::CaseInsensitive));
            }
            if (code >= 0) {
                command += QLatin1Char(' ') + differingExec.mid(code, 2);
            }
        }
        temporary = MService::Ptr(new MService(differingEntryPath));
        temporary->setExec(command);
    } else {
        temporary = MService::Ptr(new MService(serviceName, command, QString()));
    }
    if (openInTerminal) {
        temporary->setTerminal(true);
        if (noCloseOption) {
            temporary->setTerminalOptions(QStringLiteral("--noclose"));
        }
    }
    service = temporary;
    return result;
}

} // namespace OpenWith
} // namespace Tovo

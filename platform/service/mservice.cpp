/*
 * Presents the entries of a desktop file as an application object. The constructors read a file,
 * fill in a few entries by hand or take over existing data; the getters look up and convert the
 * stored text at each call, so what a setter writes shows at once. Copies share their data until a
 * setter changes one of them. The static lookups ask the application database, and
 * newServicePath() finds a free file name for a new entry.
 */
#include "mservice.h"
#include "mconfiggroup.h"
#include "mdesktopentryreader_p.h"
#include "mdesktopfile.h"
#include "mfileutils.h"
#include "mserviceaction.h"
#include "mservicelogging_p.h"
#include "msycoca_p.h"
#include "msycocadatabase_p.h"
#include "servicedata_p.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStandardPaths>

namespace {
const QLatin1String DesktopSuffix(".desktop");

// Takes the first candidate key that is present, in the order localizedKeys() gives them. Presence
// decides, so a present but empty translation still wins; with no candidate at all the result is
// an empty string.
QString localized(const MServiceEntries &entries, const QString &key)
{
    for (const QString &candidate : MConfigGroup::localizedKeys(key)) {
        const auto it = entries.constFind(candidate);
        if (it != entries.cend()) {
            return it->second;
        }
    }
    return QString();
}

bool boolEntry(const MServiceEntries &entries, const char *key, bool aDefault = false)
{
    const auto it = entries.constFind(QLatin1String(key));
    return it == entries.cend() ? aDefault : MConfigGroup::boolFromText(it->second, aDefault);
}

QStringList listEntry(const MServiceEntries &entries, const char *key)
{
    return MConfigGroup::xdgListFromText(entries.value(QLatin1String(key)));
}

// The ID of a desktop file below one of the applications folders: its relative path with '/' as
// '-'. Empty for a file elsewhere.
QString storageIdFor(const QString &path)
{
    // File and folder are both resolved, so an applications folder reached through a symbolic link
    // still matches. A file that does not exist resolves to an empty path and gets no ID.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    for (const QString &folder : QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)) {
        const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
        // The added '/' keeps "/usr/share/applications-old/a.desktop" out of
        // "/usr/share/applications". A folder that does not exist resolves to an empty string,
        // which with the '/' would match every absolute path, hence the first test.
        if (!canonicalFolder.isEmpty() && canonical.startsWith(canonicalFolder + QLatin1Char('/'))) {
            QString id = canonical.mid(canonicalFolder.size() + 1);
            id.replace(QLatin1Char('/'), QLatin1Char('-'));
            return id;
        }
    }
    return QString();
}
} // namespace

MService::MService(const QString &entryPath)
    : d(new MServiceData)
{
    d->entryPath = QFileInfo(entryPath).absoluteFilePath();
    const QString id = storageIdFor(d->entryPath);
    // Path and ID are set before the early returns below, so a service whose file cannot be read
    // still tells both. Its entries stay empty, which is what makes isValid() false.
    d->storageId = id.isEmpty() ? d->entryPath : id;
    if (!MDesktopFile::isDesktopFile(d->entryPath)) {
        return;
    }
    QByteArray content;
    QString error;
    if (!MFileUtils::readRegularFile(d->entryPath, MDesktopEntryReader::MaxFileSize, &content, &error)) {
        qCInfo(logCategoryService) << "Cannot read" << d->entryPath << ":" << error;
        return;
    }
    MDesktopEntryReader::Groups groups = MDesktopEntryReader().read(content, d->entryPath);
    d->entries = std::move(groups.entries);
    d->actions = std::move(groups.actions);
}

MService::MService(const QString &name, const QString &exec, const QString &icon)
    : d(new MServiceData)
{
    // isValid() and isApplication() both rest on this entry.
    d->entries.insert(QStringLiteral("Type"), QStringLiteral("Application"));
    d->entries.insert(QStringLiteral("Name"), name);
    d->entries.insert(QStringLiteral("Exec"), exec);
    d->entries.insert(QStringLiteral("Icon"), icon);
}

// Shares the given data without copying it; a setter called later detaches this object from the
// other holders.
MService::MService(const QSharedDataPointer<MServiceData> &data)
    : d(data)
{ }

MService::MService(const MService &other)
    : MSycocaEntry(other),
      d(other.d)
{ }

MService::~MService() = default;

MSycocaEntry::Type MService::sycocaType() const
{
    return Service;
}

bool MService::isValid() const
{
    // Any non-empty "Type" counts, so a valid service need not be an application; callers that
    // want to run it ask isApplication() too.
    return !d->entries.value(QStringLiteral("Type")).isEmpty();
}

QString MService::entryPath() const
{
    return d->entryPath;
}

QString MService::name() const
{
    return localized(d->entries, QStringLiteral("Name"));
}

QString MService::genericName() const
{
    return localized(d->entries, QStringLiteral("GenericName"));
}

QString MService::comment() const
{
    return localized(d->entries, QStringLiteral("Comment"));
}

QString MService::icon() const
{
    return d->entries.value(QStringLiteral("Icon"));
}

QString MService::exec() const
{
    return d->entries.value(QStringLiteral("Exec"));
}

bool MService::isApplication() const
{
    return d->entries.value(QStringLiteral("Type")) == QLatin1String("Application");
}

QString MService::storageId() const
{
    return d->storageId;
}

QString MService::desktopEntryName() const
{
    // For a file outside the applications folders the ID is its path, so "/opt/x/app.desktop"
    // gives "/opt/x/app".
    QString name = d->storageId;
    if (name.endsWith(DesktopSuffix)) {
        name.chop(DesktopSuffix.size());
    }
    return name;
}

QString MService::menuId() const
{
    // The constructor falls back to the entry path when the file lies in no applications folder,
    // so two equal values mean there is no menu ID.
    return d->storageId != d->entryPath ? d->storageId : QString();
}

QString MService::workingDirectory() const
{
    return d->entries.value(QStringLiteral("Path"));
}

bool MService::terminal() const
{
    return boolEntry(d->entries, "Terminal");
}

QString MService::terminalOptions() const
{
    return d->entries.value(QStringLiteral("TerminalOptions"));
}

bool MService::substituteUid() const
{
    return boolEntry(d->entries, "X-Mirev-SubstituteUID");
}

QString MService::username() const
{
    return d->entries.value(QStringLiteral("X-Mirev-Username"));
}

QStringList MService::supportedProtocols() const
{
    return listEntry(d->entries, "X-Mirev-Protocols");
}

bool MService::allowMultipleFiles() const
{
    const QString line = exec();
    return line.contains(QLatin1String("%F")) || line.contains(QLatin1String("%U"));
}

bool MService::noDisplay() const
{
    return boolEntry(d->entries, "NoDisplay");
}

QString MService::aliasFor() const
{
    return d->entries.value(QStringLiteral("X-Mirev-AliasFor"));
}

QStringList MService::mimeTypes() const
{
    return listEntry(d->entries, "MimeType");
}

QStringList MService::categories() const
{
    return listEntry(d->entries, "Categories");
}

bool MService::hasMimeType(const QString &mimeType) const
{
    const QStringList types = mimeTypes();
    // The literal match comes first: it spares the MIME database and also finds types that
    // database does not know, such as "x-scheme-handler/mailto".
    if (types.contains(mimeType)) {
        return true;
    }
    const QMimeDatabase database;
    const QMimeType asked = database.mimeTypeForName(mimeType);
    if (!asked.isValid()) {
        return false;
    }
    for (const QString &type : types) {
        // mimeTypeForName() resolves aliases, so two names of one type compare equal. Parent types
        // are not followed: an application listing only "text/plain" does not match "text/html"
        // here.
        if (database.mimeTypeForName(type) == asked) {
            return true;
        }
    }
    return false;
}

QList<MServiceAction> MService::actions() const
{
    QList<MServiceAction> list;
    // The actions hold a copy: this object may live on the stack.
    const Ptr self(new MService(*this));
    for (const MServiceActionEntries &action : d->actions) {
        // All actions share the one copy in self, which lives as long as any of them; setters
        // called later on this service do not reach it. A separator has no entries, so only its
        // key is filled.
        list << MServiceAction(
            action.key, localized(action.entries, QStringLiteral("Name")), action.entries.value(QStringLiteral("Icon")),
            action.entries.value(QStringLiteral("Exec")), boolEntry(action.entries, "NoDisplay"), self);
    }
    return list;
}

QVariant MService::property(const QString &key, QMetaType::Type type) const
{
    // The key is matched exactly as given, with no search for a translated form as in name().
    const auto it = d->entries.constFind(key);
    if (it == d->entries.cend()) {
        return QVariant();
    }
    const QString &value = it->second;
    switch (type) {
    case QMetaType::Bool:
        return MConfigGroup::boolFromText(value, false);
    case QMetaType::Int: {
        bool ok = false;
        // The whole text must be a number: " 12 " gives 12, while "12px" gives an invalid
        // QVariant, the same as an absent key.
        const int number = value.trimmed().toInt(&ok);
        return ok ? QVariant(number) : QVariant();
    }
    case QMetaType::QStringList:
        return MConfigGroup::xdgListFromText(value);
    default:
        return value;
    }
}

void MService::setExec(const QString &exec)
{
    // Writing through d detaches shared data first, so copies made earlier keep their old Exec
    // line.
    d->entries.insert(QStringLiteral("Exec"), exec);
}

void MService::setTerminal(bool terminal)
{
    // Stored as text, since terminal() reads it back through boolEntry() like an entry from a
    // file.
    d->entries.insert(QStringLiteral("Terminal"), terminal ? QStringLiteral("true") : QStringLiteral("false"));
}

void MService::setTerminalOptions(const QString &options)
{
    d->entries.insert(QStringLiteral("TerminalOptions"), options);
}

MService::Ptr MService::serviceByDesktopName(const QString &name)
{
    // Without this test an empty name would ask for the ID ".desktop".
    if (name.isEmpty()) {
        return Ptr();
    }
    // Only applications: callers run what they get.
    const Ptr service = MSycocaPrivate::database()->serviceByStorageId(name + DesktopSuffix);
    return service && service->isApplication() ? service : Ptr();
}

MService::Ptr MService::serviceByStorageId(const QString &storageId)
{
    if (storageId.isEmpty()) {
        return Ptr();
    }
    const auto database = MSycocaPrivate::database();
    Ptr service = database->serviceByStorageId(storageId);
    // storageId() returns the entry path for a file outside the applications folders, so an
    // absolute path is accepted as an ID as well, after the lookup by ID has failed.
    if (!service && QDir::isAbsolutePath(storageId)) {
        service = database->serviceByDesktopPath(storageId);
    }
    return service;
}

MService::Ptr MService::serviceByMenuId(const QString &menuId)
{
    return menuId.isEmpty() ? Ptr() : MSycocaPrivate::database()->serviceByStorageId(menuId);
}

MService::Ptr MService::serviceByDesktopPath(const QString &path)
{
    if (path.isEmpty()) {
        return Ptr();
    }
    // A relative path names a file below an applications folder.
    if (!QDir::isAbsolutePath(path)) {
        // "vendor/app.desktop" becomes "vendor-app.desktop", the same mapping storageIdFor()
        // applies.
        return serviceByStorageId(QString(path).replace(QLatin1Char('/'), QLatin1Char('-')));
    }
    return MSycocaPrivate::database()->serviceByDesktopPath(path);
}

MService::List MService::allServices()
{
    return MSycocaPrivate::database()->allServices();
}

QString MService::newServicePath(bool showInMenu, const QString &suggestedName, QString *menuId,
                                 const QStringList *reservedMenuIds)
{
    Q_UNUSED(showInMenu) // menu and hidden entries share the applications folder; NoDisplay tells them apart
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    const auto database = MSycocaPrivate::database();
    // A name is one file name of the folder: an application's Name may hold a '/'.
    QString name = suggestedName;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    // A null character cannot be part of a file name.
    name.replace(QChar(0), QLatin1Char('_'));
    // Leaves only through the return below; n == 1 stands for the bare name, so the first number
    // ever added is 2.
    for (int n = 1;; ++n) {
        const QString id = (n == 1 ? name : name + QLatin1Char('-') + QString::number(n)) + DesktopSuffix;
        const QString path = folder + QLatin1Char('/') + id;
        // The three tests cover different cases: an ID taken by an application in another folder,
        // a file the database does not list, and a name the caller has handed out but not yet
        // written. Nothing is created here, so a caller choosing several paths in a row must pass
        // the earlier IDs in reservedMenuIds.
        if (database->serviceByStorageId(id) || QFileInfo::exists(path)
            || (reservedMenuIds && reservedMenuIds->contains(id))) {
            continue;
        }
        if (menuId) {
            *menuId = id;
        }
        return path;
    }
}

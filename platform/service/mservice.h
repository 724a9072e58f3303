#pragma once
// One application: read from its desktop file, taken from the application database, or made in
// memory from a name, an Exec line and an icon. Shared through MService::Ptr; a service from the
// database is a copy of what the database held when it was asked, never changed under its holder.
#include "msycocaentry.h"
#include <QMetaType>
#include <QSharedDataPointer>
#include <QStringList>
#include <QVariant>

class MServiceAction;
class MServiceData;

class MSERVICE_EXPORT MService : public MSycocaEntry
{
public:
    using Ptr = QExplicitlySharedDataPointer<MService>;
    using List = QList<Ptr>;

    // The desktop file at entryPath, read now; invalid when it is no desktop entry.
    explicit MService(const QString &entryPath);
    // An application held in memory only: valid, with an empty entry path.
    MService(const QString &name, const QString &exec, const QString &icon);
    MService(const MService &other);
    ~MService() override;

    Type sycocaType() const override;
    bool isValid() const override;
    QString entryPath() const override;
    // Name, GenericName and Comment are localised.
    QString name() const override;
    QString genericName() const;
    QString comment() const;
    QString icon() const;
    QString exec() const;
    // "Type" is "Application".
    bool isApplication() const;
    // The ID in the applications folders ("org.example.App.desktop", "vendor-app.desktop" for
    // vendor/app.desktop); the entry path for a file elsewhere.
    QString storageId() const;
    // The storage ID without ".desktop".
    QString desktopEntryName() const;
    // The ID in the application menu: the storage ID of an installed application, else empty.
    QString menuId() const;
    // "Path".
    QString workingDirectory() const;
    bool terminal() const;
    QString terminalOptions() const;
    // "X-Mirev-SubstituteUID" and "X-Mirev-Username": run as another user.
    bool substituteUid() const;
    QString username() const;
    // "X-Mirev-Protocols": the URL schemes the application reads itself.
    QStringList supportedProtocols() const;
    // The Exec line takes several files or URLs (%F or %U).
    bool allowMultipleFiles() const;
    bool noDisplay() const;
    // "X-Mirev-AliasFor": the storage ID of the application this one stands for.
    QString aliasFor() const;
    // "MimeType", as written.
    QStringList mimeTypes() const;
    QStringList categories() const;
    // Whether "MimeType" lists the type, or one of its aliases.
    bool hasMimeType(const QString &mimeType) const;
    QList<MServiceAction> actions() const;

    // Any key of the desktop group, as the type asks (bool, int, string list for ';' lists,
    // string); an invalid QVariant when absent.
    QVariant property(const QString &key, QMetaType::Type type = QMetaType::QString) const;

    // Changes in memory only.
    void setExec(const QString &exec);
    void setTerminal(bool terminal);
    void setTerminalOptions(const QString &options);

    // Installed applications from the database; null when there is none. By desktop name
    // ("<name>.desktop" in the applications folders) only applications are found.
    static Ptr serviceByDesktopName(const QString &name);
    static Ptr serviceByStorageId(const QString &storageId);
    static Ptr serviceByMenuId(const QString &menuId);
    static Ptr serviceByDesktopPath(const QString &path);
    static List allServices();

    // A writable path for a new application entry in the user's applications folder: the first
    // of "<name>.desktop", "<name>-2.desktop", ... that no installed application, no file and no
    // name in reservedMenuIds takes. menuId receives its ID.
    static QString newServicePath(bool showInMenu, const QString &suggestedName, QString *menuId = nullptr,
                                  const QStringList *reservedMenuIds = nullptr);

private:
    friend class MSycocaDatabase;
    explicit MService(const QSharedDataPointer<MServiceData> &data);

    QSharedDataPointer<MServiceData> d;
};

Q_DECLARE_METATYPE(MService::Ptr)

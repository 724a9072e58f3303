#pragma once
// One file, folder or link as a user sees it: name, type, size, owner, times, rights, link target,
// MIME type, icon, emblems and a status line.
//
// An item is built from the entry a worker sent for it, or from a URL alone; for a local file the
// facts the entry lacks are read from the file system once, on first need. Items are implicitly
// shared values: copies share one record until one of them is changed. Const accessors fill
// caches in that shared record without locking, so one item is used from one thread at a time.
#include "macl.h"
#include "tovocore_export.h"
#include "udsentry.h"

#include <QDateTime>
#include <QExplicitlySharedDataPointer>
#include <QList>
#include <QMetaType>
#include <QMimeType>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <sys/types.h>

class MFileItemPrivate;

class TOVOCORE_EXPORT MFileItem
{
    Q_GADGET
    Q_PROPERTY(QUrl url READ url WRITE setUrl)
    Q_PROPERTY(QString user READ user)
    Q_PROPERTY(QString group READ group)
    Q_PROPERTY(bool isLink READ isLink)
    Q_PROPERTY(bool isDir READ isDir)
    Q_PROPERTY(bool isFile READ isFile)
    Q_PROPERTY(bool isReadable READ isReadable)
    Q_PROPERTY(bool isWritable READ isWritable)
    Q_PROPERTY(bool isHidden READ isHidden)
    Q_PROPERTY(bool isSlow READ isSlow)
    Q_PROPERTY(bool isDesktopFile READ isDesktopFile)
    Q_PROPERTY(QString linkDest READ linkDest)
    Q_PROPERTY(QUrl targetUrl READ targetUrl)
    Q_PROPERTY(QString localPath READ localPath WRITE setLocalPath)
    Q_PROPERTY(bool isLocalFile READ isLocalFile)
    Q_PROPERTY(QString text READ text)
    Q_PROPERTY(QString name READ name WRITE setName)
    Q_PROPERTY(QString mimetype READ mimetype)
    Q_PROPERTY(QMimeType determineMimeType READ determineMimeType)
    Q_PROPERTY(QMimeType currentMimeType READ currentMimeType)
    Q_PROPERTY(bool isFinalIconKnown READ isFinalIconKnown)
    Q_PROPERTY(bool isMimeTypeKnown READ isMimeTypeKnown)
    Q_PROPERTY(QString mimeComment READ mimeComment)
    Q_PROPERTY(QString iconName READ iconName)
    Q_PROPERTY(QStringList overlays READ overlays)
    Q_PROPERTY(QString comment READ comment)
    Q_PROPERTY(QString getStatusBarInfo READ getStatusBarInfo)
    Q_PROPERTY(bool isRegularFile READ isRegularFile)

public:
    // Added to UDS_MODIFICATION_TIME to get the entry field.
    enum FileTimes { ModificationTime = 0, AccessTime = 1, CreationTime = 2 };
    Q_ENUM(FileTimes)

    enum MimeTypeDetermination { NormalMimeTypeDetermination = 0, SkipMimeTypeFromContent = 1 };
    Q_ENUM(MimeTypeDetermination)

    // Mode and permissions are 16 bits wide; all ones means "unknown".
    static constexpr mode_t Unknown = 0xFFFF;

    struct MostLocalUrlResult
    {
        QUrl url;
        bool local;
    };

    // The null item.
    MFileItem();
    // From a listing or stat entry. With urlIsDirectory, url is the listed folder and the entry's
    // name is appended to it (unless the entry carries its own UDS_URL).
    MFileItem(const Tovo::UDSEntry &entry, const QUrl &url, bool delayedMimeTypes = false, bool urlIsDirectory = false);
    // From a URL, a MIME type name (may be empty) and a file mode (Unknown when not known).
    MFileItem(const QUrl &url, const QString &mimeType, mode_t mode);
    explicit MFileItem(const QUrl &url, MimeTypeDetermination determination = NormalMimeTypeDetermination);
    MFileItem(const MFileItem &other);
    MFileItem(MFileItem &&other) noexcept;
    MFileItem &operator=(const MFileItem &other);
    MFileItem &operator=(MFileItem &&other) noexcept;
    ~MFileItem();

    bool isNull() const;

    // Setters log "null item" and do nothing on a null item.
    void setUrl(const QUrl &url);
    void setName(const QString &name);
    void setLocalPath(const QString &path);
    // Forgets every file-system fact and, for a local file, reads them again at once.
    void refresh();
    void refreshMimeType();
    void setDelayedMimeTypes(bool delayed);
    // Marks the item hidden whatever its name says (names listed in a folder's ".hidden").
    void setHidden();

    QUrl url() const;
    QString name(bool lowerCase = false) const;
    QString text() const;
    Tovo::UDSEntry entry() const;
    QString comment() const;
    QUrl targetUrl() const;
    QString localPath() const;
    bool isLocalFile() const;
    MostLocalUrlResult isMostLocalUrl() const;
    QUrl mostLocalUrl(bool *local = nullptr) const;

    mode_t mode() const;
    mode_t permissions() const;
    bool isDir() const;
    bool isFile() const;
    bool isRegularFile() const;
    bool isLink() const;
    bool isHidden() const;
    // Whether the item was found on disk; only meaningful once its facts were read.
    bool exists() const;
    bool isReadable() const;
    bool isWritable() const;
    bool isExecutable() const;

    quint64 size() const;
    quint64 recursiveSize() const;
    // The target of a link; empty for anything else.
    QString linkDest() const;

    QString user() const;
    int userId() const;
    QString group() const;
    int groupId() const;

    Q_INVOKABLE QDateTime time(MFileItem::FileTimes which) const;
    Q_INVOKABLE QString timeString(MFileItem::FileTimes which = ModificationTime) const;

    // "drwxr-xr-x" in the style of ls -l, with a "+" when the item has an extended ACL; empty
    // when the permissions are unknown.
    QString permissionsString() const;
    QString suffix() const;

    bool hasExtendedACL() const;
    MACL ACL() const;
    MACL defaultACL() const;

    // Whether the item lies where reading contents is costly: without a local path, or on NFS or SMB.
    bool isSlow() const;
    // The full MIME type, determined now if needed (may read the file).
    QMimeType determineMimeType() const;
    QString mimetype() const;
    // The type as far as it can be had cheaply.
    QMimeType currentMimeType() const;
    bool isMimeTypeKnown() const;
    bool isFinalIconKnown() const;
    QString iconName() const;
    QStringList overlays() const;
    QString mimeComment() const;
    // The display text with the type and size, or the link target, for a status bar.
    QString getStatusBarInfo() const;
    bool isDesktopFile() const;

    // Whether the two describe the same file state; the URL is not compared.
    bool cmp(const MFileItem &other) const;
    // Items with the same URL are equal.
    bool operator==(const MFileItem &other) const;
    bool operator!=(const MFileItem &other) const;
    bool operator<(const MFileItem &other) const;
    bool operator<(const QUrl &other) const;

    operator QVariant() const;

private:
    friend TOVOCORE_EXPORT QDataStream &operator>>(QDataStream &s, MFileItem &item);
    QExplicitlySharedDataPointer<MFileItemPrivate> d;
};

Q_DECLARE_METATYPE(MFileItem)
Q_DECLARE_TYPEINFO(MFileItem, Q_RELOCATABLE_TYPE);

// The URL, the name and the text. Reading gives an item with those, whose other facts are read
// from the file system for a local file; a damaged stream or an empty URL gives the null item.
TOVOCORE_EXPORT QDataStream &operator<<(QDataStream &s, const MFileItem &item);
TOVOCORE_EXPORT QDataStream &operator>>(QDataStream &s, MFileItem &item);
TOVOCORE_EXPORT QDebug operator<<(QDebug stream, const MFileItem &item);

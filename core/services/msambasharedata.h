#pragma once
// One Samba user share: a name, the folder it shares, a comment, an access list and whether
// guests may connect.
//
// Copies share one record (explicit sharing): a change made through one copy shows in all of
// them, the registry's own included. Only setName() detaches a named record first, so renaming a
// share's copy makes a new share instead of renaming the registered one.
#include "tovocore_export.h"
#include <QExplicitlySharedDataPointer>
#include <QString>

class MSambaShareDataPrivate;

class TOVOCORE_EXPORT MSambaShareData
{
public:
    enum GuestPermission {
        GuestsDenied = 0,
        GuestsPermitted = 1,
    };

    // What the setters, save() and remove() answer.
    enum ShareStatus {
        ShareSystemOk = 0,
        ShareNameOk = 2,
        ShareNameInvalid = 3,
        ShareNameInUse = 4,
        SharePathOk = 5,
        SharePathEmpty = 6,
        SharePathMissing = 7,
        SharePathNotDirectory = 8,
        SharePathRelative = 9,
        SharePathNotAllowed = 10,
        ShareAclOk = 11,
        ShareAclInvalid = 12,
        ShareCommentOk = 14,
        ShareGuestsOk = 15,
        ShareGuestsNotAllowed = 17,
        ShareSystemError = 18,
    };

    MSambaShareData();
    MSambaShareData(const MSambaShareData &other);
    MSambaShareData &operator=(const MSambaShareData &other);
    ~MSambaShareData();

    // Whether both refer to one record.
    bool operator==(const MSambaShareData &other) const;
    bool operator!=(const MSambaShareData &other) const;

    QString name() const;
    QString path() const;
    QString comment() const;
    // "[domain\]name:permission" entries separated by commas; the permission is f (full), r
    // (read) or d (deny).
    QString acl() const;
    // Denied only when explicitly set so.
    GuestPermission guestPermission() const;

    // ShareNameInvalid for a forbidden character or a leading '-', ShareNameInUse for a user's or
    // an existing share's name, else ShareNameOk.
    ShareStatus setName(const QString &name);
    // Stores the path only when it is an absolute folder the server would share (SharePathOk).
    ShareStatus setPath(const QString &path);
    // ShareCommentOk; ShareNameInvalid for a comment starting with '-', which "net" would take
    // for an option.
    ShareStatus setComment(const QString &comment);
    ShareStatus setAcl(const QString &acl);
    // Runs "testparm" to learn whether the server lets guests in.
    ShareStatus setGuestPermission(const GuestPermission &permission = GuestsPermitted);

    // Adds or updates the share through "net usershare add"; ShareSystemOk on success.
    ShareStatus save();
    // Deletes the share through "net usershare delete"; ShareSystemOk on success, after which
    // the registry no longer lists it.
    ShareStatus remove();

private:
    friend class MSambaSharePrivate;
    QExplicitlySharedDataPointer<MSambaShareDataPrivate> dd;
};

/*
 * Implements a share as a handle on a reference-counted record: copies of a handle, among them
 * those in the registry, read and write the same values. The setters check their input and change
 * only the record; the server learns of it when save() runs net through the registry. Of the
 * setters, setName() alone can give the handle a record of its own.
 */
#include "msambasharedata.h"
#include "msambashare.h"
#include "msambashare_p.h"
#include "msambasharedata_p.h"

#include <QRegularExpression>

MSambaShareData::MSambaShareData()
    : dd(new MSambaShareDataPrivate)
{ }

MSambaShareData::MSambaShareData(const MSambaShareData &other) = default;
MSambaShareData &MSambaShareData::operator=(const MSambaShareData &other) = default;
MSambaShareData::~MSambaShareData() = default;

bool MSambaShareData::operator==(const MSambaShareData &other) const
{
    // Compares which record the handles point to, so copies are equal, while two shares built
    // separately with the same values are not.
    return dd == other.dd;
}

bool MSambaShareData::operator!=(const MSambaShareData &other) const
{
    return !(*this == other);
}

QString MSambaShareData::name() const
{
    return dd->name;
}

QString MSambaShareData::path() const
{
    return dd->path;
}

QString MSambaShareData::comment() const
{
    return dd->comment;
}

QString MSambaShareData::acl() const
{
    return dd->acl;
}

MSambaShareData::GuestPermission MSambaShareData::guestPermission() const
{
    return dd->guestPermission == QLatin1String("n") ? GuestsDenied : GuestsPermitted;
}

MSambaShareData::ShareStatus MSambaShareData::setName(const QString &name)
{
    // Tested before the registry is asked, since isShareNameAvailable() refuses such names too and
    // the caller would get ShareNameInUse.
    if (MSambaSharePrivate::hasForbiddenCharacter(name) || MSambaSharePrivate::looksLikeOption(name)) {
        return ShareNameInvalid;
    }
    const MSambaShare *registry = MSambaShare::instance();
    if (!registry || !registry->isShareNameAvailable(name)) {
        return ShareNameInUse;
    }
    // Renaming a registered share's copy makes a new share; the registered one keeps its name.
    if (!dd->name.isEmpty()) {
        dd.detach();
    }
    dd->name = name;
    return ShareNameOk;
}

MSambaShareData::ShareStatus MSambaShareData::setPath(const QString &path)
{
    const ShareStatus status = MSambaSharePrivate::checkPath(path);
    if (status == SharePathOk) {
        dd->path = path;
        // The record may be one the registry holds; its set of shared paths is rebuilt at the next
        // query once this number differs.
        ++MSambaShareDataPrivate::pathChanges;
    }
    return status;
}

MSambaShareData::ShareStatus MSambaShareData::setComment(const QString &comment)
{
    if (MSambaSharePrivate::looksLikeOption(comment)) {
        return ShareNameInvalid;
    }
    dd->comment = comment;
    return ShareCommentOk;
}

MSambaShareData::ShareStatus MSambaShareData::setAcl(const QString &acl)
{
    // Anchored because the repeated group also matches nothing, which would let any text through.
    // "DOM\bob:F,Everyone:R" and an empty ACL pass; "Everyone:X" does not.
    static const QRegularExpression valid(QRegularExpression::anchoredPattern(
        QStringLiteral("(?:(?:(\\w[-.\\w\\s]*)\\\\|)(\\w+[-.\\w\\s]*):([fFrRd]{1})(?:,|))*")));
    if (!valid.match(acl).hasMatch()) {
        return ShareAclInvalid;
    }
    dd->acl = acl;
    return ShareAclOk;
}

MSambaShareData::ShareStatus MSambaShareData::setGuestPermission(const GuestPermission &permission)
{
    if (permission == GuestsPermitted && !MSambaSharePrivate::guestsAllowed()) {
        return ShareGuestsNotAllowed;
    }
    dd->guestPermission = permission == GuestsPermitted ? QStringLiteral("y") : QStringLiteral("n");
    return ShareGuestsOk;
}

MSambaShareData::ShareStatus MSambaShareData::save()
{
    // Checked again because load() fills name and comment from net's output without the setters.
    if (dd->name.isEmpty() || MSambaSharePrivate::looksLikeOption(dd->name)
        || MSambaSharePrivate::looksLikeOption(dd->comment)) {
        return ShareNameInvalid;
    }
    if (dd->path.isEmpty()) {
        return SharePathEmpty;
    }
    MSambaShare *registry = MSambaShare::instance();
    return registry ? registry->d->add(*this) : ShareSystemError;
}

MSambaShareData::ShareStatus MSambaShareData::remove()
{
    if (dd->name.isEmpty() || MSambaSharePrivate::looksLikeOption(dd->name)) {
        return ShareNameInvalid;
    }
    MSambaShare *registry = MSambaShare::instance();
    return registry ? registry->d->remove(*this) : ShareSystemError;
}

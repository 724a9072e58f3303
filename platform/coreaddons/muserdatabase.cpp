/*
 * Wraps the reentrant passwd and group calls and copies what they find into records that own their
 * data. The single-entry look-ups hand a lambda to withGrowingBuffer, which repeats it with a
 * doubled buffer while it returns ERANGE. The entry comes back through the record the lambda
 * captures, not through the returned bool. An absent entry, another error and a buffer at its
 * limit all leave `found` false. groupsOf has a loop of its own that grows a list of ids.
 */
#include "muserdatabase_p.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace MUserDatabase {

namespace {
// Database entries are small; one with a member list beyond this is treated as absent.
constexpr size_t MaxBufferSize = 1 << 20;

// sysconf returns -1 when it has no value to suggest; then, as with a suggestion above the limit,
// the start is 1024 bytes and the growth does the rest.
size_t initialBufferSize(int name)
{
    const long suggested = sysconf(name);
    return suggested > 0 && size_t(suggested) <= MaxBufferSize ? size_t(suggested) : 1024;
}

// Calls `lookup(buffer, size, &result)` with a buffer grown on ERANGE; true with a found entry.
template<typename Lookup>
bool withGrowingBuffer(int sizeName, Lookup lookup)
{
    QByteArray buffer(qsizetype(initialBufferSize(sizeName)), Qt::Uninitialized);
    for (;;) {
        const int error = lookup(buffer.data(), size_t(buffer.size()));
        if (error != ERANGE) {
            return error == 0;
        }
        // The test comes before the doubling, so from 1024 the last attempt is made with exactly 1
        // << 20 bytes.
        if (size_t(buffer.size()) >= MaxBufferSize) {
            return false;
        }
        buffer.resize(buffer.size() * 2);
    }
}

// pw_name and pw_dir point into the look-up buffer, so the strings must be made before
// withGrowingBuffer releases it.
PasswdRecord fromPasswd(const passwd &entry)
{
    PasswdRecord record;
    record.found = true;
    record.uid = entry.pw_uid;
    record.gid = entry.pw_gid;
    record.name = QString::fromLocal8Bit(entry.pw_name);
    record.homeDir = QFile::decodeName(entry.pw_dir);
    return record;
}

GroupRecord fromGroup(const group &entry)
{
    GroupRecord record;
    record.found = true;
    record.gid = entry.gr_gid;
    record.name = QString::fromLocal8Bit(entry.gr_name);
    return record;
}
} // namespace

PasswdRecord userById(uid_t uid)
{
    PasswdRecord record;
    withGrowingBuffer(_SC_GETPW_R_SIZE_MAX, [&](char *buffer, size_t size) {
        passwd entry;
        passwd *result = nullptr;
        const int error = getpwuid_r(uid, &entry, buffer, size, &result);
        if (error == 0 && result) {
            record = fromPasswd(entry);
        }
        // An unknown user is reported as 0 with a null result; ENOENT keeps that from counting as
        // success. The other look-ups do the same.
        return error == 0 && !result ? ENOENT : error;
    });
    return record;
}

PasswdRecord userByName(const QString &name)
{
    PasswdRecord record;
    if (name.isEmpty()) {
        return record;
    }
    const QByteArray encoded = name.toLocal8Bit();
    withGrowingBuffer(_SC_GETPW_R_SIZE_MAX, [&](char *buffer, size_t size) {
        passwd entry;
        passwd *result = nullptr;
        const int error = getpwnam_r(encoded.constData(), &entry, buffer, size, &result);
        if (error == 0 && result) {
            record = fromPasswd(entry);
        }
        return error == 0 && !result ? ENOENT : error;
    });
    return record;
}

GroupRecord groupById(gid_t gid)
{
    GroupRecord record;
    withGrowingBuffer(_SC_GETGR_R_SIZE_MAX, [&](char *buffer, size_t size) {
        group entry;
        group *result = nullptr;
        const int error = getgrgid_r(gid, &entry, buffer, size, &result);
        if (error == 0 && result) {
            record = fromGroup(entry);
        }
        return error == 0 && !result ? ENOENT : error;
    });
    return record;
}

GroupRecord groupByName(const QString &name)
{
    GroupRecord record;
    if (name.isEmpty()) {
        return record;
    }
    const QByteArray encoded = name.toLocal8Bit();
    withGrowingBuffer(_SC_GETGR_R_SIZE_MAX, [&](char *buffer, size_t size) {
        group entry;
        group *result = nullptr;
        const int error = getgrnam_r(encoded.constData(), &entry, buffer, size, &result);
        if (error == 0 && result) {
            record = fromGroup(entry);
        }
        return error == 0 && !result ? ENOENT : error;
    });
    return record;
}

QList<gid_t> groupsOf(const QString &userName, gid_t primaryGroup)
{
    const QByteArray name = userName.toLocal8Bit();
    // NGROUPS_MAX is 65536 on Linux; start small and grow to what getgrouplist asks for.
    int count = 32;
    QList<gid_t> groups;
    // Memberships can change between two calls, so a retry may fall short again; the attempts are
    // bounded.
    for (int attempt = 0; attempt < 8; ++attempt) {
        groups.resize(count);
        // getgrouplist overwrites this with the number of groups, while `count` must keep the size
        // offered for the comparison below.
        int asked = count;
        if (getgrouplist(name.constData(), primaryGroup, groups.data(), &asked) >= 0) {
            groups.resize(asked);
            return groups;
        }
        // A failure that asks for no more room would not be cured by a retry. With 40 groups the
        // first call fails at 32 and sets asked to 40, and the second succeeds.
        if (asked <= count || asked > 65536) {
            break;
        }
        count = asked;
    }
    // The caller supplied the primary group, so even a failure gives a usable list of one.
    return {primaryGroup};
}

} // namespace MUserDatabase

/*
 * Moves files into a trash folder, lists them, puts them back and deletes them for good, using
 * POSIX calls on byte paths. An item and its info share one name, which moveIn() picks and the
 * other methods take as their key. moveIn() and restore() go through moveWithoutReplacing(), which
 * renames and falls back to copying; remove() and empty() go through removePath(). The info is
 * created before its item arrives and unlinked after it leaves, so a step cut short can leave an
 * info without an item, which empty() clears. No list of items is cached: each call reads the disk
 * again.
 */
#include "trashstore.h"

#include "copytree.h"
#include "mconfig.h"
#include "mconfiggroup.h"
#include "mfileutils.h"
#include "mlocalizedstring.h"
#include "posixfs.h"
#include "removetree.h"
#include "tovoerror.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tovo {

namespace {
// An info file is a few lines; anything larger is not one.
constexpr qint64 MaxInfoSize = 64 * 1024;
// Enough suggestions for any real trash; a bound so that a hostile folder cannot spin us.
constexpr int MaxNameAttempts = 10000;
const char InfoSuffix[] = ".trashinfo";

QString shown(const QByteArray &path)
{
    return QFile::decodeName(path);
}

// Works on the text alone: "/home/a" gives "/home", while "/a" (slash at 0) and a name without a
// slash (-1) both give "/".
QByteArray parentOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

QByteArray baseNameOf(const QByteArray &path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

// The path with its folder's links resolved and its last part kept as it is: what trashing
// it really moves.
QByteArray realLocation(const QByteArray &path)
{
    char resolved[PATH_MAX];
    // Resolving the whole path would turn a link that is being trashed into its target. If the
    // parent cannot be resolved, the path is compared as given.
    if (!::realpath(parentOf(path).constData(), resolved)) {
        return path;
    }
    const QByteArray parent(resolved);
    const QByteArray name = baseNameOf(path);
    // "/" has no last part and comes back as "/", which moveIn() then refuses because the trash
    // lies below it.
    if (name.isEmpty() || name == "." || name == "..") {
        return parent;
    }
    return parent == "/" ? QByteArray("/" + name) : QByteArray(parent + '/' + name);
}

// The added slash keeps siblings apart: "/d/Trash2" is not below "/d/Trash", but "/d/Trash/files"
// is. The root is a case of its own, since "/" plus a slash would match no ordinary path.
bool isSameOrBelow(const QByteArray &path, const QByteArray &folder)
{
    return path == folder || folder == "/" || path.startsWith(QByteArray(folder + '/'));
}

QByteArray nextName(const QByteArray &name)
{
    return QFile::encodeName(MFileUtils::makeSuggestedName(QFile::decodeName(name)));
}

// lstat() looks at the link itself, so a dangling link still counts as taking the name.
bool exists(const QByteArray &path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0;
}
} // namespace

TrashStore::TrashStore(std::function<bool()> isCancelled)
    : m_trashPath(QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)) + "/Trash"),
      m_isCancelled(std::move(isCancelled))
{ }

bool TrashStore::ensureLayout(WorkerResult &failure) const
{
    // The data folder itself may not exist yet in a fresh home.
    QDir().mkpath(QFile::decodeName(m_trashPath.left(m_trashPath.lastIndexOf('/'))));
    // The parent comes first, since mkdir() makes one level at a time. EEXIST is the normal result
    // once the trash has been used.
    for (const QByteArray &folder :
         {m_trashPath, QByteArray(m_trashPath + "/files"), QByteArray(m_trashPath + "/info")}) {
        if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST) {
            failure = failFor(errno, ERR_CANNOT_MKDIR, shown(folder));
            return false;
        }
        struct stat st;
        // A link in place of a trash folder would send items somewhere else.
        if (::lstat(folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            failure = WorkerResult::fail(ERR_CANNOT_ENTER_FOLDER, shown(folder));
            return false;
        }
    }
    return true;
}

WorkerResult TrashStore::removePath(const QByteArray &path) const
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0) {
        return errno == ENOENT ? WorkerResult::pass() : failFor(errno, ERR_CANNOT_DELETE, shown(path));
    }
    // The type comes from lstat(), so a link to a folder is unlinked below and its target stays
    // untouched.
    if (S_ISDIR(st.st_mode)) {
        return removeTree(LocalPath::fromNative(path), m_isCancelled);
    }
    // ENOENT means that something else removed it after the lstat(), which is the result wanted
    // here.
    if (::unlink(path.constData()) != 0 && errno != ENOENT) {
        return failFor(errno, ERR_CANNOT_DELETE, shown(path));
    }
    return WorkerResult::pass();
}

WorkerResult TrashStore::moveWithoutReplacing(const QByteArray &from, const QByteArray &to, bool &sourceKept) const
{
    // Set first, so that the early returns below report the source as still there.
    sourceKept = true;
    if (renameNoReplace(from.constData(), to.constData()) == 0) {
        sourceKept = false;
        return WorkerResult::pass();
    }
    if (errno == EEXIST || errno == ENOTEMPTY) {
        return WorkerResult::fail(ERR_FILE_ALREADY_EXISTS, shown(to));
    }
    if (errno != EXDEV) {
        return failFor(errno, ERR_CANNOT_RENAME, shown(from));
    }
    // Another file system: copy everything first, delete the source only after a full copy.
    const int toDirFd = ::open(parentOf(to).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (toDirFd == -1) {
        return failFor(errno, ERR_CANNOT_ENTER_FOLDER, shown(parentOf(to)));
    }
    const WorkerResult copied = copyTree(from, toDirFd, baseNameOf(to));
    ::close(toDirFd);
    if (!copied.success()) {
        // If the name was already taken, what stands there is not our copy and must stay. After
        // another failure the target is an incomplete copy and is cleared.
        if (copied.error() != ERR_FILE_ALREADY_EXISTS) {
            removePath(to);
        }
        return copied;
    }
    sourceKept = false;
    const WorkerResult removed = removePath(from);
    if (!removed.success()) {
        // Both copies stay: a partly deleted source is better than a lost one.
        sourceKept = true;
        return WorkerResult::fail(ERR_CANNOT_DELETE_ORIGINAL, shown(from));
    }
    return WorkerResult::pass();
}

WorkerResult TrashStore::moveIn(const QByteArray &source, QByteArray &name)
{
    struct stat st;
    // Checked before ensureLayout(), so a missing source does not create the trash folders.
    if (::lstat(source.constData(), &st) != 0) {
        return failFor(errno, ERR_CANNOT_RENAME, shown(source));
    }
    WorkerResult failure = WorkerResult::pass();
    if (!ensureLayout(failure)) {
        return failure;
    }
    const QByteArray real = realLocation(source);
    char resolvedTrash[PATH_MAX];
    const QByteArray trash =
        ::realpath(m_trashPath.constData(), resolvedTrash) ? QByteArray(resolvedTrash) : m_trashPath;
    // The first test catches what is already in the trash, the second a folder that holds the
    // trash, such as the home folder. Both sides are resolved, or a link in either path could hide
    // the overlap.
    if (isSameOrBelow(real, trash) || isSameOrBelow(trash, real)) {
        return WorkerResult::fail(ERR_CANNOT_MOVE_INTO_ITSELF, shown(source));
    }

    const QByteArray info = TrashInfo::format(source, QDateTime::currentDateTime());
    name = baseNameOf(source);
    // A `continue` runs nextName(), so each retry tries another name. `name` is also the caller's
    // result and must match the name used when the loop returns.
    for (int attempt = 0; attempt < MaxNameAttempts; ++attempt, name = nextName(name)) {
        // The info reserves the name: made with O_EXCL, it is ours alone.
        const QByteArray infoFile = infoPath(name);
        const int fd = ::open(infoFile.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd == -1) {
            if (errno == EEXIST) {
                continue;
            }
            return failFor(errno, ERR_CANNOT_OPEN_FOR_WRITING, shown(infoFile));
        }
        const QByteArray target = filesPath() + '/' + name;
        // An item can stand in "files" without an info, so the reserved name may still be taken.
        // The reservation is given back before the next try.
        if (exists(target)) {
            ::close(fd);
            ::unlink(infoFile.constData());
            continue;
        }
        const bool written = writeAll(fd, info.constData(), size_t(info.size()));
        // Saved at once, because close() may change errno. If the write fails with ENOSPC and
        // close() succeeds, ENOSPC is still what gets reported.
        const int writeError = errno;
        if (::close(fd) != 0 || !written) {
            ::unlink(infoFile.constData());
            return failFor(written ? errno : writeError, ERR_CANNOT_WRITE, shown(infoFile));
        }
        bool sourceKept = true;
        const WorkerResult moved = moveWithoutReplacing(source, target, sourceKept);
        if (moved.success() || moved.error() == ERR_CANNOT_DELETE_ORIGINAL) {
            // A partly deleted source keeps its complete copy, and the info that names it.
            return moved;
        }
        ::unlink(infoFile.constData());
        if (moved.error() == ERR_FILE_ALREADY_EXISTS) {
            continue; // taken meanwhile
        }
        return moved;
    }
    return WorkerResult::fail(ERR_FILE_ALREADY_EXISTS, shown(source));
}

TrashInfo TrashStore::info(const QByteArray &name) const
{
    QFile file(QFile::decodeName(infoPath(name)));
    // Opened by hand because QFile's own open modes have no O_NOFOLLOW. With AutoCloseHandle,
    // QFile owns the descriptor once its open succeeds; before that it must be closed here.
    const int fd = ::open(infoPath(name).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd == -1 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (fd != -1) {
            ::close(fd);
        }
        return TrashInfo();
    }
    return TrashInfo::parse(file.read(MaxInfoSize));
}

WorkerResult TrashStore::restore(const QByteArray &name)
{
    const QByteArray item = filesPath() + '/' + name;
    if (!exists(item)) {
        return WorkerResult::fail(ERR_DOES_NOT_EXIST, shown(name));
    }
    const TrashInfo itemInfo = info(name);
    if (!itemInfo.isValid()) {
        return WorkerResult::fail(
            ERR_WORKER_DEFINED,
            i18n("The original location of %1 is not known, so it cannot be restored.", shown(name)));
    }
    struct stat st;
    const QByteArray parent = parentOf(itemInfo.path);
    // stat() follows links, so a parent that is a link to a folder is accepted. A parent that is
    // gone is not created again.
    if (::stat(parent.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return WorkerResult::fail(ERR_DOES_NOT_EXIST, shown(parent));
    }
    // Gives an early answer for the common case; moveWithoutReplacing() still refuses if the name
    // is taken after this check.
    if (exists(itemInfo.path)) {
        return WorkerResult::fail(ERR_FILE_ALREADY_EXISTS, shown(itemInfo.path));
    }
    bool sourceKept = true;
    const WorkerResult moved = moveWithoutReplacing(item, itemInfo.path, sourceKept);
    // This includes a copy whose source could not be deleted: the item is still in the trash, so
    // its info stays.
    if (!moved.success()) {
        return moved;
    }
    // The info goes last: until here the item can always be found again.
    if (::unlink(infoPath(name).constData()) != 0 && errno != ENOENT) {
        return failFor(errno, ERR_CANNOT_DELETE, shown(infoPath(name)));
    }
    return WorkerResult::pass();
}

WorkerResult TrashStore::remove(const QByteArray &name)
{
    // An item that is already gone passes, so a leftover info can still be removed by its name.
    const WorkerResult removed = removePath(filesPath() + '/' + name);
    if (!removed.success()) {
        return removed;
    }
    if (::unlink(infoPath(name).constData()) != 0 && errno != ENOENT) {
        return failFor(errno, ERR_CANNOT_DELETE, shown(infoPath(name)));
    }
    return WorkerResult::pass();
}

QList<QByteArray> TrashStore::itemNames() const
{
    QList<QByteArray> names;
    // Before the first item there is no folder to open, and the empty list makes isEmpty() true.
    DIR *dir = ::opendir(filesPath().constData());
    if (!dir) {
        return names;
    }
    while (const struct dirent *ent = ::readdir(dir)) {
        const QByteArray name(ent->d_name);
        if (name != "." && name != "..") {
            names.append(name);
        }
    }
    ::closedir(dir);
    return names;
}

bool TrashStore::isEmpty() const
{
    return itemNames().isEmpty();
}

WorkerResult TrashStore::empty()
{
    WorkerResult firstFailure = WorkerResult::pass();
    // itemNames() returns a finished list, so deleting in the loop does not disturb a folder that
    // is still being read.
    for (const QByteArray &name : itemNames()) {
        if (m_isCancelled()) {
            return WorkerResult::fail(ERR_USER_CANCELED, shown(m_trashPath));
        }
        const WorkerResult removed = remove(name);
        // One item that cannot be removed does not stop the rest; the first failure is what the
        // caller gets.
        if (!removed.success() && firstFailure.success()) {
            firstFailure = removed;
        }
    }
    // Infos whose item is gone (or never came) describe nothing.
    if (DIR *dir = ::opendir(QByteArray(m_trashPath + "/info").constData())) {
        QList<QByteArray> orphans;
        while (const struct dirent *ent = ::readdir(dir)) {
            const QByteArray file(ent->d_name);
            if (file.endsWith(InfoSuffix)) {
                // "a.txt.trashinfo" loses the ten characters of the suffix and gives "a.txt", the
                // name to look for in "files".
                const QByteArray name = file.chopped(int(qstrlen(InfoSuffix)));
                if (!exists(filesPath() + '/' + name)) {
                    orphans.append(file);
                }
            }
        }
        ::closedir(dir);
        // Unlinked after the folder has been read, because readdir() does not specify what it
        // returns for entries removed meanwhile.
        for (const QByteArray &file : std::as_const(orphans)) {
            ::unlink(QByteArray(m_trashPath + "/info/" + file).constData());
        }
    }
    return firstFailure;
}

int TrashStore::openFolder(const QList<QByteArray> &segments) const
{
    int fd = ::open(filesPath().constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    for (const QByteArray &segment : segments) {
        if (fd == -1) {
            return -1;
        }
        // Each segment is opened relative to the folder before it, so O_NOFOLLOW applies to each
        // step. With one long path it would cover just the last part.
        const int next = ::openat(fd, segment.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // close() may change errno, and the caller needs the one from openat(); it is put back
        // after the descriptors are swapped.
        const int err = errno;
        ::close(fd);
        fd = next;
        errno = err;
    }
    return fd;
}

// Judged by "files" alone, so an info without an item does not make the trash count as full.
void TrashStore::writeStatus() const
{
    MConfig config(QStringLiteral("trashrc"), MConfig::SimpleConfig);
    config.group(QStringLiteral("Status")).writeEntry(QStringLiteral("Empty"), isEmpty());
    config.sync();
}

} // namespace Tovo

#include "workersocketfolder_p.h"

#include "tovocorelogging.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Tovo {

namespace {
constexpr mode_t PrivateMode = 0700;

QByteArray userName()
{
    const uid_t uid = ::geteuid();
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size_t(size > 0 ? size : 16384));
    passwd entry = {};
    passwd *found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name
        && *found->pw_name) {
        return QByteArray(found->pw_name);
    }
    return QByteArray::number(uid);
}

// The folder this process made for itself, emptied of its sockets and removed at exit.
class OwnFolder
{
public:
    ~OwnFolder()
    {
        if (m_path.isEmpty()) {
            return;
        }
        // Sockets of workers that never connected are still there; nothing else can be, since
        // no other user can write here.
        if (DIR *dir = ::opendir(m_path.constData())) {
            const int fd = ::dirfd(dir);
            while (dirent *entry = ::readdir(dir)) {
                if (qstrcmp(entry->d_name, ".") != 0 && qstrcmp(entry->d_name, "..") != 0) {
                    ::unlinkat(fd, entry->d_name, 0);
                }
            }
            ::closedir(dir);
        }
        ::rmdir(m_path.constData());
    }
    void adopt(const QByteArray &path) { m_path = path; }

private:
    QByteArray m_path;
};

WorkerSocketFolder decideFolder(OwnFolder &own)
{
    WorkerSocketFolder folder;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.startsWith('/') && isPrivateFolder(runtime)) {
        folder.path = runtime;
        return folder;
    }

    const QByteArray temporary = QFile::encodeName(QDir::tempPath());
    // Where Qt puts the runtime folder when the variable is unset; made user-only if missing.
    const QByteArray conventional = temporary + "/runtime-" + userName();
    if (::mkdir(conventional.constData(), PrivateMode) == 0 || errno == EEXIST) {
        if (isPrivateFolder(conventional)) {
            folder.path = conventional;
            return folder;
        }
    }
    if (logCategoryCore().isWarningEnabled()) {
        qCWarning(logCategoryCore).noquote()
            << "The runtime folder" << QFile::decodeName(runtime.isEmpty() ? conventional : runtime)
            << "is not a folder of this user with mode 0700; worker sockets go to a private folder";
    }

    QByteArray made = temporary + "/tovo-runtime-XXXXXX";
    if (::mkdtemp(made.data())) {
        own.adopt(made);
        folder.path = made;
        return folder;
    }
    folder.error = errno;
    return folder;
}
} // namespace

bool isPrivateFolder(const QByteArray &path)
{
    struct stat st = {};
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()
           && (st.st_mode & 0777) == PrivateMode;
}

const WorkerSocketFolder &workerSocketFolder()
{
    // Made before the decision and so destroyed after it: the folder outlives every use.
    static OwnFolder own;
    static const WorkerSocketFolder folder = decideFolder(own);
    return folder;
}

} // namespace Tovo

#pragma once
// Folders the benchmarks list, and the baseline they are listed against: what the "file" worker
// does per entry (readdir and fstatat), without anything above it.
#include <QByteArray>
#include <QStringBuilder>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Bench {

// A folder of count empty files "file0" ... (the folder is made if needed).
inline void makeFiles(const QByteArray &folder, int count)
{
    ::mkdir(folder.constData(), 0755);
    for (int i = 0; i < count; ++i) {
        const QByteArray path = folder + "/file" + QByteArray::number(i);
        ::close(::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    }
}

// The entries of a folder, "." and ".." included, each stat'ed; a recursive walk enters folders.
inline qint64 walk(const QByteArray &path, bool recursive)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        return 0;
    }
    qint64 count = 0;
    while (const struct dirent *ent = ::readdir(dir)) {
        struct stat st;
        if (::fstatat(fd, ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;
        }
        ++count;
        if (recursive && S_ISDIR(st.st_mode) && qstrcmp(ent->d_name, ".") != 0 && qstrcmp(ent->d_name, "..") != 0) {
            count += walk(path + '/' + ent->d_name, true);
        }
    }
    ::closedir(dir);
    return count;
}

} // namespace Bench

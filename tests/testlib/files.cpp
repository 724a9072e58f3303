/*
 * Makes, reads, compares and removes files, through Qt for ordinary names and through C and POSIX
 * calls for names held as raw bytes. A sample tree is built with fixed modes and times, and a tree
 * can be turned into sorted text lines, so that a copy is checked by comparing two lists. Both
 * tree walks use nftw() without following links, so nothing outside the tree is touched or
 * described.
 */
#include "files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TovoTest {

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    // The flush makes an error from buffered data count as a failure. A missing parent folder
    // fails at open().
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.flush();
}

QString makeFolder(const QString &base, const QString &name, const QStringList &files)
{
    // The base has to exist, since canonicalPath() is empty otherwise. Failures to make the folder
    // or its files are not reported.
    const QString path = QDir(base).canonicalPath() + QLatin1Char('/') + name;
    QDir().mkpath(path);
    for (const QString &file : files) {
        writeFile(path + QLatin1Char('/') + file, "x");
    }
    return path;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool writeNativeFile(const QByteArray &path, const QByteArray &content)
{
    FILE *file = std::fopen(path.constData(), "w");
    if (!file) {
        return false;
    }
    const bool written = std::fwrite(content.constData(), 1, size_t(content.size()), file) == size_t(content.size());
    // fclose() stands first so that the file is closed even after a short write. It also writes
    // out what is still buffered, so a full disk may show only here.
    return std::fclose(file) == 0 && written;
}

QByteArray readNativeFile(const QByteArray &path)
{
    FILE *file = std::fopen(path.constData(), "r");
    if (!file) {
        return QByteArray();
    }
    QByteArray content;
    char buffer[4096];
    // Ends on 0, which fread() gives at the end of the file and on an error alike; 10000 bytes
    // arrive as 4096, 4096 and 1808.
    while (const size_t n = std::fread(buffer, 1, sizeof buffer, file)) {
        content.append(buffer, qsizetype(n));
    }
    std::fclose(file);
    return content;
}

bool nativePathExists(const QByteArray &path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0;
}

bool removeNativeTree(const QByteArray &path)
{
    // Limits the folders held open at once, not the depth of the tree.
    constexpr int MaxOpenFolders = 16;
    const auto removeOne = [](const char *entry, const struct stat *, int, struct FTW *) {
        return ::remove(entry) == 0 ? 0 : -1;
    };
    // FTW_DEPTH visits a folder after its contents, as remove() takes only empty folders, and
    // FTW_PHYS hands over links themselves. The first failure stops the walk. A path that was
    // never there makes nftw() fail too, but counts as removed.
    return ::nftw(path.constData(), removeOne, MaxOpenFolders, FTW_DEPTH | FTW_PHYS) == 0 || !nativePathExists(path);
}

namespace {
bool setTimes(const QByteArray &path, qint64 seconds)
{
    // Access and modification time are both set, with no fraction of a second, as describeTree()
    // shows whole seconds only.
    const struct timespec times[2] = {{time_t(seconds), 0}, {time_t(seconds), 0}};
    return ::utimensat(AT_FDCWD, path.constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

QString encodedPath(const QByteArray &bytes)
{
    // Slashes stay readable and other special bytes are escaped: the bytes 0xff 0xfe become
    // "%FF%FE". The result is pure ASCII, so the Latin-1 conversion loses nothing.
    return QString::fromLatin1(bytes.toPercentEncoding("/"));
}
} // namespace

bool writeSampleTree(const QByteArray &root)
{
    if (!QDir().mkpath(QFile::decodeName(root))) {
        return false;
    }
    const auto at = [&root](const char *name) { return QByteArray(root + '/' + name); };
    // mkdir() fails on a folder that exists, so a second call on the same root returns false. Once
    // ok is false, the later steps are skipped.
    bool ok = ::mkdir(at("sub").constData(), 0755) == 0 && ::mkdir(at("sub/deeper").constData(), 0750) == 0
              && ::mkdir(at("empty").constData(), 0711) == 0 && ::mkdir(at("private").constData(), 0700) == 0
              && ::mkdir(at("readonly").constData(), 0755) == 0;
    ok = ok && writeNativeFile(at("top.txt"), "top\n") && writeNativeFile(at("sub/a"), QByteArray(10000, 'a'))
         && writeNativeFile(at("sub/deeper/b"), "b") && writeNativeFile(at("private/secret"), "secret")
         && writeNativeFile(at("readonly/kept"), "kept") && writeNativeFile(at("name-\xff\xfe"), "bytes")
         && writeNativeFile(at("sub/script"), "#!/bin/sh\n");
    ok = ok && ::chmod(at("top.txt").constData(), 0640) == 0 && ::chmod(at("private/secret").constData(), 0600) == 0
         && ::chmod(at("sub/script").constData(), 0755) == 0;
    ok = ok && ::symlink("top.txt", at("link-to-file").constData()) == 0
         && ::symlink("sub", at("link-to-folder").constData()) == 0
         && ::symlink("nowhere", at("dangling").constData()) == 0;
    // Times last, deepest first: each write above changed its folder's time.
    qint64 time = 1000000000;
    // Every item gets a time of its own, so mixed-up times show: "top.txt" has 1000000000, "sub/a"
    // 1000086407 and "sub" 1000691256. The links are left out, as describeTree() gives no time for
    // them.
    for (const char *name : {"top.txt", "sub/a", "sub/deeper/b", "sub/script", "private/secret", "readonly/kept",
                             "name-\xff\xfe", "sub/deeper", "sub", "empty", "private", "readonly"}) {
        ok = ok && setTimes(at(name), time);
        time += 86400 + 7;
    }
    // The write bits go last because "readonly/kept" had to be created first. Changing the mode
    // leaves the folder's modification time alone.
    return ok && ::chmod(at("readonly").constData(), 0555) == 0;
}

QStringList describeTree(const QByteArray &root)
{
    // nftw() takes a plain function without a data pointer, so the callback can capture nothing
    // and reaches the result through these statics. Two calls must therefore not overlap in
    // different threads.
    static QStringList *lines = nullptr;
    static qsizetype rootLength = 0;
    QStringList result;
    lines = &result;
    rootLength = root.size();
    const auto describe = [](const char *entry, const struct stat *st, int, struct FTW *) {
        const QByteArray path(entry);
        // Skips the root itself. For root "/t/r" (no slash at the end), "/t/r/sub/a" is cut to
        // "sub/a".
        if (path.size() <= rootLength) {
            return 0;
        }
        QString line = encodedPath(path.mid(rootLength + 1));
        if (S_ISLNK(st->st_mode)) {
            char target[4096];
            const ssize_t n = ::readlink(entry, target, sizeof target);
            // readlink() adds no terminating zero, so the length comes from its result; a failure
            // gives an empty target.
            line += QStringLiteral(" l -> ") + encodedPath(QByteArray(target, n < 0 ? 0 : int(n)));
        } else {
            // The mask keeps the access bits with setuid, setgid and sticky, and drops the file
            // type: a folder may read "sub d 0755 1000691256".
            line += QString::asprintf(S_ISDIR(st->st_mode) ? " d %04o %lld" : " f %04o %lld",
                                      unsigned(st->st_mode & 07777), qlonglong(st->st_mtime));
            if (S_ISREG(st->st_mode)) {
                const QByteArray content = readNativeFile(path);
                line += QStringLiteral(" %1:").arg(content.size())
                        + QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex());
            }
        }
        lines->append(line);
        return 0;
    };
    constexpr int MaxOpenFolders = 16;
    ::nftw(root.constData(), describe, MaxOpenFolders, FTW_PHYS);
    // nftw() reports entries in the order the file system stores them, which can differ between
    // equal trees.
    std::sort(result.begin(), result.end());
    return result;
}

std::unique_ptr<QTemporaryDir> otherFileSystemDir(const QString &near)
{
    struct stat shm;
    struct stat here;
    // Both stat() calls must succeed before the device numbers are compared, so `near` has to
    // exist.
    if (::stat("/dev/shm", &shm) != 0 || ::stat(QFile::encodeName(near).constData(), &here) != 0
        || shm.st_dev == here.st_dev || ::access("/dev/shm", W_OK) != 0) {
        return nullptr;
    }
    auto dir = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/tovotest-XXXXXX"));
    return dir->isValid() ? std::move(dir) : nullptr;
}

NativeTemporaryDir::~NativeTemporaryDir()
{
    // Runs before the base class's destructor, so the tree is already gone when that one cleans
    // up. A folder with auto-remove switched off is kept.
    if (isValid() && autoRemove()) {
        removeNativeTree(nativePath());
    }
}

QByteArray NativeTemporaryDir::nativePath() const
{
    return QFile::encodeName(path());
}

} // namespace TovoTest

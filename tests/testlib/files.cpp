#include "files.h"

#include <QDir>

#include <QFile>

#include <cstdio>
#include <ftw.h>
#include <sys/stat.h>

namespace TovoTest {

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.flush();
}

QString makeFolder(const QString &base, const QString &name, const QStringList &files)
{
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
    constexpr int MaxOpenFolders = 16;
    const auto removeOne = [](const char *entry, const struct stat *, int, struct FTW *) {
        return ::remove(entry) == 0 ? 0 : -1;
    };
    return ::nftw(path.constData(), removeOne, MaxOpenFolders, FTW_DEPTH | FTW_PHYS) == 0 || !nativePathExists(path);
}

NativeTemporaryDir::~NativeTemporaryDir()
{
    if (isValid() && autoRemove()) {
        removeNativeTree(nativePath());
    }
}

QByteArray NativeTemporaryDir::nativePath() const
{
    return QFile::encodeName(path());
}

} // namespace TovoTest

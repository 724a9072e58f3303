/*
 * Suggests free names for copies, reads whole files within a size bound and replaces files through
 * a temporary file. The name functions work on strings, and only suggestName() looks at the disk,
 * feeding each taken name back in to raise its counter. Reading and replacing both work on an open
 * descriptor that a small local struct closes on every return path, and both report failure
 * through a lambda that fills the optional error text and returns false.
 */
#include "mfileutils.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace MFileUtils {

namespace {

// As the system's own limit on links followed in one path.
constexpr int MaxLinkDepth = 40;

// Where the extension starts, or -1. A leading dot marks a hidden file, not an extension.
qsizetype extensionStart(const QString &name)
{
    const QString suffix = QMimeDatabase().suffixForFileName(name);
    if (!suffix.isEmpty()) {
        // For "archive.tar.gz" the suffix is "tar.gz", so the start is 14 - 6 - 1 = 7, the dot
        // after "archive".
        const qsizetype start = name.size() - suffix.size() - 1;
        if (start > 0 && name.at(start) == QLatin1Char('.')) {
            return start;
        }
    }
    const qsizetype lastDot = name.lastIndexOf(QLatin1Char('.'));
    return lastDot > 0 ? lastDot : -1;
}

} // namespace

QString makeSuggestedName(const QString &oldName)
{
    const qsizetype dot = extensionStart(oldName);
    QString base = dot < 0 ? oldName : oldName.left(dot);
    const QString extension = dot < 0 ? QString() : oldName.mid(dot);

    // Only a counter at the very end of the base counts: "a (2) b" gets a new one and becomes "a
    // (2) b (1)".
    static const QRegularExpression counterAtEnd(QStringLiteral("\\((\\d+)\\)$"));
    const QRegularExpressionMatch match = counterAtEnd.match(base);
    bool ok = false;
    const qulonglong counter = match.hasMatch() ? match.captured(1).toULongLong(&ok) : 0;
    // Adding one to the largest value would wrap to 0. Only the digits are replaced, so "report
    // (9)" becomes "report (10)" and "report (007)" becomes "report (8)".
    if (ok && counter < std::numeric_limits<qulonglong>::max()) {
        base.replace(match.capturedStart(1), match.capturedLength(1), QString::number(counter + 1));
    } else {
        // No counter yet, or one too large to count on: start a new one.
        base += QLatin1String(" (1)");
    }
    return base + extension;
}

QString suggestName(const QUrl &baseUrl, const QString &oldName)
{
    QString name = makeSuggestedName(oldName);
    if (!baseUrl.isLocalFile()) {
        return name;
    }
    QString folder = baseUrl.toLocalFile();
    if (!folder.endsWith(QLatin1Char('/'))) {
        folder += QLatin1Char('/');
    }
    // Each round raises the counter, so this ends after at most as many rounds as the folder
    // has entries.
    for (;;) {
        const QFileInfo candidate(folder + name);
        // exists() follows links and is false for a dangling one, so isSymLink() has to be asked
        // as well.
        if (!candidate.exists() && !candidate.isSymLink()) {
            return name;
        }
        name = makeSuggestedName(name);
    }
}

bool readRegularFile(const QString &path, qint64 maxSize, QByteArray *contents, QString *error, struct stat *status)
{
    // Cleared before anything can fail, as is the mode in status, so no early return leaves a
    // caller with old values.
    contents->clear();
    if (status) {
        status->st_mode = 0;
    }
    auto fail = [error](const QString &reason) {
        if (error) {
            *error = reason;
        }
        return false;
    };
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return fail(QString::fromLocal8Bit(strerror(errno)));
    }
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info;
    // Type and size are asked of the open descriptor, not of the path, so they belong to the very
    // file that is read below even if the path is replaced meanwhile.
    if (fstat(fd, &info) != 0) {
        return fail(QString::fromLocal8Bit(strerror(errno)));
    }
    // Filled before the type check, so a caller can still see what a refused path was.
    if (status) {
        *status = info;
    }
    if (!S_ISREG(info.st_mode)) {
        return fail(QStringLiteral("not a regular file"));
    }
    if (info.st_size > maxSize) {
        return fail(QStringLiteral("larger than %1 bytes").arg(maxSize));
    }
    // Collected apart and handed over only at the end of the file, so a read error halfway leaves
    // contents empty.
    QByteArray data;
    // The size has passed the bound by now, so the reservation cannot exceed maxSize unless the
    // size is 0 or less.
    data.reserve(qsizetype(info.st_size > 0 ? info.st_size : 4096));
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(QString::fromLocal8Bit(strerror(errno)));
        }
        if (got == 0) {
            break;
        }
        // Checked before appending, so data never grows past the bound. A file of exactly maxSize
        // bytes is accepted.
        if (data.size() + got > maxSize) {
            return fail(QStringLiteral("larger than %1 bytes").arg(maxSize));
        }
        data.append(buffer, got);
    }
    *contents = std::move(data);
    return true;
}

bool replaceFile(const QString &path, const QByteArray &data, ReplaceFlags flags, QString *error, uint newFileMode)
{
    const auto fail = [error](const QString &reason) {
        if (error) {
            *error = reason;
        }
        return false;
    };
    // Through links, as an editor saving the file would: the link stays.
    QFileInfo target(path);
    // Follows one link per round, so a chain of 40 links is accepted, while a longer one or a loop
    // of links is refused. A dangling link ends at its missing target, which is then created.
    for (int depth = 0; target.isSymLink(); ++depth) {
        if (depth == MaxLinkDepth) {
            return fail(QStringLiteral("too many levels of symbolic links"));
        }
        target.setFile(target.symLinkTarget());
    }
    const QString finalPath = target.absoluteFilePath();
    const QByteArray finalName = QFile::encodeName(finalPath);
    struct stat existing;
    const bool exists = ::stat(finalName.constData(), &existing) == 0;
    // The rename would put a regular file in the place of a FIFO or device, so those are refused.
    if (exists && !S_ISREG(existing.st_mode)) {
        return fail(QStringLiteral("not a regular file"));
    }

    // mkstemp() creates the file for the owner alone: nobody else can open it before its mode
    // is set, and its content is written only after that.
    QByteArray temporary = finalName + ".XXXXXX";
    // Fills in the X's in place, so temporary holds the real name from here on. The file lies
    // beside the target because rename() cannot cross file systems.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return fail(QString::fromLocal8Bit(strerror(errno)));
    }
    bool kept = false;
    // Holds references, so it sees the final name and the value of kept at the moment of return.
    // Both variables are declared earlier and so outlive it.
    struct Cleanup
    {
        int fd;
        const QByteArray &name;
        const bool &kept;
        ~Cleanup()
        {
            ::close(fd);
            if (!kept) {
                ::unlink(name.constData());
            }
        }
    } cleanup{fd, temporary, kept};
    // The mask drops the file type and keeps the permission bits: 0100644 becomes 0644. fchmod()
    // sets them exactly, whatever the umask.
    const mode_t mode = exists ? (existing.st_mode & 07777) : mode_t(newFileMode & 07777);
    if (::fchmod(fd, mode) != 0) {
        return fail(QString::fromLocal8Bit(strerror(errno)));
    }
    // write() may take only part of the data, so each round continues after what was written.
    // Empty data skips the loop and gives an empty file.
    for (qsizetype written = 0; written < data.size();) {
        const ssize_t n = ::write(fd, data.constData() + written, size_t(data.size() - written));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(QString::fromLocal8Bit(strerror(errno)));
        }
        written += n;
    }
    // Must come before the rename: otherwise the new name could reach the disk ahead of the
    // content.
    if ((flags & ReplaceFlag::Durable) && ::fdatasync(fd) != 0) {
        return fail(QString::fromLocal8Bit(strerror(errno)));
    }
    if (::rename(temporary.constData(), finalName.constData()) != 0) {
        return fail(QString::fromLocal8Bit(strerror(errno)));
    }
    // The temporary name no longer exists after the rename, so the cleanup must not unlink it.
    kept = true;
    return true;
}

} // namespace MFileUtils

/*
 * Works out folders for helper programs from a loaded library's location or the application's own
 * folder.
 */
#include "mlibexec.h"

#include "mcanonicalpath_p.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <dlfcn.h>

namespace MLibexec {

QString pathFromAddress(const QString &relativePath, const void *address)
{
    Dl_info info;
    // dladdr() returns 0 on failure, unlike many C calls.
    if (!address || dladdr(address, &info) == 0 || !info.dli_fname) {
        return QString();
    }
    const QString library = MCoreAddonsPrivate::canonicalFilePath(QFile::decodeName(info.dli_fname));
    if (library.isEmpty()) {
        return QString();
    }
    const QString libraryDir = QFileInfo(library).path();
    // cleanPath() folds "..": from /usr/lib, "../libexec" gives /usr/libexec.
    return QDir::cleanPath(libraryDir + QLatin1Char('/') + relativePath);
}

QStringList pathCandidates(const QString &path)
{
    QStringList candidates;
    if (!path.isEmpty()) {
        candidates << path;
    }
    // applicationDirPath() needs an application object; without one, only path can be a candidate.
    if (QCoreApplication::instance()) {
        const QString appDir = QCoreApplication::applicationDirPath();
        if (!appDir.isEmpty() && !candidates.contains(appDir)) {
            candidates << appDir;
        }
    }
    return candidates;
}

} // namespace MLibexec

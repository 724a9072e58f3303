#include "deletejobioworker_p.h"

#include "fileoperationnames_p.h"

#include <cerrno>
#include <unistd.h>

namespace Tovo {

namespace {
// The exact bytes of a local URL's path; false for one that no system call can take whole.
bool nativePath(const QUrl &url, QByteArray &path)
{
    path = nativePathOf(url);
    // "dir/" would make rmdir(2) follow a link named dir.
    while (path.size() > 1 && path.endsWith('/')) {
        path.chop(1);
    }
    return isDirectlyLocal(url) && path.startsWith('/') && !path.contains('\0');
}
} // namespace

void DeleteJobIOWorker::rmfile(const QUrl &url, bool isLink)
{
    QByteArray path;
    const bool removed = nativePath(url, path) && ::unlink(path.constData()) == 0;
    Q_EMIT rmfileResult(removed, isLink);
}

void DeleteJobIOWorker::rmdir(const QUrl &url)
{
    QByteArray path;
    if (!nativePath(url, path)) {
        Q_EMIT rmddirResult(false, EINVAL);
        return;
    }
    // rmdir(2) refuses a link (ENOTDIR), so a folder replaced by a link keeps its target.
    const bool removed = ::rmdir(path.constData()) == 0;
    Q_EMIT rmddirResult(removed, removed ? 0 : errno);
}

} // namespace Tovo

// tovoworker: runs one worker plug-in in a process of its own.
//
//   tovoworker <plug-in path> <protocol> <pool socket name> <application socket address>
//
// Loads the plug-in, asks its WorkerFactory for a worker connected to the application socket and
// runs the worker's dispatch loop until the application goes away or the worker exits.

#include "workerbase.h"
#include "workerfactory.h"

#include <QCoreApplication>
#include <QFile>
#include <QPluginLoader>

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Qt 6.4 cannot ask for inherited descriptors to be closed when it starts a process, so the
// worker drops everything above stderr before it does anything else: a worker must not keep
// the application's files, sockets or pipes open.
void closeInheritedDescriptors()
{
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, 3U, ~0U, 0U) == 0)
        return;
#endif
    // Older kernels: close what /proc says is open, collecting first so that the listing's own
    // descriptor is not closed under it.
    if (DIR *dir = ::opendir("/proc/self/fd")) {
        const int own = ::dirfd(dir);
        int fds[1024];
        int count = 0;
        bool more = true;
        while (more) {
            count = 0;
            ::rewinddir(dir);
            while (const struct dirent *ent = ::readdir(dir)) {
                const int fd = std::atoi(ent->d_name);
                if (fd > 2 && fd != own && count < 1024)
                    fds[count++] = fd;
            }
            for (int i = 0; i < count; ++i)
                ::close(fds[i]);
            more = count == 1024;
        }
        ::closedir(dir);
        return;
    }
    struct rlimit limit;
    const int max =
        ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY ? int(limit.rlim_cur) : 65536;
    for (int fd = 3; fd < max; ++fd)
        ::close(fd);
}

} // namespace

int main(int argc, char **argv)
{
    closeInheritedDescriptors();

    if (argc != 5) {
        std::fprintf(stderr,
                     "Usage: tovoworker <plug-in path> <protocol> <pool socket name> <application socket address>\n");
        return 2;
    }

    QCoreApplication app(argc, argv);
    const QString pluginPath = QFile::decodeName(argv[1]);
    const QByteArray protocol = argv[2];
    QCoreApplication::setApplicationName(QLatin1String("tovo_") + QString::fromLatin1(protocol));

    // A plug-in named by a relative path is looked for on Qt's plug-in path and then in the
    // plug-in folder of the installation this executable belongs to.
    QCoreApplication::addLibraryPath(QCoreApplication::applicationDirPath()
                                     + QLatin1String("/" TOVO_PLUGINDIR_FROM_LIBEXECDIR));
    QPluginLoader loader(pluginPath);
    QObject *root = loader.instance();
    if (!root) {
        std::fprintf(stderr, "tovoworker: could not load the worker plug-in %s for protocol %s: %s\n", argv[1], argv[2],
                     qPrintable(loader.errorString()));
        return 1;
    }
    auto *factory = qobject_cast<Tovo::WorkerFactory *>(root);
    if (!factory) {
        std::fprintf(stderr, "tovoworker: the plug-in %s has no worker factory\n", argv[1]);
        return 1;
    }

    std::unique_ptr<Tovo::WorkerBase> worker = factory->createWorker(QByteArray(argv[3]), QByteArray(argv[4]));
    if (!worker) {
        std::fprintf(stderr, "tovoworker: the plug-in %s made no worker for protocol %s\n", argv[1], argv[2]);
        return 1;
    }
    worker->dispatchLoop();
    worker.reset();
    return 0;
}

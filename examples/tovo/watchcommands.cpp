// tovo ls --watch [-a] URL: the folder's names, one a line, then one line per change ("+ name",
// "~ name", "- name") as the folder lister reports them, until SIGINT or SIGTERM.
#include "command.h"
#include "listcommands.h"

#include "errorcodes.h"
#include "job.h"
#include "mcoredirlister.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

using namespace Example;

namespace {
// The write end of the pipe the signal handler wakes the event loop through.
int stopPipe[2] = {-1, -1};

void onStopSignal(int)
{
    const char byte = 0;
    // Nothing to do on failure: the pipe holds a byte already.
    [[maybe_unused]] const ssize_t written = ::write(stopPipe[1], &byte, 1);
}

bool installStopHandler()
{
    if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGINT, &action, nullptr) == 0 && ::sigaction(SIGTERM, &action, nullptr) == 0;
}

QString itemName(const QUrl &folder, const MFileItem &item)
{
    // A refreshed item's entry comes from the file system and names nothing.
    QString name = entryName(item.entry(), folder);
    if (name.isEmpty()) {
        name = item.name();
    }
    return escaped(name) + (item.isDir() ? QStringLiteral("/") : QString());
}

void printChanges(const QUrl &folder, QChar mark, const MFileItemList &items)
{
    for (const MFileItem &item : items) {
        out() << mark << ' ' << itemName(folder, item) << Qt::endl;
    }
    if (!writeOutput()) {
        QCoreApplication::exit(1);
    }
}
} // namespace

namespace Example {

int watchFolder(const QUrl &url, bool all)
{
    if (!installStopHandler()) {
        err() << "tovo: Cannot handle the stop signals" << Qt::endl;
        return 1;
    }
    QSocketNotifier stopNotifier(stopPipe[0], QSocketNotifier::Read);
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, QCoreApplication::instance(),
                     [] { QCoreApplication::exit(0); });

    MCoreDirLister lister;
    lister.setShowHiddenFiles(all);
    lister.setAutoErrorHandlingEnabled(false);
    bool listed = false;
    QObject::connect(&lister, &MCoreDirLister::jobError, &lister, [&listed](Tovo::Job *job) {
        if (listed) {
            return;
        }
        err() << "tovo: " << Tovo::buildErrorString(job->error(), job->errorText()) << Qt::endl;
        QCoreApplication::exit(job->error() > 0 && job->error() < 256 ? job->error() : 1);
    });
    QObject::connect(&lister, &MCoreDirLister::completed, &lister, [&] {
        if (listed) {
            return;
        }
        // The listing first, sorted as ls sorts; the changes from here on.
        listed = true;
        QStringList names;
        for (const MFileItem &item : lister.items(MCoreDirLister::VisibleItems)) {
            names.append(itemName(lister.url(), item));
        }
        std::sort(names.begin(), names.end());
        for (const QString &name : std::as_const(names)) {
            out() << name << Qt::endl;
        }
        if (!writeOutput()) {
            QCoreApplication::exit(1);
        }
    });
    QObject::connect(&lister, &MCoreDirLister::itemsAdded, &lister,
                     [&](const QUrl &folder, const MFileItemList &items) {
                         if (listed) {
                             printChanges(folder, QLatin1Char('+'), items);
                         }
                     });
    QObject::connect(&lister, &MCoreDirLister::refreshItems, &lister, [&](const MCoreDirLister::ItemPairs &pairs) {
        if (!listed) {
            return;
        }
        MFileItemList items;
        for (const auto &pair : pairs) {
            items.append(pair.second);
        }
        printChanges(lister.url(), QLatin1Char('~'), items);
    });
    QObject::connect(&lister, &MCoreDirLister::itemsDeleted, &lister, [&](const MFileItemList &items) {
        if (listed) {
            printChanges(lister.url(), QLatin1Char('-'), items);
        }
    });
    lister.openUrl(url);
    return QCoreApplication::exec();
}

} // namespace Example

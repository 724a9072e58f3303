// A held folder of 10,000 files under a storm of changes made by another thread (creations,
// writes, renames, mode changes, removals): once the folder settles, what the lister's signals
// say equals a fresh readdir + fstatat of the folder. Once with the lister's thread running
// along, once with it blocked while more changes are made than the kernel queues for the
// watcher, so that the overflow path runs.
#include "mcoredirlister.h"
#include "mcoredirlistercache_p.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {
// What a view shows of a file, as both the signals and the file system give it.
struct Facts
{
    bool dir = false;
    quint64 size = 0;
    // Whole seconds on both sides: factsOf() cuts the item's time with toSecsSinceEpoch() and
    // readFolder() takes st_mtime, so the two can be compared exactly.
    qint64 mtime = 0;
    // Permission bits only (mask 07777); the file type is left to `dir`.
    uint mode = 0;
    bool operator==(const Facts &other) const
    {
        return dir == other.dir && size == other.size && mtime == other.mtime && mode == other.mode;
    }
};

// One line for a failure message; the mode is printed in octal, so 0640 reads as 640.
QString describe(const QString &name, const Facts &facts)
{
    return QStringLiteral("%1 %2 %3 %4 %5")
        .arg(name)
        .arg(facts.dir)
        .arg(facts.size)
        .arg(facts.mtime)
        .arg(facts.mode, 0, 8);
}

Facts factsOf(const MFileItem &item)
{
    return {item.isDir(), item.size(), item.time(MFileItem::ModificationTime).toSecsSinceEpoch(),
            uint(item.permissions() & 07777)};
}

// The map is sorted by name, so its keys come in the same order whatever order readdir gives. With
// a fixed seed, storm() therefore picks the same files on each run.
QMap<QString, Facts> readFolder(const QByteArray &path)
{
    QMap<QString, Facts> result;
    // The stream takes over this descriptor, and closedir() closes it; until then fstatat() uses
    // it to resolve the bare entry names.
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *dir = ::fdopendir(fd);
    while (const dirent *entry = ::readdir(dir)) {
        if (qstrcmp(entry->d_name, ".") == 0 || qstrcmp(entry->d_name, "..") == 0) {
            continue;
        }
        struct stat info;
        // An entry that is gone by the time it is looked up is left out. A symbolic link is
        // described itself, not its target.
        if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
            result.insert(QFile::decodeName(entry->d_name), {S_ISDIR(info.st_mode), quint64(info.st_size),
                                                             qint64(info.st_mtime), uint(info.st_mode & 07777)});
        }
    }
    ::closedir(dir);
    return result;
}

// The folder as the lister's signals built it.
class SignalModel : public QObject
{
public:
    // Must be built before the lister opens its URL, or the first signals are missed.
    explicit SignalModel(MCoreDirLister *lister)
    {
        connect(lister, &MCoreDirLister::clear, this, [this] { files.clear(); });
        connect(lister, &MCoreDirLister::itemsAdded, this, [this](const QUrl &, const MFileItemList &items) {
            for (const MFileItem &item : items) {
                files.insert(item.name(), factsOf(item));
            }
            ++signalCount;
        });
        connect(lister, &MCoreDirLister::itemsDeleted, this, [this](const MFileItemList &items) {
            for (const MFileItem &item : items) {
                files.remove(item.name());
            }
            ++signalCount;
        });
        connect(lister, &MCoreDirLister::refreshItems, this, [this](const MCoreDirLister::ItemPairs &pairs) {
            // The old name goes first, then the new one comes in. This way a rename leaves no
            // stale entry, and when both names are equal the fresh facts are not removed again.
            for (const auto &pair : pairs) {
                files.remove(pair.first.name());
                files.insert(pair.second.name(), factsOf(pair.second));
            }
            ++signalCount;
        });
        connect(lister, &MCoreDirLister::started, this, [this] { ++listings; });
        connect(lister, &MCoreDirLister::completed, this, [this] { ++completions; });
    }

    QMap<QString, Facts> files;
    // Counts signals, not items; settle() reads a change in it as activity.
    int signalCount = 0;
    int listings = 0;
    int completions = 0;
};

// Changes `count` times, each a creation, a write, a rename, a mode change or a removal of a
// file chosen at random among those there.
void storm(const QByteArray &folder, int count, quint32 seed)
{
    // A fixed seed gives a repeatable sequence of changes for the same starting names.
    QRandomGenerator random(seed);
    // Mirrors the folder's names after each step, so later steps pick files that still exist.
    std::vector<QByteArray> names;
    for (const auto &name : readFolder(folder).keys()) {
        names.push_back(QFile::encodeName(name));
    }
    // Counts separately from `i` and never goes back, so a created name such as new0 is not used
    // again, even after its removal.
    int made = 0;
    for (int i = 0; i < count; ++i) {
        const int kind = int(random.bounded(5));
        // With no names left a file is created whatever the kind, so the random index below always
        // has a non-empty range.
        if (names.empty() || kind == 0) {
            const QByteArray name = "new" + QByteArray::number(made++);
            ::close(::open(QByteArray(folder + '/' + name).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
            names.push_back(name);
            continue;
        }
        const size_t index = random.bounded(quint32(names.size()));
        const QByteArray path = folder + '/' + names[index];
        switch (kind) {
        case 1: {
            const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
            // bounded(5) gives 0 to 4, so 1 to 5 bytes of "storm" are appended and the size
            // changes even when the time stays within the same second.
            [[maybe_unused]] const ssize_t written = ::write(fd, "storm", 1 + random.bounded(5));
            ::close(fd);
            break;
        }
        case 2: {
            // The loop index makes the target name unique within this storm, so a rename does not
            // replace another file.
            const QByteArray name = "moved" + QByteArray::number(i);
            ::rename(path.constData(), QByteArray(folder + '/' + name).constData());
            names[index] = name;
            break;
        }
        case 3:
            ::chmod(path.constData(), random.bounded(2) ? 0600 : 0644);
            break;
        // Kind 4, as 0 was handled above. The last name fills the gap before the end is dropped:
        // removing index 0 of a, b, c leaves c, b.
        default:
            ::unlink(path.constData());
            names[index] = names.back();
            names.pop_back();
        }
    }
}

// Mode changes only, spread over the files so that the kernel merges none of them.
void modeChanges(const QByteArray &folder, int count)
{
    const QList<QString> names = readFolder(folder).keys();
    // Walks through all files in turn, switching the mode on each round. With 10,000 files and
    // 17,384 changes, the first 10,000 set 0640 and the other 7,384 set 0644. The folder must not
    // be empty, as its size is the divisor.
    for (int i = 0; i < count; ++i) {
        const QByteArray path = folder + '/' + QFile::encodeName(names.at(i % names.size()));
        ::chmod(path.constData(), (i / names.size()) % 2 ? 0644 : 0640);
    }
}
} // namespace

class MCoreDirListerStormTest : public QObject
{
    Q_OBJECT

    static void settle(const SignalModel &model)
    {
        QElapsedTimer quiet;
        quiet.start();
        int seen = model.signalCount + model.completions;
        // Settled means one full second without a signal, a completion or work left in the cache;
        // any of these restarts the clock. The wait also runs the event loop, which lets the
        // lister go on working, and it gives up after 120 seconds.
        QVERIFY(QTest::qWaitFor(
            [&] {
                MCoreDirListerCache *cache = threadListerCache();
                // The counters alone are not enough: a running job or a queued file or folder may
                // still lead to signals later.
                if (model.signalCount + model.completions != seen || cache->runningListJobCount() > 0
                    || cache->pendingFileCount() > 0 || cache->pendingDirCount() > 0) {
                    seen = model.signalCount + model.completions;
                    quiet.restart();
                }
                return quiet.elapsed() >= 1000;
            },
            120000));
    }

    // Checks both directions, first files that are missing or differ in the view, then files that
    // only the view has. The folder must no longer be changing, since it is read afresh here.
    static void compare(const SignalModel &model, const QByteArray &folder)
    {
        const QMap<QString, Facts> truth = readFolder(folder);
        QStringList wrong;
        for (auto it = truth.cbegin(); it != truth.cend(); ++it) {
            if (!model.files.contains(it.key()) || !(model.files.value(it.key()) == it.value())) {
                wrong.append("disk " + describe(it.key(), it.value()) + " view "
                             + (model.files.contains(it.key()) ? describe(it.key(), model.files.value(it.key()))
                                                               : QStringLiteral("none")));
            }
        }
        for (auto it = model.files.cbegin(); it != model.files.cend(); ++it) {
            if (!truth.contains(it.key())) {
                wrong.append("only in view " + describe(it.key(), it.value()));
            }
        }
        // Shows at most ten differences, as a failure could involve thousands of files.
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.mid(0, 10).join('\n')));
    }

private Q_SLOTS:
    void converges_data()
    {
        QTest::addColumn<bool>("blocked");
        QTest::newRow("running along") << false;
        QTest::newRow("blocked past the kernel's queue") << true;
    }

    void converges()
    {
        QFETCH(bool, blocked);
        QTemporaryDir dir;
        const QByteArray folder = QFile::encodeName(QDir(dir.path()).canonicalPath() + QStringLiteral("/storm"));
        QCOMPARE(::mkdir(folder.constData(), 0755), 0);
        for (int i = 0; i < 10000; ++i) {
            ::close(::open(QByteArray(folder + "/file" + QByteArray::number(i)).constData(),
                           O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        }
        MCoreDirLister lister;
        // readFolder() returns dot names too, so the lister must not filter them out.
        lister.setShowHiddenFiles(true);
        SignalModel model(&lister);
        lister.openUrl(QUrl::fromLocalFile(QFile::decodeName(folder)));
        QVERIFY(QTest::qWaitFor([&] { return model.completions > 0; }, 60000));
        QCOMPARE(model.files.size(), 10000);
        // Taken after the first listing, so that the closing message counts only the listings
        // started by the storm.
        const int listingsBefore = model.listings;

        if (blocked) {
            // Nothing reads the watcher's queue while this thread waits.
            bool ok = false;
            QFile limitFile(QStringLiteral("/proc/sys/fs/inotify/max_queued_events"));
            // If the limit cannot be read, `ok` stays false and 16384 is used, which gives 17,384
            // mode changes.
            const int limit = limitFile.open(QIODevice::ReadOnly) ? limitFile.readAll().trimmed().toInt(&ok) : 0;
            std::thread changer([&] {
                storm(folder, 2000, 7);
                modeChanges(folder, (ok ? limit : 16384) + 1000);
            });
            changer.join();
        } else {
            // Written by the changing thread and polled by this one, hence atomic.
            std::atomic<bool> done{false};
            std::thread changer([&] {
                storm(folder, 10000, 11);
                done = true;
            });
            // Waiting here keeps this thread's event loop turning, so the lister handles changes
            // while more are being made; a plain join would block it as in the other case.
            QVERIFY(QTest::qWaitFor([&] { return done.load(); }, 120000));
            changer.join();
        }
        settle(model);
        compare(model, folder);
        qInfo("%d listings after the first, %d item signals", model.listings - listingsBefore, model.signalCount);
    }
};

QTEST_GUILESS_MAIN(MCoreDirListerStormTest)
#include "mcoredirlisterstormtest.moc"

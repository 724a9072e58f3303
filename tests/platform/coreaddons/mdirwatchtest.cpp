// MDirWatch on real temporary folders: what each change reports, counting and shared watches,
// one watcher per thread, pausing, paths that cannot be watched and a kernel queue overflow.
#include "mdirwatch.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <functional>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int WaitMs = 20000; // generous: the machine is shared

// Every report of the calling thread's watcher, as "created /path" lines.
class Reports : public QObject
{
public:
    Reports()
    {
        MDirWatch *watch = MDirWatch::self();
        connect(watch, &MDirWatch::created, this,
                [this](const QString &p) { lines << QStringLiteral("created ") + p; });
        connect(watch, &MDirWatch::deleted, this,
                [this](const QString &p) { lines << QStringLiteral("deleted ") + p; });
        connect(watch, &MDirWatch::dirty, this, [this](const QString &p) { lines << QStringLiteral("dirty ") + p; });
    }
    QStringList lines;
};

bool touch(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

bool append(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::Append) && file.write(data) == data.size();
}

QString child(const QString &w, const char *name)
{
    return w + QLatin1Char('/') + QLatin1String(name);
}

bool renamePath(const QString &from, const QString &to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// The number of kernel watches held by every inotify descriptor of this process.
int kernelWatchCount()
{
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[64] = {};
        const QByteArray link = QFile::encodeName(fds.filePath(fd));
        if (::readlink(link.constData(), target, sizeof target - 1) < 0 || qstrcmp(target, "anon_inode:inotify") != 0) {
            continue;
        }
        QFile info(QStringLiteral("/proc/self/fdinfo/") + fd);
        if (info.open(QIODevice::ReadOnly)) {
            count += int(info.readAll().count("inotify wd:"));
        }
    }
    return count;
}

// A running thread with an object in it, to run code there and wait for it.
class OtherThread
{
public:
    OtherThread()
    {
        context.moveToThread(&thread);
        thread.start();
    }
    ~OtherThread() { stop(); }
    void run(const std::function<void()> &code)
    {
        QMetaObject::invokeMethod(&context, code, Qt::BlockingQueuedConnection);
    }
    bool stop()
    {
        thread.quit();
        return thread.wait(WaitMs);
    }
    QThread thread;
    QObject context;
};

} // namespace

class MDirWatchTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void changes_data();
    void changes();
    void countsAndSharedWatches();
    void watchedFile();
    void onePerThread();
    void pauseAndRestart_data();
    void pauseAndRestart();
    void unwatchablePaths();
    void noInotifyInstance();
    void queueOverflow();

private:
    // Waits until every change made so far has been reported: a sentinel file is made in a
    // folder of its own, and the kernel keeps its reports in order.
    void settle(Reports &reports);

    QTemporaryDir m_dir;
    QString m_sentinelDir;
    int m_sentinels = 0;
};

void MDirWatchTest::init()
{
    QVERIFY(m_dir.isValid());
    m_sentinelDir = m_dir.filePath(QStringLiteral("sentinel"));
    if (!MDirWatch::self()->contains(m_sentinelDir)) {
        QVERIFY(QDir().mkpath(m_sentinelDir));
        MDirWatch::self()->addDir(m_sentinelDir);
    }
}

void MDirWatchTest::settle(Reports &reports)
{
    const QString sentinel = m_sentinelDir + QStringLiteral("/s") + QString::number(++m_sentinels);
    QVERIFY(QDir().mkdir(sentinel));
    const QString line = QStringLiteral("created ") + sentinel;
    QTRY_VERIFY_WITH_TIMEOUT(reports.lines.contains(line), WaitMs);
    reports.lines.erase(std::remove_if(reports.lines.begin(), reports.lines.end(),
                                       [this](const QString &l) { return l.contains(m_sentinelDir); }),
                        reports.lines.end());
}

// Each row: what to do in the watched folder W (which holds the file "a" and the folder "sub"
// beforehand), and the reports expected, with W for the folder's path.
using Change = std::function<bool(const QString &w, const QString &outside)>;
Q_DECLARE_METATYPE(Change)

void MDirWatchTest::changes_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("make a file") << Change([](const QString &w, const QString &) { return touch(child(w, "b")); })
                                 << QStringList{"created W/b", "dirty W/b"};
    // The write and the close are one report.
    QTest::newRow("write a file") << Change([](const QString &w, const QString &) {
        return append(child(w, "a"), "x") && append(child(w, "a"), "y");
    }) << QStringList{"dirty W/a"};
    QTest::newRow("chmod a file") << Change([](const QString &w, const QString &) {
        return ::chmod(QFile::encodeName(child(w, "a")).constData(), 0600) == 0;
    }) << QStringList{"dirty W/a"};
    QTest::newRow("remove a file") << Change([](const QString &w, const QString &) {
        return QFile::remove(child(w, "a"));
    }) << QStringList{"deleted W/a"};
    QTest::newRow("rename inside") << Change([](const QString &w, const QString &) {
        return renamePath(child(w, "a"), child(w, "c"));
    }) << QStringList{"deleted W/a", "created W/c"};
    QTest::newRow("move in") << Change([](const QString &w, const QString &outside) {
        return touch(outside) && renamePath(outside, child(w, "in"));
    }) << QStringList{"created W/in"};
    QTest::newRow("move out") << Change([](const QString &w, const QString &outside) {
        return renamePath(child(w, "a"), outside);
    }) << QStringList{"deleted W/a"};
    QTest::newRow("make a link") << Change([](const QString &w, const QString &) {
        return ::symlink("a", QFile::encodeName(child(w, "l")).constData()) == 0;
    }) << QStringList{"created W/l"};
    QTest::newRow("make a folder") << Change([](const QString &w, const QString &) {
        return QDir().mkdir(child(w, "d"));
    }) << QStringList{"created W/d"};
    // Only direct entries: the subfolder's own contents are not watched.
    QTest::newRow("inside a subfolder") << Change([](const QString &w, const QString &) {
        return touch(child(w, "sub/x"));
    }) << QStringList{};
    QTest::newRow("chmod the folder") << Change([](const QString &w, const QString &) {
        return ::chmod(QFile::encodeName(w).constData(), 0700) == 0;
    }) << QStringList{"dirty W"};
    QTest::newRow("remove the folder") << Change([](const QString &w, const QString &) {
        return QFile::remove(child(w, "a")) && QDir().rmdir(child(w, "sub")) && QDir().rmdir(w);
    }) << QStringList{"deleted W/a", "deleted W/sub", "deleted W"};
    // After a move, the folder is gone from its path: what happens at its new place is not
    // reported under the old one.
    QTest::newRow("move the folder") << Change([](const QString &w, const QString &outside) {
        return QDir().rename(w, outside) && touch(outside + QStringLiteral("/later"));
    }) << QStringList{"deleted W"};
    // A name that is not UTF-8 cannot be reported as a path: the folder is dirty instead (made,
    // closed and removed: three reports in one).
    QTest::newRow("name not UTF-8") << Change([](const QString &w, const QString &) {
        const QByteArray name = QFile::encodeName(w) + "/\xff\xfe";
        const int fd = ::open(name.constData(), O_CREAT | O_WRONLY, 0644);
        return fd >= 0 && ::close(fd) == 0 && ::unlink(name.constData()) == 0;
    }) << QStringList{"dirty W"};
    const QString accented = QStringLiteral("caf\u00e9 \u2603");
    QTest::newRow("name in UTF-8") << Change([accented](const QString &w, const QString &) {
        return touch(w + QLatin1Char('/') + accented);
    }) << QStringList{"created W/" + accented, "dirty W/" + accented};
}

void MDirWatchTest::changes()
{
    QFETCH(Change, change);
    QFETCH(QStringList, expected);
    const QString w =
        m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')));
    QVERIFY(QDir().mkpath(w + QStringLiteral("/sub")));
    QVERIFY(touch(w + QStringLiteral("/a")));

    Reports reports;
    MDirWatch::self()->addDir(w);
    QVERIFY(MDirWatch::self()->contains(w));
    QVERIFY(change(w, w + QStringLiteral(".outside")));
    settle(reports);
    QCOMPARE(reports.lines.replaceInStrings(w, QStringLiteral("W")), expected);
    MDirWatch::self()->removeDir(w);
    QVERIFY(!MDirWatch::self()->contains(w));
}

void MDirWatchTest::countsAndSharedWatches()
{
    const QString target = m_dir.filePath(QStringLiteral("target"));
    const QString link = m_dir.filePath(QStringLiteral("link"));
    QVERIFY(QDir().mkdir(target));
    QVERIFY(QFile::link(target, link));
    MDirWatch *watch = MDirWatch::self();
    const int before = kernelWatchCount();
    Reports reports;

    // Trailing and doubled slashes name one path, counted twice.
    watch->addDir(target + QStringLiteral("/"));
    watch->addDir(target);
    watch->addDir(link);
    QVERIFY(watch->contains(target + QStringLiteral("//")));
    QCOMPARE(kernelWatchCount(), before + 1);
    QVERIFY(touch(target + QStringLiteral("/x")));
    settle(reports);
    QCOMPARE(reports.lines, QStringList({"created " + target + "/x", "created " + link + "/x", "dirty " + target + "/x",
                                         "dirty " + link + "/x"}));

    // The link's removal leaves the target's reports and the one kernel watch.
    reports.lines.clear();
    watch->removeDir(link);
    QVERIFY(!watch->contains(link));
    QCOMPARE(kernelWatchCount(), before + 1);
    QVERIFY(QFile::remove(target + QStringLiteral("/x")));
    settle(reports);
    QCOMPARE(reports.lines, QStringList{"deleted " + target + "/x"});

    // One of two requests gone: still watched. The last gone: the kernel watch goes too.
    reports.lines.clear();
    watch->removeDir(target);
    QVERIFY(watch->contains(target));
    watch->removeDir(target + QStringLiteral("/"));
    QVERIFY(!watch->contains(target));
    QCOMPARE(kernelWatchCount(), before);
    QVERIFY(touch(target + QStringLiteral("/y")));
    settle(reports);
    QCOMPARE(reports.lines, QStringList{});
    watch->removeDir(target); // once too often: nothing happens
}

void MDirWatchTest::watchedFile()
{
    const QString folder = m_dir.filePath(QStringLiteral("config"));
    QVERIFY(QDir().mkdir(folder));
    const QString file = folder + QStringLiteral("/mimeapps.list");
    Reports reports;
    // Missing at first: its folder is watched, so its creation is seen.
    MDirWatch::self()->addFile(file);
    QVERIFY(MDirWatch::self()->contains(file));

    const auto save = [&](const QByteArray &data) {
        QSaveFile saveFile(file);
        return saveFile.open(QIODevice::WriteOnly) && saveFile.write(data) == data.size() && saveFile.commit();
    };
    QVERIFY(save("one"));
    settle(reports);
    QCOMPARE(reports.lines, QStringList{"created " + file});
    // Saved again (a new file moved over it), written in place, removed; other files say nothing.
    reports.lines.clear();
    QVERIFY(save("two"));
    QVERIFY(touch(folder + QStringLiteral("/other")));
    QVERIFY(append(file, "three"));
    QVERIFY(QFile::remove(file));
    settle(reports);
    QCOMPARE(reports.lines, QStringList({"created " + file, "dirty " + file, "deleted " + file}));
    MDirWatch::self()->removeFile(file);
    QVERIFY(!MDirWatch::self()->contains(file));
}

void MDirWatchTest::onePerThread()
{
    MDirWatch *mainWatch = MDirWatch::self();
    QVERIFY(MDirWatch::exists());
    QCOMPARE(MDirWatch::self(), mainWatch);

    const QString folder = m_dir.filePath(QStringLiteral("threaded"));
    QVERIFY(QDir().mkdir(folder));
    OtherThread other;
    bool existedBefore = true;
    MDirWatch *threadWatch = nullptr;
    QThread *reportThread = nullptr;
    QString reported;
    bool destroyed = false;
    other.run([&] {
        existedBefore = MDirWatch::exists();
        threadWatch = MDirWatch::self();
        connect(threadWatch, &QObject::destroyed, [&] { destroyed = true; });
        connect(threadWatch, &MDirWatch::created, &other.context, [&](const QString &path) {
            reportThread = QThread::currentThread();
            reported = path;
        });
        threadWatch->addDir(folder);
    });
    QVERIFY(!existedBefore);
    QVERIFY(threadWatch && threadWatch != mainWatch);
    QVERIFY(!mainWatch->contains(folder));

    QVERIFY(QDir().mkdir(folder + QStringLiteral("/new")));
    QTRY_COMPARE_WITH_TIMEOUT(reported, folder + QStringLiteral("/new"), WaitMs);
    QCOMPARE(reportThread, &other.thread);

    // The thread's watcher ends with the thread; the main thread's stays.
    QVERIFY(other.stop());
    QVERIFY(destroyed);
    QVERIFY(MDirWatch::exists());
}

void MDirWatchTest::pauseAndRestart_data()
{
    QTest::addColumn<Change>("whilePaused");
    QTest::addColumn<QStringList>("atRestart");
    QTest::newRow("nothing changed") << Change([](const QString &, const QString &) { return true; }) << QStringList{};
    // However many changes: one report of the folder.
    QTest::newRow("changed") << Change([](const QString &w, const QString &) {
        return touch(w + QStringLiteral("/b")) && append(w + QStringLiteral("/a"), "x")
               && QFile::remove(w + QStringLiteral("/a"));
    }) << QStringList{"dirty W"};
    QTest::newRow("folder removed") << Change([](const QString &w, const QString &) {
        return QDir(w).removeRecursively();
    }) << QStringList{"deleted W"};
    // Removed and made again, as a move job's undo would: watched again and listed anew.
    QTest::newRow("folder made again") << Change([](const QString &w, const QString &) {
        return QDir(w).removeRecursively() && QDir().mkdir(w);
    }) << QStringList{"dirty W"};
}

void MDirWatchTest::pauseAndRestart()
{
    QFETCH(Change, whilePaused);
    QFETCH(QStringList, atRestart);
    const QString w =
        m_dir.filePath(QStringLiteral("paused_")
                       + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')));
    QVERIFY(QDir().mkdir(w));
    QVERIFY(touch(w + QStringLiteral("/a")));
    MDirWatch *watch = MDirWatch::self();
    Reports reports;
    watch->addDir(w);

    // Two stops, one restart: a flag, not a count.
    QVERIFY(watch->stopDirScan(w));
    QVERIFY(watch->stopDirScan(w + QStringLiteral("/")));
    QVERIFY(whilePaused(w, QString()));
    settle(reports);
    QCOMPARE(reports.lines, QStringList{});
    QVERIFY(watch->restartDirScan(w));
    QCOMPARE(reports.lines.replaceInStrings(w, QStringLiteral("W")), atRestart);

    // Running again: the next change is reported as usual.
    reports.lines.clear();
    if (QFileInfo(w).isDir()) {
        QVERIFY(touch(w + QStringLiteral("/later")));
        settle(reports);
        QCOMPARE(reports.lines.first(), QString("created " + w + "/later"));
    }
    QVERIFY(watch->restartDirScan(w)); // not paused: nothing
    watch->removeDir(w);
    QVERIFY(!watch->stopDirScan(w));
    QVERIFY(!watch->restartDirScan(w));
}

void MDirWatchTest::unwatchablePaths()
{
    MDirWatch *watch = MDirWatch::self();
    const QString missing = m_dir.filePath(QStringLiteral("missing"));
    const QString file = m_dir.filePath(QStringLiteral("plain"));
    QVERIFY(touch(file));
    const int before = kernelWatchCount();

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Not watching .*missing.*No such file")));
    watch->addDir(missing);
    QVERIFY(!watch->contains(missing));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Not watching .*plain.*Not a directory")));
    watch->addDir(file);
    QVERIFY(!watch->contains(file));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Not watching .*missing/f.*No such file")));
    watch->addFile(missing + QStringLiteral("/f"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("not a path to watch")));
    watch->addDir(QString());
    QCOMPARE(kernelWatchCount(), before);
    watch->removeDir(missing); // nothing to remove

    // Made later, it can be watched.
    QVERIFY(QDir().mkdir(missing));
    watch->addDir(missing);
    QVERIFY(watch->contains(missing));
    watch->removeDir(missing);
}

void MDirWatchTest::noInotifyInstance()
{
    // A thread whose watcher cannot get an inotify descriptor (EMFILE: the descriptor limit is
    // lowered to the lowest free descriptor) watches nothing and says so.
    const QString folder = m_dir.filePath(QStringLiteral("nofd"));
    QVERIFY(QDir().mkdir(folder));
    OtherThread other;
    other.run([] {}); // its event dispatcher is up

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("inotify_init1 failed")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Not watching .*nofd.*no inotify instance")));
    struct rlimit saved;
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    const int lowestFree = ::dup(0);
    QVERIFY(lowestFree >= 0);
    ::close(lowestFree);
    struct rlimit lowered = saved;
    lowered.rlim_cur = rlim_t(lowestFree);
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    bool contained = true;
    other.run([&] {
        MDirWatch::self()->addDir(folder);
        contained = MDirWatch::self()->contains(folder);
    });
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    QVERIFY(!contained);
}

void MDirWatchTest::queueOverflow()
{
    QFile limitFile(QStringLiteral("/proc/sys/fs/inotify/max_queued_events"));
    QVERIFY(limitFile.open(QIODevice::ReadOnly));
    const int limit = limitFile.readAll().trimmed().toInt();
    if (limit <= 0 || limit > 1 << 20) {
        QSKIP("no usable inotify queue limit");
    }
    const QString w = m_dir.filePath(QStringLiteral("storm"));
    QVERIFY(QDir().mkdir(w));
    QVERIFY(touch(w + QStringLiteral("/f")));
    Reports reports;
    MDirWatch::self()->addDir(w);

    // The watching thread (this one) reads nothing until the loop ends; each round queues two
    // events the kernel cannot merge with the one before.
    const QByteArray file = QFile::encodeName(w + QStringLiteral("/f"));
    for (int i = 0; i <= limit / 2 + 16; ++i) {
        QCOMPARE(::chmod(file.constData(), (i % 2) ? 0600 : 0644), 0);
        QVERIFY(append(w + QStringLiteral("/f"), "x"));
    }
    // The sentinel would be lost in the full queue too: wait for the overflow's report itself.
    QTRY_VERIFY_WITH_TIMEOUT(reports.lines.contains("dirty " + w), WaitMs);
    MDirWatch::self()->removeDir(w);
}

QTEST_GUILESS_MAIN(MDirWatchTest)
#include "mdirwatchtest.moc"

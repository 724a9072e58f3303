// The preview job on the real thumbnail cache of a temporary home, the real "file" and
// "thumbnail" workers, the image thumbnailer and the test thumbnailers of
// THUMBCREATOR_TEST_PLUGINS_DIR (each paints its own colour): cache folders and names, what makes
// a hit, which plug-in an item gets, sequences, the order of the signals, and bad input.
#include "previewjob.h"

#include "files.h"
#include "jobtesthelpers.h"
#include "mconfiggroup.h"
#include "msharedconfig.h"
#include "nginxserver.h"
#include "statjob.h"
#include "testthumbcolors.h"
#include "transferjob.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPixmap>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

using Tovo::PreviewJob;

namespace {
// The file on disk is painted in SourceColor and an image planted in the cache in CachedColor, so
// the colour of a preview tells which of the two it came from.
const QColor SourceColor(200, 30, 30);
const QColor CachedColor(30, 200, 30);
// Goes with an explicit MIME type wherever a test names the type itself, for local items in
// fileItem() and for the items on the web server.
constexpr mode_t RegularFile = S_IFREG | 0644;

// What a job said, in order.
struct Outcome
{
    // A run that times out adds "no result" here, so a comparison with the expected list fails and
    // shows how far the job came.
    QStringList events; // "got NAME", "failed NAME", "result E"
    // Keyed by file name alone, without the folder. Two items of the same name in one job would
    // overwrite each other, so a test has to give its items different names.
    QHash<QString, QPixmap> previews;
    int statJobs = 0;
    int transferJobs = 0;
    bool handlesSequences = false;
    float wraparound = 0;
};

// Counts the sub-jobs a job makes: each becomes its child when it is added.
class SubJobCounter : public QObject
{
public:
    // The counter writes through this pointer while the job runs, so the Outcome must live longer
    // than the counter. In run() it is declared first and therefore destroyed last.
    explicit SubJobCounter(Outcome *outcome)
        : m_outcome(outcome)
    { }
    // The casts work only on a complete object. A child that gets its parent in its own
    // constructor is still a bare QObject when ChildAdded arrives and would not be counted; a
    // finished sub-job that is given its parent later is.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::ChildAdded) {
            QObject *child = static_cast<QChildEvent *>(event)->child();
            if (qobject_cast<Tovo::StatJob *>(child)) {
                ++m_outcome->statJobs;
            } else if (qobject_cast<Tovo::TransferJob *>(child)) {
                ++m_outcome->transferJobs;
            }
        }
        // False lets the event go on to the job, so that counting changes nothing in its
        // behaviour.
        return false;
    }

private:
    Outcome *m_outcome;
};

QString nameOf(const MFileItem &item)
{
    return item.url().fileName();
}

// Runs the job to its result; react runs on each signal of an item, before the job goes on.
Outcome run(PreviewJob *job, const std::function<void(PreviewJob *, const QString &)> &react = {})
{
    Outcome outcome;
    SubJobCounter counter(&outcome);
    // Installed before the event loop runs, so that sub-jobs added during the run are counted from
    // the first one on.
    job->installEventFilter(&counter);
    QObject::connect(job, &PreviewJob::gotPreview, job, [&](const MFileItem &item, const QPixmap &pixmap) {
        // Noted before react is called: when react removes items or starts something else, the
        // signal that caused it already stands in the list.
        outcome.events << QLatin1String("got ") + nameOf(item);
        outcome.previews.insert(nameOf(item), pixmap);
        if (react)
            react(job, nameOf(item));
    });
    QObject::connect(job, &PreviewJob::failed, job, [&](const MFileItem &item) {
        outcome.events << QLatin1String("failed ") + nameOf(item);
        if (react)
            react(job, nameOf(item));
    });
    QObject::connect(job, &MJob::result, job, [&](MJob *) {
        outcome.events << QStringLiteral("result %1").arg(job->error());
        // The sequence values are read inside the result slot because the job deletes itself once
        // it is done; after the wait the pointer may no longer be used.
        outcome.handlesSequences = job->handlesSequences();
        outcome.wraparound = job->sequenceIndexWraparoundPoint();
    });
    TovoTest::ResultRecorder recorder;
    // The limit of 60 seconds turns a job that hangs into a failed comparison instead of a test
    // program that stands still.
    if (!recorder.waitFor(job, 60000))
        outcome.events << QStringLiteral("no result");
    return outcome;
}

Outcome runItems(const MFileItemList &items, const QSize &size, const QStringList &plugins, double dpr = 1.0)
{
    // The size is given in device-independent pixels. The ratio is set before run() enters the
    // event loop, and a request of 200 x 100 at ratio 2 then yields a pixmap of 400 x 200 pixels.
    auto *job = Tovo::filePreview(items, size, &plugins);
    job->setDevicePixelRatio(dpr);
    return run(job);
}

QColor centreColor(const QPixmap &pixmap)
{
    // A name that is missing from Outcome::previews gives a null pixmap, and that becomes an
    // invalid colour here. The comparison then fails in the normal way, without reading a pixel
    // that does not exist.
    const QImage image = pixmap.toImage();
    return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
}

bool writeImage(const QString &path, const QSize &size, const QColor &color, const char *format = "PNG")
{
    // One flat colour over the whole image, so scaling does not change what centreColor() reads.
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return image.save(path, format);
}

// The cache name other programs compute: the MD5 of the fully encoded file URL.
QString cacheName(const QString &path)
{
    // The encoded form matters: a file called "with blank.png" is hashed with "with%20blank.png"
    // at the end of its URL. Hashing the readable form would give another name, and the tests
    // would look for a file that the job does not write.
    const QByteArray url = QUrl::fromLocalFile(path).toEncoded(QUrl::FullyEncoded);
    return QString::fromLatin1(QCryptographicHash::hash(url, QCryptographicHash::Md5).toHex()) + QLatin1String(".png");
}

QString thumbRoot()
{
    // Worked out anew on each call because init() changes HOME for every test. The result ends in
    // a slash, so a folder such as "large/" or an empty string for the root can be appended
    // directly.
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QLatin1String("/thumbnails/");
}

// Enabling this plug-in alone keeps the test thumbnailers, which paint colours of their own, away
// from tests that expect the colour of the image.
const QStringList ImagePlugins{QStringLiteral("imagethumbnail")};

MFileItem fileItem(const QString &path, const QString &mimeType = QString())
{
    // With a type given, the item carries that type whatever the file contains. That is how files
    // holding a few arbitrary bytes reach the plug-in a test is about.
    return mimeType.isEmpty() ? MFileItem(QUrl::fromLocalFile(path))
                              : MFileItem(QUrl::fromLocalFile(path), mimeType, RegularFile);
}

unsigned modeOf(const QString &path)
{
    // The mask keeps the permission bits and drops the file type, so a private folder reads as
    // 0700. A path that cannot be read gives 0, which equals none of the expected modes, so a
    // check of the mode also checks that the file exists.
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
}

void setPreviewSetting(const QString &key, quint64 value)
{
    // The sync writes the setting to disk before the test goes on, so the job made afterwards can
    // find it. Call this before making the job that depends on it.
    MConfigGroup group(MSharedConfig::openConfig(), QStringLiteral("PreviewSettings"));
    group.writeEntry(key, value);
    QVERIFY(group.sync());
}

bool runAsRoot(const QStringList &command)
{
    // Nothing here raises privileges: for a user other than root the command is not even started.
    // A false result also covers a command that is missing or ends with an error, and the caller
    // skips its test.
    return ::geteuid() == 0 && QProcess::execute(command.first(), command.mid(1)) == 0;
}
} // namespace

// The environment is set up once for the process, while init() gives each test and each data row a
// fresh home. A test then puts files there, lets run() or runItems() take a job to its result, and
// compares the signals, the pixmaps and the files found in the cache.
class PreviewJobTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    // Has to stay the first test. Qt Test runs the slots in the order of declaration, and any test
    // that makes a job or asks for the plug-ins before this one would leave nothing to be filled
    // by the threads.
    void pluginListFromManyThreads();
    void cacheFolders_data();
    void cacheFolders();
    void cacheNamesAndTexts();
    void cacheLookup_data();
    void cacheLookup();
    void hitsNeedNoWorkerAndDeviceIdsAreAskedOncePerFolder();
    void neverSaved();
    void noKeyNoSave();
    void pluginChoice_data();
    void pluginChoice();
    void pluginLists();
    void sequences();
    void orderAndRemoval();
    void killedFromItsSlot();
    void badImages();
    void unusableCache_data();
    void unusableCache();
    void workerFaults();
    void remoteItems();
    void temporaryCopies_data();
    void temporaryCopies();

private:
    // The temporary copies the job has made and not removed.
    QStringList temporaryCopiesLeft() const
    {
        // Finds files whose names begin with the program's name and a dot. Copies under another
        // name would go unnoticed, so the pattern has to follow the names the job gives them.
        return QDir(m_tmp).entryList({QStringLiteral("previewjobtest.*")}, QDir::Files | QDir::Hidden);
    }
    bool startServer(NginxServer &server);

    // The folder TMPDIR points to, the same for the whole run, whereas m_home changes with each
    // test.
    QString m_tmp;
    // Kept without symbolic links, since cacheName() is computed from paths below it.
    QString m_home;
    // Owns the current home. Assigning the next one in init() deletes the old folder together with
    // its cache.
    std::unique_ptr<QTemporaryDir> m_homeDir;
};

void PreviewJobTest::initTestCase()
{
    // The test thumbnailers' MIME types, beside the system's.
    qputenv("XDG_DATA_DIRS", QByteArray(PREVIEW_FIXTURES_DIR ":/usr/local/share:/usr/share"));
    // In test mode Qt places the cache below HOME in .qttest instead of the usual folder, and
    // thumbRoot() and the paths spelled out in the tests rely on that.
    QStandardPaths::setTestModeEnabled(true);
    // Has to come before the first look-up of plug-ins, because the list is filled once and a path
    // added later would not be searched.
    QCoreApplication::addLibraryPath(QStringLiteral(THUMBCREATOR_TEST_PLUGINS_DIR));
    // Temporary copies go here, so that a test sees every one of them.
    static QTemporaryDir tmp(QStringLiteral(TOVO_TEST_DATA_DIR "/previewtmp-XXXXXX"));
    // The object is static because the folder must outlast this function: QTemporaryDir removes
    // its folder when it is destroyed.
    QVERIFY(tmp.isValid());
    m_tmp = tmp.path();
    // The worker sockets go to a runtime folder that no test looks into.
    static QTemporaryDir runtime(QStringLiteral(TOVO_TEST_DATA_DIR "/previewruntime-XXXXXX"));
    QVERIFY(runtime.isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    // Worker processes inherit the variable, so a temporary file they create in the default place
    // lands here as well.
    qputenv("TMPDIR", QFile::encodeName(m_tmp));
}

void PreviewJobTest::init()
{
    // A home of its own for each test, on the build's disk: its cache starts empty.
    m_homeDir = std::make_unique<QTemporaryDir>(QStringLiteral(TOVO_TEST_DATA_DIR "/previewhome-XXXXXX"));
    QVERIFY(m_homeDir->isValid());
    // The cache key comes from the canonical path. If the build folder were reached through a
    // symbolic link, the plain path would give another URL, another MD5, and a cache name that the
    // job does not use.
    m_home = QFileInfo(m_homeDir->path()).canonicalFilePath();
    qputenv("HOME", QFile::encodeName(m_home));
    // A guard before any job runs: should HOME or the test mode not take effect, the tests would
    // read and write the real cache of the user. A failure here keeps the test function from
    // running.
    QCOMPARE(thumbRoot(), m_home + QLatin1String("/.qttest/cache/thumbnails/"));
}

void PreviewJobTest::pluginListFromManyThreads()
{
    // The first look-up of the process, from many threads at once: one list, filled once.
    std::vector<std::thread> threads;
    // Sized before the first thread starts, so the vector does not move while the threads work.
    // Each thread writes to its own element, which needs no lock.
    std::vector<QStringList> found(8);
    for (size_t i = 0; i < found.size(); ++i)
        threads.emplace_back([&found, i] { found[i] = PreviewJob::availablePlugins(); });
    // All threads are joined before the first comparison. A failing QCOMPARE returns at once, and
    // destroying a thread that is still joinable would end the whole program.
    for (std::thread &thread : threads)
        thread.join();
    for (const QStringList &ids : found)
        QCOMPARE(ids, PreviewJob::availablePlugins());
    // Eight empty lists would also be equal to one another, so one known plug-in has to be in the
    // list.
    QVERIFY(found.front().contains(QStringLiteral("imagethumbnail")));
}

void PreviewJobTest::cacheFolders_data()
{
    QTest::addColumn<double>("dpr");
    QTest::addColumn<QSize>("request");
    QTest::addColumn<QString>("folder");
    // The size of the image in the cache file, while "shown" is the size of the pixmap in real
    // pixels, before the ratio is taken into account.
    QTest::addColumn<QSize>("cached");
    QTest::addColumn<QSize>("shown");
    // The source is 1000 x 500; the worker is asked for the cache size at the ratio.
    QTest::newRow("ratio 1: large") << 1.0 << QSize(200, 100) << "large/" << QSize(256, 128) << QSize(200, 100);
    // At ratio 2 the 256 cache becomes 512 pixels wide, so the source is stored as 512 x 256. The
    // request of 200 x 100 needs 400 x 200 pixels, and the pixmap is scaled down to that.
    QTest::newRow("ratio 2: x-large, 256 at ratio 2")
        << 2.0 << QSize(200, 100) << "x-large/" << QSize(512, 256) << QSize(400, 200);
    // The request of 100 fits the 128 cache: 1000 x 500 is stored as 128 x 64, and scaled into 100
    // x 100 it becomes 100 x 50.
    QTest::newRow("small: normal") << 1.0 << QSize(100, 100) << "normal/" << QSize(128, 64) << QSize(100, 50);
    // 512 at ratio 4 would be 2048 pixels, more than the source has. The image is not enlarged, so
    // both the stored and the shown size stay at 1000 x 500, and the empty folder name puts the
    // file directly into the root.
    QTest::newRow("ratio 4 at 512: the root") << 4.0 << QSize(512, 512) << "" << QSize(1000, 500) << QSize(1000, 500);
}

void PreviewJobTest::cacheFolders()
{
    QFETCH(double, dpr);
    QFETCH(QSize, request);
    QFETCH(QString, folder);
    QFETCH(QSize, cached);
    QFETCH(QSize, shown);
    const QString path = m_home + QLatin1String("/wide.png");
    QVERIFY(writeImage(path, QSize(1000, 500), SourceColor));

    const Outcome outcome = runItems({fileItem(path)}, request, ImagePlugins, dpr);
    QCOMPARE(outcome.events, (QStringList{QStringLiteral("got wide.png"), QStringLiteral("result 0")}));
    const QPixmap pixmap = outcome.previews.value(QStringLiteral("wide.png"));
    QCOMPARE(pixmap.size(), shown);
    QCOMPARE(pixmap.devicePixelRatio(), dpr);
    QCOMPARE(centreColor(pixmap), SourceColor);

    // Read straight from disk under the name computed here, which checks folder, name and content
    // in one step. If the file is missing the image is null and its size does not match.
    const QImage image(thumbRoot() + folder + cacheName(path));
    QCOMPARE(image.size(), cached);
    // Every folder the job made is the user's alone.
    for (const QString &made :
         QStringList{m_home + QLatin1String("/.qttest/cache"), thumbRoot(), thumbRoot() + folder}) {
        // The mode does not depend on the umask of the user who runs the test: a folder made with
        // ordinary defaults, such as 0755, would fail here.
        QCOMPARE(modeOf(made), 0700u);
    }
}

void PreviewJobTest::cacheNamesAndTexts()
{
    const QString blank = m_home + QLatin1String("/with blank.png");
    const QString accented = m_home + QStringLiteral("/na\u00efve.jpg");
    QVERIFY(writeImage(blank, QSize(300, 300), SourceColor));
    QVERIFY(writeImage(accented, QSize(300, 300), SourceColor, "JPEG"));
    // A check of the helper itself: 32 hex digits of the MD5 and the four characters of ".png"
    // make 36, and two paths must give two names.
    QVERIFY(cacheName(blank).size() == 36 && cacheName(accented) != cacheName(blank));

    const Outcome outcome = runItems({fileItem(blank), fileItem(accented)}, QSize(256, 256), ImagePlugins);
    // Two previews and the result. The order of the events is of no interest here.
    QCOMPARE(outcome.events.size(), 3);
    for (const QString &path : {blank, accented}) {
        const QString file = thumbRoot() + QLatin1String("large/") + cacheName(path);
        const QImage image(file);
        QVERIFY2(!image.isNull(), qPrintable(file));
        const QFileInfo info(path);
        // The same encoded string that the name is hashed from, so the accented file appears with
        // "na%C3%AFve.jpg" and not with its readable name.
        QCOMPARE(image.text(QStringLiteral("Thumb::URI")),
                 QString::fromLatin1(QUrl::fromLocalFile(path).toEncoded(QUrl::FullyEncoded)));
        QCOMPARE(image.text(QStringLiteral("Thumb::MTime")), QString::number(info.lastModified().toSecsSinceEpoch()));
        QCOMPARE(image.text(QStringLiteral("Thumb::Size")), QString::number(info.size()));
        QCOMPARE(image.text(QStringLiteral("Thumb::Mimetype")),
                 path.endsWith(QLatin1String(".png")) ? QStringLiteral("image/png") : QStringLiteral("image/jpeg"));
        // The version in brackets is what a later look-up compares; cacheLookup_data() builds its
        // rows around this v1.
        QCOMPARE(image.text(QStringLiteral("Software")), QStringLiteral("Mirev Thumbnail Generator Images (v1)"));
        QCOMPARE(modeOf(file), 0600u);
    }
}

void PreviewJobTest::cacheLookup_data()
{
    QTest::addColumn<QString>("uri"); // "=" the file's
    QTest::addColumn<QString>("mtime"); // "=" the file's, "+1" one second later
    QTest::addColumn<QString>("size"); // "=" the file's, "+1" one byte more
    QTest::addColumn<QString>("software");
    QTest::addColumn<bool>("cutShort");
    QTest::addColumn<bool>("hit");
    QTest::addColumn<bool>("epoch"); // the file's time is 0, the value junk reads as
    // The text a fresh image of the current plug-in version carries. Rows that use it differ from
    // a valid cache entry in some other point.
    const QString current = QStringLiteral("Mirev Thumbnail Generator Images (v1)");
    QTest::newRow("hit") << "="
                         << "="
                         << "=" << current << false << true << false;
    // The size is optional: an entry without it still counts, while a size that is present has to
    // match.
    QTest::newRow("hit without size") << "="
                                      << "="
                                      << "" << current << false << true << false;
    // Version 2 in the file against version 1 of the plug-in: an entry is outdated only if its
    // version is lower.
    QTest::newRow("newer version") << "="
                                   << "="
                                   << "="
                                   << "Mirev Thumbnail Generator Images (v2)" << false << true << false;
    // Text that does not start with this generator's name is not searched for a version, so images
    // from other programs that share the cache can be used.
    QTest::newRow("another program") << "="
                                     << "="
                                     << "="
                                     << "Other Program 1.0" << false << true << false;
    QTest::newRow("changed time") << "="
                                  << "+1"
                                  << "=" << current << false << false << false;
    QTest::newRow("changed size") << "="
                                  << "="
                                  << "+1" << current << false << false << false;
    QTest::newRow("changed uri") << "file:///elsewhere.png"
                                 << "="
                                 << "=" << current << false << false << false;
    // Version 0 is below 1, so the image is made again. The next three rows have the right name
    // but no number that can be read, and they count as outdated too.
    QTest::newRow("older version") << "="
                                   << "="
                                   << "="
                                   << "Mirev Thumbnail Generator Images (v0)" << false << false << false;
    QTest::newRow("no version") << "="
                                << "="
                                << "="
                                << "Mirev Thumbnail Generator Images" << false << false << false;
    QTest::newRow("junk version") << "="
                                  << "="
                                  << "="
                                  << "Mirev Thumbnail Generator Images (vX)" << false << false << false;
    QTest::newRow("version cut off") << "="
                                     << "="
                                     << "="
                                     << "Mirev Thumbnail Generator Images (v" << false << false << false;
    QTest::newRow("junk time") << "="
                               << "soon"
                               << "=" << current << false << false << false;
    // A failed conversion to a number yields 0, and 0 is exactly the time of this file. Comparing
    // the values alone would report a hit, so the row holds only if the conversion itself is
    // checked.
    QTest::newRow("junk time, file at the epoch") << "="
                                                  << "soon"
                                                  << "=" << current << false << false << true;
    QTest::newRow("junk size") << "="
                               << "="
                               << "12kB" << current << false << false << false;
    // The texts are written in full agreement with the file and then half of the bytes are cut
    // off, so what is wrong is the image and not its description.
    QTest::newRow("cut short") << "="
                               << "="
                               << "=" << current << true << false << false;
}

void PreviewJobTest::cacheLookup()
{
    QFETCH(QString, uri);
    QFETCH(QString, mtime);
    QFETCH(QString, size);
    QFETCH(QString, software);
    QFETCH(bool, cutShort);
    QFETCH(bool, hit);
    QFETCH(bool, epoch);
    const QString path = m_home + QLatin1String("/photo.png");
    QVERIFY(writeImage(path, QSize(300, 300), SourceColor));
    if (epoch) {
        // Done before the QFileInfo below is made, so that both the expected time and the planted
        // text use the new value. ReadWrite opens the file without emptying it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::fromSecsSinceEpoch(0), QFileDevice::FileModificationTime));
    }
    const QFileInfo info(path);
    const QString fileUri = QString::fromLatin1(QUrl::fromLocalFile(path).toEncoded(QUrl::FullyEncoded));
    const qint64 fileTime = info.lastModified().toSecsSinceEpoch();

    // 256 x 256 is the exact size of the "large" cache and of the request further down, so a hit
    // needs no scaling.
    QImage cached(QSize(256, 256), QImage::Format_RGB32);
    cached.fill(CachedColor);
    cached.setText(QStringLiteral("Thumb::URI"), uri == QLatin1String("=") ? fileUri : uri);
    cached.setText(QStringLiteral("Thumb::MTime"), mtime == QLatin1String("=")    ? QString::number(fileTime)
                                                   : mtime == QLatin1String("+1") ? QString::number(fileTime + 1)
                                                                                  : mtime);
    // An empty column leaves the text out altogether, which is a different case from writing an
    // empty one.
    if (!size.isEmpty()) {
        cached.setText(QStringLiteral("Thumb::Size"), size == QLatin1String("=")    ? QString::number(info.size())
                                                      : size == QLatin1String("+1") ? QString::number(info.size() + 1)
                                                                                    : size);
    }
    cached.setText(QStringLiteral("Software"), software);
    const QString cacheFile = thumbRoot() + QLatin1String("large/") + cacheName(path);
    // QImage::save() does not create folders, and the cache of a fresh home has none yet.
    QVERIFY(QDir().mkpath(thumbRoot() + QLatin1String("large")));
    QVERIFY(cached.save(cacheFile, "PNG"));
    if (cutShort) {
        QFile file(cacheFile);
        QVERIFY(file.resize(file.size() / 2));
    }

    const Outcome outcome = runItems({fileItem(path)}, QSize(256, 256), ImagePlugins);
    QCOMPARE(outcome.events, (QStringList{QStringLiteral("got photo.png"), QStringLiteral("result 0")}));
    // Both outcomes produce one preview and no error, so the events look the same. Only the colour
    // and the number of transfer jobs tell a hit from a miss.
    QCOMPARE(centreColor(outcome.previews.value(QStringLiteral("photo.png"))), hit ? CachedColor : SourceColor);
    QCOMPARE(outcome.transferJobs, hit ? 0 : 1);
    if (!hit) {
        // A miss is made again and replaces the stale image.
        const QImage replaced(cacheFile);
        // Matters most for the row with the foreign URI: the file now names its real source again,
        // and the next look-up can be a hit.
        QCOMPARE(replaced.text(QStringLiteral("Thumb::URI")), fileUri);
        QCOMPARE(replaced.text(QStringLiteral("Software")), QStringLiteral("Mirev Thumbnail Generator Images (v1)"));
    }
}

void PreviewJobTest::hitsNeedNoWorkerAndDeviceIdsAreAskedOncePerFolder()
{
    // The fourth image lies in a folder of its own, so that the number of folders, two, differs
    // from the number of items, four.
    QVERIFY(QDir().mkpath(m_home + QLatin1String("/sub")));
    MFileItemList items;
    for (const QString &name :
         {QStringLiteral("a.png"), QStringLiteral("b.png"), QStringLiteral("c.png"), QStringLiteral("sub/d.png")}) {
        QVERIFY(writeImage(m_home + QLatin1Char('/') + name, QSize(64, 64), SourceColor));
        items << fileItem(m_home + QLatin1Char('/') + name);
    }
    // Misses: one stat per item, one per folder (two) and one of the cache.
    const Outcome misses = runItems(items, QSize(128, 128), ImagePlugins);
    // Four previews and the result.
    QCOMPARE(misses.events.size(), 5);
    QCOMPARE(misses.statJobs, 4 + 2 + 1);
    QCOMPARE(misses.transferJobs, 4);
    // Hits: the item stats alone, and no thumbnail worker.
    const Outcome hits = runItems(items, QSize(128, 128), ImagePlugins);
    // The second run asks for the same 128 x 128 and so looks in the folder the first one filled.
    // A request of 256 would look in "large" and find nothing.
    QCOMPARE(hits.events, misses.events);
    QCOMPARE(hits.statJobs, 4);
    QCOMPARE(hits.transferJobs, 0);
}

void PreviewJobTest::neverSaved()
{
    // The counterpart to the other items: its preview must be saved, which shows that the cache
    // works and that the others are left out because of where they lie.
    const QString home = m_home + QLatin1String("/home.png");
    QVERIFY(writeImage(home, QSize(64, 64), SourceColor));
    QVERIFY(QDir().mkpath(thumbRoot() + QLatin1String("large")));
    // An image inside the cache itself. Saving its preview would produce a thumbnail of a
    // thumbnail, and browsing the cache folder would make it grow.
    const QString inside = thumbRoot() + QLatin1String("large/inside.png");
    QVERIFY(writeImage(inside, QSize(64, 64), SourceColor));
    MFileItemList items{fileItem(home), fileItem(inside)};

    // A file on another device: after one of the cache's own device was allowed, the decision
    // must not carry over to it.
    std::unique_ptr<QTemporaryDir> shm;
    struct stat shmStat, homeStat;
    // The case makes sense only if /dev/shm exists and is a different file system from the home.
    // Otherwise "other" stays empty and the job gets two items.
    if (::stat("/dev/shm", &shmStat) == 0 && ::stat(QFile::encodeName(m_home).constData(), &homeStat) == 0
        && shmStat.st_dev != homeStat.st_dev) {
        shm = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/previewjobtest-XXXXXX"));
    }
    QString other;
    if (shm && shm->isValid()) {
        other = shm->filePath(QStringLiteral("other.png"));
        QVERIFY(writeImage(other, QSize(64, 64), SourceColor));
        // Appended last so that it comes after an item on the cache's own device in the job's
        // order.
        items << fileItem(other);
    }

    const Outcome outcome = runItems(items, QSize(256, 256), ImagePlugins);
    QCOMPARE(outcome.events.size(), items.size() + 1);
    QVERIFY(QFile::exists(thumbRoot() + QLatin1String("large/") + cacheName(home)));
    QVERIFY(!QFile::exists(thumbRoot() + QLatin1String("large/") + cacheName(inside)));
    // The skip comes after the checks on the first two items, so those count on machines without a
    // second device as well.
    if (other.isEmpty())
        QSKIP("/dev/shm is not another device here");
    // Not being saved must not mean not being shown.
    QVERIFY(outcome.previews.contains(QStringLiteral("other.png")));
    QVERIFY(!QFile::exists(thumbRoot() + QLatin1String("large/") + cacheName(other)));
}

void PreviewJobTest::noKeyNoSave()
{
    // The second item has no canonical path (a link to nothing), so no cache key: its preview
    // must not be filed under the key of the item before it.
    const QString real = m_home + QLatin1String("/real.png");
    QVERIFY(writeImage(real, QSize(64, 64), SourceColor));
    const QString ghost = m_home + QLatin1String("/ghost");
    // The first argument is the target, which does not exist, and the second is the link. The type
    // is set by hand below, so that a plug-in accepts the item although there is no content to
    // look at.
    QVERIFY(QFile::link(m_home + QLatin1String("/nowhere"), ghost));
    const Outcome outcome = runItems({fileItem(real), fileItem(ghost, QStringLiteral("application/x-tovo-exact"))},
                                     QSize(128, 128), {QStringLiteral("imagethumbnail"), QStringLiteral("exactthumb")});
    // Whether the link gets a preview or fails is left open on purpose: either way there are two
    // item signals and the result.
    QCOMPARE(outcome.events.size(), 3);
    QVERIFY(outcome.events.contains(QStringLiteral("got real.png")));
    const QImage cached(thumbRoot() + QLatin1String("normal/") + cacheName(real));
    // Would be the colour of exactthumb if the second preview had been written over the first.
    QCOMPARE(cached.pixelColor(10, 10), SourceColor);
    // One file in total also rules out that the second preview was stored under some other name,
    // for instance one made from an empty key.
    QCOMPARE(QDir(thumbRoot() + QLatin1String("normal")).entryList(QDir::Files).size(), 1);
}

void PreviewJobTest::pluginChoice_data()
{
    QTest::addColumn<QString>("mimeType");
    QTest::addColumn<QStringList>("enabled");
    QTest::addColumn<QString>("chosen"); // empty: the item fails at the start
    // The list of enabled plug-ins is empty and the item still gets its preview, so a match by
    // protocol does not depend on that list.
    QTest::newRow("protocol map, not even enabled") << "application/x-tovo-proto" << QStringList() << "protofile";
    QTest::newRow("exact type") << "application/x-tovo-exact" << QStringList{QStringLiteral("exactthumb")}
                                << "exactthumb";
    // Same type as the row above, but the plug-in that takes it is installed without being
    // enabled, and that is not enough.
    QTest::newRow("exact type, not enabled") << "application/x-tovo-exact" << QStringList() << "";
    // textthumbnail stands first in the list and matches by its group, yet ancestorthumb wins. The
    // closeness of the match decides, not the order of the list.
    QTest::newRow("ancestor before group")
        << "text/x-csrc" << QStringList{QStringLiteral("textthumbnail"), QStringLiteral("ancestorthumb")}
        << "ancestorthumb";
    QTest::newRow("group type/*") << "text/x-foo" << QStringList{QStringLiteral("textthumbnail")} << "textthumbnail";
    QTest::newRow("no plug-in") << "application/x-tovo-exact" << QStringList{QStringLiteral("textthumbnail")} << "";
}

void PreviewJobTest::pluginChoice()
{
    QFETCH(QString, mimeType);
    QFETCH(QStringList, enabled);
    QFETCH(QString, chosen);
    const QString path = m_home + QLatin1String("/item.data");
    QVERIFY(TovoTest::writeFile(path, "some bytes"));

    const Outcome outcome = runItems({fileItem(path, mimeType)}, QSize(64, 64), enabled);
    if (chosen.isEmpty()) {
        // At once: no worker is asked about an item no plug-in takes.
        QCOMPARE(outcome.events, (QStringList{QStringLiteral("failed item.data"), QStringLiteral("result 0")}));
        // Zero stat jobs shows that the choice of plug-in comes before any request about the file.
        QCOMPARE(outcome.statJobs, 0);
        return;
    }
    QCOMPARE(outcome.events, (QStringList{QStringLiteral("got item.data"), QStringLiteral("result 0")}));
    // Each test thumbnailer paints its own colour, so the pixel in the middle identifies the
    // plug-in that made the preview.
    QCOMPARE(centreColor(outcome.previews.value(QStringLiteral("item.data"))), TestThumbColors::colorOf(chosen));
}

void PreviewJobTest::pluginLists()
{
    const QStringList available = PreviewJob::availablePlugins();
    for (const char *id : {"imagethumbnail", "exactthumb", "textthumbnail"})
        QVERIFY2(available.contains(QLatin1String(id)), id);
    // The defaults are derived from the full list, which also fixes their order: the same as in
    // availablePlugins(), with textthumbnail taken out.
    QStringList defaults = available;
    defaults.removeAll(QStringLiteral("textthumbnail"));
    QCOMPARE(PreviewJob::defaultPlugins(), defaults);

    // The image thumbnailer takes what the image reader reads.
    QStringList readable;
    const QList<QByteArray> types = QImageReader::supportedMimeTypes();
    // The comparison below is one of lists, so the plug-in has to report the types in the same
    // order as the image reader.
    for (const QByteArray &type : types)
        readable << QString::fromLatin1(type);
    for (const MPluginMetaData &plugin : PreviewJob::availableThumbnailerPlugins()) {
        if (plugin.pluginId() == QLatin1String("imagethumbnail"))
            QCOMPARE(plugin.mimeTypes(), readable);
    }
    const QStringList supported = PreviewJob::supportedMimeTypes();
    QVERIFY(supported.contains(QStringLiteral("image/png")) && supported.contains(QStringLiteral("text/*")));
}

void PreviewJobTest::sequences()
{
    const QString path = m_home + QLatin1String("/pages.seq");
    QVERIFY(TovoTest::writeFile(path, "pages"));
    const QStringList plugins{QStringLiteral("seqthumb")};

    // Index 0 is cached like any preview.
    const Outcome first = runItems({fileItem(path, QStringLiteral("application/x-tovo-seq"))}, QSize(64, 64), plugins);
    // seqthumb paints another colour for each index, so the colour also shows which page was made.
    QCOMPARE(centreColor(first.previews.value(QStringLiteral("pages.seq"))),
             TestThumbColors::colorOf(QStringLiteral("seqthumb"), 0));
    const QString cacheFile = thumbRoot() + QLatin1String("normal/") + cacheName(path);
    QVERIFY(QFile::exists(cacheFile));
    QVERIFY(first.handlesSequences);
    // The value comes from the test thumbnailer and travels through the worker to the job; run()
    // picks it up when the result arrives.
    QCOMPARE(first.wraparound, 3.0f);

    // Another index skips the cached first page and saves nothing.
    QVERIFY(QFile::remove(cacheFile));
    // The first run's file is gone by now, so a file found at the end could only have been written
    // by this job.
    auto *job = Tovo::filePreview({fileItem(path, QStringLiteral("application/x-tovo-seq"))}, QSize(64, 64), &plugins);
    job->setSequenceIndex(2);
    const Outcome second = run(job);
    QCOMPARE(second.transferJobs, 1);
    QCOMPARE(centreColor(second.previews.value(QStringLiteral("pages.seq"))),
             TestThumbColors::colorOf(QStringLiteral("seqthumb"), 2));
    // The cache name is made from the URL alone and holds no index. A saved page 2 would later be
    // taken for the first page.
    QVERIFY(!QFile::exists(cacheFile));
}

void PreviewJobTest::orderAndRemoval()
{
    MFileItemList items;
    // The positions count: items 2 and 3, "slow" and "c", are the ones removed later, and the two
    // "none" items are placed between the others to show that they are reported first.
    const QStringList names{QStringLiteral("a"), QStringLiteral("none1"), QStringLiteral("slow"),
                            QStringLiteral("c"), QStringLiteral("none2"), QStringLiteral("d")};
    for (const QString &name : names) {
        const QString path = m_home + QLatin1Char('/') + name;
        QVERIFY(TovoTest::writeFile(path, name.toUtf8()));
        // Neither of the two enabled plug-ins takes text/x-foo, so the "none" items fail at the
        // start.
        const QString type = name.startsWith(QLatin1String("none")) ? QStringLiteral("text/x-foo")
                             : name == QLatin1String("slow")        ? QStringLiteral("application/x-tovo-slow")
                                                                    : QStringLiteral("application/x-tovo-exact");
        items << fileItem(path, type);
    }
    const QStringList plugins{QStringLiteral("exactthumb"), QStringLiteral("slowthumb")};
    auto *job = Tovo::filePreview(items, QSize(64, 64), &plugins);
    // The URLs are copied out here because the lambdas need them after the job has begun its work.
    const QUrl slowUrl = items.at(2).url();
    const QUrl cUrl = items.at(3).url();
    // Shows that the job did not wait, provided that slowthumb alone takes longer than the limit
    // checked at the end. Whoever shortens the plug-in's delay has to lower that limit too.
    QElapsedTimer timer;
    timer.start();
    const Outcome outcome = run(job, [&](PreviewJob *job, const QString &name) {
        if (name == QLatin1String("a")) {
            // "c" is still pending; "slow" is about to be the item in work.
            job->removeItem(cUrl);
            // The zero timer fires after this slot has returned to the job and the event loop runs
            // again. Removing the item directly would reach it while it was still pending, which
            // is the case "c" already covers.
            QTimer::singleShot(0, job, [job, slowUrl] { job->removeItem(slowUrl); });
        }
    });
    // Six items went in and four are reported: a removed item causes neither gotPreview nor
    // failed, and the job still ends without an error.
    QCOMPARE(outcome.events,
             (QStringList{QStringLiteral("failed none1"), QStringLiteral("failed none2"), QStringLiteral("got a"),
                          QStringLiteral("got d"), QStringLiteral("result 0")}));
    // The slow plug-in was abandoned, not waited for.
    QVERIFY2(timer.elapsed() < 4500, qPrintable(QString::number(timer.elapsed())));
}

void PreviewJobTest::killedFromItsSlot()
{
    MFileItemList items;
    // The item without a plug-in stands in the middle and "b" comes last, so a job that went on
    // after the kill would show itself by a further event.
    for (const QString &name : {QStringLiteral("a"), QStringLiteral("none"), QStringLiteral("b")}) {
        QVERIFY(TovoTest::writeFile(m_home + QLatin1Char('/') + name, "x"));
        items << fileItem(m_home + QLatin1Char('/') + name, name == QLatin1String("none")
                                                                ? QStringLiteral("text/x-foo")
                                                                : QStringLiteral("application/x-tovo-exact"));
    }
    // Killed by the first signal of each kind: nothing more comes, and no sub-job outlives it.
    for (const QString &killer : {QStringLiteral("failed none"), QStringLiteral("got a")}) {
        const QStringList plugins{QStringLiteral("exactthumb")};
        auto *job = Tovo::filePreview(items, QSize(32, 32), &plugins);
        QStringList events;
        // The job pointer is captured by value and the list by reference. That holds because the
        // loop does not leave this round before the job is gone, unless the wait below fails.
        QObject::connect(job, &PreviewJob::gotPreview, job, [&, job](const MFileItem &item, const QPixmap &) {
            events << QLatin1String("got ") + nameOf(item);
            if (events.last() == killer)
                job->kill();
        });
        QObject::connect(job, &PreviewJob::failed, job, [&, job](const MFileItem &item) {
            events << QLatin1String("failed ") + nameOf(item);
            if (events.last() == killer)
                job->kill();
        });
        // Becomes null when the job deletes itself. Waiting for that proves that a kill from
        // inside the job's own signal neither crashes nor leaves the job behind.
        QPointer<PreviewJob> guard(job);
        QVERIFY(QTest::qWaitFor([&] { return guard.isNull(); }, 20000));
        // Items without a plug-in fail at the start, before any other.
        QCOMPARE(events.last(), killer);
        // Killed by "failed none", the job has sent one signal. Killed by "got a" it has sent two,
        // because "failed none" came before it. "b" is not reported in either case.
        QCOMPARE(events.size(), killer == QLatin1String("got a") ? 2 : 1);
    }
}

void PreviewJobTest::badImages()
{
    QImage good(QSize(64, 64), QImage::Format_RGB32);
    good.fill(SourceColor);
    QByteArray png;
    QByteArray jpeg;
    {
        // The inner block closes the buffer before the bytes are used.
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        good.save(&buffer, "PNG");
    }
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        good.save(&buffer, "JPEG");
    }
    // A PNG header that claims 100000 x 100000 pixels, with a correct checksum.
    QByteArray huge = png.left(8);
    {
        // The checksum of a PNG chunk covers its type and its data but not the length in front, so
        // these 17 bytes are put together separately first.
        QByteArray ihdr("IHDR");
        // QDataStream writes big-endian by default, as PNG requires. The five single bytes are bit
        // depth 8, colour type 6 for RGB with alpha, and the standard values for compression,
        // filter and interlacing. Append keeps the four letters already there.
        QDataStream(&ihdr, QIODevice::Append)
            << quint32(100000) << quint32(100000) << quint8(8) << quint8(6) << quint8(0) << quint8(0) << quint8(0);
        // CRC-32 as PNG defines it: start with all bits set, take the bytes in one by one, and
        // invert at the end. With a wrong checksum the reader could refuse the file for that
        // reason, and the enormous size would not be tested.
        quint32 crc = 0xffffffffu;
        for (const char byte : std::as_const(ihdr)) {
            // The cast prevents sign extension. 100000 is 0x000186A0, and its byte 0x86 as a
            // signed char would turn into 0xFFFFFF86 and spoil the upper bits.
            crc ^= quint8(byte);
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
        QDataStream stream(&huge, QIODevice::Append);
        // The length counts the data alone: twice 4 bytes for the size and 5 single bytes make 13.
        stream << quint32(13);
        // Raw, because the stream operator for a QByteArray would put its own length in front of
        // the bytes.
        stream.writeRawData(ihdr.constData(), int(ihdr.size()));
        stream << quint32(~crc);
        // Skips the signature and the old header of the good file, 8 + 4 + 4 + 13 + 4 = 33 bytes,
        // and takes over the chunks that follow.
        huge += png.mid(33);
    }
    const QList<QPair<QString, QByteArray>> bad{
        {QStringLiteral("empty.png"), QByteArray()},
        {QStringLiteral("corrupt.png"), png.left(8) + QByteArray(200, 'x')},
        {QStringLiteral("truncated.png"), png.left(png.size() / 2)},
        {QStringLiteral("truncated.jpg"), jpeg.left(jpeg.size() / 3)},
        {QStringLiteral("huge.png"), huge},
    };
    MFileItemList items;
    QStringList expected;
    for (const auto &[name, bytes] : bad) {
        QVERIFY(TovoTest::writeFile(m_home + QLatin1Char('/') + name, bytes));
        // The type is set by hand so that even the empty and the corrupt file go to the image
        // thumbnailer, and the failure comes from reading them.
        items << fileItem(m_home + QLatin1Char('/') + name, name.endsWith(QLatin1String(".jpg"))
                                                                ? QStringLiteral("image/jpeg")
                                                                : QStringLiteral("image/png"));
        expected << QLatin1String("failed ") + name;
    }
    QVERIFY(TovoTest::writeFile(m_home + QLatin1String("/good.png"), png));
    // The good file comes last: it gets its preview only if none of the five before it stopped the
    // job or left the worker unusable.
    items << fileItem(m_home + QLatin1String("/good.png"));
    expected << QStringLiteral("got good.png") << QStringLiteral("result 0");

    const Outcome outcome = runItems(items, QSize(128, 128), ImagePlugins);
    // The failures keep the order of the items here, because they arise while each item is worked
    // on. Items without a plug-in would all be reported at the start.
    QCOMPARE(outcome.events, expected);
}

void PreviewJobTest::unusableCache_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("cache folder is a file") << "file";
    QTest::newRow("unwritable cache folder") << "immutable";
    QTest::newRow("full cache") << "full";
}

void PreviewJobTest::unusableCache()
{
    QFETCH(QString, kind);
    const QString large = thumbRoot() + QLatin1String("large");
    // Takes back what a row did to the file system. It stays empty for the row that needs nothing
    // undone.
    std::function<void()> undo;
    if (kind == QLatin1String("file")) {
        // A plain file stands where the thumbnails folder should be, so the folder cannot be
        // created.
        QVERIFY(QDir().mkpath(m_home + QLatin1String("/.qttest/cache")));
        QVERIFY(TovoTest::writeFile(m_home + QLatin1String("/.qttest/cache/thumbnails"), "not a folder"));
    } else if (kind == QLatin1String("immutable")) {
        // The immutable flag stops root as well, whom a mere change of the folder's mode would
        // not. It also blocks the deletion of the temporary home, so it has to be taken off again.
        QVERIFY(QDir().mkpath(large));
        if (!runAsRoot({QStringLiteral("chattr"), QStringLiteral("+i"), large}))
            QSKIP("chattr +i is refused here");
        undo = [large] { runAsRoot({QStringLiteral("chattr"), QStringLiteral("-i"), large}); };
    } else {
        // The file and the cache on one small file system that is full.
        if (::mount("tmpfs", QFile::encodeName(m_home).constData(), "tmpfs", 0, "size=256k,mode=0700") != 0)
            QSKIP("mounting a tmpfs is refused here");
        // Captured by value so that undo does not depend on the test object. MNT_DETACH takes the
        // mount away even if some process still has a file open in it.
        const QString home = m_home;
        undo = [home] { ::umount2(QFile::encodeName(home).constData(), MNT_DETACH); };
        // Has to happen before the file system is filled, as there is no room for new folders
        // afterwards. The picture below is written before that point too.
        QVERIFY(QDir().mkpath(large));
    }
    const QString path = m_home + QLatin1String("/picture.png");
    QVERIFY(writeImage(path, QSize(64, 64), SourceColor));
    if (kind == QLatin1String("full")) {
        // Unbuffered, down to the last byte the file system takes.
        const int fd = ::open(QFile::encodeName(m_home + QLatin1String("/filler")).constData(),
                              O_WRONLY | O_CREAT | O_TRUNC, 0600);
        QVERIFY(fd >= 0);
        // Whole blocks are written until one no longer fits, then the size is halved: 4096, 2048
        // and so on down to 1. This uses up the remainder that a full block would leave.
        const QByteArray block(4096, 'f');
        for (qsizetype chunk = block.size(); chunk > 0; chunk /= 2) {
            while (::write(fd, block.constData(), size_t(chunk)) == chunk) { }
        }
        ::close(fd);
        struct statvfs fs;
        // Makes sure that the file system is really full, since the row would otherwise pass
        // without testing anything.
        QVERIFY(::statvfs(QFile::encodeName(m_home).constData(), &fs) == 0);
        QCOMPARE(fs.f_bavail, 0ul);
    }

    const Outcome outcome = runItems({fileItem(path)}, QSize(256, 256), ImagePlugins);
    // Listed before undo() runs, because unmounting makes the folder disappear. Hidden files are
    // included so that a temporary file with a leading dot is found.
    const QStringList left = QDir(large).entryList(QDir::Files | QDir::Hidden);
    // Runs ahead of the comparisons: a failing one returns at once and would leave the mount or
    // the immutable folder behind.
    if (undo)
        undo();
    // Shown all the same, and nothing half-written is left behind.
    QCOMPARE(outcome.events, (QStringList{QStringLiteral("got picture.png"), QStringLiteral("result 0")}));
    QCOMPARE(centreColor(outcome.previews.value(QStringLiteral("picture.png"))), SourceColor);
    QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char(' '))
                                        + QString::number(QFileInfo(large + QLatin1Char('/') + left.value(0)).size())));
}

void PreviewJobTest::workerFaults()
{
    // The worker's process dies with the first item; a fresh one makes the next.
    MFileItemList items;
    // A good item follows each faulty one. "one" shows that the job recovers from the crash, and
    // "two" that it goes on after a thumbnailer that merely reports failure.
    const QList<QPair<QString, QString>> kinds{{QStringLiteral("crash"), QStringLiteral("application/x-tovo-crash")},
                                               {QStringLiteral("one"), QStringLiteral("application/x-tovo-exact")},
                                               {QStringLiteral("fail"), QStringLiteral("application/x-tovo-fail")},
                                               {QStringLiteral("two"), QStringLiteral("application/x-tovo-exact")}};
    for (const auto &[name, type] : kinds) {
        QVERIFY(TovoTest::writeFile(m_home + QLatin1Char('/') + name, "x"));
        items << fileItem(m_home + QLatin1Char('/') + name, type);
    }
    const Outcome outcome =
        runItems(items, QSize(32, 32),
                 {QStringLiteral("crashthumb"), QStringLiteral("exactthumb"), QStringLiteral("failthumb")});
    QCOMPARE(outcome.events,
             (QStringList{QStringLiteral("failed crash"), QStringLiteral("got one"), QStringLiteral("failed fail"),
                          QStringLiteral("got two"), QStringLiteral("result 0")}));
}

bool PreviewJobTest::startServer(NginxServer &server)
{
    // False stands both for a missing nginx and for one that does not start; the callers skip
    // their test in either case, and the warning below tells the second case apart.
    if (!NginxServer::isAvailable())
        return false;
    NginxServer::Options options;
    // Slow enough that a copy is surely cut off midway.
    options.extraLocations = QStringLiteral("location /slow/ { limit_rate 16k; }\n");
    QString error;
    if (!server.start(options, &error)) {
        qWarning() << "nginx did not start:" << error;
        return false;
    }
    return true;
}

void PreviewJobTest::remoteItems()
{
    NginxServer server;
    if (!startServer(server))
        QSKIP("nginx is not available");
    QImage image(QSize(300, 150), QImage::Format_RGB32);
    image.fill(SourceColor);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(image.save(&buffer, "PNG"));
    QVERIFY(server.writeFile(QStringLiteral("remote.png"), png));
    // Type and mode are given, so the item is known to be a regular PNG file without a question to
    // the server.
    const MFileItem item(server.url(QStringLiteral("/remote.png")), QStringLiteral("image/png"), RegularFile);

    // By default remote files are not previewed at all.
    QCOMPARE(runItems({item}, QSize(128, 128), ImagePlugins).events,
             (QStringList{QStringLiteral("failed remote.png"), QStringLiteral("result 0")}));

    // Allowed, it is copied, previewed from the copy, and the copy is gone afterwards.
    setPreviewSetting(QStringLiteral("MaximumRemoteSize"), 10 * 1024 * 1024);
    const Outcome outcome = runItems({item}, QSize(128, 128), ImagePlugins);
    QCOMPARE(outcome.events, (QStringList{QStringLiteral("got remote.png"), QStringLiteral("result 0")}));
    const QPixmap pixmap = outcome.previews.value(QStringLiteral("remote.png"));
    // 300 x 150 scaled into 128 x 128 keeps its proportions and becomes 128 x 64.
    QCOMPARE(pixmap.size(), QSize(128, 64));
    QCOMPARE(centreColor(pixmap), SourceColor);
    QCOMPARE(temporaryCopiesLeft(), QStringList());
    // A job whose first item is remote has no cache decision to go by: nothing is saved.
    QCOMPARE(QDir(thumbRoot() + QLatin1String("normal")).entryList(QDir::Files), QStringList());
}

void PreviewJobTest::temporaryCopies_data()
{
    QTest::addColumn<bool>("kill");
    // Two ways to cut the copy off: the first ends the whole job, the second takes away its only
    // item and lets the job finish by itself.
    QTest::newRow("job killed mid-copy") << true;
    QTest::newRow("item removed mid-copy") << false;
}

void PreviewJobTest::temporaryCopies()
{
    QFETCH(bool, kill);
    NginxServer server;
    if (!startServer(server))
        QSKIP("nginx is not available");
    // 512 KiB at 16 KiB per second take about 32 seconds. That is longer than the 20 seconds
    // allowed for the first bytes to show up, so the copy is still running when it is cut off.
    QVERIFY(server.writeFile(QStringLiteral("slow/big.png"), QByteArray(512 * 1024, 'p')));
    // Needed before the job is made: by default a remote item fails at once, and no copy would
    // appear.
    setPreviewSetting(QStringLiteral("MaximumRemoteSize"), 10 * 1024 * 1024);
    const MFileItem item(server.url(QStringLiteral("/slow/big.png")), QStringLiteral("image/png"), RegularFile);

    auto *job = Tovo::filePreview({item}, QSize(128, 128), &ImagePlugins);
    // The unique_ptr owns the job here. If the job also deleted itself at its end, it would be
    // destroyed twice.
    job->setAutoDelete(false);
    std::unique_ptr<PreviewJob> keep(job);
    QStringList emitted;
    connect(job, &PreviewJob::gotPreview, job, [&](const MFileItem &) { emitted << QStringLiteral("got"); });
    connect(job, &PreviewJob::failed, job, [&](const MFileItem &) { emitted << QStringLiteral("failed"); });
    TovoTest::ResultRecorder recorder;
    recorder.watch(job);
    // Under way: the copy exists and has some of the bytes.
    QVERIFY(QTest::qWaitFor(
        [&] {
            const QStringList copies = temporaryCopiesLeft();
            for (const QString &copy : copies) {
                // The file can exist before any data has arrived. Waiting for a size above zero
                // makes sure that the transfer has begun.
                if (QFileInfo(m_tmp + QLatin1Char('/') + copy).size() > 0)
                    return true;
            }
            return false;
        },
        20000));
    if (kill) {
        QVERIFY(job->kill());
    } else {
        job->removeItem(item.url());
        // With its only item removed the job has nothing left to do and has to end by itself, with
        // error 0 and not as if it had been cancelled.
        QVERIFY(QTest::qWaitFor([&] { return recorder.count > 0; }, 10000));
        QCOMPARE(recorder.error, 0);
    }
    // Checked without a further wait: the copy has to be gone by the time kill() returns or the
    // result has arrived.
    QCOMPARE(temporaryCopiesLeft(), QStringList());
    // Nor does one appear once the cut-off worker has gone.
    QTest::qWait(300);
    QCOMPARE(temporaryCopiesLeft(), QStringList());
    // An item that was cut off is reported neither as done nor as failed, in both rows.
    QCOMPARE(emitted, QStringList());
}

// Pixmaps need a GUI application object, which this macro creates before the tests run; the
// variant without a GUI would not do.
QTEST_MAIN(PreviewJobTest)
#include "previewjobtest.moc"

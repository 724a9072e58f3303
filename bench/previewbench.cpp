// Previews against what a program doing it by hand would spend, measured in the same run:
//  - cache hits (the item's stat job, the cached PNG read, scaling and the signal) beside a bare
//    stat(2) plus a QImage load of the same cached PNG;
//  - misses: photos of 2000 x 1500 previewed at 256 and cached, with the thumbnail worker in a
//    thread and in a tovoworker process, beside QImageReader scaled reads plus PNG writes of
//    the same images.
// Sizes: PREVIEW_BENCH_HITS (200 cached images), PREVIEW_BENCH_PHOTOS (30; 100 for the full figure), PREVIEW_BENCH_ROUNDS
// (3).
#include "benchsupport.h"

#include "jobtesthelpers.h"
#include "previewjob.h"
#include "scheduler_p.h"
#include "worker_p.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

// Runs one preview job over the items; milliseconds, or -1 when not every item got a preview.
double previewAll(const MFileItemList &items, int side)
{
    const QStringList plugins{QStringLiteral("imagethumbnail")};
    QElapsedTimer timer;
    timer.start();
    Tovo::PreviewJob *job = Tovo::filePreview(items, QSize(side, side), &plugins);
    int previews = 0;
    QObject::connect(job, &Tovo::PreviewJob::gotPreview, job, [&previews] { ++previews; });
    TovoTest::ResultRecorder recorder;
    if (!recorder.waitFor(job, 600000) || previews != items.size()) {
        return -1;
    }
    return double(timer.nsecsElapsed()) / 1e6;
}

// A photo-like image: a gradient with noise, which compresses as a photograph does.
QImage photo(int index)
{
    QImage image(2000, 1500, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 2000, 1500);
    gradient.setColorAt(0, QColor::fromHsv((index * 37) % 360, 180, 220));
    gradient.setColorAt(1, QColor::fromHsv((index * 37 + 120) % 360, 200, 90));
    painter.fillRect(image.rect(), gradient);
    painter.end();
    QRandomGenerator random{quint32(index)};
    for (int y = 0; y < image.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int noise = int(random.bounded(24)) - 12;
            const QRgb p = line[x];
            line[x] = qRgb(qBound(0, qRed(p) + noise, 255), qBound(0, qGreen(p) + noise, 255),
                           qBound(0, qBlue(p) + noise, 255));
        }
    }
    return image;
}

void clearCache()
{
    QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QLatin1String("/thumbnails"))
        .removeRecursively();
}

// Runs the thumbnail worker in a thread or in processes from now on.
void useWorkerThread(bool thread)
{
    Tovo::currentSchedulerPrivate()->setQueueForProtocol(QStringLiteral("thumbnail"), nullptr);
    Tovo::setWorkerThreadProtocols(thread ? QStringList{QStringLiteral("thumbnail")} : QStringList());
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QTemporaryDir cacheHome;
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cacheHome.path()));
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    const int hitCount = int(Bench::envNumber("PREVIEW_BENCH_HITS", 200));
    const int photoCount = int(Bench::envNumber("PREVIEW_BENCH_PHOTOS", 30));
    const int rounds = int(Bench::envNumber("PREVIEW_BENCH_ROUNDS", 3));
    useWorkerThread(true);

    // Hits: the cache filled once, then read.
    MFileItemList small;
    for (int i = 0; i < hitCount; ++i) {
        const QString path = dir.filePath(QStringLiteral("small%1.png").arg(i));
        QImage image(320, 240, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(i % 360, 200, 200));
        image.save(path);
        small << MFileItem(QUrl::fromLocalFile(path));
    }
    if (previewAll(small, 256) < 0) {
        std::fprintf(stderr, "previewbench: the first previews failed\n");
        return 1;
    }
    QStringList cached;
    const QString large =
        QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QLatin1String("/thumbnails/large/");
    for (const QString &name : QDir(large).entryList(QDir::Files)) {
        cached << large + name;
    }
    Bench::Rounds hits;
    Bench::Rounds bare;
    for (int round = 0; round < rounds + 2; ++round) {
        const double tovo = previewAll(small, 256);
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < cached.size(); ++i) {
            struct stat st;
            ::stat(QFile::encodeName(small.at(i).localPath()).constData(), &st);
            QImage image;
            image.load(cached.at(i), "PNG");
        }
        const double base = double(timer.nsecsElapsed()) / 1e6;
        hits.add(tovo / hitCount * 1000.0);
        bare.add(base / hitCount * 1000.0);
    }
    Bench::printRatio(qPrintable(QStringLiteral("preview cache hit (%1 items)").arg(hitCount)), "us", hits,
                      "stat+QImage load", bare);

    // Misses: photos, previewed and cached.
    MFileItemList photos;
    for (int i = 0; i < photoCount; ++i) {
        const QString path = dir.filePath(QStringLiteral("photo%1.jpg").arg(i));
        photo(i).save(path, "JPEG", 85);
        photos << MFileItem(QUrl::fromLocalFile(path));
    }
    Bench::Rounds byHand;
    QTemporaryDir out;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < photos.size(); ++i) {
            QImageReader reader(photos.at(i).localPath());
            reader.setAutoTransform(true);
            reader.setScaledSize(reader.size().scaled(256, 256, Qt::KeepAspectRatio));
            reader.read().save(out.filePath(QStringLiteral("%1.png").arg(i)), "PNG");
        }
        byHand.add(double(timer.nsecsElapsed()) / 1e6);
    }
    for (const bool thread : {true, false}) {
        useWorkerThread(thread);
        Bench::Rounds misses;
        for (int round = 0; round < rounds; ++round) {
            clearCache();
            const double ms = previewAll(photos, 256);
            if (ms < 0) {
                std::fprintf(stderr, "previewbench: previews of the photos failed\n");
                return 1;
            }
            misses.add(ms);
        }
        const QString what = QStringLiteral("%1 photos 2000x1500 at 256, worker in a %2")
                                 .arg(photoCount)
                                 .arg(thread ? QStringLiteral("thread") : QStringLiteral("process"));
        Bench::printRatio(qPrintable(what), "ms", misses, "QImageReader+PNG write", byHand);
    }
    return 0;
}

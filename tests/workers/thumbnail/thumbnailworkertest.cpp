// The "thumbnail" worker, in a worker process and in a thread, asked the way the preview job
// asks it: the request metadata, the reply's layout and metadata, the image thumbnailer's
// scaling and orientation, and the requests it refuses.
#include "buildtree.h"
#include "jobtesthelpers.h"
#include "scheduler_p.h"
#include "thumbnailreply_p.h"
#include "transferjob.h"
#include "worker_p.h"

#include <QDir>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QTest>

namespace {
// What one request came back with. The error keeps its start value of -1 when the job does not end
// within the recorder's wait, which matches neither the 0 that images() wants nor the positive
// code that refused() wants, so a hanging worker fails both tests.
struct Reply
{
    int error = -1;
    QString errorText;
    QImage image;
    Tovo::MetaData metaData;
};

// Runs one thumbnail job to its end and hands back copies of what it gave. The metadata and the
// signal connections are set up before waitFor() runs the event loop, so that nothing the job
// emits is missed.
Reply ask(const QString &path, const QMap<QString, QString> &metaData)
{
    QUrl url;
    url.setScheme(QStringLiteral("thumbnail"));
    // DecodedMode takes the path literally, so a "%" in the name of the temporary folder would not
    // be read as an escape.
    url.setPath(path, QUrl::DecodedMode);
    Tovo::TransferJob *job = Tovo::get(url, Tovo::NoReload, Tovo::HideProgressInfo);
    job->addMetaData(metaData);
    QByteArray data;
    // The encoded reply may arrive in more than one piece, so the chunks are joined here and
    // decoded once the job has ended.
    QObject::connect(job, &Tovo::TransferJob::data, job,
                     [&data](Tovo::Job *, const QByteArray &chunk) { data += chunk; });
    Reply reply;
    // The reply's metadata is copied while the result signal is being emitted, when the job surely
    // still exists; the job is not touched after waitFor() returns.
    QObject::connect(job, &MJob::result, job, [&reply, job] { reply.metaData = job->metaData(); });
    TovoTest::ResultRecorder recorder;
    if (!recorder.waitFor(job))
        return reply;
    reply.error = recorder.error;
    reply.errorText = recorder.errorText;
    // After a refusal there is no image to decode, and refused() expects a null image from this
    // call.
    reply.image = Tovo::ThumbnailReply::decode(data);
    return reply;
}

QString imageThumbnailer()
{
    return TovoTest::pluginFolder() + QLatin1String("/wv6/thumbcreator/imagethumbnail.so");
}

// Builds the metadata for a square box of the given size. The size is text so that refused() can
// pass malformed numbers. Both callers leave out the MIME type, so even turned.jpg is asked for as
// image/png.
QMap<QString, QString> request(const QString &plugin, const QString &size, const QString &mimeType = {})
{
    return {{QStringLiteral("plugin"), plugin},
            {QStringLiteral("width"), size},
            {QStringLiteral("height"), size},
            {QStringLiteral("mimeType"), mimeType.isEmpty() ? QStringLiteral("image/png") : mimeType},
            {QStringLiteral("devicePixelRatio"), QStringLiteral("1")}};
}
} // namespace

class ThumbnailWorkerTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void images_data();
    void images();
    void refused_data();
    void refused();

private:
    // The source images live here for the whole run. The tests read them and write nothing back,
    // so their order does not matter.
    QTemporaryDir m_dir{QStringLiteral(TOVO_TEST_DATA_DIR "/thumbnailworkertest-XXXXXX")};
};

// Writes the files that the data rows name. Only gone.png has no file here, because its row needs
// one that is missing.
void ThumbnailWorkerTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QImage wide(QSize(1000, 500), QImage::Format_RGB32);
    wide.fill(Qt::blue);
    QVERIFY(wide.save(m_dir.filePath(QStringLiteral("wide.png"))));
    QVERIFY(wide.copy(0, 0, 100, 50).save(m_dir.filePath(QStringLiteral("small.png"))));
    // Stored 400 x 200 on its side: shown upright it is 200 x 400.
    QImageWriter writer(m_dir.filePath(QStringLiteral("turned.jpg")), "jpeg");
    // The rotation is recorded in the file and the stored pixels stay 400 x 200. A thumbnailer
    // that ignored it would return 256 x 128 instead of the expected 128 x 256.
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    QVERIFY(writer.write(wide.scaled(400, 200)));
    // Opening for writing creates junk.png with no bytes in it, and the temporary QFile closes it
    // again at the end of the statement.
    QVERIFY(QFile(m_dir.filePath(QStringLiteral("junk.png"))).open(QIODevice::WriteOnly));
}

// The expected size is the source scaled to fit a box of 256 times the ratio. For wide.png at
// ratio 1 the factor is 256 / 1000, which gives 256 x 128; at ratio 2 the box is 512 and the
// result 512 x 256.
void ThumbnailWorkerTest::images_data()
{
    QTest::addColumn<bool>("thread");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("plugin"); // "" the image thumbnailer's path
    QTest::addColumn<QString>("dpr");
    QTest::addColumn<QSize>("size");
    for (const bool thread : {false, true}) {
        const QByteArray mode = thread ? "thread: " : "process: ";
        QTest::newRow(QByteArray(mode + "scaled, aspect kept").constData()) << thread << "wide.png"
                                                                            << ""
                                                                            << "1" << QSize(256, 128);
        QTest::newRow(QByteArray(mode + "named by its id").constData()) << thread << "wide.png"
                                                                        << "imagethumbnail"
                                                                        << "1" << QSize(256, 128);
        QTest::newRow(QByteArray(mode + "at ratio 2").constData()) << thread << "wide.png"
                                                                   << ""
                                                                   << "2" << QSize(512, 256);
        // 100 x 50 already fits the box, so the size stays as it is instead of growing to 256 x
        // 128.
        QTest::newRow(QByteArray(mode + "never enlarged").constData()) << thread << "small.png"
                                                                       << ""
                                                                       << "1" << QSize(100, 50);
        // Upright the picture is 200 x 400, so the height is what meets the box: 256 / 400 of each
        // side gives 128 x 256.
        QTest::newRow(QByteArray(mode + "turned upright").constData()) << thread << "turned.jpg"
                                                                       << ""
                                                                       << "1" << QSize(128, 256);
    }
}

void ThumbnailWorkerTest::images()
{
    QFETCH(bool, thread);
    QFETCH(QString, file);
    QFETCH(QString, plugin);
    QFETCH(QString, dpr);
    QFETCH(QSize, size);
    // A fresh worker of the asked kind: the idle ones go with their queue.
    Tovo::currentSchedulerPrivate()->setQueueForProtocol(QStringLiteral("thumbnail"), nullptr);
    // This has to be set before ask() creates the job, as it decides between a thread and a
    // process for the worker.
    Tovo::setWorkerThreadProtocols(thread ? QStringList{QStringLiteral("thumbnail")} : QStringList());
    QMap<QString, QString> metaData = request(plugin.isEmpty() ? imageThumbnailer() : plugin, QStringLiteral("256"));
    metaData.insert(QStringLiteral("devicePixelRatio"), dpr);

    const Reply reply = ask(m_dir.filePath(file), metaData);
    // Reset before the first check: a failing QCOMPARE leaves the function at once, and the thread
    // setting would otherwise leak into later tests.
    Tovo::setWorkerThreadProtocols({});
    QCOMPARE(reply.error, 0);
    QCOMPARE(reply.image.size(), size);
    // The ratio travels with the image, so the 512 x 256 result at ratio 2 still stands for 256 x
    // 128 logical pixels.
    QCOMPARE(reply.image.devicePixelRatio(), dpr.toDouble());
    QCOMPARE(reply.metaData.value(QStringLiteral("handlesSequences")), QStringLiteral("0"));
    QCOMPARE(reply.metaData.value(QStringLiteral("sequenceIndexWraparoundPoint")), QStringLiteral("-1"));
}

// The last column is a part of the expected error text, which tells the refusals apart without
// fixing the whole message or the error code.
void ThumbnailWorkerTest::refused_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("plugin");
    QTest::addColumn<QString>("size");
    QTest::addColumn<QString>("text");
    // The empty name is sent as it stands here; images() instead replaces it with the path of the
    // image thumbnailer.
    QTest::newRow("no plug-in") << "wide.png"
                                << ""
                                << "256"
                                << "No plugin";
    QTest::newRow("unknown plug-in") << "wide.png"
                                     << "nosuchthumbnail"
                                     << "256"
                                     << "Cannot load";
    // A library outside a thumbnailer folder is never loaded, whatever the metadata says.
    QTest::newRow("library elsewhere") << "wide.png" << TovoTest::workerPluginPath(QStringLiteral("tovo_file")) << "256"
                                       << "Cannot load";
    QTest::newRow("no size") << "wide.png" << imageThumbnailer() << ""
                             << "invalid size";
    QTest::newRow("zero size") << "wide.png" << imageThumbnailer() << "0"
                               << "invalid size";
    // The text must be a number as a whole: "12px" is refused and not read as 12.
    QTest::newRow("size not a number") << "wide.png" << imageThumbnailer() << "12px"
                                       << "invalid size";
    // A well-formed number that is out of range gets the same answer as one that cannot be read.
    QTest::newRow("huge size") << "wide.png" << imageThumbnailer() << "1000000"
                               << "invalid size";
    QTest::newRow("not an image") << "junk.png" << imageThumbnailer() << "256"
                                  << "Cannot create thumbnail";
    QTest::newRow("missing file") << "gone.png" << imageThumbnailer() << "256"
                                  << "Cannot create thumbnail";
}

void ThumbnailWorkerTest::refused()
{
    QFETCH(QString, file);
    QFETCH(QString, plugin);
    QFETCH(QString, size);
    QFETCH(QString, text);
    const Reply reply = ask(m_dir.filePath(file), request(plugin, size));
    // A positive code rules out both success, which is 0, and a job that did not end, which is -1.
    QVERIFY2(reply.error > 0, qPrintable(reply.errorText));
    QVERIFY2(reply.errorText.contains(text), qPrintable(reply.errorText));
    QVERIFY(reply.image.isNull());
}

QTEST_MAIN(ThumbnailWorkerTest)
#include "thumbnailworkertest.moc"

// The thumbnailer interface's value types, and the reader of the thumbnail worker's replies on
// what a worker of another kind, a broken one or a hostile one may send.
#include "thumbnailreply_p.h"
#include "thumbnailrequest.h"
#include "thumbnailresult.h"

#include <QBuffer>
#include <QTest>

#include <limits>

// The value tests compare objects directly, while replies() gets one row at a time from
// replies_data(): the bytes of a reply and the size and ratio that decoding them must give.
class ThumbnailInterfaceTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void results();
    void requestCopies();
    void replies_data();
    void replies();
};

void ThumbnailInterfaceTest::results()
{
    // A failed result has a null image and a wraparound point of -1, the value a passed result
    // also starts with, so only isValid() and the image tell the two apart.
    const Tovo::ThumbnailResult failure = Tovo::ThumbnailResult::fail();
    QVERIFY(!failure.isValid());
    QVERIFY(failure.image().isNull());
    QCOMPARE(failure.sequenceIndexWraparoundPoint(), -1.0f);

    QImage image(4, 2, QImage::Format_RGB32);
    Tovo::ThumbnailResult pass = Tovo::ThumbnailResult::pass(image);
    QVERIFY(pass.isValid());
    QCOMPARE(pass.sequenceIndexWraparoundPoint(), -1.0f);
    // Copied before the setter runs: if the two results shared state without detaching, the copy
    // would read 7 afterwards and not -1.
    Tovo::ThumbnailResult copy = pass;
    pass.setSequenceIndexWraparoundPoint(7.0f);
    QCOMPARE(copy.sequenceIndexWraparoundPoint(), -1.0f);
    QCOMPARE(copy.image().size(), QSize(4, 2));
}

void ThumbnailInterfaceTest::requestCopies()
{
    Tovo::ThumbnailRequest original(QUrl(QStringLiteral("file:///a.png")), QSize(128, 64), QStringLiteral("image/png"),
                                    2.0, 3.5f);
    const Tovo::ThumbnailRequest copy(original);
    // Starts with a different value in each field, so a field that the assignment left out would
    // show below.
    Tovo::ThumbnailRequest assigned(QUrl(), QSize(), QString(), 1.0, 0.0f);
    assigned = original;
    // Changing the original later changes neither.
    original = Tovo::ThumbnailRequest(QUrl(QStringLiteral("file:///b.png")), QSize(1, 1), QStringLiteral("text/plain"),
                                      1.0, 0.0f);
    // Pointers keep the loop on the two objects themselves; a list of values would compare further
    // copies.
    for (const Tovo::ThumbnailRequest *request :
         std::initializer_list<const Tovo::ThumbnailRequest *>{&copy, &assigned}) {
        QCOMPARE(request->url(), QUrl(QStringLiteral("file:///a.png")));
        QCOMPARE(request->targetSize(), QSize(128, 64));
        QCOMPARE(request->mimeType(), QStringLiteral("image/png"));
        QCOMPARE(request->devicePixelRatio(), 2.0);
        QCOMPARE(request->sequenceIndex(), 3.5f);
    }
}

void ThumbnailInterfaceTest::replies_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QSize>("size"); // invalid: a null image
    QTest::addColumn<double>("ratio");

    QImage image(6, 3, QImage::Format_ARGB32);
    image.fill(Qt::red);
    image.setDevicePixelRatio(2.0);
    const QByteArray good = Tovo::ThumbnailReply::encode(image);
    QTest::newRow("the worker's reply") << good << QSize(6, 3) << 2.0;
    QByteArray bare;
    {
        QDataStream stream(&bare, QIODevice::WriteOnly);
        stream.setVersion(Tovo::ThumbnailReply::StreamVersion);
        stream << image;
    }
    // The streamed image does not carry its pixel ratio of 2, so the reader is expected to settle
    // on 1.
    QTest::newRow("a bare image") << bare << QSize(6, 3) << 1.0;
    // Builds a reply with a header by hand: three 4-byte integers and an 8-byte double, 20 bytes
    // in all, then the image. Only the ratio varies, so a bad one must cost the ratio and not the
    // picture.
    const auto withRatio = [&image](double ratio) {
        QByteArray data;
        QDataStream stream(&data, QIODevice::WriteOnly);
        stream.setVersion(Tovo::ThumbnailReply::StreamVersion);
        stream << qint32(6) << qint32(3) << qint32(image.format()) << ratio << image;
        return data;
    };
    QTest::newRow("ratio not a number") << withRatio(std::numeric_limits<double>::quiet_NaN()) << QSize(6, 3) << 1.0;
    QTest::newRow("negative ratio") << withRatio(-2.0) << QSize(6, 3) << 1.0;
    QTest::newRow("huge ratio") << withRatio(1e9) << QSize(6, 3) << 1.0;
    // From here on the size is invalid, so replies() returns before it looks at the ratio; 0.0 is
    // only a filler.
    QTest::newRow("null image") << Tovo::ThumbnailReply::encode(QImage()) << QSize() << 0.0;
    QTest::newRow("empty") << QByteArray() << QSize() << 0.0;
    QTest::newRow("cut short") << good.left(good.size() / 2) << QSize() << 0.0;
    // 20 bytes are 3 * 4 + 8, the whole header with no image behind it.
    QTest::newRow("header only") << good.left(20) << QSize() << 0.0;
    // 300 bytes are more than a header needs, so length alone does not give this reply away.
    QTest::newRow("junk") << QByteArray(300, '\xa5') << QSize() << 0.0;
}

void ThumbnailInterfaceTest::replies()
{
    QFETCH(QByteArray, reply);
    QFETCH(QSize, size);
    QFETCH(double, ratio);
    const QImage image = Tovo::ThumbnailReply::decode(reply);
    // A default QSize is -1 by -1 and thus invalid, which marks the rows that must not yield an
    // image.
    if (!size.isValid()) {
        QVERIFY(image.isNull());
        return;
    }
    // The size is in device pixels: it stays 6 by 3 even at ratio 2.
    QCOMPARE(image.size(), size);
    QCOMPARE(image.devicePixelRatio(), ratio);
    QCOMPARE(image.pixelColor(1, 1), QColor(Qt::red));
}

QTEST_GUILESS_MAIN(ThumbnailInterfaceTest)
#include "thumbnailinterfacetest.moc"

// The MIME type finder on the test worker (in tovoworker processes): stat where the protocol
// lists, get otherwise, the extension check and errors.
#include "mimetypefinderjob.h"

#include "buildtree.h"
#include "errorcodes.h"
#include "jobtesthelpers.h"

#include <QTest>

using namespace Tovo;
using TovoTest::ResultRecorder;

namespace {
struct Found
{
    ResultRecorder result;
    QString mimeType;
    QString suggestedFileName;
};

Found find(const QUrl &url, const QString &suggestedFileName = QString())
{
    Found found;
    auto *finder = new MimeTypeFinderJob(url);
    finder->setSuggestedFileName(suggestedFileName);
    found.result.watch(finder);
    QObject::connect(finder, &MJob::result, finder, [&found, finder]() {
        found.mimeType = finder->mimeType();
        found.suggestedFileName = finder->suggestedFileName();
    });
    finder->start();
    // The callers check the count.
    const bool ended = QTest::qWaitFor([&] { return found.result.count > 0; }, 30000);
    Q_UNUSED(ended)
    return found;
}
} // namespace

class MimeTypeFinderJobTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        TovoTest::addBuildTreePlugins();
        qRegisterMetaType<Tovo::Job *>();
    }

    void types_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("suggested");
        QTest::addColumn<QString>("type");
        // The stat entry says it is a folder.
        QTest::newRow("folder") << QStringLiteral("tovotest:/stat/dir?type=dir") << QString()
                                << QStringLiteral("inode/directory");
        // A file without type in its entry: the get's type stands...
        QTest::newRow("get") << QStringLiteral("tovotest:/data/notes?size=10&mime=text/plain") << QString()
                             << QStringLiteral("text/plain");
        // ...unless it is the generic one and the name says more.
        QTest::newRow("pdf by name") << QStringLiteral("tovotest:/data/report.pdf?size=10") << QString()
                                     << QStringLiteral("application/pdf");
        QTest::newRow("pdf by suggested name") << QStringLiteral("tovotest:/data/blob?size=10")
                                               << QStringLiteral("paper.pdf") << QStringLiteral("application/pdf");
        QTest::newRow("generic") << QStringLiteral("tovotest:/data/blob?size=10") << QString()
                                 << QStringLiteral("application/octet-stream");
        // A local file through the "file" worker: the get is a get of that file.
        QTest::newRow("local") << QUrl::fromLocalFile(QStringLiteral(TOVO_SOURCE_DIR "/README.md")).toString()
                               << QString() << QStringLiteral("text/markdown");
    }

    void types()
    {
        QFETCH(QString, url);
        QFETCH(QString, suggested);
        QFETCH(QString, type);
        const Found found = find(QUrl(url), suggested);
        QCOMPARE(found.result.count, 1);
        QCOMPARE(found.result.error, 0);
        QCOMPARE(found.mimeType, type);
    }

    void errors_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("text");
        QTest::newRow("no scheme") << QUrl(QStringLiteral("just/a/path")) << int(ERR_MALFORMED_URL)
                                   << QStringLiteral("Malformed URL\njust/a/path");
        QTest::newRow("unreadable protocol")
            << QUrl(QStringLiteral("nosuchprotocol://host/file")) << int(ERR_CANNOT_READ) << QString();
        QTest::newRow("missing") << QUrl(QStringLiteral("tovotest:/fail?code=111&text=gone")) << int(ERR_DOES_NOT_EXIST)
                                 << QString();
        // No content is no error, and no type.
        QTest::newRow("no content") << QUrl(QStringLiteral("tovotest:/fail?code=160")) << 0 << QString();
    }

    void errors()
    {
        QFETCH(QUrl, url);
        QFETCH(int, error);
        QFETCH(QString, text);
        const Found found = find(url);
        QCOMPARE(found.result.count, 1);
        QCOMPARE(found.result.error, error);
        if (!text.isEmpty()) {
            QCOMPARE(found.result.errorText, text);
        }
        if (!error) {
            QVERIFY(found.mimeType.isEmpty());
        }
    }
};

QTEST_GUILESS_MAIN(MimeTypeFinderJobTest)
#include "mimetypefinderjobtest.moc"

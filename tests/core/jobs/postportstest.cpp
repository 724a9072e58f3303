// Which HTTP posts are refused before any worker sees them. Its own process: the override list
// of "tovo_httprc" is read once per process, here from a configuration made for the test.
#include "errorcodes.h"
#include "jobtesthelpers.h"
#include "mauthorizedinternal.h"
#include "storedtransferjob.h"
#include "storedtransferjob_p.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Tovo;

class PostPortsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_config;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
        QFile rc(m_config.path() + QStringLiteral("/tovo_httprc"));
        QVERIFY(rc.open(QIODevice::WriteOnly));
        rc.write("OverriddenPorts=25,6000\n");
        rc.close();
        qRegisterMetaType<Tovo::Job *>();
    }

    void cleanup() { MAuthorizedInternal::clearUrlActionRules(); }

    void ports_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("error");
        QTest::newRow("no port") << QStringLiteral("http://example.test/form") << 0;
        QTest::newRow("80") << QStringLiteral("http://example.test:80/") << 0;
        QTest::newRow("https 443") << QStringLiteral("https://example.test:443/") << 0;
        QTest::newRow("overridden 25") << QStringLiteral("http://example.test:25/") << 0;
        QTest::newRow("overridden 6000") << QStringLiteral("http://example.test:6000/") << 0;
        QTest::newRow("1") << QStringLiteral("http://example.test:1/") << int(ERR_POST_DENIED);
        QTest::newRow("22") << QStringLiteral("http://example.test:22/") << int(ERR_POST_DENIED);
        QTest::newRow("110") << QStringLiteral("http://example.test:110/") << int(ERR_POST_DENIED);
        QTest::newRow("6667") << QStringLiteral("http://example.test:6667/") << int(ERR_POST_DENIED);
        QTest::newRow("6668") << QStringLiteral("http://example.test:6668/") << 0;
        QTest::newRow("8080") << QStringLiteral("http://example.test:8080/") << 0;
        QTest::newRow("ftp") << QStringLiteral("ftp://example.test/") << int(ERR_POST_DENIED);
        QTest::newRow("ftp on 80") << QStringLiteral("ftp://example.test:80/") << int(ERR_POST_DENIED);
        QTest::newRow("HTTP capitals") << QStringLiteral("webdav://example.test/") << int(ERR_POST_DENIED);
    }

    void ports()
    {
        QFETCH(QString, url);
        QFETCH(int, error);
        QCOMPARE(restrictedPostError(QUrl(url)), error);
    }

    void overridesReadOnce()
    {
        QCOMPARE(overriddenPostPorts(), (QList<int>{25, 6000}));
        QFile rc(m_config.path() + QStringLiteral("/tovo_httprc"));
        QVERIFY(rc.open(QIODevice::WriteOnly | QIODevice::Truncate));
        rc.write("OverriddenPorts=\n");
        rc.close();
        QCOMPARE(restrictedPostError(QUrl(QStringLiteral("http://example.test:25/"))), 0);
    }

    void refusedByRule()
    {
        MAuthorizedInternal::UrlActionRule refuse;
        refuse.action = QStringLiteral("open");
        refuse.destHost = QStringLiteral("blocked.test");
        refuse.permission = false;
        MAuthorizedInternal::addUrlActionRule(refuse);
        QCOMPARE(restrictedPostError(QUrl(QStringLiteral("http://blocked.test/"))), int(ERR_ACCESS_DENIED));
        // A port refusal comes first.
        QCOMPARE(restrictedPostError(QUrl(QStringLiteral("http://blocked.test:22/"))), int(ERR_POST_DENIED));
    }

    // A refused post is a finished job that never reached a worker; its text hides the password.
    void refusedPostJob()
    {
        TovoTest::ResultRecorder result;
        // The job's empty URL is refused at once; the post's own error replaces that.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Invalid URL")));
        TransferJob *job =
            http_post(QUrl(QStringLiteral("http://user:hunter2@example.test:22/x")), "body", HideProgressInfo);
        result.watch(job);
        QVERIFY(QTest::qWaitFor([&] { return result.count > 0; }, 5000));
        QCOMPARE(result.error, int(ERR_POST_DENIED));
        QCOMPARE(result.errorText, QStringLiteral("http://user@example.test:22/x"));
        QVERIFY(!result.errorString.contains(QLatin1String("hunter2")));
    }
};

QTEST_GUILESS_MAIN(PostPortsTest)
#include "postportstest.moc"

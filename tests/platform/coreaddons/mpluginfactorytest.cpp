// Objects made from plug-in metadata: the class asked for, its constructor arguments, and each
// way of failing with its text and log line.
#include "mpluginfactory.h"
#include "mcompositejob.h"
#include "mjob.h"

#include <QRegularExpression>
#include <QTest>

namespace {
// Opens plug-ins built as test fixtures and checks what MPluginFactory hands back for them, on
// success and on failure. A helper turns a bare name into metadata for the library of that name
// under PLUGIN_FACTORY_FIXTURES_DIR, a macro the build has to define. One test follows a working
// plug-in to its objects and its factory. The other is table-driven: a row gives the metadata, the
// class to ask for, and the reason and text that the result must carry.
MPluginMetaData fixture(const char *name)
{
    return MPluginMetaData(QStringLiteral(PLUGIN_FACTORY_FIXTURES_DIR "/") + QLatin1String(name)
                           + QLatin1String(".so"));
}
} // namespace

class MPluginFactoryTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void createsTheAskedClass();
    void failures_data();
    void failures();
};

void MPluginFactoryTest::createsTheAskedClass()
{
    const MPluginMetaData metaData = fixture("factoryfixture");
    QVERIFY(metaData.isValid());
    QObject parent;
    // An int and a string, so the comparison below notices an argument that was dropped, reordered
    // or changed in type.
    const QVariantList args{42, QStringLiteral("x")};

    // The job is registered second: the class asked for picks it, with the metadata and arguments.
    const auto job = MPluginFactory::instantiatePlugin<MJob>(metaData, &parent, args);
    // A failed check leaves the test here, so the lines below never use a null plugin.
    QVERIFY2(job.plugin, qPrintable(job.errorText));
    QCOMPARE(job.errorReason, MPluginFactory::NO_PLUGIN_ERROR);
    QCOMPARE(job.plugin->parent(), &parent);
    // FixtureJob copies the plug-in id, the arguments and the "Greeting" entry into properties, so
    // these checks show what its constructor received.
    QCOMPARE(job.plugin->objectName(), QStringLiteral("factoryfixture"));
    QCOMPARE(job.plugin->property("args").toList(), args);
    QCOMPARE(job.plugin->property("greeting").toString(), QStringLiteral("hello"));

    // Any class will do for QObject: the first registered.
    const auto object = MPluginFactory::instantiatePlugin<QObject>(metaData, &parent);
    QVERIFY(object.plugin);
    // A job is a QObject too, so only this name, set by FixtureObject, tells which class was made.
    QCOMPARE(object.plugin->objectName(), QStringLiteral("object"));

    // The factory is the plug-in's one root object, and knows where it came from.
    const auto factory = MPluginFactory::loadFactory(metaData);
    QVERIFY(factory.plugin);
    QCOMPARE(MPluginFactory::loadFactory(metaData).plugin, factory.plugin);
    QCOMPARE(factory.plugin->metaData().fileName(), metaData.fileName());
}

void MPluginFactoryTest::failures_data()
{
    QTest::addColumn<MPluginMetaData>("metaData");
    // A template argument cannot be stored in a table, so this flag picks between the two calls in
    // failures().
    QTest::addColumn<bool>("askComposite");
    QTest::addColumn<int>("reason");
    QTest::addColumn<QString>("text");

    const MPluginMetaData factory = fixture("factoryfixture");
    QTest::newRow("no such class") << factory << true << int(MPluginFactory::INVALID_MPLUGINFACTORY_INSTANTIATION)
                                   << QStringLiteral("MPluginFactory could not create a MCompositeJob instance from ")
                                          + factory.fileName();
    const MPluginMetaData notAFactory = fixture("notafactoryfixture");
    QTest::newRow("no factory")
        << notAFactory << false << int(MPluginFactory::INVALID_FACTORY)
        << QStringLiteral("The library %1 does not offer an MPluginFactory.").arg(notAFactory.fileName());
    // The text stops at the colon because what follows is the loader's own message.
    const MPluginMetaData missing(QJsonObject(), QStringLiteral("/nonexistent/missing.so"));
    QTest::newRow("missing file") << missing << false << int(MPluginFactory::INVALID_PLUGIN)
                                  << QStringLiteral("Could not load plugin from /nonexistent/missing.so: ");
    QTest::newRow("no metadata") << MPluginMetaData() << false << int(MPluginFactory::INVALID_PLUGIN)
                                 << QStringLiteral("Could not find plugin ");
}

void MPluginFactoryTest::failures()
{
    QFETCH(MPluginMetaData, metaData);
    QFETCH(bool, askComposite);
    QFETCH(int, reason);
    QFETCH(QString, text);

    // Every failure is logged with its text.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(text)));
    // The two branches get results of different types, so the common fields are copied out for one
    // set of checks.
    QString errorText;
    QString errorString;
    int errorReason = 0;
    if (askComposite) {
        const auto result = MPluginFactory::instantiatePlugin<MCompositeJob>(metaData);
        QVERIFY(!result.plugin);
        errorText = result.errorText;
        errorString = result.errorString;
        errorReason = result.errorReason;
    } else {
        const auto result = MPluginFactory::instantiatePlugin<MJob>(metaData);
        QVERIFY(!result.plugin);
        errorText = result.errorText;
        errorString = result.errorString;
        errorReason = result.errorReason;
    }
    QCOMPARE(errorReason, reason);
    QVERIFY2(errorText.startsWith(text), qPrintable(errorText));
    QVERIFY(!errorString.isEmpty());
}

QTEST_GUILESS_MAIN(MPluginFactoryTest)
#include "mpluginfactorytest.moc"

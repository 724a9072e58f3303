// TovoGui's logging category and the level it shows by default.
#include "tovoguilogging_p.h"

#include <QTest>

class TovoGuiLoggingTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void threshold();
};

void TovoGuiLoggingTest::threshold()
{
    const QLoggingCategory &category = logCategoryGui();
    QCOMPARE(QLatin1String(category.categoryName()), QLatin1String("wv.tovo.gui"));
    QVERIFY(!category.isDebugEnabled());
    QVERIFY(category.isInfoEnabled());
    QVERIFY(category.isWarningEnabled());
}

QTEST_GUILESS_MAIN(TovoGuiLoggingTest)
#include "tovoguiloggingtest.moc"

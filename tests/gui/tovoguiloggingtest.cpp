// TovoGui's logging categories and the level they show by default.
#include "tovoguilogging_p.h"

#include <QTest>

class TovoGuiLoggingTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void threshold_data();
    void threshold();
};

void TovoGuiLoggingTest::threshold_data()
{
    // The rows hold pointers because a QLoggingCategory cannot be copied.
    QTest::addColumn<const QLoggingCategory *>("category");
    QTest::addColumn<QString>("name");
    QTest::newRow("gui") << &logCategoryGui() << "wv.tovo.gui";
    QTest::newRow("favicons") << &logCategoryFavIcons() << "wv.tovo.gui.favicons";
}

void TovoGuiLoggingTest::threshold()
{
    QFETCH(const QLoggingCategory *, category);
    // QTEST fetches the expected value from the "name" column itself, so no QFETCH is needed for
    // it.
    QTEST(QString::fromLatin1(category->categoryName()), "name");
    // Debug off and info on together pin the threshold at info. Logging rules set from outside, as
    // with QT_LOGGING_RULES, could change these answers.
    QVERIFY(!category->isDebugEnabled());
    QVERIFY(category->isInfoEnabled());
    QVERIFY(category->isWarningEnabled());
}

QTEST_GUILESS_MAIN(TovoGuiLoggingTest)
#include "tovoguiloggingtest.moc"

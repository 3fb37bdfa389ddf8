/*
 * Checks what routeQtMessages leaves switched on. Warnings stay on for the program's own default
 * category and for the platform plugin, font and image categories, and are off for the Wayland and
 * accessibility bridge categories. Critical messages stay on for every category checked.
 */
#include "app/messages.h"

#include <QLoggingCategory>
#include <QTest>

// Qt's warnings reach standard error; only the known-noise categories are left out.
class TestMessages final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once before any row, so every row reads the state routeQtMessages left behind.
    void initTestCase() { hq::app::routeQtMessages(); }

    void warnings_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<bool>("shown");
        QTest::newRow("own code") << "default" << true;
        QTest::newRow("missing platform plugin") << "qt.qpa.plugin" << true;
        QTest::newRow("fonts") << "qt.qpa.fonts" << true;
        QTest::newRow("images") << "qt.gui.imageio" << true;
        QTest::newRow("wayland's refused activation") << "qt.qpa.wayland" << false;
        QTest::newRow("accessibility bridge") << "qt.accessibility.atspi" << false;
    }

    void warnings()
    {
        QFETCH(QString, category);
        QFETCH(bool, shown);
        const QByteArray name = category.toLatin1();
        const QLoggingCategory logging(name.constData());
        QCOMPARE(logging.isWarningEnabled(), shown);
        // Errors are never left out, noise or not.
        QVERIFY(logging.isCriticalEnabled());
    }
};

QTEST_GUILESS_MAIN(TestMessages)
#include "tst_messages.moc"

/*
 * Builds a four-word dictionary in a temporary directory, gives a speller built on it to the
 * listing fixture, and opens the new listing wizard from the main window. Category and
 * sub-category lists are filled by replying as the service would, and step one is completed with
 * the service confirming listing 42. Step two gets details typed with misspellings. The test
 * checks that the memo marks exactly three words and that the edit command carries every field
 * exactly as typed.
 */
#include "listings/listingfixture.h"
#include "listings/newlistingwindow.h"
#include "spelling/core/speller.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

using namespace hq;
using hq::test::child;
using hq::test::ListingFixture;

// The new listing wizard with the checker on: misspelt words are underlined, and go to the service
// exactly as typed.
class SpellingWindowsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void misspeltDetailsAreSentAsTyped();
};

void SpellingWindowsTest::misspeltDetailsAreSentAsTyped()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile aff(dir.filePath(QStringLiteral("en_CA.aff")));
    QVERIFY(aff.open(QIODevice::WriteOnly));
    aff.write("SET UTF-8\n");
    aff.close();
    QFile dic(dir.filePath(QStringLiteral("en_CA.dic")));
    QVERIFY(dic.open(QIODevice::WriteOnly));
    // The first line is the word count; only red, car, boxed and never are known, so in the memo
    // "Boxd", "nevr" and "played" are the three unknown words.
    dic.write("4\nred\ncar\nboxed\nnever\n");
    dic.close();

    spelling::Speller speller({dir.path()}, {QStringLiteral("en_CA")}, dir.filePath(QStringLiteral("own")));
    ListingFixture fx;
    // The speller goes into the fixture's services before setUp() builds the windows.
    fx.services.speller = &speller;
    fx.setUp();
    // QTRY_VERIFY runs the event loop and polls until the dictionaries are loaded or it times out.
    QTRY_VERIFY(speller.isReady());
    QTest::mouseClick(child<QPushButton>(fx.mainWindow, QStringLiteral("cmdAdd")), Qt::LeftButton);
    QPointer<listings::NewListingWindow> wizard = fx.mainWindow->findChild<listings::NewListingWindow*>();
    QVERIFY(wizard);
    // setCurrentIndex() alone never emits activated, which QComboBox emits only for user choices,
    // so it is emitted by hand; a missing entry gives index -1 and a false result, failing the
    // QVERIFY instead of selecting nothing.
    const auto pick = [&wizard](const char* name, const QString& entry) {
        auto* list = child<QComboBox>(wizard, QLatin1String(name));
        const int index = list->findText(entry);
        list->setCurrentIndex(index);
        Q_EMIT list->activated(index);
        return index >= 0;
    };
    // Every sub-category list asked for is answered, in order, as the service does.
    const auto answerSubCategories = [&fx](const QStringList& entries) {
        // filter() matches anywhere in each command, and each request gets its own reply, which
        // sends the entry count first and then the entries.
        const QStringList asked = fx.sent().filter(QStringLiteral("NL_LOADSUBCATEGORY¦"));
        for (qsizetype i = 0; i < asked.size(); ++i) {
            fx.send(QStringList{QStringLiteral("NL_SUBCATEGORYDATA"), QString::number(entries.size())} + entries);
        }
    };
    fx.send({QStringLiteral("NL_CATEGORYDATA"), QStringLiteral("1"), QStringLiteral("Toys")});
    QTRY_COMPARE(child<QComboBox>(wizard, QStringLiteral("cboCategory"))->count(), 2);
    // The request raised while the category list loads gets an empty list, before Toys is picked.
    answerSubCategories({});
    QVERIFY(pick("cboCategory", QStringLiteral("Toys")));
    answerSubCategories({QStringLiteral("Cars")});
    QTRY_COMPARE(child<QComboBox>(wizard, QStringLiteral("cboSubCategory"))->count(), 2);
    QVERIFY(pick("cboSubCategory", QStringLiteral("Cars")));
    QTest::mouseClick(child<QPushButton>(wizard, QStringLiteral("cmdNext")), Qt::LeftButton);
    // The service's confirmation carries the new listing's id, 42, which the edit command sent
    // later starts with.
    fx.send({QStringLiteral("NL_LISTINGADDED"), QStringLiteral("42")});
    QTRY_COMPARE(wizard->currentStep(), 2);
    fx.sent();

    auto* memo = child<QPlainTextEdit>(wizard, QStringLiteral("txtMemo"));
    QTest::keyClicks(child<QLineEdit>(wizard, QStringLiteral("txtTitle")), QStringLiteral("Red carr"));
    QTest::keyClicks(child<QLineEdit>(wizard, QStringLiteral("txtDescription")), QStringLiteral("Diecast"));
    QTest::keyClicks(memo, QStringLiteral("Boxd, nevr played"));
    QTest::keyClicks(child<QLineEdit>(wizard, QStringLiteral("txtPrice")), QStringLiteral("5"));
    // The memo shows its three unknown words underlined.
    QCOMPARE(memo->extraSelections().size(), 3);
    // The screenshot is saved only when HQ_SCREENSHOT_DIR is set; otherwise this step is skipped.
    const QString out = qEnvironmentVariable("HQ_SCREENSHOT_DIR");
    if (!out.isEmpty()) {
        QVERIFY(wizard->grab().save(out + QStringLiteral("/newlisting-spelling.png")));
    }
    QTest::mouseClick(child<QPushButton>(wizard, QStringLiteral("cmdNext")), Qt::LeftButton);
    // The refresh is waited for so that the edit command sent before it is among what sent()
    // returns.
    QVERIFY(fx.waitFor(QStringLiteral("MAIN_REFRESHLIST¦")));
    // The title and memo keep their misspellings ("carr", "Boxd", "nevr"): checking marks words
    // but never changes what is sent.
    QCOMPARE(fx.sent().value(0),
             QStringLiteral("NL_EDITLISTING-1¦42¦Red carr¦Diecast¦Price¦5¦¦Boxd, nevr played¦0¦0¦0"));
    // The QPointer becomes null if the wizard is already destroyed, making this delete a no-op;
    // the wizard goes before the fixture is torn down.
    delete wizard;
    fx.tearDown();
}

QTEST_MAIN(SpellingWindowsTest)
#include "tst_spellingwindows.moc"

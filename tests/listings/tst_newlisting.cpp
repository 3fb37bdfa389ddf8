/*
 * Drives NewListingWindow, the five-step wizard for posting a listing, through a ListingFixture
 * that stands between it and a scripted service. In the fixture, send() feeds service messages to
 * the client and sent() returns what the client sent; the tests call sent() alone to discard
 * earlier messages. Prompts shown are recorded in prompts. init() opens the wizard from the main
 * window's cmdAdd button and cleanup() deletes it. reachStep() plays the service's answers up to a
 * chosen step, and each test then checks the messages sent, the current step, focus and enabled
 * controls. Cases include refusals, going back, leaving, late or lost replies, dropped connections
 * and photo uploads.
 */
#include "connection/connectionkeeper.h"
#include "listingfixture.h"
#include "listings/core/listingdraft.h"
#include "listings/newlistingwindow.h"
#include "photos/photoslotswidget.h"
#include "protocol/countedlist.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHostAddress>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace hq;
using hq::test::child;
using hq::test::ListingFixture;
using listings::NewListingWindow;

namespace {

// The one prompt text that every refused Next is expected to show.
const QString Missing = QStringLiteral("You must fill in all fields to continue.");

// Name of the colour expected on the current step's label; every other step label is expected in
// black.
QString dark()
{
    return QColor(0xC0, 0, 0).name();
}

} // namespace

class NewListingTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void addOpensTheWizardAtStepOne();
    void postsAListingStepByStep();
    void refusals_data();
    void refusals();
    void subCategoriesFollowTheLastCategoryPicked();
    void previousAtEachStep();
    void leavingAtEachStep_data();
    void leavingAtEachStep();
    void specificsThatArriveHiddenOrLate();
    void disconnectedAtStepTwoStillMakesTheMainWindowWait();
    void photosInSlotsTwoAndFour();
    void closingWhileAPhotoIsSentStopsIt();
    void anUnreachablePhotoPortGivesTheButtonsBack();
    void stepFiveWaitsForThePhotoReport();
    void closedBeforeTheListingIsAddedDeletesTheLateOne();
    void closedAfterTheAddWasLostSendsNoEmptyDelete();
    void askedAgainWhenTheConnectionIsBack_data();
    void askedAgainWhenTheConnectionIsBack();
    void leftWhileAwayDeletesOrPublishesWhenBack_data();
    void leftWhileAwayDeletesOrPublishesWhenBack();
    void duplicateKeepsThePriceMethod_data();
    void duplicateKeepsThePriceMethod();
    void aPrefilledSubCategoryWaitsForAListWithEntries();

private:
    // Closes the wizard that init() opened, so that the main window can open another.
    void closeFirstWizard();
    // Looks up a child of the wizard by its object name.
    template <typename T> T* control(const char* name) const { return child<T>(m_wizard, QLatin1String(name)); }
    QString text(const char* name) const { return control<QLabel>(name)->text(); }
    void click(const char* name) { QTest::mouseClick(control<QPushButton>(name), Qt::LeftButton); }
    // Fails with the entry as its message when the list lacks that entry.
    void choose(const char* list, const QString& entry);
    // Runs the wizard up to the given step, with category "Toys" / "Cars" and listing 42.
    void reachStep(int step);
    // Answers every sub-category list asked for so far with these entries, as the service does.
    void answerSubCategories(const QStringList& entries);
    void fillDetails();
    // Text colour of the label lblStepN, as a colour name.
    QString stepColour(int step) const;

    ListingFixture m_fx;
    // A QPointer becomes null once the wizard is deleted, so QTRY_VERIFY(!m_wizard) can wait for a
    // close to finish, and the delete in cleanup() does nothing if it is already gone.
    QPointer<NewListingWindow> m_wizard;
};

void NewListingTest::init()
{
    m_fx.setUp();
    QTest::mouseClick(child<QPushButton>(m_fx.mainWindow, QStringLiteral("cmdAdd")), Qt::LeftButton);
    m_wizard = m_fx.mainWindow->findChild<NewListingWindow*>();
    QVERIFY(m_wizard);
}

void NewListingTest::cleanup()
{
    delete m_wizard;
    m_fx.tearDown();
}

void NewListingTest::choose(const char* list, const QString& entry)
{
    auto* box = control<QComboBox>(list);
    const int index = box->findText(entry);
    QVERIFY2(index >= 0, qPrintable(entry));
    // As the member picks it: the list's own activation.
    box->setCurrentIndex(index);
    Q_EMIT box->activated(index);
}

QString NewListingTest::stepColour(int step) const
{
    return control<QLabel>(qPrintable(QStringLiteral("lblStep%1").arg(step)))
        ->palette()
        .color(QPalette::WindowText)
        .name();
}

void NewListingTest::fillDetails()
{
    control<QLineEdit>("txtTitle")->setText(QStringLiteral("Red car"));
    control<QLineEdit>("txtDescription")->setText(QStringLiteral("Toy"));
    control<QPlainTextEdit>("txtMemo")->setPlainText(QStringLiteral("Mint"));
    control<QLineEdit>("txtPrice")->setText(QStringLiteral("5"));
}

void NewListingTest::answerSubCategories(const QStringList& entries)
{
    // One answer goes out for each request found, in the same order. For example, two requests
    // give two NL_SUBCATEGORYDATA messages with the same entries.
    const QStringList asked = m_fx.sent().filter(QStringLiteral("NL_LOADSUBCATEGORY¦"));
    QVERIFY(!asked.isEmpty());
    for (qsizetype i = 0; i < asked.size(); ++i) {
        // The message's fields are the name, the count of entries, and then the entries.
        m_fx.send(QStringList{QStringLiteral("NL_SUBCATEGORYDATA"), QString::number(entries.size())} + entries);
    }
}

void NewListingTest::closeFirstWizard()
{
    // A service answers every list request in order: the first wizard's before the next one's.
    m_fx.send({QStringLiteral("NL_CATEGORYDATA"), QStringLiteral("0")});
    QVERIFY(m_fx.waitFor(QStringLiteral("NL_LOADSUBCATEGORY¦")));
    answerSubCategories({});
    m_wizard->close();
    QTRY_VERIFY(!m_wizard);
    // Discards what this wizard sent, so a test starts from nothing.
    m_fx.sent();
}

void NewListingTest::reachStep(int step)
{
    // Two categories give three entries, because "<Select>" comes first.
    m_fx.send(
        {QStringLiteral("NL_CATEGORYDATA"), QStringLiteral("2"), QStringLiteral("Toys"), QStringLiteral("Boats")});
    QTRY_COMPARE(control<QComboBox>("cboCategory")->count(), 3);
    // The sub-category request that the category list itself causes is answered empty; only the
    // one for "Toys" gets "Cars".
    answerSubCategories({});
    choose("cboCategory", QStringLiteral("Toys"));
    answerSubCategories({QStringLiteral("Cars")});
    QTRY_COMPARE(control<QComboBox>("cboSubCategory")->count(), 2);
    choose("cboSubCategory", QStringLiteral("Cars"));
    if (step == 1) {
        return;
    }
    click("cmdNext");
    // The service's new listing ID, 42, moves the wizard to step 2.
    m_fx.send({QStringLiteral("NL_LISTINGADDED"), QStringLiteral("42")});
    QTRY_COMPARE(m_wizard->currentStep(), 2);
    if (step == 2) {
        return;
    }
    fillDetails();
    click("cmdNext");
    // Storing the details also refreshes the main window, whose list is answered empty before the
    // update reply moves the wizard to step 3.
    QVERIFY(m_fx.waitFor(QStringLiteral("MAIN_REFRESHLIST¦")));
    m_fx.send({QStringLiteral("MAIN_LISTREFRESH"), QStringLiteral("0")});
    m_fx.send({QStringLiteral("MAIN_LISTREFRESHDONE"), QStringLiteral("0")});
    m_fx.send({QStringLiteral("NL_USERDATAUPDATED-1")});
    QTRY_COMPARE(m_wizard->currentStep(), 3);
    // Five empty specific names show the "no specifics" label.
    m_fx.send({QStringLiteral("NL_SPECIFICSDATA"), {}, {}, {}, {}, {}});
    QTRY_VERIFY(control<QLabel>("lblNoSpecifics")->isVisibleTo(m_wizard));
    if (step == 3) {
        return;
    }
    click("cmdNext");
    m_fx.send({QStringLiteral("NL_USERDATAUPDATED-2")});
    QTRY_COMPARE(m_wizard->currentStep(), 4);
    if (step == 4) {
        return;
    }
    // With no photo chosen, step 4 moves to 5 at once.
    click("cmdNext");
    QTRY_COMPARE(m_wizard->currentStep(), 5);
}

void NewListingTest::addOpensTheWizardAtStepOne()
{
    // Opening the wizard sends only the category request, and the main window is disabled while
    // the wizard is open.
    QCOMPARE(m_fx.sent(), QStringList{QStringLiteral("NL_LOADCATEGORY¦")});
    QCOMPARE(m_fx.session->registry().activeWindowName(), QStringLiteral("NewListing"));
    QVERIFY(m_wizard->isVisible());
    QVERIFY(!m_fx.mainWindow->isEnabled());
    QCOMPARE(m_wizard->windowTitle(), QStringLiteral("[New Listing] - Hollowquay BETA v1.1"));
    // Equal minimum and maximum sizes, and no minimize or maximize button, keep the window at a
    // fixed size.
    QCOMPARE(m_wizard->minimumSize(), m_wizard->maximumSize());
    QVERIFY(!(m_wizard->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QCOMPARE(m_wizard->currentStep(), 1);
    QCOMPARE(stepColour(1), dark());
    QCOMPARE(stepColour(2), QColor(Qt::black).name());
    QVERIFY(control<QWidget>("fraStep_1")->isVisible());
    QVERIFY(!control<QWidget>("fraStep_2")->isVisible());
    QVERIFY(!control<QPushButton>("cmdPrevious")->isEnabled());
    QCOMPARE(control<QPushButton>("cmdNext")->text(), QStringLiteral("Next >>"));
    QVERIFY(control<QRadioButton>("OptMethod_0")->isChecked());
    QVERIFY(!control<QLineEdit>("txtEach")->isEnabled());

    // The category list is sorted without regard to case, "<Select>" first, and asks for its sub-categories.
    m_fx.send({QStringLiteral("NL_CATEGORYDATA"), QStringLiteral("4"), QStringLiteral("toys"), QStringLiteral("Boats"),
               QStringLiteral("4x4"), QStringLiteral("apples"), QStringLiteral("ignored")});
    QTRY_COMPARE(control<QComboBox>("cboCategory")->count(), 5);
    const QStringList expected{QStringLiteral("<Select>"), QStringLiteral("4x4"), QStringLiteral("apples"),
                               QStringLiteral("Boats"), QStringLiteral("toys")};
    for (int i = 0; i < expected.size(); ++i) {
        QCOMPARE(control<QComboBox>("cboCategory")->itemText(i), expected[i]);
    }
    QCOMPARE(control<QComboBox>("cboCategory")->currentText(), QStringLiteral("<Select>"));
    // The arrival of the list is expected to send two sub-category requests for "<Select>".
    QCOMPARE(m_fx.sent(), QStringList({QStringLiteral("NL_LOADSUBCATEGORY¦<Select>"),
                                       QStringLiteral("NL_LOADSUBCATEGORY¦<Select>")}));

    choose("cboCategory", QStringLiteral("Boats"));
    QCOMPARE(m_fx.sent(), QStringList{QStringLiteral("NL_LOADSUBCATEGORY¦Boats")});

    // A list that arrives again replaces the first; an empty one leaves "<Select>" alone.
    m_fx.send({QStringLiteral("NL_CATEGORYDATA"), QStringLiteral("0")});
    QTRY_COMPARE(control<QComboBox>("cboCategory")->count(), 1);
    QCOMPARE(control<QComboBox>("cboCategory")->currentText(), QStringLiteral("<Select>"));
}

void NewListingTest::postsAListingStepByStep()
{
    m_fx.sent();
    reachStep(1);
    m_fx.sent();

    click("cmdNext");
    // While the add is pending, the category lists and Cancel are disabled.
    QVERIFY(!control<QComboBox>("cboCategory")->isEnabled());
    QVERIFY(!control<QPushButton>("cmdCancel")->isEnabled());
    QCOMPARE(m_fx.sent(), QStringList{QStringLiteral("NL_ADDLISTING¦alice¦Canada¦Ontario¦Ottawa¦Toys¦Cars")});

    m_fx.send({QStringLiteral("NL_LISTINGADDED"), QStringLiteral("42")});
    QTRY_COMPARE(m_wizard->currentStep(), 2);
    QCOMPARE(m_wizard->newListingId(), QStringLiteral("42"));
    QCOMPARE(stepColour(2), dark());
    QCOMPARE(stepColour(1), QColor(Qt::black).name());
    QVERIFY(control<QPushButton>("cmdPrevious")->isEnabled());
    // Reaching step 2 puts focus in the title box.
    QCOMPARE(QApplication::focusWidget(), control<QWidget>("txtTitle"));

    QTest::keyClicks(control<QLineEdit>("txtTitle"), QStringLiteral("Red car"));
    QTest::keyClicks(control<QLineEdit>("txtDescription"), QStringLiteral("Die-cast"));
    control<QPlainTextEdit>("txtMemo")->setPlainText(QStringLiteral("Boxed\nNever played with"));
    QTest::keyClicks(control<QLineEdit>("txtPrice"), QStringLiteral("12.50"));
    control<QCheckBox>("chkDispName")->setChecked(true);
    control<QCheckBox>("chkDispEmail")->setChecked(true);
    // The main window's search text, "red", goes into the refresh request that follows.
    m_fx.mainWindow->findChild<QLineEdit*>(QStringLiteral("txtSearch"))->setText(QStringLiteral("red"));
    click("cmdNext");
    QVERIFY(!control<QLineEdit>("txtTitle")->isEnabled());
    QVERIFY(!control<QRadioButton>("OptMethod_2")->isEnabled());
    QVERIFY(!control<QCheckBox>("chkDispName")->isEnabled());
    // The refresh of the main window follows the store after a short wait.
    QVERIFY(m_fx.waitFor(QStringLiteral("MAIN_REFRESHLIST¦")));
    // The memo's line break is sent as CR LF, and OptMethod_0 is sent as "Price". The checked
    // boxes go as -1 and the unchecked one as 0, as the duplicate test also expects.
    QCOMPARE(m_fx.sent(), QStringList({QStringLiteral("NL_EDITLISTING-1¦42¦Red car¦Die-cast¦Price¦12.50¦¦Boxed\r\n"
                                                      "Never played with¦-1¦0¦-1"),
                                       QStringLiteral("MAIN_REFRESHLIST¦alice¦red")}));
    // The main window's search box stays disabled while its refresh is awaited.
    QVERIFY(!m_fx.mainWindow->findChild<QLineEdit*>(QStringLiteral("txtSearch"))->isEnabledTo(m_fx.mainWindow));

    m_fx.send({QStringLiteral("NL_USERDATAUPDATED-1")});
    QTRY_COMPARE(m_wizard->currentStep(), 3);
    QCOMPARE(m_fx.sent(), QStringList{QStringLiteral("NL_LOADSPECIFICS¦Toys¦Cars¦")});
    // The five fields name the five specifics; an empty name hides its label and box, and a named
    // label gets a trailing colon.
    m_fx.send({QStringLiteral("NL_SPECIFICSDATA"), QStringLiteral("Make"), {}, QStringLiteral("Year"), {}, {}});
    QTRY_COMPARE(text("lblSpecific1"), QStringLiteral("Make:"));
    QCOMPARE(text("lblSpecific3"), QStringLiteral("Year:"));
    QVERIFY(!control<QLineEdit>("txtSpecific2")->isVisibleTo(m_wizard));
    QVERIFY(!control<QLabel>("lblSpecific2")->isVisibleTo(m_wizard));
    QVERIFY(!control<QLabel>("lblNoSpecifics")->isVisibleTo(m_wizard));
    QCOMPARE(QApplication::focusWidget(), control<QWidget>("txtSpecific1"));
    QTest::keyClicks(control<QLineEdit>("txtSpecific1"), QStringLiteral("Ford"));
    QTest::keyClicks(control<QLineEdit>("txtSpecific3"), QStringLiteral("1999"));
    click("cmdNext");
    QVERIFY(!control<QLineEdit>("txtSpecific1")->isEnabled());
    // All five specific values go in their slots, with the hidden ones empty.
    QCOMPARE(m_fx.sent(), QStringList{QStringLiteral("NL_EDITLISTING-2¦42¦Ford¦¦1999¦¦")});

    m_fx.send({QStringLiteral("NL_USERDATAUPDATED-2")});
    QTRY_COMPARE(m_wizard->currentStep(), 4);
    QCOMPARE(QApplication::focusWidget(), control<QWidget>("cmdBrowse_1"));
    QVERIFY(control<QPushButton>("cmdBrowse_4")->isEnabled());

    // No photo: every slot is announced empty and the last step follows at once.
    click("cmdNext");
    QCOMPARE(m_wizard->currentStep(), 5);
    // Each of the four photo slots is reported empty, in order.
    QCOMPARE(m_fx.sent(), QStringList({QStringLiteral("NL_NOPHOTO-1¦42¦"), QStringLiteral("NL_NOPHOTO-2¦42¦"),
                                       QStringLiteral("NL_NOPHOTO-3¦42¦"), QStringLiteral("NL_NOPHOTO-4¦42¦")}));
    QCOMPARE(control<QPushButton>("cmdNext")->text(), QStringLiteral("Done"));
    QVERIFY(!control<QPushButton>("cmdCancel")->isEnabled());
    QVERIFY(control<QPushButton>("cmdPrevious")->isEnabled());
    QCOMPARE(text("lblWelcome_1"), QStringLiteral("Item is now posted!"));

    // Done publishes listing 42, closes the wizard and makes the main window active again.
    click("cmdNext");
    QTRY_VERIFY(m_wizard.isNull());
    QCOMPARE(m_fx.sent(), QStringList{QStringLiteral("NL_PUBLISHLISTING¦42")});
    QCOMPARE(m_fx.session->registry().activeWindowName(), QStringLiteral("Main"));
    QVERIFY(m_fx.mainWindow->isEnabled());
}

void NewListingTest::refusals_data()
{
    // The step to reach, the control to empty, the price option to pick, and the control that
    // should get focus after the refusal.
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("emptied");
    QTest::addColumn<int>("option");
    QTest::addColumn<QString>("focus");

    QTest::newRow("category <Select>") << 1 << "cboCategory" << 0 << "cboCategory";
    QTest::newRow("sub-category <Select>") << 1 << "cboSubCategory" << 0 << "cboSubCategory";
    QTest::newRow("no title") << 2 << "txtTitle" << 0 << "txtTitle";
    QTest::newRow("no description") << 2 << "txtDescription" << 0 << "txtDescription";
    QTest::newRow("no memo") << 2 << "txtMemo" << 0 << "txtMemo";
    QTest::newRow("price without amount") << 2 << "txtPrice" << 0 << "txtPrice";
    // Option 1 needs an amount in txtEach, while option 0 needs one in txtPrice.
    QTest::newRow("each without amount") << 2 << "txtEach" << 1 << "txtEach";
    QTest::newRow("named specific empty") << 3 << "txtSpecific2" << 0 << "txtSpecific2";
}

void NewListingTest::refusals()
{
    QFETCH(int, step);
    QFETCH(QString, emptied);
    QFETCH(int, option);
    QFETCH(QString, focus);

    reachStep(step);
    if (step == 2) {
        fillDetails();
        QTest::mouseClick(control<QRadioButton>(qPrintable(QStringLiteral("OptMethod_%1").arg(option))),
                          Qt::LeftButton);
        // txtEach is left empty only in the case that expects it to be refused.
        control<QLineEdit>("txtEach")->setText(option == 1 ? QString() : QStringLiteral("2"));
    }
    if (step == 3) {
        // Names for the first two specifics make both required; the first is filled and the second
        // is emptied below.
        m_fx.send({QStringLiteral("NL_SPECIFICSDATA"), QStringLiteral("A"), QStringLiteral("B"), {}, {}, {}});
        QTRY_COMPARE(text("lblSpecific2"), QStringLiteral("B:"));
        control<QLineEdit>("txtSpecific1")->setText(QStringLiteral("a"));
    }
    // The control is emptied according to its type: a list goes back to "<Select>", and a text box
    // is cleared.
    if (QWidget* box = control<QWidget>(qPrintable(emptied)); auto* list = qobject_cast<QComboBox*>(box)) {
        list->setCurrentIndex(list->findText(QStringLiteral("<Select>")));
    } else if (auto* line = qobject_cast<QLineEdit*>(box)) {
        line->clear();
    } else {
        qobject_cast<QPlainTextEdit*>(box)->clear();
    }
    // Earlier messages and prompts are discarded, so that only the effect of this Next is checked.
    m_fx.sent();
    m_fx.prompts->clear();

    click("cmdNext");
    // Exactly one Error prompt with a critical icon; the step does not change, Next is enabled
    // again, and nothing is sent.
    QCOMPARE(m_fx.prompts->texts(), QStringList{Missing});
    QCOMPARE(m_fx.prompts->shown.first().title, QStringLiteral("Error"));
    QCOMPARE(m_fx.prompts->shown.first().icon, ui::Icon::Critical);
    QCOMPARE(QApplication::focusWidget(), control<QWidget>(qPrintable(focus)));
    QCOMPARE(m_wizard->currentStep(), step);
    QVERIFY(control<QPushButton>("cmdNext")->isEnabled());
    QVERIFY(control<QWidget>(qPrintable(focus))->isEnabled());
    QCOMPARE(m_fx.sent(), QStringList{});
}

// The sub-categories shown are those of the category picked last. Until its list comes Next finds
// none chosen (the service would refuse another category's pair without an answer), and a list that
// comes for a category picked before is not shown.
void NewListingTest::subCategoriesFollowTheLastCategoryPicked()
{
    reachStep(1);
    choose("cboCategory", QStringLiteral("Boats"));
    choose("cboCategory", QStringLiteral("Toys"));
    QCOMPARE(m_fx.sent(),
             QStringList({QStringLiteral("NL_LOADSUBCATEGORY¦Boats"), QStringLiteral("NL_LOADSUBCATEGORY¦Toys")}));
    m_fx.prompts->clear();
    click("cmdNext");
    QCOMPARE(m_fx.prompts->texts(), QStringList{Missing});
    QCOMPARE(m_fx.sent(), QStringList{});

    // Boats' list comes first; the main window's refresh sent after it shows that it was read.
    m_fx.send({QStringLiteral("NL_SUBCATEGORYDATA"), QStringLiteral("1"), QStringLiteral("Sails")});
    // Messages arrive in order, so the client's request for list item 17 shows that the Boats list
    // before it has been read.
    m_fx.send({QStringLiteral("MAIN_LISTREFRESH"), QStringLiteral("1"), QStringLiteral("17")});
    QVERIFY(m_fx.waitFor(QStringLiteral("MAIN_GETLISTITEM¦17")));
    // The Boats list was for a category no longer picked, so the sub-category list stays empty.
    QCOMPARE(control<QComboBox>("cboSubCategory")->count(), 0);
    m_fx.send({QStringLiteral("NL_SUBCATEGORYDATA"), QStringLiteral("1"), QStringLiteral("Cars")});
    QTRY_COMPARE(control<QComboBox>("cboSubCategory")->count(), 2);
    choose("cboSubCategory", QStringLiteral("Cars"));
    m_fx.sent();
    click("cmdNext");
    QVERIFY(m_fx.waitFor(QStringLiteral("NL_ADDLISTING¦")));
    const QStringList added = m_fx.sent().filter(QStringLiteral("NL_ADDLISTING¦"));
    QCOMPARE(added.size(), 1);
    // Exactly one add goes out, and it carries the pair picked last.
    QVERIFY2(added.first().endsWith(QStringLiteral("¦Toys¦Cars")), qPrintable(added.first()));
}

void NewListingTest::previousAtEachStep()
{
    reachStep(5);
    m_fx.sent();

    click("cmdPrevious");
    // Going back from step 5 enables Cancel again and restores the "Next >>" text.
    QCOMPARE(m_wizard->currentStep(), 4);
    QVERIFY(control<QPushButton>("cmdCancel")->isEnabled());
    QCOMPARE(control<QPushButton>("cmdNext")->text(), QStringLiteral("Next >>"));
    click("cmdPrevious");
    QCOMPARE(m_wizard->currentStep(), 3);
    // Going back to step 3 asks for the specifics again.
    QCOMPARE(m_fx.sent(), QStringList{QStringLiteral("NL_LOADSPECIFICS¦Toys¦Cars¦")});
    click("cmdPrevious");
    QCOMPARE(m_wizard->currentStep(), 2);
    // Going back to step 2 sends nothing and keeps the details, which can be edited again.
    QCOMPARE(m_fx.sent(), QStringList{});
    QVERIFY(control<QLineEdit>("txtTitle")->isEnabled());
    QCOMPARE(control<QLineEdit>("txtTitle")->text(), QStringLiteral("Red car"));

    // Back to the first step deletes the listing and starts again, the price method kept.
    QTest::mouseClick(control<QRadioButton>("OptMethod_2"), Qt::LeftButton);
    control<QCheckBox>("chkDispPhone")->setChecked(true);
    control<QLineEdit>("txtSpecific1")->setText(QStringLiteral("kept?"));
    // The price option and a phone check box are set first, so the reset that follows can be
    // checked.
    click("cmdPrevious");
    QCOMPARE(m_wizard->currentStep(), 1);
    // Going back to step 1 deletes listing 42 and loads the categories again.
    QCOMPARE(m_fx.sent(), QStringList({QStringLiteral("NL_DELETELISTING¦42"), QStringLiteral("NL_LOADCATEGORY¦")}));
    QVERIFY(m_wizard->newListingId().isEmpty());
    for (const char* name : {"txtTitle", "txtDescription", "txtPrice", "txtEach", "txtSpecific1"}) {
        QVERIFY2(control<QLineEdit>(name)->text().isEmpty(), name);
    }
    QVERIFY(control<QPlainTextEdit>("txtMemo")->toPlainText().isEmpty());
    // The check boxes and every text box are cleared, but the chosen price option stays.
    QVERIFY(!control<QCheckBox>("chkDispPhone")->isChecked());
    QVERIFY(control<QRadioButton>("OptMethod_2")->isChecked());
    QVERIFY(control<QComboBox>("cboCategory")->isEnabled());
    QVERIFY(!control<QPushButton>("cmdPrevious")->isEnabled());
}

void NewListingTest::leavingAtEachStep_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<bool>("byCancel");
    QTest::addColumn<QStringList>("expected");

    // At step 1 no ID exists yet, so the delete is expected with an empty ID. Steps 2 to 4 delete
    // 42, and step 5 publishes it.
    QTest::newRow("cancel at 1") << 1 << true << QStringList{QStringLiteral("NL_DELETELISTING¦")};
    QTest::newRow("close at 2") << 2 << false << QStringList{QStringLiteral("NL_DELETELISTING¦42")};
    QTest::newRow("cancel at 3") << 3 << true << QStringList{QStringLiteral("NL_DELETELISTING¦42")};
    QTest::newRow("close at 4") << 4 << false << QStringList{QStringLiteral("NL_DELETELISTING¦42")};
    QTest::newRow("close at 5 publishes") << 5 << false << QStringList{QStringLiteral("NL_PUBLISHLISTING¦42")};
}

void NewListingTest::leavingAtEachStep()
{
    QFETCH(int, step);
    QFETCH(bool, byCancel);
    QFETCH(QStringList, expected);

    reachStep(step);
    m_fx.sent();
    if (byCancel) {
        click("cmdCancel");
    } else {
        m_wizard->close();
    }
    QTRY_VERIFY(m_wizard.isNull());
    QCOMPARE(m_fx.sent(), expected);
    QCOMPARE(m_fx.session->registry().activeWindowName(), QStringLiteral("Main"));
    QVERIFY(m_fx.mainWindow->isEnabled());
    // Leaving shows no prompt at any step.
    QVERIFY(m_fx.prompts->shown.isEmpty());
    // Its late replies find nothing to act on.
    m_fx.send({QStringLiteral("NL_LISTINGADDED"), QStringLiteral("43")});
    m_fx.send({QStringLiteral("NL_CATEGORYDATA"), QStringLiteral("1"), QStringLiteral("X")});
    QCOMPARE(m_fx.sent(), QStringList{});
}

void NewListingTest::specificsThatArriveHiddenOrLate()
{
    reachStep(3);
    // Only the third specific has a name, so only its box shows.
    m_fx.send({QStringLiteral("NL_SPECIFICSDATA"), {}, {}, QStringLiteral("Colour"), {}, {}});
    QTRY_COMPARE(text("lblSpecific3"), QStringLiteral("Colour:"));
    QVERIFY(control<QLineEdit>("txtSpecific3")->isVisibleTo(m_wizard));
    for (const char* hidden : {"txtSpecific1", "txtSpecific2", "txtSpecific4", "txtSpecific5"}) {
        QVERIFY2(!control<QLineEdit>(hidden)->isVisibleTo(m_wizard), hidden);
    }
    // Text typed into a box whose name then arrives empty is not examined, but still sent.
    control<QLineEdit>("txtSpecific3")->setText(QStringLiteral("Blue"));
    // A second all-empty answer hides the box that was named, and the "no specifics" label shows.
    m_fx.send({QStringLiteral("NL_SPECIFICSDATA"), {}, {}, {}, {}, {}});
    QTRY_VERIFY(control<QLabel>("lblNoSpecifics")->isVisibleTo(m_wizard));
    QCOMPARE(text("lblNoSpecifics"), QStringLiteral("There are currently no Specifics in this category."));
    QVERIFY(!control<QLineEdit>("txtSpecific3")->isVisibleTo(m_wizard));
    m_fx.sent();
    click("cmdNext");
    // The hidden box's "Blue" is not required, but it is still sent in slot 3.
    QCOMPARE(m_fx.sent(), QStringList{QStringLiteral("NL_EDITLISTING-2¦42¦¦¦Blue¦¦")});

    // A specifics reply after the member went back takes no focus from step 2.
    m_fx.send({QStringLiteral("NL_USERDATAUPDATED-2")});
    QTRY_COMPARE(m_wizard->currentStep(), 4);
    click("cmdPrevious");
    click("cmdPrevious");
    QCOMPARE(m_wizard->currentStep(), 2);
    // A specifics reply that arrives while the wizard is on step 2 updates the labels but leaves
    // focus in the title box.
    m_fx.send({QStringLiteral("NL_SPECIFICSDATA"), QStringLiteral("Make"), {}, {}, {}, {}});
    QTRY_COMPARE(text("lblSpecific1"), QStringLiteral("Make:"));
    QCOMPARE(QApplication::focusWidget(), control<QWidget>("txtTitle"));
}

void NewListingTest::disconnectedAtStepTwoStillMakesTheMainWindowWait()
{
    reachStep(2);
    fillDetails();
    QTest::mouseClick(control<QRadioButton>("OptMethod_3"), Qt::LeftButton);
    // The service drops the client before Next is pressed.
    m_fx.peer->dropClient();
    QTRY_VERIFY(!m_fx.session->isConnected());
    click("cmdNext");
    // Next while disconnected still disables the main window's search, as for a pending refresh;
    // Next stays disabled and the step stays at 2.
    QTRY_VERIFY(!m_fx.mainWindow->findChild<QLineEdit*>(QStringLiteral("txtSearch"))->isEnabledTo(m_fx.mainWindow));
    QVERIFY(!control<QPushButton>("cmdNext")->isEnabled());
    QCOMPARE(m_wizard->currentStep(), 2);
    // Closing it then sends nothing either, and leaves without a question.
    m_wizard->close();
    QTRY_VERIFY(m_wizard.isNull());
    QVERIFY(m_fx.prompts->shown.isEmpty());
}

namespace {

QString writePhoto(const QTemporaryDir& dir, const QString& name, QSize size)
{
    // A plain JPEG of the given size in one colour. The path is returned, or an empty string if
    // the save fails.
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    const QString path = dir.filePath(name);
    return image.save(path, "JPG") ? path : QString();
}

} // namespace

void NewListingTest::photosInSlotsTwoAndFour()
{
    QTemporaryDir dir;
    reachStep(4);
    auto* slots = m_wizard->findChild<photos::PhotoSlotsWidget*>();
    slots->choosePhoto(2, writePhoto(dir, QStringLiteral("b.jpg"), QSize(40, 30)));
    slots->choosePhoto(4, writePhoto(dir, QStringLiteral("d.jpg"), QSize(40, 30)));
    m_fx.sent();

    // Uploads go one slot at a time: the empty slot 1 is reported, slot 2 is requested, and slot 3
    // waits until slot 2 is done.
    click("cmdNext");
    QVERIFY(!control<QPushButton>("cmdPrevious")->isEnabled());
    QVERIFY(!control<QPushButton>("cmdBrowse_1")->isEnabled());
    QCOMPARE(m_fx.sent(),
             QStringList({QStringLiteral("NL_NOPHOTO-1¦42¦"), QStringLiteral("NL_UPLOADPHOTO-2¦42¦b.jpg")}));
    // The service's upload ID, 901, starts the transfer of the file on the photo connection.
    m_fx.send({QStringLiteral("NL_STARTUPLOAD-2"), QStringLiteral("901"), QStringLiteral("b.jpg")});
    QVERIFY(m_fx.waitFor(QStringLiteral("NL_UPLOADPHOTO-4¦"), 10000));
    // Between two photos the wizard stays on step 4.
    QCOMPARE(m_wizard->currentStep(), 4);
    m_fx.send({QStringLiteral("NL_STARTUPLOAD-4"), QStringLiteral("902"), QStringLiteral("d.jpg")});
    QTRY_COMPARE_WITH_TIMEOUT(m_wizard->currentStep(), 5, 10000);
    // Each upload's DONE carries its upload ID and file name, and it comes before the next slot is
    // handled.
    QCOMPARE(m_fx.sent(), QStringList({QStringLiteral("NL_UPLOADPHOTO-2-DONE¦901¦b.jpg"),
                                       QStringLiteral("NL_NOPHOTO-3¦42¦"), QStringLiteral("NL_UPLOADPHOTO-4¦42¦d.jpg"),
                                       QStringLiteral("NL_UPLOADPHOTO-4-DONE¦902¦d.jpg")}));
    // The photo stream begins with an OpenFile header that carries upload ID 901 and slot 2.
    QVERIFY(m_fx.photoBytes().startsWith("OpenFile\xA6"
                                         "901\xA6"
                                         "2\xA6"));
    QVERIFY(control<QPushButton>("cmdNext")->isEnabled());
    QCOMPARE(control<QPushButton>("cmdNext")->text(), QStringLiteral("Done"));
}

void NewListingTest::closingWhileAPhotoIsSentStopsIt()
{
    QTemporaryDir dir;
    reachStep(4);
    auto* slots = m_wizard->findChild<photos::PhotoSlotsWidget*>();
    // A 400 by 300 photo is still being sent when its first 2048 bytes arrive.
    slots->choosePhoto(1, writePhoto(dir, QStringLiteral("big.jpg"), QSize(400, 300)));
    click("cmdNext");
    QVERIFY(m_fx.waitFor(QStringLiteral("NL_UPLOADPHOTO-1¦")));
    m_fx.sent();
    m_fx.send({QStringLiteral("NL_STARTUPLOAD-1"), QStringLiteral("903"), QStringLiteral("big.jpg")});
    QTRY_VERIFY_WITH_TIMEOUT(m_fx.photoBytes().size() > 2048, 10000);

    m_wizard->close();
    QTRY_VERIFY(m_wizard.isNull());
    // Closing the wizard closes the photo connection; no byte arrives after that, and listing 42
    // is deleted.
    QTRY_VERIFY(!m_fx.photoClientOpen());
    const qsizetype stoppedAt = m_fx.photoBytes().size();
    QTest::qWait(300);
    QCOMPARE(m_fx.photoBytes().size(), stoppedAt);
    QCOMPARE(m_fx.sent(), QStringList{QStringLiteral("NL_DELETELISTING¦42")});
    QVERIFY(m_fx.mainWindow->isEnabled());
}

void NewListingTest::anUnreachablePhotoPortGivesTheButtonsBack()
{
    QTemporaryDir dir;
    reachStep(4);
    // With the photo receiver closed and only two connect attempts, the upload fails quickly.
    m_fx.photoReceiver->close();
    m_wizard->setPhotoConnectAttempts(2);
    auto* slots = m_wizard->findChild<photos::PhotoSlotsWidget*>();
    slots->choosePhoto(1, writePhoto(dir, QStringLiteral("a.jpg"), QSize(40, 30)));
    click("cmdNext");
    QVERIFY(m_fx.waitFor(QStringLiteral("NL_UPLOADPHOTO-1¦")));
    m_fx.send({QStringLiteral("NL_STARTUPLOAD-1"), QStringLiteral("904"), QStringLiteral("a.jpg")});
    // After the failure, Next, Cancel and Browse are enabled again, the step stays at 4, and no
    // DONE is sent.
    QTRY_VERIFY_WITH_TIMEOUT(control<QPushButton>("cmdNext")->isEnabled(), 10000);
    QCOMPARE(m_wizard->currentStep(), 4);
    QVERIFY(control<QPushButton>("cmdCancel")->isEnabled());
    QVERIFY(control<QPushButton>("cmdBrowse_1")->isEnabled());
    QVERIFY(!m_fx.sent().join(u'\n').contains(QStringLiteral("-DONE")));

    // Next tries again.
    click("cmdNext");
    QVERIFY(m_fx.waitFor(QStringLiteral("NL_UPLOADPHOTO-1¦")));
}

void NewListingTest::stepFiveWaitsForThePhotoReport()
{
    QTemporaryDir dir;
    reachStep(4);
    // The keeper reconnects the session after the main connection is lost.
    connection::ConnectionKeeper keeper(*m_fx.session, connection::KeeperUi{});
    keeper.start();
    auto* slots = m_wizard->findChild<photos::PhotoSlotsWidget*>();
    slots->choosePhoto(1, writePhoto(dir, QStringLiteral("a.jpg"), QSize(64, 48)));
    click("cmdNext");
    QVERIFY(m_fx.waitFor(QStringLiteral("NL_UPLOADPHOTO-1¦")));
    m_fx.send({QStringLiteral("NL_STARTUPLOAD-1"), QStringLiteral("905"), QStringLiteral("a.jpg")});

    // The main connection goes while the photo's bytes go, and stays away until they are all sent.
    QTRY_VERIFY_WITH_TIMEOUT(m_fx.photoBytes().size() > 1024, 10000);
    // The main connection goes down partway through the photo, and the photo is still sent in
    // full, up to its CloseFile ending.
    m_fx.peer->stopListening();
    QTRY_VERIFY(!m_fx.session->isConnected());
    QTRY_VERIFY_WITH_TIMEOUT(m_fx.photoBytes().endsWith("CloseFile\xA6"), 10000);
    QTest::qWait(500); // time enough for a wizard that does not wait to move on
    // The DONE report needs the main connection, so the wizard stays on step 4 until it returns.
    QCOMPARE(m_wizard->currentStep(), 4);

    // Messages from before the drop are cleared, so sent() shows only those after the reconnect.
    m_fx.peer->clearBodies();
    QVERIFY(m_fx.peer->restartListening());
    QTRY_COMPARE_WITH_TIMEOUT(m_wizard->currentStep(), 5, 20000);
    QVERIFY(m_wizard->isEnabled());
    QStringList reported = m_fx.sent();
    // The keeper may send any number of PINGs; they are removed before the comparison.
    reported.removeAll(QStringLiteral("PING¦"));
    QCOMPARE(reported,
             QStringList({QStringLiteral("RECONNECT¦alice"), QStringLiteral("NL_UPLOADPHOTO-1-DONE¦905¦a.jpg"),
                          QStringLiteral("NL_NOPHOTO-2¦42¦"), QStringLiteral("NL_NOPHOTO-3¦42¦"),
                          QStringLiteral("NL_NOPHOTO-4¦42¦")}));
}

void NewListingTest::closedBeforeTheListingIsAddedDeletesTheLateOne()
{
    reachStep(1);
    click("cmdNext");
    QVERIFY(m_fx.waitFor(QStringLiteral("NL_ADDLISTING¦")));
    m_fx.sent();
    m_wizard->close();
    QTRY_VERIFY(m_wizard.isNull());
    // A list request, whose answer would show the add refused if it came first.
    QCOMPARE(m_fx.sent(), QStringList{QStringLiteral("NL_LOADSPECIFICS¦Toys¦Cars¦")});

    // A second wizard opens before the answer has come. The service answers in the order asked: the
    // closed wizard's listing first, then the list request after it, then the new wizard's.
    QTest::mouseClick(child<QPushButton>(m_fx.mainWindow, QStringLiteral("cmdAdd")), Qt::LeftButton);
    QTRY_VERIFY((m_wizard = m_fx.mainWindow->findChild<NewListingWindow*>()));
    // The closed wizard's listing, 77, is deleted when it arrives; the empty specifics reply then
    // answers the list request.
    m_fx.send({QStringLiteral("NL_LISTINGADDED"), QStringLiteral("77")});
    m_fx.send({QStringLiteral("NL_SPECIFICSDATA"), {}, {}, {}, {}, {}});
    QVERIFY(m_fx.waitFor(QStringLiteral("NL_DELETELISTING¦77")));
    m_fx.sent();
    reachStep(1);
    click("cmdNext");
    QVERIFY(m_fx.waitFor(QStringLiteral("NL_ADDLISTING¦")));
    m_fx.send({QStringLiteral("NL_LISTINGADDED"), QStringLiteral("78")});
    QTRY_COMPARE(m_wizard->currentStep(), 2);
    QCOMPARE(m_wizard->newListingId(), QStringLiteral("78"));
    // The new wizard takes listing 78 for itself and deletes nothing.
    QVERIFY(m_fx.sent().filter(QStringLiteral("NL_DELETELISTING")).isEmpty());
}

void NewListingTest::closedAfterTheAddWasLostSendsNoEmptyDelete()
{
    reachStep(1);
    click("cmdNext");
    QVERIFY(m_fx.waitFor(QStringLiteral("NL_ADDLISTING¦")));
    // The connection goes before the answer, and comes back: nothing will answer that request.
    m_fx.peer->dropClient();
    QTRY_VERIFY(!m_fx.session->isConnected());
    // The session reconnects by hand, without a keeper, so the lost add request is never sent
    // again.
    m_fx.session->mainSocket()->connectToHost(QHostAddress(QHostAddress::LocalHost), m_fx.peer->port());
    QVERIFY(m_fx.session->mainSocket()->waitForConnected(5000));
    QVERIFY(m_fx.peer->waitForClient());
    m_fx.sent();
    m_wizard->close();
    QTRY_VERIFY(m_wizard.isNull());
    // No ID ever came, and no request is still owed on this connection, so closing sends no
    // delete.
    QCOMPARE(m_fx.sent(), QStringList{});
    // An answer nobody on this connection asked for deletes nothing.
    m_fx.send({QStringLiteral("NL_LISTINGADDED"), QStringLiteral("79")});
    QCOMPARE(m_fx.sent(), QStringList{});
}

void NewListingTest::askedAgainWhenTheConnectionIsBack_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("answer");
    // Each row gives the step, the request made by its Next, and the answer that moves the wizard
    // to the next step.
    QTest::newRow("the new listing") << 1 << QStringLiteral("NL_ADDLISTING¦") << QStringLiteral("NL_LISTINGADDED¦42");
    QTest::newRow("its details") << 2 << QStringLiteral("NL_EDITLISTING-1¦42¦")
                                 << QStringLiteral("NL_USERDATAUPDATED-1");
    QTest::newRow("its specifics") << 3 << QStringLiteral("NL_EDITLISTING-2¦42¦")
                                   << QStringLiteral("NL_USERDATAUPDATED-2");
}

void NewListingTest::askedAgainWhenTheConnectionIsBack()
{
    QFETCH(int, step);
    QFETCH(QString, request);
    QFETCH(QString, answer);
    reachStep(step);
    if (step == 2) {
        fillDetails();
    }
    connection::ConnectionKeeper keeper(*m_fx.session, connection::KeeperUi{});
    keeper.start();
    click("cmdNext");
    QVERIFY(m_fx.waitFor(request));
    // The connection goes before the answer: the request is lost with it.
    m_fx.peer->dropClient();
    QTRY_VERIFY(!m_fx.session->isConnected());
    // Earlier messages are cleared, so the waitFor below finds the request sent again after the
    // reconnect.
    m_fx.peer->clearBodies();
    QTRY_VERIFY_WITH_TIMEOUT(m_fx.session->isConnected(), 20000);
    QVERIFY(m_fx.waitFor(QStringLiteral("RECONNECT¦alice")));
    QVERIFY(m_fx.waitFor(request));
    // The answer text is split on ListingFixture::Bar into its fields.
    m_fx.send(answer.split(ListingFixture::Bar));
    QTRY_COMPARE(m_wizard->currentStep(), step + 1);
}

void NewListingTest::leftWhileAwayDeletesOrPublishesWhenBack_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<bool>("back");
    QTest::addColumn<QString>("request");
    // Closing below step 5 deletes the listing, closing at step 5 publishes it, and going back to
    // step 1 deletes it; each message is sent only once the connection is back.
    QTest::newRow("below the last step") << 3 << false << QStringLiteral("NL_DELETELISTING¦42");
    QTest::newRow("at the last step") << 5 << false << QStringLiteral("NL_PUBLISHLISTING¦42");
    QTest::newRow("back to the first step") << 2 << true << QStringLiteral("NL_DELETELISTING¦42");
}

void NewListingTest::leftWhileAwayDeletesOrPublishesWhenBack()
{
    QFETCH(int, step);
    QFETCH(bool, back);
    QFETCH(QString, request);
    reachStep(step);
    m_fx.peer->dropClient();
    QTRY_VERIFY(!m_fx.session->isConnected());
    if (back) {
        click("cmdPrevious");
        QCOMPARE(m_wizard->currentStep(), 1);
    } else {
        m_wizard->close();
        QTRY_VERIFY(m_wizard.isNull());
    }
    m_fx.peer->clearBodies();
    connection::ConnectionKeeper keeper(*m_fx.session, connection::KeeperUi{});
    keeper.start();
    QTRY_VERIFY_WITH_TIMEOUT(m_fx.session->isConnected(), 20000);
    QVERIFY(m_fx.waitFor(QStringLiteral("RECONNECT¦alice")));
    QVERIFY(m_fx.waitFor(request));
}

void NewListingTest::duplicateKeepsThePriceMethod_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("price");
    QTest::addColumn<QString>("each");
    QTest::addColumn<int>("option");
    QTest::newRow("Price") << QStringLiteral("Price") << QStringLiteral("12.50") << QString() << 0;
    QTest::newRow("Each") << QStringLiteral("Each") << QString() << QStringLiteral("3") << 1;
    QTest::newRow("Swap") << QStringLiteral("Swap") << QString() << QString() << 2;
    QTest::newRow("Please Contact") << QStringLiteral("Please Contact") << QString() << QString() << 3;
}

// Duplicate copies a listing into a new one, whichever of the four price methods it has.
void NewListingTest::duplicateKeepsThePriceMethod()
{
    QFETCH(QString, method);
    QFETCH(QString, price);
    QFETCH(QString, each);
    QFETCH(int, option);
    // The main window's wizard from init() is closed first, so the duplicate can open its own.
    closeFirstWizard();
    // Duplicating listing 17 loads it in three parts.
    Q_EMIT m_fx.mainWindow->duplicateRequested(QStringLiteral("17"));
    QVERIFY(m_fx.waitFor(QStringLiteral("EL_LOADLISTING-1¦17")));
    m_fx.send({QStringLiteral("EL_LISTINGDATA-1"), QStringLiteral("Toys")});
    QVERIFY(m_fx.waitFor(QStringLiteral("EL_LOADLISTING-2¦17")));
    m_fx.send({QStringLiteral("EL_LISTINGDATA-2"), QStringLiteral("Cars")});
    QVERIFY(m_fx.waitFor(QStringLiteral("EL_LOADLISTING-3¦17")));
    // The third part holds the title, description, price method, price, each amount, memo, five
    // specifics and three flags.
    m_fx.send({QStringLiteral("EL_LISTINGDATA-3"),
               QStringLiteral("Red car"),
               QStringLiteral("Die-cast"),
               method,
               price,
               each,
               QStringLiteral("Boxed"),
               QStringLiteral("Ford"),
               {},
               {},
               {},
               {},
               QStringLiteral("True"),
               QStringLiteral("False"),
               QStringLiteral("False")});
    QTRY_VERIFY((m_wizard = m_fx.mainWindow->findChild<NewListingWindow*>()));
    QVERIFY(m_fx.waitFor(QStringLiteral("NL_LOADCATEGORY¦")));
    m_fx.send(
        {QStringLiteral("NL_CATEGORYDATA"), QStringLiteral("2"), QStringLiteral("Toys"), QStringLiteral("Boats")});
    // The copied category is picked once the category list comes, and the copied sub-category is
    // picked once its list comes.
    QTRY_COMPARE(control<QComboBox>("cboCategory")->currentText(), QStringLiteral("Toys"));
    answerSubCategories({QStringLiteral("Cars")});
    QTRY_COMPARE(control<QComboBox>("cboSubCategory")->currentText(), QStringLiteral("Cars"));
    m_fx.sent();
    click("cmdNext");
    m_fx.send({QStringLiteral("NL_LISTINGADDED"), QStringLiteral("42")});
    QTRY_COMPARE(m_wizard->currentStep(), 2);
    // The radio button for the copied method is checked.
    QVERIFY(control<QRadioButton>(qPrintable(QStringLiteral("OptMethod_%1").arg(option)))->isChecked());
    click("cmdNext");
    QVERIFY(m_fx.waitFor(QStringLiteral("NL_EDITLISTING-1¦")));
    // The edit carries the copied method, price and each amount. The flags True, False, False go
    // as -1, 0, 0.
    QCOMPARE(m_fx.peer->bodiesStartingWith(u"NL_EDITLISTING-1¦"),
             QStringList{ListingFixture::body({QStringLiteral("NL_EDITLISTING-1"), QStringLiteral("42"),
                                               QStringLiteral("Red car"), QStringLiteral("Die-cast"), method, price,
                                               each, QStringLiteral("Boxed"), QStringLiteral("-1"), QStringLiteral("0"),
                                               QStringLiteral("0")})});
}

// A list that holds only "<Select>" is no list of the category yet: the sub-category that the wizard
// was filled with waits for one with entries instead of being dropped.
void NewListingTest::aPrefilledSubCategoryWaitsForAListWithEntries()
{
    closeFirstWizard();
    // The wizard is built and filled directly, not through the main window, so that load() is
    // called only after prefill().
    m_wizard = new NewListingWindow(*m_fx.session, *m_fx.prompts, m_fx.services, m_fx.mainWindow);
    listings::ListingDraft draft;
    draft.listing.category = QStringLiteral("Toys");
    draft.listing.subCategory = QStringLiteral("Cars");
    m_wizard->prefill(draft);
    m_wizard->load();
    QVERIFY(m_fx.waitFor(QStringLiteral("NL_LOADCATEGORY¦")));
    m_fx.send(
        {QStringLiteral("NL_CATEGORYDATA"), QStringLiteral("2"), QStringLiteral("Toys"), QStringLiteral("Boats")});
    QTRY_COMPARE(control<QComboBox>("cboCategory")->currentText(), QStringLiteral("Toys"));
    answerSubCategories({});
    // A list that holds only "<Select>" leaves "Cars" waiting rather than dropping it.
    QTRY_COMPARE(control<QComboBox>("cboSubCategory")->count(), 1);
    QCOMPARE(control<QComboBox>("cboSubCategory")->currentText(), protocol::SelectEntry);
    // The member picks the category again and its list comes with entries.
    choose("cboCategory", QStringLiteral("Toys"));
    // A list that holds entries selects the waiting "Cars".
    answerSubCategories({QStringLiteral("Boats"), QStringLiteral("Cars")});
    QTRY_COMPARE(control<QComboBox>("cboSubCategory")->currentText(), QStringLiteral("Cars"));
}

QTEST_MAIN(NewListingTest)
#include "tst_newlisting.moc"

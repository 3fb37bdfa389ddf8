/*
 * Tests the window that edits one stored listing, opened from the main window's list over the
 * fixture's scripted peer. A ListingServer sees every body the peer receives and answers the
 * window's category, sub-category, specifics, listing and save requests from fields a test can
 * change, so most tests only wait for the loaded state. Tests that script each reply by hand reset
 * it first and pair send() with sent(). The cases cover the loading order, which row opens, how
 * stored values fill the controls, when Save is enabled, refused incomplete saves, the
 * save-and-reload cycle, leaving with or without changes, photos, and a lost connection.
 */
#include "connection/connectionkeeper.h"
#include "listingfixture.h"
#include "listings/editlistingwindow.h"
#include "listings/listingcontrols.h"
#include "photos/changephotoswindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeView>

using namespace hq;
using hq::test::child;
using hq::test::ListingFixture;
using listings::EditListingWindow;

namespace {

// Refusal texts: the second is given only for an empty amount, price or each, and the first for
// every other empty field.
const QString AllFields = QStringLiteral("You must fill in all of the fields.");
const QString AllFieldsToContinue = QStringLiteral("You must fill in all fields to continue.");
// The question asked before leaving with changes; the recording prompts must see exactly this
// text.
const QString LeaveUnsaved = QStringLiteral("Are you sure you want to continue without saving?");

} // namespace

// Answers the edit window's requests as the service does, in order, from one stored listing.
class ListingServer : public QObject
{
public:
    // Answers each body the moment the peer receives it; once a test resets the server, nothing is
    // answered unless the test sends it by hand.
    ListingServer(ListingFixture& fx)
        : m_fx(fx)
    {
        connect(fx.peer.get(), &testsupport::ScriptedPeer::bodyReceived, this, &ListingServer::answer);
    }

    // The stored category and sub-category, returned by the first two listing requests and
    // replaced by an answered save.
    QString category = QStringLiteral("Toys");
    QString subCategory = QStringLiteral("Cars");
    // Title, description, method, price, each, memo, specifics 1 to 5, name, email, phone.
    QStringList details{QStringLiteral("Red car"),
                        QStringLiteral("Die-cast"),
                        QStringLiteral("Price"),
                        QStringLiteral("12.50"),
                        QString(),
                        QStringLiteral("Boxed\r\nMint"),
                        QStringLiteral("Ford"),
                        QString(),
                        QString(),
                        QString(),
                        QString(),
                        QStringLiteral("True"),
                        QStringLiteral("0"),
                        QStringLiteral("-1")};
    // The offered categories; the stored Toys is among them, and books gets no sub-categories.
    QStringList categories{QStringLiteral("Toys"), QStringLiteral("Boats"), QStringLiteral("books")};
    // When false, a save request gets no reply and nothing is stored, which leaves the window in
    // its saving state.
    bool answerSave = true;

private:
    void answer(const QString& body)
    {
        // Split on the fixture's separator: the first field is the request code and the rest are
        // its arguments, with f.value giving an empty string for any that are missing.
        const QStringList f = body.split(ListingFixture::Bar);
        const QString code = f.first();
        if (code == QLatin1String("EL_LOADCATEGORY")) {
            m_fx.send(QStringList{QStringLiteral("EL_CATEGORYDATA"), QString::number(categories.size())} + categories);
        } else if (code == QLatin1String("EL_LOADSUBCATEGORY")) {
            // Toys has Trucks and Cars, Boats has Canoes, and any other name, such as <Select>,
            // gets an empty list; the reply is the count followed by the names.
            const QString of = f.value(1);
            const QStringList subs = of == QLatin1String("Toys")    ? QStringList{"Trucks", "Cars"}
                                     : of == QLatin1String("Boats") ? QStringList{"Canoes"}
                                                                    : QStringList{};
            m_fx.send(QStringList{QStringLiteral("EL_SUBCATEGORYDATA"), QString::number(subs.size())} + subs);
        } else if (code == QLatin1String("EL_LOADSPECIFICS")) {
            // Five label slots: only Toys with Cars names the first Make and the third Scale, and
            // every other pair leaves all five empty.
            const bool cars = f.value(1) == QLatin1String("Toys") && f.value(2) == QLatin1String("Cars");
            m_fx.send({QStringLiteral("EL_SPECIFICSDATA"), cars ? QStringLiteral("Make") : QString(), QString(),
                       cars ? QStringLiteral("Scale") : QString(), QString(), QString()});
        } else if (code == QLatin1String("EL_LOADLISTING-1")) {
            m_fx.send({QStringLiteral("EL_LISTINGDATA-1"), category});
        } else if (code == QLatin1String("EL_LOADLISTING-2")) {
            m_fx.send({QStringLiteral("EL_LISTINGDATA-2"), subCategory});
        } else if (code == QLatin1String("EL_LOADLISTING-3")) {
            m_fx.send(QStringList{QStringLiteral("EL_LISTINGDATA-3")} + details);
        } else if (code == QLatin1String("EL_EDITLISTING") && answerSave) {
            category = f.value(2);
            subCategory = f.value(3);
            details = f.mid(4);
            m_fx.send({QStringLiteral("EL_LISTINGUPDATED")});
        }
    }

    ListingFixture& m_fx;
};

class EditListingTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void loadingChainInReplyOrder();
    void editOpensOnlyForASelectedRow();
    void loadsSwapWithGreyedAmountsAndFlags_data();
    void loadsSwapWithGreyedAmountsAndFlags();
    void saveFollowsEveryChange();
    void anotherCategoryAsksAgainAndWaitsForTheNextChange();
    void aStoredCategoryMissingFromTheListIsShown();
    void saveRefusals_data();
    void saveRefusals();
    void saveStoresPublishesAndReloads();
    void finish_data();
    void finish();
    void disconnectedAtLoadWaitsBehindThePanel();
    void changePhotosComesBackToTheEditWindow();
    void askedAgainWhenTheConnectionIsBack();

private:
    // Looks up a control of the edit window by object name; gives null once the window is gone.
    template <typename T> T* control(const char* name) const { return child<T>(m_window, QLatin1String(name)); }
    void open(const QString& id = QStringLiteral("17"));
    void waitLoaded();
    void click(const char* name) { QTest::mouseClick(control<QPushButton>(name), Qt::LeftButton); }
    bool saveEnabled() const { return control<QPushButton>("cmdSave")->isEnabled(); }

    ListingFixture m_fx;
    std::unique_ptr<ListingServer> m_server;
    // Becomes null when the window destroys itself, which several tests wait for.
    QPointer<EditListingWindow> m_window;
};

void EditListingTest::init()
{
    m_fx.setUp();
    m_server = std::make_unique<ListingServer>(m_fx);
}

void EditListingTest::cleanup()
{
    delete m_window;
    m_server.reset();
    m_fx.tearDown();
}

// Serves the main list with two rows, ids 9 and the given id, and clicks the second so the given
// id is the one edited.
void EditListingTest::open(const QString& id)
{
    m_fx.mainWindow->refreshMyListings();
    m_fx.send({QStringLiteral("MAIN_LISTREFRESH"), QStringLiteral("2"), QStringLiteral("9"), id});
    m_fx.send({QStringLiteral("MAIN_LISTREFRESHDONE"), QStringLiteral("2")});
    auto* list = m_fx.mainWindow->findChild<QTreeView*>(QStringLiteral("lvMyListings"));
    QTRY_VERIFY(list->isEnabled() && list->model()->rowCount() == 2);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(1, 0)).center());
    // Drops the selection's requests so the test's next sent() shows only what the edit window
    // sends.
    m_fx.sent();
    QTest::mouseClick(child<QPushButton>(m_fx.mainWindow, QStringLiteral("cmdEdit")), Qt::LeftButton);
    m_window = m_fx.mainWindow->findChild<EditListingWindow*>();
    QVERIFY(m_window);
}

void EditListingTest::waitLoaded()
{
    QTRY_VERIFY(control<QPushButton>("cmdFinish")->isEnabled());
    // Finish being enabled is not enough: the Scale label shows that the specifics for Toys with
    // Cars have arrived too.
    QTRY_COMPARE(control<QLabel>("lblSpecific3")->text(), QStringLiteral("Scale:"));
}

void EditListingTest::loadingChainInReplyOrder()
{
    // With no server, every reply below comes from the test, in the order the service would send
    // them.
    m_server.reset();
    open();
    QCOMPARE(m_window->editListingId(), QStringLiteral("17"));
    QCOMPARE(m_fx.session->registry().activeWindowName(), QStringLiteral("EditListing"));
    QVERIFY(!m_fx.mainWindow->isEnabled());
    QCOMPARE(m_window->windowTitle(), QStringLiteral("[Edit Listing] - Hollowquay BETA v1.1"));
    QVERIFY(control<QWidget>("fraLoading")->isVisible());
    QCOMPARE(control<QLabel>("lblProgress")->text(), QStringLiteral("Loading..."));
    QVERIFY(!saveEnabled());
    QVERIFY(!control<QPushButton>("cmdFinish")->isEnabled());
    // Opening asks for the categories and the first part of the listing at once.
    QCOMPARE(m_fx.sent(), QStringList({QStringLiteral("EL_LOADCATEGORY¦"), QStringLiteral("EL_LOADLISTING-1¦17")}));

    // Each reply by hand, in the order the service answers the requests.
    const auto reply = [this](const QStringList& parts, const QStringList& requests) {
        m_fx.send(parts);
        QCOMPARE(m_fx.sent(), requests);
    };
    const QString specificsOfSelect = QStringLiteral("EL_LOADSPECIFICS¦Toys¦<Select>");
    // The category list brings two sub-category requests for <Select>; the listing's Toys then
    // brings two for Toys and asks for part two, with progress at 25.
    reply({"EL_CATEGORYDATA", "2", "Toys", "Boats"}, {"EL_LOADSUBCATEGORY¦<Select>", "EL_LOADSUBCATEGORY¦<Select>"});
    reply({"EL_LISTINGDATA-1", "Toys"}, {"EL_LOADSUBCATEGORY¦Toys", "EL_LOADSUBCATEGORY¦Toys", "EL_LOADLISTING-2¦17"});
    QCOMPARE(control<QProgressBar>("ProgressBar")->value(), 25);
    // Each of the four sub-category replies asks for specifics twice; by then the category is
    // Toys, so all eight name Toys with <Select>, even for the replies to <Select> requests.
    reply({"EL_SUBCATEGORYDATA", "0"}, {specificsOfSelect, specificsOfSelect});
    reply({"EL_SUBCATEGORYDATA", "0"}, {specificsOfSelect, specificsOfSelect});
    reply({"EL_SUBCATEGORYDATA", "2", "Trucks", "Cars"}, {specificsOfSelect, specificsOfSelect});
    reply({"EL_SUBCATEGORYDATA", "2", "Trucks", "Cars"}, {specificsOfSelect, specificsOfSelect});
    // Part two sets Cars, so specifics for Toys with Cars are asked for once and part three is
    // requested, with progress at 50.
    reply({"EL_LISTINGDATA-2", "Cars"}, {"EL_LOADSPECIFICS¦Toys¦Cars", "EL_LOADLISTING-3¦17"});
    QCOMPARE(control<QProgressBar>("ProgressBar")->value(), 50);
    // Eight empty specifics replies answer the eight <Select> requests, and the last, with Make
    // and Scale, answers Toys with Cars; the panel stays up until part three arrives.
    for (int i = 0; i < 8; ++i) {
        m_fx.send({"EL_SPECIFICSDATA", {}, {}, {}, {}, {}});
    }
    m_fx.send({"EL_SPECIFICSDATA", "Make", {}, "Scale", {}, {}});
    QVERIFY(control<QWidget>("fraLoading")->isVisible());
    // Part three uses the default details of a fresh server and asks for nothing more.
    reply(QStringList{"EL_LISTINGDATA-3"} + ListingServer(m_fx).details, {});

    // Loaded: panel hidden, progress at 99, Finish enabled, nothing to save and the title focused.
    QVERIFY(!control<QWidget>("fraLoading")->isVisible());
    QCOMPARE(control<QProgressBar>("ProgressBar")->value(), 99);
    QVERIFY(control<QPushButton>("cmdFinish")->isEnabled());
    QVERIFY(!saveEnabled());
    QVERIFY(!m_window->unsavedChanges());
    QCOMPARE(QApplication::focusWidget(), control<QWidget>("txtTitle"));
    QCOMPARE(control<QComboBox>("cboCategory")->currentText(), QStringLiteral("Toys"));
    QCOMPARE(control<QComboBox>("cboSubCategory")->currentText(), QStringLiteral("Cars"));
    QCOMPARE(control<QComboBox>("cboSubCategory")->itemText(0), QStringLiteral("<Select>"));
    QCOMPARE(control<QLineEdit>("txtTitle")->text(), QStringLiteral("Red car"));
    QCOMPARE(control<QLineEdit>("txtPrice")->text(), QStringLiteral("12.50"));
    // The stored CRLF in the memo shows as one line break.
    QCOMPARE(control<QPlainTextEdit>("txtMemo")->toPlainText(), QStringLiteral("Boxed\nMint"));
    QCOMPARE(control<QLineEdit>("txtSpecific1")->text(), QStringLiteral("Ford"));
    QCOMPARE(control<QLabel>("lblSpecific1")->text(), QStringLiteral("Make:"));
    // Specific 2 has no label name, so its box is hidden.
    QVERIFY(!control<QLineEdit>("txtSpecific2")->isVisibleTo(m_window));
    QVERIFY(control<QRadioButton>("OptMethod_0")->isChecked());
    // Flags True, 0 and -1 check name, leave email unchecked and check phone.
    QVERIFY(control<QCheckBox>("chkDispName")->isChecked());
    QVERIFY(!control<QCheckBox>("chkDispEmail")->isChecked());
    QVERIFY(control<QCheckBox>("chkDispPhone")->isChecked());
}

void EditListingTest::editOpensOnlyForASelectedRow()
{
    m_fx.mainWindow->refreshMyListings();
    m_fx.send({QStringLiteral("MAIN_LISTREFRESH"), QStringLiteral("1"), QStringLiteral("17")});
    m_fx.send({QStringLiteral("MAIN_LISTREFRESHDONE"), QStringLiteral("1")});
    auto* list = m_fx.mainWindow->findChild<QTreeView*>(QStringLiteral("lvMyListings"));
    QTRY_VERIFY(list->isEnabled() && list->model()->rowCount() == 1);
    // With no row selected, Edit neither opens a window nor sends anything.
    list->clearSelection();
    m_fx.sent();
    QTest::mouseClick(child<QPushButton>(m_fx.mainWindow, QStringLiteral("cmdEdit")), Qt::LeftButton);
    QVERIFY(!m_fx.mainWindow->findChild<EditListingWindow*>());
    QCOMPARE(m_fx.sent(), QStringList{});

    // A double click on the row opens the editor for its id without the Edit button.
    const QPoint row = list->visualRect(list->model()->index(0, 0)).center();
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, row);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, row);
    m_window = m_fx.mainWindow->findChild<EditListingWindow*>();
    QVERIFY(m_window);
    QCOMPARE(m_window->editListingId(), QStringLiteral("17"));
    waitLoaded();
}

void EditListingTest::loadsSwapWithGreyedAmountsAndFlags_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QStringList>("flags");
    QTest::addColumn<int>("option");
    QTest::addColumn<QList<bool>>("checked");

    // Method names map to options: Swap 2, Please Contact 3, Each 1; flags -1, 0 and -1 read as
    // checked, unchecked, checked.
    QTest::newRow("swap, wizard flags") << "Swap" << QStringList{"-1", "0", "-1"} << 2
                                        << QList<bool>{true, false, true};
    // Letter case does not matter: false, TRUE and False read as unchecked, checked, unchecked.
    QTest::newRow("please contact, any case")
        << "Please Contact" << QStringList{"false", "TRUE", "False"} << 3 << QList<bool>{false, true, false};
    // Of yes, an empty string and 2, only 2 checks its box.
    QTest::newRow("each, unreadable flags")
        << "Each" << QStringList{"yes", "", "2"} << 1 << QList<bool>{false, false, true};
    // Lowercase swap matches no method and leaves option 0, Price.
    QTest::newRow("unknown method keeps the first option")
        << "swap" << QStringList{"0", "0", "0"} << 0 << QList<bool>{false, false, false};
}

void EditListingTest::loadsSwapWithGreyedAmountsAndFlags()
{
    QFETCH(QString, method);
    QFETCH(QStringList, flags);
    QFETCH(int, option);
    QFETCH(QList<bool>, checked);

    // Both amounts are given so the test sees each text loaded even when its box is disabled.
    m_server->details[2] = method;
    m_server->details[3] = QStringLiteral("5");
    m_server->details[4] = QStringLiteral("6");
    // The three flags are details 11 to 13: name, email and phone.
    for (int i = 0; i < 3; ++i) {
        m_server->details[11 + i] = flags[i];
    }
    open();
    waitLoaded();
    QVERIFY(control<QRadioButton>(qPrintable(QStringLiteral("OptMethod_%1").arg(option)))->isChecked());
    auto* price = control<QLineEdit>("txtPrice");
    auto* each = control<QLineEdit>("txtEach");
    // Only the amount of the chosen method is enabled; the other, or both for Swap and Please
    // Contact, take the unused colour as their base.
    QCOMPARE(price->isEnabled(), option == 0);
    QCOMPARE(each->isEnabled(), option == 1);
    QCOMPARE(price->palette().color(QPalette::Base) == listings::unusedAmountColour(), option != 0);
    QCOMPARE(each->palette().color(QPalette::Base) == listings::unusedAmountColour(), option != 1);
    QCOMPARE(price->text(), QStringLiteral("5"));
    QCOMPARE(each->text(), QStringLiteral("6"));
    QCOMPARE(control<QCheckBox>("chkDispName")->isChecked(), checked[0]);
    QCOMPARE(control<QCheckBox>("chkDispEmail")->isChecked(), checked[1]);
    QCOMPARE(control<QCheckBox>("chkDispPhone")->isChecked(), checked[2]);
    QVERIFY(!saveEnabled());
}

// Save is enabled exactly while a control differs from the loaded listing; undoing each change
// disables it again.
void EditListingTest::saveFollowsEveryChange()
{
    open();
    waitLoaded();
    QVERIFY(!saveEnabled());
    auto* title = control<QLineEdit>("txtTitle");
    QTest::keyClick(title, Qt::Key_S);
    QVERIFY(saveEnabled());
    QTest::keyClick(title, Qt::Key_Backspace);
    QVERIFY(!saveEnabled());

    // Exact comparison: a change of letter case is a change.
    title->setText(QStringLiteral("red car"));
    QVERIFY(saveEnabled());
    title->setText(QStringLiteral("Red car"));
    QVERIFY(!saveEnabled());

    auto* name = control<QCheckBox>("chkDispName");
    QTest::mouseClick(name, Qt::LeftButton);
    QVERIFY(saveEnabled());
    QTest::mouseClick(name, Qt::LeftButton);
    QVERIFY(!saveEnabled());

    QTest::mouseClick(control<QRadioButton>("OptMethod_2"), Qt::LeftButton);
    QVERIFY(saveEnabled());
    QTest::mouseClick(control<QRadioButton>("OptMethod_0"), Qt::LeftButton);
    QVERIFY(!saveEnabled());

    control<QPlainTextEdit>("txtMemo")->setPlainText(QStringLiteral("Boxed\nMint!"));
    QVERIFY(saveEnabled());
    control<QPlainTextEdit>("txtMemo")->setPlainText(QStringLiteral("Boxed\nMint"));
    QVERIFY(!saveEnabled());

    // The fifth specific counts as a change even though no label names it here.
    control<QLineEdit>("txtSpecific5")->setText(QStringLiteral("x"));
    QVERIFY(saveEnabled());
}

void EditListingTest::anotherCategoryAsksAgainAndWaitsForTheNextChange()
{
    open();
    waitLoaded();
    // From here nothing is answered for the test, so only the requests the category change makes
    // appear.
    m_server.reset();
    m_fx.sent();
    auto* category = control<QComboBox>("cboCategory");
    const int boats = category->findText(QStringLiteral("Boats"));
    category->setCurrentIndex(boats);
    // setCurrentIndex does not emit activated, which only a user's choice does, so it is emitted
    // by hand to act like one.
    Q_EMIT category->activated(boats);
    QCOMPARE(m_fx.sent(), QStringList{QStringLiteral("EL_LOADSUBCATEGORY¦Boats")});
    QVERIFY(m_window->unsavedChanges());
    QVERIFY(saveEnabled());

    m_fx.send({QStringLiteral("EL_SUBCATEGORYDATA"), QStringLiteral("1"), QStringLiteral("Canoes")});
    // The sub-category list holds <Select> and Canoes, with <Select> current, and two specifics
    // requests for Boats with <Select> follow.
    QTRY_COMPARE(control<QComboBox>("cboSubCategory")->count(), 2);
    QCOMPARE(control<QComboBox>("cboSubCategory")->currentText(), QStringLiteral("<Select>"));
    QCOMPARE(m_fx.sent(), QStringList({QStringLiteral("EL_LOADSPECIFICS¦Boats¦<Select>"),
                                       QStringLiteral("EL_LOADSPECIFICS¦Boats¦<Select>")}));
    // The listing still differs from the stored one, but filling the sub-category list leaves Save
    // disabled until the next edit enables it.
    QVERIFY(m_window->unsavedChanges());
    QVERIFY(!saveEnabled());

    QTest::keyClick(control<QLineEdit>("txtDescription"), Qt::Key_X);
    QVERIFY(saveEnabled());
    // Finish with unsaved changes asks before leaving; the window is still there after the
    // question.
    click("cmdFinish");
    QCOMPARE(m_fx.prompts->texts(), QStringList{LeaveUnsaved});
    QVERIFY(m_window);
}

// Antiques is not among the offered categories; the window inserts it after <Select> and shows
// Clocks, and all of this counts as unchanged.
void EditListingTest::aStoredCategoryMissingFromTheListIsShown()
{
    m_server->category = QStringLiteral("Antiques");
    m_server->subCategory = QStringLiteral("Clocks");
    open();
    // waitLoaded would wait for a Scale label that the specifics for Antiques never name.
    QTRY_VERIFY(control<QPushButton>("cmdFinish")->isEnabled());
    auto* category = control<QComboBox>("cboCategory");
    auto* sub = control<QComboBox>("cboSubCategory");
    QCOMPARE(category->currentText(), QStringLiteral("Antiques"));
    QCOMPARE(category->itemText(1), QStringLiteral("Antiques"));
    QCOMPARE(sub->currentText(), QStringLiteral("Clocks"));
    QCOMPARE(m_window->savedListing().category, QStringLiteral("Antiques"));
    QVERIFY(!saveEnabled());
    QVERIFY(!m_window->unsavedChanges());
}

void EditListingTest::saveRefusals_data()
{
    QTest::addColumn<QString>("emptied");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");

    // The first empty field found gets the focus: with every field blank, that is the category.
    QTest::newRow("every field blank") << "all" << AllFields << "cboCategory";
    QTest::newRow("sub-category <Select>") << "cboSubCategory" << AllFields << "cboSubCategory";
    QTest::newRow("title only") << "txtTitle" << AllFields << "txtTitle";
    QTest::newRow("description") << "txtDescription" << AllFields << "txtDescription";
    QTest::newRow("memo") << "txtMemo" << AllFields << "txtMemo";
    QTest::newRow("named specific") << "txtSpecific1" << AllFields << "txtSpecific1";
    // Empty amounts give the second refusal text.
    QTest::newRow("price") << "txtPrice" << AllFieldsToContinue << "txtPrice";
    QTest::newRow("each") << "txtEach" << AllFieldsToContinue << "txtEach";
}

void EditListingTest::saveRefusals()
{
    QFETCH(QString, emptied);
    QFETCH(QString, message);
    QFETCH(QString, focus);

    open();
    waitLoaded();
    // From here on the test sees only what the client sends, with no replies.
    m_server.reset();
    // Empties one control by its type: back to <Select> for a list, cleared for a line or the
    // memo.
    const auto empty = [this](const QString& name) {
        QWidget* input = control<QWidget>(qPrintable(name));
        if (auto* list = qobject_cast<QComboBox*>(input)) {
            list->setCurrentIndex(list->findText(QStringLiteral("<Select>")));
        } else if (auto* line = qobject_cast<QLineEdit*>(input)) {
            line->clear();
        } else {
            qobject_cast<QPlainTextEdit*>(input)->clear();
        }
    };
    if (emptied == QLatin1String("all")) {
        for (const char* name : {"cboCategory", "cboSubCategory", "txtTitle", "txtDescription", "txtPrice", "txtMemo",
                                 "txtSpecific1", "txtSpecific2", "txtSpecific3", "txtSpecific4", "txtSpecific5"}) {
            empty(QLatin1String(name));
        }
    } else if (emptied == QLatin1String("txtEach")) {
        // Each is empty in the stored listing, so choosing the Each method leaves its amount
        // blank.
        QTest::mouseClick(control<QRadioButton>("OptMethod_1"), Qt::LeftButton);
    } else {
        empty(emptied);
    }
    // The third specific is named Scale but empty in the stored listing; filling it keeps the
    // refusal down to the emptied field and gives Save a change.
    control<QLineEdit>("txtSpecific3")->setText(QStringLiteral("1:18"));
    // Drains the requests that emptying the category made, so the final check sees only what the
    // refused save sent.
    m_fx.sent();
    QVERIFY(saveEnabled());
    click("cmdSave");
    QCOMPARE(m_fx.prompts->texts(), QStringList{message});
    QCOMPARE(m_fx.prompts->shown.first().title, QStringLiteral("Error"));
    QCOMPARE(m_fx.prompts->shown.first().icon, ui::Icon::Critical);
    // A refusal shows one critical error and focuses the field, then keeps the window usable and
    // sends nothing.
    QCOMPARE(QApplication::focusWidget(), control<QWidget>(qPrintable(focus)));
    QVERIFY(!control<QWidget>("fraLoading")->isVisible());
    QVERIFY(control<QPushButton>("cmdFinish")->isEnabled());
    QCOMPARE(m_fx.sent(), QStringList{});
}

void EditListingTest::saveStoresPublishesAndReloads()
{
    open();
    waitLoaded();
    // The save is left unanswered for now, so the saving state can be checked.
    m_server->answerSave = false;
    control<QLineEdit>("txtTitle")->setText(QStringLiteral("Blue car"));
    QTest::mouseClick(control<QCheckBox>("chkDispEmail"), Qt::LeftButton);
    control<QLineEdit>("txtSpecific3")->setText(QStringLiteral("1:18"));
    m_fx.sent();
    click("cmdSave");
    QVERIFY(control<QWidget>("fraLoading")->isVisible());
    QCOMPARE(control<QLabel>("lblProgress")->text(), QStringLiteral("Saving..."));
    QCOMPARE(control<QProgressBar>("ProgressBar")->value(), 10);
    QVERIFY(!saveEnabled());
    QVERIFY(!control<QPushButton>("cmdFinish")->isEnabled());
    // The id, category and sub-category, then the fields in their stored order; all three flags go
    // out as True, including email, just checked, and phone, stored as -1.
    QCOMPARE(m_fx.sent(), QStringList{QStringLiteral("EL_EDITLISTING¦17¦Toys¦Cars¦Blue car¦Die-cast¦Price¦12.50¦¦"
                                                     "Boxed\r\nMint¦Ford¦¦1:18¦¦¦True¦True¦True")});

    // The stored values now equal the saved ones, so the reload after the update returns them.
    m_server->answerSave = true;
    m_server->details = QStringList{"Blue car", "Die-cast", "Price", "12.50", "",     "Boxed\r\nMint", "Ford",
                                    "",         "1:18",     "",      "",      "True", "True",          "True"};
    // The update reply is sent by hand because the server did not answer this save.
    m_fx.send({QStringLiteral("EL_LISTINGUPDATED")});
    QVERIFY(m_fx.waitFor(QStringLiteral("EL_LOADLISTING-3¦")));
    QTRY_VERIFY(control<QPushButton>("cmdFinish")->isEnabled());
    const QStringList after = m_fx.sent();
    // After the update the window publishes, asks the main list to refresh for alice, then reloads
    // the listing from its first requests.
    QCOMPARE(after.mid(0, 4),
             QStringList({QStringLiteral("EL_PUBLISHLISTING¦17"), QStringLiteral("MAIN_REFRESHLIST¦alice¦"),
                          QStringLiteral("EL_LOADCATEGORY¦"), QStringLiteral("EL_LOADLISTING-1¦17")}));
    QVERIFY(!control<QWidget>("fraLoading")->isVisible());
    // The panel is hidden again, but its label keeps the saving text.
    QCOMPARE(control<QLabel>("lblProgress")->text(), QStringLiteral("Saving..."));
    QVERIFY(!saveEnabled());
    QVERIFY(m_window);
    QCOMPARE(control<QLineEdit>("txtTitle")->text(), QStringLiteral("Blue car"));
    // The main list stays disabled because its refresh request goes unanswered here.
    QVERIFY(!m_fx.mainWindow->findChild<QTreeView*>(QStringLiteral("lvMyListings"))->isEnabledTo(m_fx.mainWindow));
}

void EditListingTest::finish_data()
{
    QTest::addColumn<bool>("changed");
    QTest::addColumn<bool>("byFinish");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("closes");

    QTest::newRow("no change") << false << true << int(ui::Answer::No) << true;
    QTest::newRow("changed, No") << true << true << int(ui::Answer::No) << false;
    QTest::newRow("changed, Yes") << true << true << int(ui::Answer::Yes) << true;
    QTest::newRow("close button, changed, No") << true << false << int(ui::Answer::No) << false;
}

void EditListingTest::finish()
{
    QFETCH(bool, changed);
    QFETCH(bool, byFinish);
    QFETCH(int, answer);
    QFETCH(bool, closes);

    open();
    waitLoaded();
    if (changed) {
        QTest::keyClick(control<QLineEdit>("txtTitle"), Qt::Key_S);
    }
    m_fx.sent();
    // The queued answer is used only if a question is asked.
    m_fx.prompts->answerNext(ui::Answer(answer));
    if (byFinish) {
        click("cmdFinish");
    } else {
        // Closing the window another way asks the same question as Finish.
        m_window->close();
    }
    QCOMPARE(m_fx.prompts->texts(), changed ? QStringList{LeaveUnsaved} : QStringList{});
    if (!closes) {
        QVERIFY(m_window && m_window->isVisible() && m_window->isEnabled());
        QCOMPARE(m_fx.session->registry().activeWindowName(), QStringLiteral("EditListing"));
        QVERIFY(!m_fx.mainWindow->isEnabled());
        QCOMPARE(m_fx.sent(), QStringList{});
        return;
    }
    // Leaving destroys the window, asks the main list to refresh and hands the active name and
    // input back to the main window.
    QTRY_VERIFY(m_window.isNull());
    QCOMPARE(m_fx.sent(), QStringList{QStringLiteral("MAIN_REFRESHLIST¦alice¦")});
    QCOMPARE(m_fx.session->registry().activeWindowName(), QStringLiteral("Main"));
    QVERIFY(m_fx.mainWindow->isEnabled());
}

void EditListingTest::disconnectedAtLoadWaitsBehindThePanel()
{
    m_fx.peer->dropClient();
    QTRY_VERIFY(!m_fx.session->isConnected());
    // Built directly with the main window as parent, not through Edit, while no connection exists.
    auto* editor =
        new EditListingWindow(*m_fx.session, *m_fx.prompts, m_fx.services, m_fx.mainWindow, QStringLiteral("17"));
    m_window = editor;
    editor->load();
    QVERIFY(control<QWidget>("fraLoading")->isVisible());
    QCOMPARE(control<QLabel>("lblProgress")->text(), QStringLiteral("Loading..."));
    QVERIFY(!saveEnabled());
    QVERIFY(!control<QPushButton>("cmdFinish")->isEnabled());
    // Closing while still loading asks nothing and enables the main window again.
    editor->close();
    QTRY_VERIFY(m_window.isNull());
    QVERIFY(m_fx.prompts->shown.isEmpty());
    QVERIFY(m_fx.mainWindow->isEnabled());
}

void EditListingTest::changePhotosComesBackToTheEditWindow()
{
    open();
    waitLoaded();
    m_fx.sent();
    click("cmdPhotos");
    // The photos window is a child of the main window and takes over as the active window while
    // the editor is disabled.
    auto* photos = m_fx.mainWindow->findChild<photos::ChangePhotosWindow*>();
    QVERIFY(photos);
    QCOMPARE(m_fx.session->registry().activeWindowName(), QStringLiteral("ChangePhotos"));
    QVERIFY(!m_window->isEnabled());
    photos->close();
    // Closing the photos window returns to the editor, keeps the main window disabled and sends
    // CP_PUBLISHLISTING for the listing.
    QTRY_COMPARE(m_fx.session->registry().activeWindowName(), QStringLiteral("EditListing"));
    QVERIFY(m_window->isEnabled());
    QVERIFY(!m_fx.mainWindow->isEnabled());
    QCOMPARE(m_fx.sent(), QStringList{QStringLiteral("CP_PUBLISHLISTING¦17")});
}

void EditListingTest::askedAgainWhenTheConnectionIsBack()
{
    // Reconnects the session once started; it is built before the drop but started only after the
    // editor has begun loading.
    connection::ConnectionKeeper keeper(*m_fx.session, connection::KeeperUi{});
    // Opened while the connection is away: the loading waits for it, then is asked for.
    m_fx.peer->dropClient();
    QTRY_VERIFY(!m_fx.session->isConnected());
    auto* editor =
        new EditListingWindow(*m_fx.session, *m_fx.prompts, m_fx.services, m_fx.mainWindow, QStringLiteral("17"));
    m_window = editor;
    editor->load();
    keeper.start();
    // Reconnection may take up to twenty seconds, and then the editor's loading runs against the
    // server as usual.
    QTRY_VERIFY_WITH_TIMEOUT(m_fx.session->isConnected(), 20000);
    waitLoaded();
    QVERIFY(!control<QWidget>("fraLoading")->isVisible());

    // A save whose answer is lost with the connection is sent again.
    m_server->answerSave = false;
    control<QLineEdit>("txtTitle")->setText(QStringLiteral("Blue car"));
    control<QLineEdit>("txtSpecific3")->setText(QStringLiteral("1:18"));
    QTRY_VERIFY(saveEnabled());
    click("cmdSave");
    // The save has reached the peer, with no reply, before the connection drops.
    QVERIFY(m_fx.waitFor(QStringLiteral("EL_EDITLISTING¦17¦")));
    m_fx.peer->dropClient();
    QTRY_VERIFY(!m_fx.session->isConnected());
    // Bodies are cleared so any later save can only be a resend.
    m_fx.peer->clearBodies();
    QTRY_VERIFY_WITH_TIMEOUT(m_fx.session->isConnected(), 20000);
    // After reconnecting, the client names the member again, then repeats the unanswered save.
    QVERIFY(m_fx.waitFor(QStringLiteral("RECONNECT¦alice")));
    QVERIFY(m_fx.waitFor(QStringLiteral("EL_EDITLISTING¦17¦Toys¦Cars¦Blue car¦")));
}

QTEST_MAIN(EditListingTest)
#include "tst_editlisting.moc"

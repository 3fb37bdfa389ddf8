/*
 * Checks the listing helpers that build service messages from records and read them back, sort the
 * lists the service sends and cap their length, and read flag text. It also tests the price and
 * each boxes of a NewListingWindow opened at step 2. The helper tests take their inputs straight
 * from data tables. The window tests build a session, prompts that count beeps and an
 * AddedListings on that session, then drive the controls with simulated keys and clicks and check
 * text, caret, focus, enabled state and background colour.
 */
#include "connection/session.h"
#include "listings/core/addedlistings.h"
#include "listings/core/listingfields.h"
#include "listings/listingcontrols.h"
#include "listings/newlistingwindow.h"
#include "protocol/countedlist.h"
#include "uisupport/recordingprompts.h"

#include <QApplication>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

using namespace hq;
using namespace hq::listings;

namespace {

// Lets the data tables pass plain string lists where a WireMessage is expected.
protocol::WireMessage message(const QStringList& fields)
{
    return protocol::WireMessage(fields);
}

} // namespace

class ListingFieldsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listOrder_data();
    void listOrder();
    void countedEntriesTakeOnlyWhatArrived_data();
    void countedEntriesTakeOnlyWhatArrived();
    void flagsReadAsTruthValues_data();
    void flagsReadAsTruthValues();
    void memoLineBreaksTravelAsCrLf();
    void messagesCarryTheFieldsInWireOrder();
    void savedListingComparison();

    void amountBoxesFilterKeys();
    void digitTypedOnAPriceOption();
    void priceMethodGreysUnusedBoxesButKeepsTheirText();

private:
    // Members are built in declaration order, so session exists before added uses it, and window,
    // built last, can use all three.
    struct Window
    {
        Window();
        connection::ClientSession session{connection::Endpoints{}};
        test::RecordingPrompts prompts;
        listings::AddedListings added{session};
        std::unique_ptr<NewListingWindow> window;
        // Finds a control by its object name; findChild returns null when nothing matches.
        template <typename T> T* control(const char* name) const { return window->findChild<T*>(QLatin1String(name)); }
    };
};

ListingFieldsTest::Window::Window()
    : window(
          std::make_unique<NewListingWindow>(session, prompts, connection::ProgramServices{nullptr, &added}, nullptr))
{
    window->show();
    // Step 2 shows the price controls, and the window must be active for setFocus and key clicks
    // to reach them.
    window->selectStep(2);
    QApplication::setActiveWindow(window.get());
}

void ListingFieldsTest::listOrder_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("sorted");
    QTest::newRow("case ignored, <Select> first")
        << QStringList{"toys", "Boats", "<Select>", "apples"} << QStringList{"<Select>", "apples", "Boats", "toys"};
    // Names are compared one character at a time, symbols before digits and digits before letters,
    // so 10 Pins comes before 9 Lives.
    QTest::newRow("symbols, digits, letters") << QStringList{"Zebra", "9 Lives", "<Select>", "(Other)", "10 Pins"}
                                              << QStringList{"(Other)", "<Select>", "10 Pins", "9 Lives", "Zebra"};
    // A prefix sorts before any longer name that starts with it, and names that differ only in
    // case put the upper-case one first.
    QTest::newRow("prefix first, case-only twins kept apart")
        << QStringList{"Cars & Trucks", "cars", "Cars", "Car"} << QStringList{"Car", "Cars", "cars", "Cars & Trucks"};
}

void ListingFieldsTest::listOrder()
{
    QFETCH(QStringList, entries);
    QFETCH(QStringList, sorted);
    protocol::sortListEntries(entries);
    QCOMPARE(entries, sorted);
    // Taking out the entry at index 1 and asking where it belongs must give back 1, so
    // sortedPosition agrees with sortListEntries.
    QStringList without = sorted;
    const QString moved = without.takeAt(1);
    QCOMPARE(protocol::sortedPosition(without, moved), 1);
}

void ListingFieldsTest::countedEntriesTakeOnlyWhatArrived_data()
{
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QStringList>("entries");
    // Field 0 is the message name and field 1 the count, and the entries are the count or the
    // number of fields after it, whichever is smaller.
    QTest::newRow("exact") << QStringList{"X", "2", "a", "b"} << QStringList{"a", "b"};
    QTest::newRow("fields after the entries") << QStringList{"X", "1", "a", "b"} << QStringList{"a"};
    QTest::newRow("count beyond what arrived") << QStringList{"X", "99999", "a"} << QStringList{"a"};
    // A count of zero or less, a count that is not a number, or no count at all gives no entries.
    QTest::newRow("zero") << QStringList{"X", "0", "a"} << QStringList{};
    QTest::newRow("negative") << QStringList{"X", "-2", "a"} << QStringList{};
    QTest::newRow("not a number") << QStringList{"X", "two", "a"} << QStringList{};
    QTest::newRow("no count") << QStringList{"X"} << QStringList{};
    QStringList names;
    for (int i = 0; i < 10000; ++i) {
        names.append(QString::number(i));
    }
    // The count allows all 10000 entries that arrived, but only the first MaxListEntries are kept.
    QTest::newRow("never more than the table holds")
        << QStringList{"X", "10000"} + names << names.mid(0, protocol::MaxListEntries);
}

void ListingFieldsTest::countedEntriesTakeOnlyWhatArrived()
{
    QFETCH(QStringList, fields);
    QFETCH(QStringList, entries);
    QCOMPARE(protocol::countedListEntries(message(fields)), entries);
}

void ListingFieldsTest::flagsReadAsTruthValues_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("value");
    // True and False are recognised in any case; any other text is read as a number, nonzero
    // meaning true, so 2 and -1 are true, 0.0 is false, and empty text and other words are false.
    QTest::newRow("True") << "True" << true;
    QTest::newRow("tRUE") << "tRUE" << true;
    QTest::newRow("False") << "False" << false;
    QTest::newRow("FALSE") << "FALSE" << false;
    QTest::newRow("-1") << "-1" << true;
    QTest::newRow("0") << "0" << false;
    QTest::newRow("2") << "2" << true;
    QTest::newRow("0.0") << "0.0" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("yes") << "yes" << false;
}

void ListingFieldsTest::flagsReadAsTruthValues()
{
    QFETCH(QString, text);
    QFETCH(bool, value);
    QCOMPARE(readFlag(text), value);
}

void ListingFieldsTest::memoLineBreaksTravelAsCrLf()
{
    // A bare \n becomes \r\n on the wire and an existing \r\n is left alone; reading back turns
    // \r\n, \r and \n each into one \n.
    QCOMPARE(memoToWire(QStringLiteral("a\nb\n")), QStringLiteral("a\r\nb\r\n"));
    QCOMPARE(memoToWire(QStringLiteral("a\r\nb")), QStringLiteral("a\r\nb"));
    QCOMPARE(memoFromWire(QStringLiteral("a\r\nb\rc\nd")), QStringLiteral("a\nb\nc\nd"));
}

void ListingFieldsTest::messagesCarryTheFieldsInWireOrder()
{
    ListingRecord listing;
    listing.id = QStringLiteral("7");
    listing.category = QStringLiteral("C");
    listing.subCategory = QStringLiteral("S");
    listing.title = QStringLiteral("T");
    listing.description = QStringLiteral("D");
    listing.priceMethod = QStringLiteral("Swap");
    listing.price = QStringLiteral("1");
    listing.each = QStringLiteral("2");
    listing.memo = QStringLiteral("m\nn");
    listing.specifics = {QStringLiteral("s1"), QString(), QStringLiteral("s3"), QString(), QStringLiteral("s5")};
    listing.displayName = true;
    listing.allowEmail = false;
    listing.displayPhone = true;

    // Bodies as the wire carries them, written here with '|' for the separator.
    const auto wire = [](const char* text) { return QString::fromLatin1(text).replace(u'|', QChar(0xA6)); };
    // The details message carries the id, the texts with the memo in CR LF, and the three flags as
    // -1 or 0.
    QCOMPARE(protocol::encode(storeDetailsMessage(listing)), wire("NL_EDITLISTING-1|7|T|D|Swap|1|2|m\r\nn|-1|-1|0"));
    // Empty specifics stay as empty fields, so each specific keeps its position.
    QCOMPARE(protocol::encode(storeSpecificsMessage(listing)), wire("NL_EDITLISTING-2|7|s1||s3||s5"));
    // The edit message also carries the category and sub-category, and writes the flags as True
    // and False.
    QCOMPARE(protocol::encode(editListingMessage(listing)),
             wire("EL_EDITLISTING|7|C|S|T|D|Swap|1|2|m\r\nn|s1||s3||s5|True|False|True"));
    connection::MemberProfile member;
    member.username = QStringLiteral("u");
    member.country = QStringLiteral("c");
    member.provState = QStringLiteral("p");
    member.cityTown = QStringLiteral("t");
    QCOMPARE(protocol::encode(addListingMessage(member, listing)), wire("NL_ADDLISTING|u|c|p|t|C|S"));

    // What the edit window sends, it reads back the same.
    ListingRecord loaded;
    QStringList chunk{QStringLiteral("EL_LISTINGDATA-3")};
    chunk << wire("T|D|Swap|1|2|m\r\nn|s1||s3||s5|True|False|True").split(QChar(0xA6));
    // Chunk 3 carries no id, category or sub-category, so those are copied over before the records
    // are compared.
    readListingChunk(*protocol::ListingData::decode(message(chunk)), loaded);
    loaded.id = listing.id;
    loaded.category = listing.category;
    loaded.subCategory = listing.subCategory;
    // The third argument is the index of the chosen price option: here Swap matches 2, and below
    // Each matches 1.
    QVERIFY(!differsFromSaved(listing, loaded, 2));
    QCOMPARE(loaded.memo, listing.memo);
    QVERIFY(loaded.displayPhone && !loaded.allowEmail);
}

void ListingFieldsTest::savedListingComparison()
{
    ListingRecord saved;
    saved.priceMethod = QStringLiteral("Each");
    ListingRecord shown = saved;
    QVERIFY(!differsFromSaved(saved, shown, 1));
    QVERIFY(differsFromSaved(saved, shown, 0));
    shown.title = QStringLiteral("a");
    QVERIFY(differsFromSaved(saved, shown, 1));
    shown = saved;
    shown.specifics[4] = QStringLiteral("x");
    QVERIFY(differsFromSaved(saved, shown, 1));
    shown = saved;
    shown.allowEmail = true;
    QVERIFY(differsFromSaved(saved, shown, 1));
    // A stored method that is none of the four words makes no option a change.
    saved.priceMethod = QStringLiteral("price");
    shown = saved;
    QVERIFY(!differsFromSaved(saved, shown, 3));
}

void ListingFieldsTest::amountBoxesFilterKeys()
{
    Window w;
    auto* price = w.control<QLineEdit>("txtPrice");
    price->setFocus();
    // Digits and the decimal point go in without a beep.
    QTest::keyClicks(price, QStringLiteral("12.50"));
    QCOMPARE(price->text(), QStringLiteral("12.50"));
    QCOMPARE(w.prompts.beeps, 0);

    // Each rejected key beeps once, so two keys give two beeps.
    QTest::keyClicks(price, QStringLiteral("a$"));
    QCOMPARE(price->text(), QStringLiteral("12.50"));
    QCOMPARE(w.prompts.beeps, 2);

    // Characters 37 to 40 pass, as the filter has always let them.
    QTest::keyClicks(price, QStringLiteral("%("));
    QCOMPARE(price->text(), QStringLiteral("12.50%("));

    // The space bar erases the character before the caret.
    price->setCursorPosition(2);
    // With the caret at 2 in 12.50%(, the space removes the 2, leaves the caret at 1 and counts as
    // a third beep.
    QTest::keyClick(price, Qt::Key_Space);
    QCOMPARE(price->text(), QStringLiteral("1.50%("));
    QCOMPARE(price->cursorPosition(), 1);
    QCOMPARE(w.prompts.beeps, 3);

    // Backspace removes the character before the caret as usual; the box holds at most 25
    // characters.
    QTest::keyClick(price, Qt::Key_Backspace);
    QCOMPARE(price->text(), QStringLiteral(".50%("));
    QCOMPARE(price->maxLength(), 25);
}

void ListingFieldsTest::digitTypedOnAPriceOption()
{
    Window w;
    auto* price = w.control<QLineEdit>("txtPrice");
    auto* each = w.control<QLineEdit>("txtEach");
    price->setText(QStringLiteral("250"));
    auto* asking = w.control<QRadioButton>("OptMethod_0");
    asking->setFocus();
    // A digit typed on the first option replaces the whole price with that digit, moves focus to
    // the price box and puts the caret after the digit.
    QTest::keyClick(asking, Qt::Key_7);
    QCOMPARE(price->text(), QStringLiteral("7"));
    QCOMPARE(QApplication::focusWidget(), price);
    QCOMPARE(price->cursorPosition(), 1);

    QTest::mouseClick(w.control<QRadioButton>("OptMethod_1"), Qt::LeftButton);
    each->setText(QStringLiteral("3"));
    w.control<QRadioButton>("OptMethod_1")->setFocus();
    // On option 1 a letter changes nothing, while a digit replaces the each text and moves focus
    // there.
    QTest::keyClick(w.control<QRadioButton>("OptMethod_1"), Qt::Key_X);
    QCOMPARE(each->text(), QStringLiteral("3"));
    QTest::keyClick(w.control<QRadioButton>("OptMethod_1"), Qt::Key_4);
    QCOMPARE(each->text(), QStringLiteral("4"));
    QCOMPARE(QApplication::focusWidget(), each);

    auto* swap = w.control<QRadioButton>("OptMethod_2");
    QTest::mouseClick(swap, Qt::LeftButton);
    swap->setFocus();
    // On the swap option a digit changes neither text and focus stays on the button.
    QTest::keyClick(swap, Qt::Key_5);
    QCOMPARE(price->text(), QStringLiteral("7"));
    QCOMPARE(each->text(), QStringLiteral("4"));
    QCOMPARE(QApplication::focusWidget(), swap);
}

void ListingFieldsTest::priceMethodGreysUnusedBoxesButKeepsTheirText()
{
    Window w;
    auto* price = w.control<QLineEdit>("txtPrice");
    auto* each = w.control<QLineEdit>("txtEach");
    // A box not in use is disabled and drawn with this background colour; a box in use is enabled
    // and is not.
    const QColor grey = unusedAmountColour();
    // When the window opens, only the price box is in use.
    QVERIFY(price->isEnabled() && !each->isEnabled());
    price->setText(QStringLiteral("5"));
    each->setText(QStringLiteral("6"));

    struct Case
    {
        const char* option;
        bool priceInUse;
        bool eachInUse;
    };
    // Option 1 uses only each, options 2 and 3 use neither, and option 0 uses only price; ending
    // on option 0 checks that both boxes switch back.
    for (const Case c : {Case{"OptMethod_2", false, false}, Case{"OptMethod_1", false, true},
                         Case{"OptMethod_3", false, false}, Case{"OptMethod_0", true, false}}) {
        QTest::mouseClick(w.control<QRadioButton>(c.option), Qt::LeftButton);
        QCOMPARE(price->isEnabled(), c.priceInUse);
        QCOMPARE(each->isEnabled(), c.eachInUse);
        QCOMPARE(price->palette().color(QPalette::Base) == grey, !c.priceInUse);
        QCOMPARE(each->palette().color(QPalette::Base) == grey, !c.eachInUse);
    }
    // Greying and disabling never clear a box's text.
    QCOMPARE(price->text(), QStringLiteral("5"));
    QCOMPARE(each->text(), QStringLiteral("6"));
}

QTEST_MAIN(ListingFieldsTest)
#include "tst_listingfields.moc"

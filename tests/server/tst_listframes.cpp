/*
 * Checks listRowOf, which turns a stored Listing into the ListRow sent for it, and the append
 * functions that add whole frames to one output buffer. Each row's fields string begins with a
 * separator byte, so a caller writes the command and a number and then appends the fields as they
 * are. The frame test chains several appends into one buffer to show that each only appends and
 * that every frame closes with the end marker followed by the separator marker.
 */
#include "listreader.h"

#include <QTest>
#include <QTimeZone>

#include <numeric>

using namespace hq::server;

// The list replies as the list reader writes them, byte for byte: what a stored row becomes on the
// wire, made safe for the frame, and the frames around it. The expected bytes are written by hand.
class TestListFrames : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rowFieldsTravelSafely_data();
    void rowFieldsTravelSafely();
    void rowDatesAndDrafts();
    void framesAroundTheRows();
};

namespace {

// Fixes the id, the member and a price of 450 so that only the title, category and price method
// vary; the id 41 never appears in the fields, which hold title, category, price and state.
Listing listing(const QString& title, const QString& category = QStringLiteral("Sports"))
{
    Listing l;
    l.id = 41;
    l.memberId = 7;
    l.title = title;
    l.category = category;
    l.priceMethod = QStringLiteral("Price");
    l.price = QStringLiteral("450");
    return l;
}

} // namespace

void TestListFrames::rowFieldsTravelSafely_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QByteArray>("wire");
    QTest::newRow("plain") << QStringLiteral("Red bike") << QByteArray("Red bike");
    QTest::newRow("empty") << QString() << QByteArray();
    QTest::newRow("start marker") << QStringLiteral("a!<!b") << QByteArray("ab");
    QTest::newRow("end and separator markers") << QStringLiteral("a!>!b!#!c") << QByteArray("abc");
    // Removal repeats until none is left: dropping "!<!" from "a!!<!>!b" leaves "a!>!b", whose
    // "!>!" goes as well.
    QTest::newRow("marker made by a removal") << QStringLiteral("a!!<!>!b") << QByteArray("ab");
    // A field that ends in the first two characters of a marker loses the last one, here the ">".
    QTest::newRow("half marker at the end") << QStringLiteral("x!>") << QByteArray("x!");
    QTest::newRow("exclamation alone") << QStringLiteral("Wow!") << QByteArray("Wow!");
    // The separator byte cannot travel inside a field, so U+00A6 arrives as "|".
    QTest::newRow("broken bar") << QStringLiteral("a\u00A6b") << QByteArray("a|b");
    QTest::newRow("broken bar without a !") << QStringLiteral("\u00A6\u00A6") << QByteArray("||");
    // Text is written in a single-byte code page: the euro sign becomes 0x80 and é 0xE9, and a
    // character it lacks becomes "?".
    QTest::newRow("code page") << QStringLiteral("\u20AC5 caf\u00E9")
                               << QByteArray("\x80"
                                             "5 caf\xE9");
    QTest::newRow("outside the code page") << QStringLiteral("\u0436!") << QByteArray("?!");
}

void TestListFrames::rowFieldsTravelSafely()
{
    QFETCH(QString, title);
    QFETCH(QByteArray, wire);
    const ListRow row = listRowOf(listing(title));
    QCOMPARE(row.memberId, qint64(7));
    // A leading separator, the cleaned title, the category, the price as "$450", and "Draft" for
    // an unpublished listing.
    QCOMPARE(row.fields, "\xA6" + wire +
                             "\xA6Sports\xA6$450\xA6"
                             "Draft");

    // The same title in the last field but one, and a category that ends in a half marker.
    Listing last = listing(title, QStringLiteral("Toys!#"));
    last.priceMethod = QStringLiteral("Swap");
    // The "Swap" method shows as "For swap", with no amount.
    QCOMPARE(listRowOf(last).fields, "\xA6" + wire +
                                         "\xA6Toys!\xA6"
                                         "For swap\xA6"
                                         "Draft");
}

void TestListFrames::rowDatesAndDrafts()
{
    Listing l = listing(QStringLiteral("t"));
    l.published = true;
    // Noon UTC is the same date in every zone but those over twelve hours away.
    l.publishedAt = QDateTime(QDate(2026, 3, 9), QTime(12, 0), Qt::UTC);
    // A published row shows its date in the local zone as yyyy-MM-dd, so the expected text is
    // built the same way.
    const QByteArray local = l.publishedAt.toLocalTime().date().toString(u"yyyy-MM-dd").toLatin1();
    QCOMPARE(listRowOf(l).fields, "\xA6t\xA6Sports\xA6$450\xA6" + local);
    // Published but with no date, it still shows as a draft.
    l.publishedAt = QDateTime();
    QVERIFY(listRowOf(l).fields.endsWith("\xA6"
                                         "Draft"));
}

void TestListFrames::framesAroundTheRows()
{
    QByteArray out;
    appendListRefresh(out, {12, 5});
    const ListRow row{7, "\xA6t\xA6"
                         "c\xA6p\xA6"
                         "Draft"};
    // A put item carries the number it is given, not the row's memberId, followed by the row's
    // fields unchanged.
    appendPutListItem(out, 1, &row);
    // With no row, the number is followed by four empty fields.
    appendPutListItem(out, 9999, nullptr);
    appendListRefreshDone(out, 2);
    // An empty refresh still carries its count, 0.
    appendListRefresh(out, {});
    QCOMPARE(out, QByteArray("!<!MAIN_LISTREFRESH\xA6"
                             "2\xA6"
                             "12\xA6"
                             "5!>!!#!"
                             "!<!MAIN_PUTLISTITEM\xA6"
                             "1\xA6t\xA6"
                             "c\xA6p\xA6"
                             "Draft!>!!#!"
                             "!<!MAIN_PUTLISTITEM\xA6"
                             "9999\xA6\xA6\xA6\xA6!>!!#!"
                             "!<!MAIN_LISTREFRESHDONE\xA6"
                             "2!>!!#!"
                             "!<!MAIN_LISTREFRESH\xA6"
                             "0!>!!#!"));

    // One reply carries at most 9999 entries, and says so in its count.
    QList<qint64> many(10000);
    std::iota(many.begin(), many.end(), 1);
    QByteArray big;
    // 10000 ids give 10000 separators: one after the command, one after the count 9999, and 9998
    // between the ids 1 to 9999; the id 10000 is left out.
    appendListRefresh(big, many);
    QVERIFY(big.startsWith("!<!MAIN_LISTREFRESH\xA6"
                           "9999\xA6"
                           "1\xA6"));
    QVERIFY(big.endsWith("\xA6"
                         "9999!>!!#!"));
    QCOMPARE(big.count('\xA6'), 10000);
}

QTEST_GUILESS_MAIN(TestListFrames)
#include "tst_listframes.moc"

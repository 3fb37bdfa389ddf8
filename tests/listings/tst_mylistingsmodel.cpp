/*
 * Checks MyListingsModel, a table that holds one row per listing ID and fills a row's other
 * columns only once details are put for it. Each test builds a fresh model, and most also attach a
 * QAbstractItemModelTester, which checks every later change against Qt's model rules. The row()
 * helper reads a whole row as display strings so that one QCOMPARE covers all five columns. The
 * tests cover setListingIds, putDetails with its 1-based number, clear, listingId outside the
 * rows, and rowOf, which searches only a leading part of the rows.
 */
#include "listings/core/mylistingsmodel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using hq::listings::ListingDetails;
using hq::listings::MyListingsModel;

class MyListingsModelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rowsWaitForTheirDetails();
    void detailsFillOnlyTheirRow_data();
    void detailsFillOnlyTheirRow();
    void aNewListReplacesTheRows();
    void rowOfLooksOnlyWithinTheCount_data();
    void rowOfLooksOnlyWithinTheCount();

private:
    // Returns the display text of every column of one row, in column order.
    static QStringList row(const MyListingsModel& model, int row);
};

QStringList MyListingsModelTest::row(const MyListingsModel& model, int row)
{
    QStringList cells;
    for (int column = 0; column < model.columnCount(); ++column) {
        cells << model.index(row, column).data().toString();
    }
    return cells;
}

void MyListingsModelTest::rowsWaitForTheirDetails()
{
    MyListingsModel model;
    // QtTest mode turns any broken model rule, found during the calls below, into a failure of
    // this test.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model.rowCount(), 0);

    model.setListingIds({QStringLiteral("17"), QStringLiteral("23")});
    QCOMPARE(model.rowCount(), 2);
    QStringList headers;
    for (int column = 0; column < model.columnCount(); ++column) {
        headers << model.headerData(column, Qt::Horizontal).toString();
    }
    QCOMPARE(headers, QStringList({"Listing ID", "Title", "Category", "Price", "Posted On"}));
    // Until details are put, only the Listing ID column has text; the other four read as empty
    // strings.
    QCOMPARE(row(model, 0), QStringList({"17", "", "", "", ""}));
    QCOMPARE(row(model, 1), QStringList({"23", "", "", "", ""}));
    QCOMPARE(model.listingId(1), QStringLiteral("23"));
    // An index one past the last row, or a negative one, gives an empty QString rather than
    // failing.
    QCOMPARE(model.listingId(2), QString());
    QCOMPARE(model.listingId(-1), QString());
}

void MyListingsModelTest::detailsFillOnlyTheirRow_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("filledRow");

    // putDetails counts rows from 1: with three rows, 1 fills row 0 and 3 fills row 2, while 0, -1
    // and 4 fall outside and fill nothing (filledRow -1).
    QTest::newRow("first") << 1 << 0;
    QTest::newRow("last") << 3 << 2;
    QTest::newRow("zero") << 0 << -1;
    QTest::newRow("negative") << -1 << -1;
    QTest::newRow("past the rows") << 4 << -1;
}

void MyListingsModelTest::detailsFillOnlyTheirRow()
{
    QFETCH(int, number);
    QFETCH(int, filledRow);
    MyListingsModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setListingIds({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    // Made after setListingIds, so only the signal from putDetails is counted.
    QSignalSpy changed(&model, &MyListingsModel::dataChanged);

    // The spaces and punctuation in these values are expected back exactly as given.
    const ListingDetails details{QStringLiteral(" Red  bike "), QStringLiteral("Bikes & More"),
                                 QStringLiteral("$1,200.00"), QStringLiteral("2024-01-31")};
    // putDetails returns true only when the number names a row.
    QCOMPARE(model.putDetails(number, details), filledRow >= 0);

    for (int r = 0; r < model.rowCount(); ++r) {
        const QStringList expected = r == filledRow ? QStringList{model.listingId(r), details.title, details.category,
                                                                  details.price, details.postedOn}
                                                    : QStringList{model.listingId(r), "", "", "", ""};
        QCOMPARE(row(model, r), expected);
    }
    QCOMPARE(changed.size(), filledRow >= 0 ? 1 : 0);
    if (filledRow >= 0) {
        // One dataChanged from Title to PostedOn of the filled row; the ID column is not part of
        // the range.
        QCOMPARE(changed[0][0].toModelIndex(), model.index(filledRow, MyListingsModel::Title));
        QCOMPARE(changed[0][1].toModelIndex(), model.index(filledRow, MyListingsModel::PostedOn));
    }
}

void MyListingsModelTest::aNewListReplacesTheRows()
{
    MyListingsModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setListingIds({QStringLiteral("a"), QStringLiteral("b")});
    QVERIFY(model.putDetails(1, {QStringLiteral("T"), QStringLiteral("C"), QStringLiteral("P"), QStringLiteral("D")}));

    // A new list replaces every row and drops the details put before: row 0 is back to its ID
    // alone.
    model.setListingIds({QStringLiteral("c")});
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(row(model, 0), QStringList({"c", "", "", "", ""}));

    model.clear();
    QCOMPARE(model.rowCount(), 0);
    // After clear there is no row 1, so the put is refused.
    QVERIFY(!model.putDetails(1, {}));
}

void MyListingsModelTest::rowOfLooksOnlyWithinTheCount_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("within");
    QTest::addColumn<int>("row");

    // rowOf(id, within) gives the first matching row among the first `within` rows, or -1. "17"
    // sits at rows 1 and 4, so within 4 gives 1; "23" sits at row 2, so within 2 gives -1, while
    // within 100 still finds it, as the search stops at the five rows.
    QTest::newRow("first of two alike") << QStringLiteral("17") << 4 << 1;
    QTest::newRow("beyond the count") << QStringLiteral("23") << 2 << -1;
    QTest::newRow("count beyond the rows") << QStringLiteral("23") << 100 << 2;
    QTest::newRow("no count") << QStringLiteral("5") << 0 << -1;
    QTest::newRow("negative count") << QStringLiteral("5") << -1 << -1;
    QTest::newRow("not listed") << QStringLiteral("9") << 4 << -1;
    QTest::newRow("not listed, count beyond the rows") << QStringLiteral("9") << 100 << -1;
    // The empty ID matches the empty entry at row 3.
    QTest::newRow("empty ID") << QString() << 4 << 3;
}

void MyListingsModelTest::rowOfLooksOnlyWithinTheCount()
{
    QFETCH(QString, id);
    QFETCH(int, within);
    QFETCH(int, row);
    MyListingsModel model;
    // Five IDs: "17" appears twice and row 3 holds an empty QString.
    model.setListingIds(
        {QStringLiteral("5"), QStringLiteral("17"), QStringLiteral("23"), QString(), QStringLiteral("17")});
    QCOMPARE(model.rowOf(id, within), row);
}

QTEST_GUILESS_MAIN(MyListingsModelTest)
#include "tst_mylistingsmodel.moc"

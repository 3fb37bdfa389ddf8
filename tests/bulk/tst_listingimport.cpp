/*
 * Checks readImportFile, checkWithCatalogue and exportListings. readImportFile turns CSV bytes
 * plus a folder into an ImportFile: a file-level error, notes about columns, and rows. Each row
 * holds a parsed listing, four photo paths, its line and its faults. checkWithCatalogue adds the
 * faults a row only shows against a Catalogue. The output of exportListings must read back with no
 * notes or faults. Most cases build input from Header plus row(), a good line with one field
 * swapped, so each expected fault list names what that single change causes.
 */
#include "bulk/core/listingimport.h"

#include <QImage>
#include <QTemporaryDir>
#include <QTest>

using namespace hq;
using namespace hq::bulk;

namespace {

// The twenty known columns in the order row() indexes them, so 13 is Display First Name and 16 is
// Photo 1. The mixed case of "category" and "SUB-CATEGORY" must still be read as the known
// columns, as goodRowReadsEveryColumn expects.
const QByteArray Header =
    "category,SUB-CATEGORY,Title,Description,Method,Price,Each,Memo,Specific 1,Specific 2,Specific 3,Specific 4,"
    "Specific 5,Display First Name,Allow Contact Through Email,Display Phone,Photo 1,Photo 2,Photo 3,Photo 4\r\n";

// A good row, with one column replaced by value (by its index in Header).
QByteArray row(int column = -1, const QByteArray& value = {})
{
    // Specific 1 to 5 are Mazda, 3, 2015, 98000 and Red. Each (index 6) is empty because the
    // method is Price. The three flags are "yes", "no" and "1", and all photos are empty.
    QList<QByteArray> fields{"Vehicles", "Cars & Trucks",
                             "Red car",  "Runs well",
                             "Price",    "4500",
                             "",         "Winter tires",
                             "Mazda",    "3",
                             "2015",     "98000",
                             "Red",      "yes",
                             "no",       "1",
                             "",         "",
                             "",         ""};
    // The default column of -1 leaves the good row as it is. None of these values holds a comma or
    // quote, so a plain join gives a valid CSV line without quoting.
    if (column >= 0) {
        fields[column] = value;
    }
    return fields.join(',') + "\r\n";
}

// Only Vehicles / Cars & Trucks has specifics, and its fifth name is empty. The "unnamed specific
// may be empty" case relies on that. "Boats" is a sub-category here but not a category, which the
// "unknown category" case uses.
Catalogue catalogue()
{
    Catalogue c;
    c.categories = {"Vehicles", "Electronics"};
    c.subCategories.insert("Vehicles", {"Cars & Trucks", "Boats"});
    c.specifics.insert(Catalogue::pairKey("Vehicles", "Cars & Trucks"), {"Make", "Model", "Year", "Kilometres", ""});
    return c;
}

} // namespace

class TestListingImport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void goodRowReadsEveryColumn();
    void faults_data();
    void faults();
    void columnsInAnyOrderAndUnknownOnesNoted();
    void catalogueFaults_data();
    void catalogueFaults();
    void exportReadsBackAsTheSameListings();

private:
    // One folder for the whole run. initTestCase fills it with pictures, and every readImportFile
    // call passes its path so that relative photo names resolve inside it.
    QTemporaryDir m_dir;
};

void TestListingImport::initTestCase()
{
    // One 8x6 image saved twice gives a real JPEG and a real PNG. notes.jpg is text under a
    // picture name, so rejecting it needs a check of the content, not the extension.
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(m_dir.filePath("car.jpg"), "JPG"));
    QVERIFY(image.save(m_dir.filePath("car.png"), "PNG"));
    QFile text(m_dir.filePath("notes.jpg"));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("not a picture");
}

void TestListingImport::goodRowReadsEveryColumn()
{
    // Photo 1 relative to the file's folder, Photo 4 absolute.
    QByteArray line = row(16, "car.jpg");
    // The good line ends in the empty Photo 2 to 4 fields, ",,,\r\n". Appending the absolute path
    // there fills Photo 4 while Photo 1 stays relative.
    line.replace(",,,\r\n", ",,," + m_dir.filePath("car.jpg").toUtf8() + "\r\n");
    const ImportFile file = readImportFile(Header + line, m_dir.path());
    QCOMPARE(file.error, QString());
    QCOMPARE(file.notes, QStringList());
    QCOMPARE(file.rows.size(), 1);
    const ImportRow& r = file.rows.first();
    QCOMPARE(r.faults, QStringList());
    QCOMPARE(r.line, 2);
    QCOMPARE(r.listing.category, QStringLiteral("Vehicles"));
    QCOMPARE(r.listing.subCategory, QStringLiteral("Cars & Trucks"));
    QCOMPARE(r.listing.priceMethod, QStringLiteral("Price"));
    QCOMPARE(r.listing.price, QStringLiteral("4500"));
    // Index 4 is Specific 5. The flags come from "yes", "no" and "1" in that order.
    QCOMPARE(r.listing.specifics[4], QStringLiteral("Red"));
    QVERIFY(r.listing.displayName);
    QVERIFY(!r.listing.allowEmail);
    QVERIFY(r.listing.displayPhone);
    // The relative name comes back joined to the folder, giving the same absolute path as Photo 4.
    QCOMPARE(r.photos[0], m_dir.filePath("car.jpg"));
    QCOMPARE(r.photos[3], m_dir.filePath("car.jpg"));
}

// Each case is one data line and the exact faults expected for it, in order. A case with no faults
// proves a spelling is accepted.
void TestListingImport::faults_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QStringList>("faults");

    // The method is matched without regard to case. A category of "<Select>" counts as empty. 226
    // characters is one over the title limit.
    QTest::newRow("method in any case") << row(4, "please CONTACT") << QStringList{};
    QTest::newRow("empty title") << row(2, "") << QStringList{"Title is empty."};
    QTest::newRow("select is no category") << row(0, "<Select>") << QStringList{"Category is empty."};
    QTest::newRow("title too long") << row(2, QByteArray(226, 'x'))
                                    << QStringList{"Title is longer than 225 characters."};
    QTest::newRow("unknown method") << row(4, "Auction")
                                    << QStringList{"Method \"Auction\" is not Price, Each, Swap or Please Contact."};
    QTest::newRow("price method without price") << row(5, "") << QStringList{"Price is empty."};
    // With the Each method only the Each amount is required, so the leftover Price of 4500 raises
    // nothing.
    QTest::newRow("each method without each") << row(4, "Each") << QStringList{"Each is empty."};
    // Swap with the ",4500," price field emptied must raise no fault.
    QTest::newRow("swap needs no amount") << row(4, "swap").replace(",4500,", ",,") << QStringList{};
    QTest::newRow("amount with a sign") << row(5, "$45")
                                        << QStringList{
                                               "Price \"$45\" holds \"$\"; an amount holds only digits and \".\"."};
    QTest::newRow("yes/no word") << row(14, "maybe")
                                 << QStringList{"Allow Contact Through Email \"maybe\" is not yes or no."};
    // The replace turns Allow Contact's "no" into "0", so TRUE and 0 must both pass as yes/no
    // words.
    QTest::newRow("true and 0") << row(13, "TRUE").replace(",no,1,", ",0,1,") << QStringList{};
    QTest::newRow("not in the code page")
        << row(3, "Runs \xE2\x98\x83 well") << QStringList{"Description holds \"\xE2\x98\x83\", which cannot be sent."};
    QTest::newRow("broken bar") << row(2, "a \xC2\xA6 b")
                                << QStringList{"Title holds \"\xC2\xA6\", which cannot be sent."};
    QTest::newRow("half marker ending") << row(7, "see you!<")
                                        << QStringList{"Memo ends in \"!<\", which cannot be sent."};
    QTest::newRow("specific too long") << row(9, QByteArray(51, 'y'))
                                       << QStringList{"Specific 2 is longer than 50 characters."};
    QTest::newRow("missing photo") << row(16, "gone.jpg")
                                   << QStringList{"Photo 1: the file \"gone.jpg\" is not there."};
    QTest::newRow("photo not a picture") << row(17, "notes.jpg")
                                         << QStringList{"Photo 2: \"notes.jpg\" is not a BMP, GIF or JPEG picture."};
    QTest::newRow("photo in another format")
        << row(18, "car.png") << QStringList{"Photo 3: \"car.png\" is not a BMP, GIF or JPEG picture."};
    // Faults come in column order: Title before Description.
    QTest::newRow("two faults") << row(2, "").replace("Runs well", "")
                                << QStringList{"Title is empty.", "Description is empty."};
}

void TestListingImport::faults()
{
    QFETCH(QByteArray, line);
    QFETCH(QStringList, faults);
    const ImportFile file = readImportFile(Header + line, m_dir.path());
    QCOMPARE(file.error, QString());
    // Row faults never set the file error; the file still reads one row.
    QCOMPARE(file.rows.size(), 1);
    QCOMPARE(file.rows.first().faults, faults);
}

void TestListingImport::columnsInAnyOrderAndUnknownOnesNoted()
{
    // The header order differs and adds an unknown Colour column. The quoted Memo holds a newline,
    // so one record spans two physical lines. "SWAP" must come back as "Swap".
    const QByteArray bytes = "Memo,Colour,Title,description,Method,Sub-Category,Category,Price\r\n"
                             "\"Line one\nLine two\",blue,Lamp,Brass,SWAP,Lighting,Home,\r\n";
    const ImportFile file = readImportFile(bytes, m_dir.path());
    QCOMPARE(file.notes, QStringList{"The column \"Colour\" is not known and is left out."});
    QCOMPARE(file.rows.size(), 1);
    const ImportRow& r = file.rows.first();
    QCOMPARE(r.faults, QStringList());
    QCOMPARE(r.listing.title, QStringLiteral("Lamp"));
    QCOMPARE(r.listing.category, QStringLiteral("Home"));
    QCOMPARE(r.listing.priceMethod, QStringLiteral("Swap"));
    QCOMPARE(r.listing.memo, QStringLiteral("Line one\nLine two"));

    // Every known column that is absent is noted. A required one, Sub-Category, is then also an
    // empty-field fault on the row.
    const ImportFile missing = readImportFile("Title,Category\r\nLamp,Home\r\n", m_dir.path());
    QVERIFY(missing.notes.contains("The file has no column \"Sub-Category\"."));
    QVERIFY(missing.notes.contains("The file has no column \"Memo\"."));
    QVERIFY(missing.rows.first().faults.contains("Sub-Category is empty."));
}

void TestListingImport::catalogueFaults_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QStringList>("faults");

    // These lines pass readImportFile cleanly, so every expected fault here comes from
    // checkWithCatalogue alone. Specific 2 is named "Model", so its fault carries the name.
    // Specific 5 has an empty name and may stay empty.
    QTest::newRow("known pair, specifics given") << row() << QStringList{};
    QTest::newRow("unknown category") << row(0, "Boats")
                                      << QStringList{"Category \"Boats\" is not a category of the service."};
    QTest::newRow("sub-category of another category")
        << row(1, "Laptops") << QStringList{"Sub-Category \"Laptops\" is not a sub-category of \"Vehicles\"."};
    QTest::newRow("named specific empty") << row(9, "") << QStringList{"Specific 2 (Model) is empty."};
    QTest::newRow("unnamed specific may be empty") << row(12, "") << QStringList{};
}

void TestListingImport::catalogueFaults()
{
    QFETCH(QByteArray, line);
    QFETCH(QStringList, faults);
    ImportFile file = readImportFile(Header + line, m_dir.path());
    // The row is first shown to be fault-free, so anything present after the call was added by
    // checkWithCatalogue on the row passed to it.
    QCOMPARE(file.rows.first().faults, QStringList());
    checkWithCatalogue(file.rows.first(), catalogue());
    QCOMPARE(file.rows.first().faults, faults);
}

// Builds one listing per price method. Titles hold a comma and quotes, the memo a newline and a
// specific "é", so the export must quote and encode fields for them to read back. Only method 0
// gets a price and only method 1 an each amount.
void TestListingImport::exportReadsBackAsTheSameListings()
{
    QList<listings::ListingRecord> listings;
    for (int method = 0; method < listings::PriceMethodCount; ++method) {
        listings::ListingRecord l;
        l.category = "Vehicles";
        l.subCategory = "Cars & Trucks";
        l.title = QStringLiteral("Car, \"%1\"").arg(method);
        l.description = "Runs";
        l.priceMethod = listings::priceMethodWord(method);
        l.price = method == 0 ? QStringLiteral("10") : QString();
        l.each = method == 1 ? QStringLiteral("2.50") : QString();
        l.memo = "one\ntwo";
        l.specifics = {"a", "b", "c", "d", "é"};
        l.displayName = method % 2 == 0;
        l.allowEmail = method == 1;
        l.displayPhone = method >= 2;
        listings << l;
    }
    const ImportFile file = readImportFile(exportListings(listings), m_dir.path());
    QCOMPARE(file.notes, QStringList());
    QCOMPARE(file.rows.size(), listings.size());
    for (qsizetype i = 0; i < listings.size(); ++i) {
        const ImportRow& r = file.rows.at(i);
        QCOMPARE(r.faults, QStringList());
        // differsFromSaved does not settle the price method, so it is compared separately. Export
        // writes no photos, so all four read back empty.
        QVERIFY(!listings::differsFromSaved(listings.at(i), r.listing, int(i)));
        QCOMPARE(r.listing.priceMethod, listings.at(i).priceMethod);
        QCOMPARE(r.photos, (std::array<QString, 4>{}));
    }
}

QTEST_MAIN(TestListingImport)
#include "tst_listingimport.moc"

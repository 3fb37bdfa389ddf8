/*
 * Turns CSV bytes into import rows. readImportFile reads the table, maps the header through
 * RowReader, and checks each later record with readRow. readRow fills a listing and collects every
 * fault it finds without stopping. Header problems go to the file's notes and a failed read to its
 * error; rows come back with their faults attached. checkWithCatalogue adds the checks that need
 * the service's categories, sub-categories and specifics, and exportListings writes listings back
 * in the same column layout.
 */
#include "listingimport.h"

#include "connection/routines.h"
#include "connection/session.h"
#include "csvreader.h"
#include "protocol/countedlist.h"
#include "protocol/textcodec.h"
#include "protocol/wire.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>

namespace hq::bulk {

namespace {

using listings::ListingRecord;

// Indexed by Column, so this order must follow the enum's; columnName, RowReader and
// exportListings all rely on it.
constexpr std::array<const char*, size_t(Column::Count)> Names{"Category",
                                                               "Sub-Category",
                                                               "Title",
                                                               "Description",
                                                               "Method",
                                                               "Price",
                                                               "Each",
                                                               "Memo",
                                                               "Specific 1",
                                                               "Specific 2",
                                                               "Specific 3",
                                                               "Specific 4",
                                                               "Specific 5",
                                                               "Display First Name",
                                                               "Allow Contact Through Email",
                                                               "Display Phone",
                                                               "Photo 1",
                                                               "Photo 2",
                                                               "Photo 3",
                                                               "Photo 4"};

// Example: a 50-character value shows as its first 40 characters and "..." in quotes.
QString quotedValue(const QString& value)
{
    constexpr qsizetype Shown = 40;
    return u'"' + (value.size() > Shown ? value.left(Shown) + QStringLiteral("...") : value) + u'"';
}

// The first character that cannot travel in a field, or the half marker the text ends in.
QString unsendable(const QString& text)
{
    // Checks run in this order and only the first hit is reported: a separator or unencodable
    // character, then a whole marker anywhere, then a half marker at the end. Empty means the text
    // can be sent.
    for (const QChar c : text) {
        if (c == protocol::FieldSeparator || !protocol::isEncodable(c)) {
            return QStringLiteral("holds \"%1\", which cannot be sent").arg(c);
        }
    }
    for (const char* marker : {"!<!", "!>!", "!#!"}) {
        if (text.contains(QLatin1String(marker))) {
            return QStringLiteral("holds \"%1\", which cannot be sent").arg(QLatin1String(marker));
        }
    }
    const QString half = protocol::halfMarkerEnding(text);
    return half.isEmpty() ? QString() : QStringLiteral("ends in \"%1\", which cannot be sent").arg(half);
}

class RowReader
{
public:
    // Maps each known column to its position in the header. Names are trimmed and compared
    // ignoring case, so " title " finds Title. A missing required column is only noted: its values
    // read as empty, and each row then faults on them.
    RowReader(const QStringList& header, QStringList& notes)
    {
        m_index.fill(-1);
        for (qsizetype i = 0; i < header.size(); ++i) {
            const QString name = header.at(i).trimmed();
            int found = -1;
            for (int c = 0; c < int(Column::Count); ++c) {
                if (name.compare(QLatin1String(Names[size_t(c)]), Qt::CaseInsensitive) == 0) {
                    found = c;
                }
            }
            if (found < 0) {
                notes << QStringLiteral("The column %1 is not known and is left out.").arg(quotedValue(name));
            } else if (m_index[size_t(found)] >= 0) {
                notes << QStringLiteral("The column %1 comes twice; the first is read.").arg(quotedValue(name));
            } else {
                m_index[size_t(found)] = int(i);
            }
        }
        for (const Column required : {Column::Category, Column::SubCategory, Column::Title, Column::Description,
                                      Column::Method, Column::Memo}) {
            if (m_index[size_t(required)] < 0) {
                notes << QStringLiteral("The file has no column \"%1\".").arg(columnName(required));
            }
        }
    }

    // Empty for a column the header lacks, or for a record shorter than the header.
    QString value(const QStringList& fields, Column column) const
    {
        const int at = m_index[size_t(column)];
        return at >= 0 && at < fields.size() ? fields.at(at) : QString();
    }

private:
    std::array<int, size_t(Column::Count)> m_index{};
};

// Empty text counts as no, so a missing flag column leaves the flag off. A word in neither list
// fails without writing to value.
bool readYesNo(const QString& text, bool* value)
{
    const QString word = text.trimmed().toLower();
    if (word.isEmpty() || word == u"no" || word == u"false" || word == u"0") {
        *value = false;
        return true;
    }
    if (word == u"yes" || word == u"true" || word == u"1") {
        *value = true;
        return true;
    }
    return false;
}

// An empty required value gets only that fault. A limit of 0 means no length check, and the length
// and sendability faults can both be added.
void checkText(ImportRow& row, Column column, const QString& text, bool required, int limit)
{
    const QString name = columnName(column);
    if (required && text.isEmpty()) {
        row.faults << QStringLiteral("%1 is empty.").arg(name);
        return;
    }
    if (limit > 0 && text.size() > limit) {
        row.faults << QStringLiteral("%1 is longer than %2 characters.").arg(name).arg(limit);
    }
    if (const QString why = unsendable(text); !why.isEmpty()) {
        row.faults << name + u' ' + why + u'.';
    }
}

void checkAmount(ImportRow& row, Column column, const QString& text, bool required)
{
    // After the text checks, only the first character outside the amount keys is reported.
    checkText(row, column, text, required, listings::AmountMaxLength);
    for (const QChar c : text) {
        if (!c.isPrint() || !listings::isAmountKey(c)) {
            row.faults << QStringLiteral("%1 %2 holds \"%3\"; an amount holds only digits and \".\".")
                              .arg(columnName(column), quotedValue(text), QString(c));
            return;
        }
    }
}

void checkPhoto(ImportRow& row, int slot, const QString& value, const QString& folder)
{
    if (value.trimmed().isEmpty()) {
        return;
    }
    // Photo columns follow one another in Column, so slot 0 is Photo 1.
    const QString name = columnName(Column(int(Column::Photo1) + slot));
    // Relative names are resolved against folder and cleaned, so "pics/../a.jpg" in /f becomes
    // /f/a.jpg. The path is kept on the row even when it faults.
    const QString path = QDir::cleanPath(QDir(folder).absoluteFilePath(value.trimmed()));
    row.photos[size_t(slot)] = path;
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable()) {
        row.faults << QStringLiteral("%1: the file %2 is not there.").arg(name, quotedValue(value));
        return;
    }
    if (const QString why = unsendable(connection::fileNameFromPath(path)); !why.isEmpty()) {
        row.faults << QStringLiteral("%1: the file name %2.").arg(name, why);
    }
    // Only files that QImageReader reports as bmp, gif or jpeg are accepted.
    QImageReader reader(path);
    const QByteArray format = reader.format();
    if (format != "bmp" && format != "gif" && format != "jpeg") {
        row.faults << QStringLiteral("%1: %2 is not a BMP, GIF or JPEG picture.").arg(name, quotedValue(value));
    }
}

// Every check runs and adds to row.faults, and a faulty row is still returned whole. Category,
// sub-category, price and each are trimmed; title, description and specifics are kept as written.
ImportRow readRow(const RowReader& reader, const CsvRecord& record, const QString& folder)
{
    ImportRow row;
    row.line = record.line;
    ListingRecord& l = row.listing;
    const QStringList& f = record.fields;
    l.category = reader.value(f, Column::Category).trimmed();
    l.subCategory = reader.value(f, Column::SubCategory).trimmed();
    l.title = reader.value(f, Column::Title);
    l.description = reader.value(f, Column::Description);
    l.price = reader.value(f, Column::Price).trimmed();
    l.each = reader.value(f, Column::Each).trimmed();
    l.memo = listings::memoFromWire(reader.value(f, Column::Memo));
    for (int i = 0; i < listings::SpecificCount; ++i) {
        l.specifics[size_t(i)] = reader.value(f, Column(int(Column::Specific1) + i));
    }

    for (const Column column : {Column::Category, Column::SubCategory}) {
        const QString& value = column == Column::Category ? l.category : l.subCategory;
        // The selection placeholder counts as empty, and the general check is skipped so that only
        // one fault is given.
        if (value == protocol::SelectEntry) {
            row.faults << QStringLiteral("%1 is empty.").arg(columnName(column));
        } else {
            checkText(row, column, value, true, 0);
        }
    }
    checkText(row, Column::Title, l.title, true, listings::TitleMaxLength);
    checkText(row, Column::Description, l.description, true, listings::DescriptionMaxLength);

    const QString method = reader.value(f, Column::Method).trimmed();
    int option = -1;
    // Matched ignoring case, and priceMethodWord's own spelling is stored, whatever case the file
    // used.
    for (int i = 0; i < listings::PriceMethodCount; ++i) {
        if (method.compare(listings::priceMethodWord(i), Qt::CaseInsensitive) == 0) {
            option = i;
        }
    }
    // With an unknown method, option stays -1, so neither amount is required below.
    if (option < 0) {
        row.faults << QStringLiteral("Method %1 is not Price, Each, Swap or Please Contact.").arg(quotedValue(method));
    } else {
        l.priceMethod = listings::priceMethodWord(option);
    }
    // The first method requires Price and the second Each; the other amount may still be given but
    // must be valid.
    checkAmount(row, Column::Price, l.price, option == 0);
    checkAmount(row, Column::Each, l.each, option == 1);
    // Memo is checked after memoFromWire has converted it, with no length limit.
    checkText(row, Column::Memo, l.memo, true, 0);
    for (int i = 0; i < listings::SpecificCount; ++i) {
        checkText(row, Column(int(Column::Specific1) + i), l.specifics[size_t(i)], false, listings::SpecificMaxLength);
    }

    // Each flag is written through its pointer straight into the listing.
    const std::array<std::pair<Column, bool*>, 3> flags{std::pair{Column::DisplayName, &l.displayName},
                                                        std::pair{Column::AllowEmail, &l.allowEmail},
                                                        std::pair{Column::DisplayPhone, &l.displayPhone}};
    for (const auto& [column, value] : flags) {
        const QString text = reader.value(f, column);
        if (!readYesNo(text, value)) {
            row.faults << QStringLiteral("%1 %2 is not yes or no.").arg(columnName(column), quotedValue(text));
        }
    }
    for (int slot = 0; slot < PhotoColumns; ++slot) {
        checkPhoto(row, slot, reader.value(f, Column(int(Column::Photo1) + slot)), folder);
    }
    return row;
}

} // namespace

QString columnName(Column column)
{
    return QString::fromLatin1(Names[size_t(column)]);
}

QStringList columnNames()
{
    QStringList names;
    for (const char* name : Names) {
        names << QString::fromLatin1(name);
    }
    return names;
}

// The first record is the header, so a file with only a header gives no rows and no error.
ImportFile readImportFile(QByteArrayView bytes, const QString& folder)
{
    ImportFile file;
    CsvTable table = readCsv(bytes);
    if (!table.error.isEmpty()) {
        file.error = table.error;
        return file;
    }
    if (table.records.isEmpty()) {
        file.error = QStringLiteral("The file is empty: it needs a header line and a line for each listing.");
        return file;
    }
    const RowReader reader(table.records.first().fields, file.notes);
    // records is not empty here, so this size is never negative.
    file.rows.reserve(table.records.size() - 1);
    for (qsizetype i = 1; i < table.records.size(); ++i) {
        file.rows.append(readRow(reader, table.records.at(i), folder));
    }
    return file;
}

QString Catalogue::pairKey(const QString& category, const QString& subCategory)
{
    // Example: Books and Fiction give "Books\nFiction", the key of the specifics map.
    return category + u'\n' + subCategory;
}

// Rows whose category or sub-category is empty or the placeholder are skipped, since readRow
// already faulted them. Each check returns at its first mismatch, because the next one looks up
// what this one found.
void checkWithCatalogue(ImportRow& row, const Catalogue& catalogue)
{
    const ListingRecord& l = row.listing;
    if (l.category.isEmpty() || l.subCategory.isEmpty() || l.category == protocol::SelectEntry ||
        l.subCategory == protocol::SelectEntry) {
        return;
    }
    if (!catalogue.categories.contains(l.category)) {
        row.faults << QStringLiteral("Category %1 is not a category of the service.").arg(quotedValue(l.category));
        return;
    }
    if (!catalogue.subCategories.value(l.category).contains(l.subCategory)) {
        row.faults << QStringLiteral("Sub-Category %1 is not a sub-category of %2.")
                          .arg(quotedValue(l.subCategory), quotedValue(l.category));
        return;
    }
    // A pair with no specifics entry gives an array of empty names, so no specific is required.
    const auto names = catalogue.specifics.value(Catalogue::pairKey(l.category, l.subCategory));
    for (int i = 0; i < listings::SpecificCount; ++i) {
        // A specific is required only where the service gives it a name.
        if (!names[size_t(i)].isEmpty() && l.specifics[size_t(i)].isEmpty()) {
            row.faults << QStringLiteral("Specific %1 (%2) is empty.").arg(i + 1).arg(names[size_t(i)]);
        }
    }
}

QByteArray exportListings(const QList<ListingRecord>& listings)
{
    const auto yesNo = [](bool value) { return value ? QStringLiteral("yes") : QStringLiteral("no"); };
    // Starts with a BOM, which readCsv strips, then a header made by columnNames.
    QByteArray out = "\xEF\xBB\xBF" + writeCsvRecord(columnNames());
    for (const ListingRecord& l : listings) {
        // Fields follow the order of Names, so each value sits under its header.
        QStringList fields{l.category, l.subCategory, l.title, l.description, l.priceMethod, l.price, l.each, l.memo};
        for (const QString& specific : l.specifics) {
            fields << specific;
        }
        // Flags are written as yes or no, which readYesNo reads back.
        fields << yesNo(l.displayName) << yesNo(l.allowEmail) << yesNo(l.displayPhone);
        // Photo columns are written empty.
        for (int slot = 0; slot < PhotoColumns; ++slot) {
            fields << QString();
        }
        out += writeCsvRecord(fields);
    }
    return out;
}

} // namespace hq::bulk

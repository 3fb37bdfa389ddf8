#pragma once

#include "listings/core/listingfields.h"

#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>

namespace hq::bulk {

inline constexpr int PhotoColumns = 4;

// The columns of an import file, as the header names them (letter case and order do not matter).
enum class Column
{
    Category,
    SubCategory,
    Title,
    Description,
    Method,
    Price,
    Each,
    Memo,
    Specific1,
    Specific2,
    Specific3,
    Specific4,
    Specific5,
    DisplayName,
    AllowEmail,
    DisplayPhone,
    Photo1,
    Photo2,
    Photo3,
    Photo4,
    Count,
};
QString columnName(Column column);
// Every column's name in file order: the header an export writes.
QStringList columnNames();

// One listing of the file: what it says, and what is wrong with it in the member's terms.
struct ImportRow
{
    int line = 0; // where its record starts in the file
    listings::ListingRecord listing;
    std::array<QString, PhotoColumns> photos; // absolute paths; empty for none
    QStringList faults;

    bool isPostable() const { return faults.isEmpty(); }
};

struct ImportFile
{
    QList<ImportRow> rows;
    QStringList notes; // unknown or missing columns
    QString error;     // the file could not be read at all
};

// Reads an import file and checks each row by itself: required fields, the boxes' limits, the price
// rules, the yes/no columns, what the protocol's code page can carry, half-marker endings, and that
// each photo is a BMP, GIF or JPEG picture. Photo paths are taken relative to folder. What only the
// service knows (categories, their specifics) is checked by checkWithCatalogue().
ImportFile readImportFile(QByteArrayView bytes, const QString& folder);

// The service's categories, the sub-categories of those asked for, and the specifics of the pairs asked
// for (the names, empty for a slot not used).
struct Catalogue
{
    QStringList categories;
    QHash<QString, QStringList> subCategories;
    QHash<QString, std::array<QString, listings::SpecificCount>> specifics; // key: pairKey()
    static QString pairKey(const QString& category, const QString& subCategory);
};
void checkWithCatalogue(ImportRow& row, const Catalogue& catalogue);

// My Listings written out in the import format (photo columns empty), header first.
QByteArray exportListings(const QList<listings::ListingRecord>& listings);

} // namespace hq::bulk

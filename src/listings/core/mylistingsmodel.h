#pragma once

#include <QAbstractTableModel>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <vector>

namespace hq::listings {

// What the service tells of one listing's row, as it sends it.
struct ListingDetails
{
    QString title;
    QString category;
    QString price;
    QString postedOn;
};

// How a price and a posting date that the service sent read in the program's language. English shows them
// as sent; another language shows an amount ("$900", "$12.50 each") and a date ("2026-12-13") in the
// locale's forms, and the service's few fixed words translated. Anything else is shown as sent.
QString shownPrice(const QString& sent, const QLocale& locale);
QString shownPostedOn(const QString& sent, const QLocale& locale);

// The rows of My Listings: the service first names the listings, then fills each row by its number.
class MyListingsModel final : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column
    {
        ListingId,
        Title,
        Category,
        Price,
        PostedOn,
        ColumnCount,
    };

    explicit MyListingsModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // One row per listing, in the order named, each waiting for its details.
    void setListingIds(const QStringList& ids);
    // Row `number` (from 1) takes the details; a number that is no row changes nothing and returns false.
    bool putDetails(int number, const ListingDetails& details);
    void clear();

    QString listingId(int row) const;
    // The first of the first `within` rows that shows the listing, or -1.
    int rowOf(const QString& listingId, int within) const;

private:
    struct Row
    {
        QString id;
        ListingDetails details;
    };
    std::vector<Row> m_rows;
};

} // namespace hq::listings

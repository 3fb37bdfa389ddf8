#include "mylistingsmodel.h"

#include <algorithm>

namespace hq::listings {

MyListingsModel::MyListingsModel(QObject* parent)
    : QAbstractTableModel(parent)
{}

int MyListingsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int MyListingsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant MyListingsModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) ||
        role != Qt::DisplayRole) {
        return {};
    }
    const Row& row = m_rows[size_t(index.row())];
    switch (index.column()) {
    case ListingId:
        return row.id;
    case Title:
        return row.details.title;
    case Category:
        return row.details.category;
    case Price:
        return row.details.price;
    case PostedOn:
        return row.details.postedOn;
    default:
        return {};
    }
}

QVariant MyListingsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    switch (section) {
    case ListingId:
        return QStringLiteral("Listing ID");
    case Title:
        return QStringLiteral("Title");
    case Category:
        return QStringLiteral("Category");
    case Price:
        return QStringLiteral("Price");
    case PostedOn:
        return QStringLiteral("Posted On");
    default:
        return {};
    }
}

void MyListingsModel::setListingIds(const QStringList& ids)
{
    beginResetModel();
    m_rows.clear();
    m_rows.reserve(size_t(ids.size()));
    for (const QString& id : ids) {
        m_rows.push_back(Row{id, {}});
    }
    endResetModel();
}

bool MyListingsModel::putDetails(int number, const ListingDetails& details)
{
    if (number < 1 || number > rowCount()) {
        return false;
    }
    m_rows[size_t(number - 1)].details = details;
    Q_EMIT dataChanged(index(number - 1, Title), index(number - 1, PostedOn), {Qt::DisplayRole});
    return true;
}

void MyListingsModel::clear()
{
    if (m_rows.empty()) {
        return;
    }
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

QString MyListingsModel::listingId(int row) const
{
    return row >= 0 && row < rowCount() ? m_rows[size_t(row)].id : QString();
}

int MyListingsModel::rowOf(const QString& listingId, int within) const
{
    const auto end = m_rows.begin() + std::clamp(within, 0, rowCount());
    const auto found = std::find_if(m_rows.begin(), end, [&](const Row& row) { return row.id == listingId; });
    return found == end ? -1 : int(found - m_rows.begin());
}

} // namespace hq::listings

/*
 * Backs the My Listings table. setListingIds resets the model to one row per listing id;
 * putDetails then fills a row by its 1-based number and signals the changed columns. data()
 * formats the price and the posting date through shownPrice and shownPostedOn for the default
 * locale. Those two return the service's text unchanged when the language is English or C, and
 * otherwise regroup amounts, reformat ISO dates and translate the fixed words. rowOf searches only
 * the first rows it is given.
 */
#include "mylistingsmodel.h"

#include <QCoreApplication>
#include <QDate>
#include <QRegularExpression>

#include <algorithm>

namespace hq::listings {

namespace {

bool showsAsSent(const QLocale& locale)
{
    // The country does not matter: any English locale shows the service's text as it was sent.
    return locale.language() == QLocale::English || locale.language() == QLocale::C;
}

// Digits grouped by the locale, whatever their count (amounts are text, not bounded numbers).
QString shownAmount(const QString& whole, const QString& fraction, const QLocale& locale)
{
    QString grouped;
    // A separator goes before each digit that has a multiple of three digits after it; for
    // "1234567" (size 7) that happens at i = 1 and i = 4, giving "1,234,567" where the separator
    // is a comma.
    for (qsizetype i = 0; i < whole.size(); ++i) {
        if (i > 0 && (whole.size() - i) % 3 == 0) {
            grouped += locale.groupSeparator();
        }
        grouped += whole[i];
    }
    if (!fraction.isEmpty()) {
        grouped += locale.decimalPoint() + fraction;
    }
    // The dollar sign is part of a translatable pattern, so a translation can place it
    // differently.
    return QCoreApplication::translate("hq::listings::MyListingsModel", "$%1").arg(grouped);
}

} // namespace

QString shownPrice(const QString& sent, const QLocale& locale)
{
    if (showsAsSent(locale)) {
        return sent;
    }
    // The pattern accepts "$", digits, an optional "." with digits and an optional " each";
    // "$12.50 each" captures "12", "50" and " each". A text already holding separators, such as
    // "$1,200", does not match and is returned as sent.
    static const QRegularExpression Amount(QStringLiteral("^\\$(\\d+)(?:\\.(\\d+))?( each)?$"));
    if (const QRegularExpressionMatch m = Amount.match(sent); m.hasMatch()) {
        const QString amount = shownAmount(m.captured(1), m.captured(2), locale);
        // The third group is captured only when " each" was present.
        return m.hasCaptured(3) ? QCoreApplication::translate("hq::listings::MyListingsModel", "%1 each").arg(amount)
                                : amount;
    }
    if (sent == QLatin1String("For swap")) {
        return QCoreApplication::translate("hq::listings::MyListingsModel", "For swap");
    }
    if (sent == QLatin1String("Please contact")) {
        return QCoreApplication::translate("hq::listings::MyListingsModel", "Please contact");
    }
    return sent;
}

QString shownPostedOn(const QString& sent, const QLocale& locale)
{
    if (showsAsSent(locale)) {
        return sent;
    }
    if (sent == QLatin1String("Draft")) {
        return QCoreApplication::translate("hq::listings::MyListingsModel", "Draft");
    }
    // Only text in exactly the yyyy-MM-dd layout is reformatted; any other text fails isValid and
    // stays as sent.
    const QDate date = QDate::fromString(sent, QStringLiteral("yyyy-MM-dd"));
    return date.isValid() ? locale.toString(date, QLocale::ShortFormat) : sent;
}

MyListingsModel::MyListingsModel(QObject* parent)
    : QAbstractTableModel(parent)
{}

int MyListingsModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat: no index has children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int MyListingsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant MyListingsModel::data(const QModelIndex& index, int role) const
{
    // Only the display role is answered, and only for indexes that belong to this model at the top
    // level.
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
        // The default locale is read on each call, so a change of the default applies the next
        // time the view asks.
        return shownPrice(row.details.price, QLocale());
    case PostedOn:
        return shownPostedOn(row.details.postedOn, QLocale());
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
        return tr("Listing ID");
    case Title:
        return tr("Title");
    case Category:
        return tr("Category");
    case Price:
        return tr("Price");
    case PostedOn:
        return tr("Posted On");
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
        // Each row starts with empty details, so its title, category, price and date columns stay
        // blank until putDetails fills them.
        m_rows.push_back(Row{id, {}});
    }
    endResetModel();
}

bool MyListingsModel::putDetails(int number, const ListingDetails& details)
{
    // Numbers start at 1, so number 1 is row 0, and the row count bounds the top.
    if (number < 1 || number > rowCount()) {
        return false;
    }
    m_rows[size_t(number - 1)].details = details;
    // The ListingId column is left out of the changed range because putDetails never changes it.
    Q_EMIT dataChanged(index(number - 1, Title), index(number - 1, PostedOn), {Qt::DisplayRole});
    return true;
}

void MyListingsModel::clear()
{
    // An empty model skips the reset, so views are not told of a change that did not happen.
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
    // The clamp bounds the search: a negative within searches nothing and gives -1, and a within
    // past the row count searches every row.
    const auto end = m_rows.begin() + std::clamp(within, 0, rowCount());
    const auto found = std::find_if(m_rows.begin(), end, [&](const Row& row) { return row.id == listingId; });
    return found == end ? -1 : int(found - m_rows.begin());
}

} // namespace hq::listings

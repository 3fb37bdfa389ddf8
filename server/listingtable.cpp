/*
 * Reads and writes the listings and photos tables through a shared Database. Reads go by column
 * position: readListRow maps the seven list-row columns at indices 1 to 7 of a SELECT whose first
 * column the caller picks, and readListing extends that to the full ListingColumns order.
 * Single-id lookups use the database's kept statements through oneById, while ofMember builds a
 * query of its own. Every update stamps updated_at with Database::nowText(), and photos are keyed
 * by listing and slot.
 */
#include "listingtable.h"

#include "database.h"

namespace hq::server {

namespace {

// What a row of the member's list shows, after a first column of the caller's.
const char* const ListRowColumns = "title, category, price_method, price, each_price, published, published_at";

// Index 0 is the caller's column (member_id in listRow, id in listRowsOf), so the list-row columns
// sit at 1 to 7 whatever that first column is.
Listing readListRow(const QSqlQuery& q)
{
    Listing l;
    l.title = q.value(1).toString();
    l.category = q.value(2).toString();
    l.priceMethod = q.value(3).toString();
    l.price = q.value(4).toString();
    l.each = q.value(5).toString();
    l.published = q.value(6).toBool();
    l.publishedAt = Database::readTime(q.value(7));
    return l;
}

// A whole listing: its member, what its row shows, and the rest.
const char* const ListingColumns =
    "member_id, title, category, price_method, price, each_price, published, published_at, id, country, prov_state, "
    "city_town, sub_category, description, memo, spec1, spec2, spec3, spec4, spec5, disp_name, allow_email, "
    "disp_phone, created_at";

// The text fields of a listing beyond its row, as ListingColumns names them from its tenth column.
constexpr QString Listing::*TextFields[] = {&Listing::country,     &Listing::provState,   &Listing::cityTown,
                                            &Listing::subCategory, &Listing::description, &Listing::memo};

// Follows ListingColumns position by position: member_id 0, the row 1 to 7, id 8, then country
// through memo at 9 to 14, spec1 to spec5 at 15 to 19, and disp_name, allow_email, disp_phone,
// created_at at 20 to 23.
Listing readListing(const QSqlQuery& q)
{
    Listing l = readListRow(q);
    l.memberId = q.value(0).toLongLong();
    l.id = q.value(8).toLongLong();
    int column = 9;
    for (QString Listing::*field : TextFields) {
        l.*field = q.value(column++).toString();
    }
    // One column per entry of specifics, so the flags that follow land at 20 only when specifics
    // has as many entries as the five spec columns.
    for (QString& specific : l.specifics) {
        specific = q.value(column++).toString();
    }
    l.dispName = q.value(column++).toBool();
    l.allowEmail = q.value(column++).toBool();
    l.dispPhone = q.value(column++).toBool();
    l.createdAt = Database::readTime(q.value(column));
    return l;
}

// One listing by its id, with the kept statement, whose result is let go of at once so that it holds no
// read open.
std::optional<Listing> oneById(Database& db, const QString& sql, qint64 id, Listing (*read)(const QSqlQuery&))
{
    // The statement is shared by every call with the same SQL, so it is bound afresh each time and
    // finished before returning.
    QSqlQuery& q = db.prepared(sql);
    q.bindValue(0, id);
    std::optional<Listing> out;
    // When the statement fails or no row has the id, out stays empty, and finish still runs below.
    if (db.run(q) && q.next()) {
        out = read(q);
        // The listRow reader does not read id, so it is filled from the argument; for byId this
        // sets the same value.
        out->id = id;
    }
    q.finish();
    return out;
}

} // namespace

// price_method starts as 'Price' and created_at as now; title, prices, specifics and flags are
// left to the table's defaults. The new id comes from RETURNING through insertOne.
qint64 ListingTable::create(qint64 memberId, const QString& category, const QString& subCategory,
                            const QString& country, const QString& provState, const QString& cityTown)
{
    return m_db.insertOne(QStringLiteral("INSERT INTO listings (member_id, category, sub_category, country, "
                                         "prov_state, city_town, price_method, created_at) VALUES (?, ?, ?, ?, ?, ?, "
                                         "'Price', ?) RETURNING id"),
                          {memberId, category, subCategory, country, provState, cityTown, Database::nowText()});
}

std::optional<Listing> ListingTable::byId(qint64 id) const
{
    // Built once, on first call, with the column list spliced into the SELECT.
    static const QString Sql =
        QStringLiteral("SELECT %1 FROM listings WHERE id = ?").arg(QLatin1String(ListingColumns));
    return oneById(m_db, Sql, id, readListing);
}

std::optional<Listing> ListingTable::listRow(qint64 id) const
{
    // member_id goes first so that readListRow's columns start at index 1; the caller checks it
    // against the session's member.
    static const QString Sql =
        QStringLiteral("SELECT member_id, %1 FROM listings WHERE id = ?").arg(QLatin1String(ListRowColumns));
    // A lambda without captures converts to the function pointer that oneById takes.
    return oneById(m_db, Sql, id, [](const QSqlQuery& q) {
        Listing l = readListRow(q);
        l.memberId = q.value(0).toLongLong();
        return l;
    });
}

// Counts every listing of the member, drafts included.
int ListingTable::countOf(qint64 memberId) const
{
    return m_db.firstValue(QStringLiteral("SELECT COUNT(*) FROM listings WHERE member_id = ?"), {memberId}).toInt();
}

// Leaves category, location and specifics as they are. The flags are bound as 0 or 1, in the SQL's
// order: disp_name, disp_phone, allow_email.
bool ListingTable::updateDetails(const Listing& l)
{
    return m_db.changeOne(QStringLiteral("UPDATE listings SET title = ?, description = ?, price_method = ?, price = ?, "
                                         "each_price = ?, memo = ?, disp_name = ?, disp_phone = ?, allow_email = ?, "
                                         "updated_at = ? WHERE id = ?"),
                          {l.title, l.description, l.priceMethod, l.price, l.each, l.memo, int(l.dispName),
                           int(l.dispPhone), int(l.allowEmail), Database::nowText(), l.id});
}

// The entries of s fill spec1 onward in order, then the time and id take the last two
// placeholders.
bool ListingTable::updateSpecifics(qint64 id, const Specifics& s)
{
    QVariantList values;
    for (const QString& v : s) {
        values << v;
    }
    values << Database::nowText() << id;
    return m_db.changeOne(QStringLiteral("UPDATE listings SET spec1 = ?, spec2 = ?, spec3 = ?, spec4 = ?, spec5 = ?, "
                                         "updated_at = ? WHERE id = ?"),
                          values);
}

// Writes everything a member edits, but not the location, member, or published state; the flags
// follow this SQL's order (disp_name, allow_email, disp_phone).
bool ListingTable::update(const Listing& l)
{
    QVariantList values{l.category, l.subCategory, l.title, l.description, l.priceMethod, l.price, l.each, l.memo};
    for (const QString& v : l.specifics) {
        values << v;
    }
    values << int(l.dispName) << int(l.allowEmail) << int(l.dispPhone) << Database::nowText() << l.id;
    return m_db.changeOne(QStringLiteral("UPDATE listings SET category = ?, sub_category = ?, title = ?, description "
                                         "= ?, price_method = ?, price = ?, each_price = ?, memo = ?, spec1 = ?, spec2 "
                                         "= ?, spec3 = ?, spec4 = ?, spec5 = ?, disp_name = ?, allow_email = ?, "
                                         "disp_phone = ?, updated_at = ? WHERE id = ?"),
                          values);
}

// COALESCE keeps the first publish time: publishing again sets published but leaves published_at
// as it was.
bool ListingTable::publish(qint64 id)
{
    return m_db.changeOne(QStringLiteral("UPDATE listings SET published = 1, published_at = COALESCE(published_at, ?) "
                                         "WHERE id = ?"),
                          {Database::nowText(), id});
}

bool ListingTable::remove(qint64 id)
{
    return m_db.changeOne(QStringLiteral("DELETE FROM listings WHERE id = ?"), {id});
}

// No method here sets published back to 0, so only listings never published match; the result is
// the number of rows changeAll reports.
int ListingTable::deleteUnpublishedBefore(const QDateTime& time)
{
    // Their photos go with them (the photos reference their listing, deleted in cascade).
    return m_db.changeAll(QStringLiteral("DELETE FROM listings WHERE published = 0 AND created_at < ?"),
                          {Database::timeText(time)});
}

// A query of its own, forward-only since rows are read once in order; id DESC puts the highest
// ids, the most recent inserts, first.
QList<Listing> ListingTable::ofMember(qint64 memberId) const
{
    QSqlQuery q(m_db.database());
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT %1 FROM listings WHERE member_id = ? ORDER BY id DESC")
                  .arg(QLatin1String(ListingColumns)));
    q.addBindValue(memberId);
    QList<Listing> out;
    if (m_db.run(q)) {
        while (q.next()) {
            out << readListing(q);
        }
    }
    return out;
}

// The search is applied here, not in SQL. Columns are id 0, title 1, category 2, then the row to
// 7, description 8, sub_category 9; for example a search of "bike" keeps a listing whose category
// is "Bikes", as contains ignores case.
QList<Listing> ListingTable::listRowsOf(qint64 memberId, const QString& search) const
{
    static const QString Sql =
        QStringLiteral("SELECT id, %1, description, sub_category FROM listings WHERE member_id = ? ORDER BY id DESC")
            .arg(QLatin1String(ListRowColumns));
    QSqlQuery& q = m_db.prepared(Sql);
    q.bindValue(0, memberId);
    QList<Listing> out;
    if (m_db.run(q)) {
        while (q.next()) {
            const bool match = search.isEmpty() || q.value(1).toString().contains(search, Qt::CaseInsensitive) ||
                               q.value(8).toString().contains(search, Qt::CaseInsensitive) ||
                               q.value(2).toString().contains(search, Qt::CaseInsensitive) ||
                               q.value(9).toString().contains(search, Qt::CaseInsensitive);
            if (!match) {
                continue;
            }
            Listing l = readListRow(q);
            l.id = q.value(0).toLongLong();
            l.memberId = memberId;
            out << std::move(l);
        }
    }
    // Releases the kept statement's result after the last row.
    q.finish();
    return out;
}

// Upserts on (listing_id, slot): setting a slot that already holds a photo replaces its mime type
// and image in place.
bool ListingTable::setPhoto(qint64 listingId, int slot, const Photo& photo)
{
    return m_db.execute(QStringLiteral("INSERT INTO photos (listing_id, slot, mime, image) VALUES (?, ?, ?, ?) ON "
                                       "CONFLICT (listing_id, slot) DO UPDATE SET mime = excluded.mime, image = "
                                       "excluded.image"),
                        {listingId, slot, QString::fromLatin1(photo.mimeType), photo.bytes});
}

bool ListingTable::clearPhoto(qint64 listingId, int slot)
{
    return m_db.execute(QStringLiteral("DELETE FROM photos WHERE listing_id = ? AND slot = ?"), {listingId, slot});
}

// Yields nothing when the slot is empty or the query fails.
std::optional<Photo> ListingTable::photo(qint64 listingId, int slot) const
{
    Database::Statement q = m_db.bound(
        QStringLiteral("SELECT mime, image FROM photos WHERE listing_id = ? AND slot = ?"), {listingId, slot});
    if (!m_db.run(q) || !q.next()) {
        return std::nullopt;
    }
    // Photo takes bytes first, so the image column (1) comes before mime (0).
    return Photo{q.value(1).toByteArray(), q.value(0).toString().toLatin1()};
}

// Only the filled slots, in ascending order.
QList<int> ListingTable::photoSlots(qint64 listingId) const
{
    Database::Statement q =
        m_db.bound(QStringLiteral("SELECT slot FROM photos WHERE listing_id = ? ORDER BY slot"), {listingId});
    QList<int> out;
    if (m_db.run(q)) {
        while (q.next()) {
            out << q.value(0).toInt();
        }
    }
    return out;
}

// The join counts photos across all the member's listings, published or not.
int ListingTable::photoCountOf(qint64 memberId) const
{
    return m_db
        .firstValue(QStringLiteral("SELECT COUNT(*) FROM photos JOIN listings ON listings.id = photos.listing_id "
                                   "WHERE listings.member_id = ?"),
                    {memberId})
        .toInt();
}

} // namespace hq::server

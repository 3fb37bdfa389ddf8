#include "store.h"

#include <QAtomicInteger>
#include <QDebug>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace hq::server {

namespace {

QAtomicInteger<int> s_storeCounter;

// A failed statement is reported by its text; bound values never reach the log.
bool run(QSqlQuery& query)
{
    // The columns hold text, never NULL: an empty field binds as empty text.
    const qsizetype bound = query.boundValues().size();
    for (qsizetype i = 0; i < bound; ++i) {
        const QVariant value = query.boundValue(int(i));
        if (value.typeId() == QMetaType::QString && value.toString().isNull()) {
            query.bindValue(int(i), QStringLiteral(""));
        }
    }
    if (query.exec()) {
        return true;
    }
    qWarning().noquote() << "database:" << query.lastError().text() << "in" << query.lastQuery().simplified();
    return false;
}

QString now()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

QDateTime readTime(const QVariant& value)
{
    if (value.isNull()) {
        return {};
    }
    return QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
}

const char* const Schema[] = {
    "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS countries (id INTEGER PRIMARY KEY, code TEXT NOT NULL UNIQUE, name TEXT NOT NULL "
    "UNIQUE)",
    "CREATE TABLE IF NOT EXISTS provinces (id INTEGER PRIMARY KEY, country_id INTEGER NOT NULL REFERENCES "
    "countries(id), code TEXT NOT NULL, name TEXT NOT NULL, UNIQUE (country_id, name))",
    "CREATE INDEX IF NOT EXISTS provinces_code ON provinces(code)",
    "CREATE TABLE IF NOT EXISTS cities (id INTEGER PRIMARY KEY, province_id INTEGER NOT NULL REFERENCES "
    "provinces(id), name TEXT NOT NULL, UNIQUE (province_id, name))",
    "CREATE TABLE IF NOT EXISTS categories (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE)",
    "CREATE TABLE IF NOT EXISTS subcategories (id INTEGER PRIMARY KEY, category_id INTEGER NOT NULL REFERENCES "
    "categories(id), name TEXT NOT NULL, spec1 TEXT NOT NULL, spec2 TEXT NOT NULL, spec3 TEXT NOT NULL, spec4 TEXT "
    "NOT NULL, spec5 TEXT NOT NULL, UNIQUE (category_id, name))",
    "CREATE TABLE IF NOT EXISTS members (id INTEGER PRIMARY KEY AUTOINCREMENT, username TEXT NOT NULL UNIQUE "
    "COLLATE NOCASE, password BLOB, first_name TEXT NOT NULL DEFAULT '', last_name TEXT NOT NULL DEFAULT '', "
    "country TEXT NOT NULL DEFAULT '', prov_state TEXT NOT NULL DEFAULT '', city_town TEXT NOT NULL DEFAULT '', "
    "email TEXT NOT NULL DEFAULT '', phone TEXT NOT NULL DEFAULT '', located_in TEXT NOT NULL DEFAULT '', "
    "stored INTEGER NOT NULL DEFAULT 0, verified INTEGER NOT NULL DEFAULT 0, logged_in INTEGER NOT NULL DEFAULT 0, "
    "verify_code TEXT NOT NULL DEFAULT '', created_at TEXT NOT NULL, last_login_at TEXT)",
    "CREATE TABLE IF NOT EXISTS listings (id INTEGER PRIMARY KEY AUTOINCREMENT, member_id INTEGER NOT NULL "
    "REFERENCES members(id) ON DELETE CASCADE, country TEXT NOT NULL, prov_state TEXT NOT NULL, city_town TEXT NOT "
    "NULL, category TEXT NOT NULL, sub_category TEXT NOT NULL, title TEXT NOT NULL DEFAULT '', description TEXT NOT "
    "NULL DEFAULT '', price_method TEXT NOT NULL DEFAULT '', price TEXT NOT NULL DEFAULT '', each_price TEXT NOT "
    "NULL DEFAULT '', memo TEXT NOT NULL DEFAULT '', spec1 TEXT NOT NULL DEFAULT '', spec2 TEXT NOT NULL DEFAULT '', "
    "spec3 TEXT NOT NULL DEFAULT '', spec4 TEXT NOT NULL DEFAULT '', spec5 TEXT NOT NULL DEFAULT '', disp_name "
    "INTEGER NOT NULL DEFAULT 0, allow_email INTEGER NOT NULL DEFAULT 0, disp_phone INTEGER NOT NULL DEFAULT 0, "
    "published INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL, published_at TEXT, updated_at TEXT)",
    "CREATE INDEX IF NOT EXISTS listings_member ON listings(member_id, id)",
    "CREATE TABLE IF NOT EXISTS photos (listing_id INTEGER NOT NULL REFERENCES listings(id) ON DELETE CASCADE, slot "
    "INTEGER NOT NULL CHECK (slot BETWEEN 1 AND 4), mime TEXT NOT NULL, image BLOB NOT NULL, PRIMARY KEY "
    "(listing_id, slot))",
};

const char* const ListingColumns =
    "id, member_id, country, prov_state, city_town, category, sub_category, title, description, price_method, price, "
    "each_price, memo, spec1, spec2, spec3, spec4, spec5, disp_name, allow_email, disp_phone, published, created_at, "
    "published_at";

Listing readListing(const QSqlQuery& q)
{
    Listing l;
    l.id = q.value(0).toLongLong();
    l.memberId = q.value(1).toLongLong();
    l.country = q.value(2).toString();
    l.provState = q.value(3).toString();
    l.cityTown = q.value(4).toString();
    l.category = q.value(5).toString();
    l.subCategory = q.value(6).toString();
    l.title = q.value(7).toString();
    l.description = q.value(8).toString();
    l.priceMethod = q.value(9).toString();
    l.price = q.value(10).toString();
    l.each = q.value(11).toString();
    l.memo = q.value(12).toString();
    for (int i = 0; i < 5; ++i) {
        l.specifics[size_t(i)] = q.value(13 + i).toString();
    }
    l.dispName = q.value(18).toBool();
    l.allowEmail = q.value(19).toBool();
    l.dispPhone = q.value(20).toBool();
    l.published = q.value(21).toBool();
    l.createdAt = readTime(q.value(22));
    l.publishedAt = readTime(q.value(23));
    return l;
}

const char* const MemberColumns =
    "id, username, password, first_name, last_name, country, prov_state, city_town, email, phone, located_in, "
    "stored, verified, logged_in, verify_code";

Member readMember(const QSqlQuery& q)
{
    Member m;
    m.id = q.value(0).toLongLong();
    m.profile.username = q.value(1).toString();
    m.sealedPassword = q.value(2).toByteArray();
    m.profile.firstName = q.value(3).toString();
    m.profile.lastName = q.value(4).toString();
    m.profile.country = q.value(5).toString();
    m.profile.provState = q.value(6).toString();
    m.profile.cityTown = q.value(7).toString();
    m.profile.email = q.value(8).toString();
    m.profile.phone = q.value(9).toString();
    m.profile.locatedIn = q.value(10).toString();
    m.stored = q.value(11).toBool();
    m.verified = q.value(12).toBool();
    m.everLoggedIn = q.value(13).toBool();
    m.verifyCode = q.value(14).toString();
    return m;
}

} // namespace

Store::Store()
    : m_connectionName(QStringLiteral("hq_store_%1").arg(s_storeCounter.fetchAndAddRelaxed(1)))
{}

Store::~Store()
{
    close();
}

QSqlDatabase Store::database() const
{
    return QSqlDatabase::database(m_connectionName, false);
}

bool Store::open(const QString& path, QString* error)
{
    close();
    const bool fresh = !QFile::exists(path);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db.open()) {
        *error = QStringLiteral("cannot open the database %1: %2").arg(path, db.lastError().text());
        return false;
    }
    if (fresh) {
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    QSqlQuery q(db);
    for (const char* pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL", "PRAGMA foreign_keys=ON"}) {
        if (!q.exec(QString::fromLatin1(pragma))) {
            *error = QStringLiteral("cannot prepare the database %1: %2").arg(path, q.lastError().text());
            return false;
        }
    }
    return createSchema(error);
}

bool Store::openReader(const QString& path, QString* error)
{
    close();
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000;QSQLITE_OPEN_READONLY"));
    if (!db.open()) {
        *error = QStringLiteral("cannot open the database %1: %2").arg(path, db.lastError().text());
        return false;
    }
    return true;
}

QSqlQuery& Store::prepared(const QString& sql) const
{
    auto it = m_prepared.find(sql);
    if (it == m_prepared.end()) {
        QSqlQuery q(database());
        q.setForwardOnly(true);
        q.prepare(sql);
        it = m_prepared.insert(sql, q);
    }
    return it.value();
}

void Store::close()
{
    m_prepared.clear();
    if (QSqlDatabase::contains(m_connectionName)) {
        {
            QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_connectionName);
    }
}

bool Store::createSchema(QString* error)
{
    QSqlDatabase db = database();
    if (!db.transaction()) {
        *error = db.lastError().text();
        return false;
    }
    QSqlQuery q(db);
    for (const char* statement : Schema) {
        if (!q.exec(QString::fromLatin1(statement))) {
            *error = QStringLiteral("cannot create the tables: %1").arg(q.lastError().text());
            db.rollback();
            return false;
        }
    }
    return db.commit();
}

bool Store::transaction()
{
    return database().transaction();
}

bool Store::commit()
{
    QSqlDatabase db = database();
    if (db.commit()) {
        return true;
    }
    qWarning().noquote() << "database: commit failed:" << db.lastError().text();
    db.rollback();
    return false;
}

void Store::rollback()
{
    database().rollback();
}

QSqlQuery Store::bound(const QString& sql, const QVariantList& values) const
{
    QSqlQuery q(database());
    q.prepare(sql);
    for (const QVariant& value : values) {
        q.addBindValue(value);
    }
    return q;
}

bool Store::changeOne(const QString& sql, const QVariantList& values)
{
    QSqlQuery q = bound(sql, values);
    return run(q) && q.numRowsAffected() == 1;
}

qint64 Store::insertOne(const QString& sql, const QVariantList& values)
{
    QSqlQuery q = bound(sql, values);
    if (!run(q) || q.numRowsAffected() != 1) {
        return 0;
    }
    return q.lastInsertId().toLongLong();
}

QString Store::meta(const QString& key) const
{
    QSqlQuery q = bound(QStringLiteral("SELECT value FROM meta WHERE key = ?"), {key});
    return run(q) && q.next() ? q.value(0).toString() : QString();
}

bool Store::setMeta(const QString& key, const QString& value)
{
    QSqlQuery q = bound(QStringLiteral("INSERT INTO meta (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET "
                                       "value = excluded.value"),
                        {key, value});
    return run(q);
}

qint64 Store::addCountry(const QString& code, const QString& name)
{
    return insertOne(QStringLiteral("INSERT OR IGNORE INTO countries (code, name) VALUES (?, ?)"), {code, name});
}

qint64 Store::addProvince(qint64 countryId, const QString& code, const QString& name)
{
    return insertOne(QStringLiteral("INSERT OR IGNORE INTO provinces (country_id, code, name) VALUES (?, ?, ?)"),
                     {countryId, code, name});
}

bool Store::addCity(qint64 provinceId, const QString& name)
{
    QSqlQuery q =
        bound(QStringLiteral("INSERT OR IGNORE INTO cities (province_id, name) VALUES (?, ?)"), {provinceId, name});
    return run(q);
}

qint64 Store::addCategory(const QString& name)
{
    QSqlQuery q = bound(QStringLiteral("INSERT INTO categories (name) VALUES (?) ON CONFLICT(name) DO UPDATE SET name "
                                       "= name RETURNING id"),
                        {name});
    return run(q) && q.next() ? q.value(0).toLongLong() : 0;
}

bool Store::addSubCategory(qint64 categoryId, const QString& name, const Specifics& specifics)
{
    QVariantList values{categoryId, name};
    for (const QString& s : specifics) {
        values << s;
    }
    QSqlQuery q = bound(QStringLiteral("INSERT OR REPLACE INTO subcategories (category_id, name, spec1, spec2, spec3, "
                                       "spec4, spec5) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                        values);
    return run(q);
}

qint64 Store::provinceIdByCode(const QString& code) const
{
    QSqlQuery q = bound(QStringLiteral("SELECT id FROM provinces WHERE code = ?"), {code});
    return run(q) && q.next() ? q.value(0).toLongLong() : 0;
}

std::optional<Member> Store::memberByName(const QString& username) const
{
    QSqlQuery q = bound(QStringLiteral("SELECT %1 FROM members WHERE username = ?").arg(QLatin1String(MemberColumns)),
                        {username});
    if (!run(q) || !q.next()) {
        return std::nullopt;
    }
    return readMember(q);
}

std::optional<Member> Store::memberById(qint64 id) const
{
    QSqlQuery q = bound(QStringLiteral("SELECT %1 FROM members WHERE id = ?").arg(QLatin1String(MemberColumns)), {id});
    if (!run(q) || !q.next()) {
        return std::nullopt;
    }
    return readMember(q);
}

qint64 Store::reserveName(const QString& username)
{
    return insertOne(QStringLiteral("INSERT OR IGNORE INTO members (username, created_at) VALUES (?, ?)"),
                     {username, now()});
}

bool Store::deleteMember(qint64 id)
{
    return changeOne(QStringLiteral("DELETE FROM members WHERE id = ?"), {id});
}

bool Store::storeProfile(qint64 id, const MemberProfile& p, const QByteArray& sealedPassword)
{
    return changeOne(QStringLiteral("UPDATE members SET password = ?, first_name = ?, last_name = ?, country = ?, "
                                    "prov_state = ?, city_town = ?, email = ?, phone = ?, located_in = ?, stored = 1 "
                                    "WHERE id = ?"),
                     {sealedPassword, p.firstName, p.lastName, p.country, p.provState, p.cityTown, p.email, p.phone,
                      p.locatedIn, id});
}

bool Store::setVerifyCode(qint64 id, const QString& code)
{
    return changeOne(QStringLiteral("UPDATE members SET verify_code = ? WHERE id = ?"), {code, id});
}

bool Store::markVerified(qint64 id)
{
    return changeOne(QStringLiteral("UPDATE members SET verified = 1, verify_code = '' WHERE id = ?"), {id});
}

bool Store::markLoggedIn(qint64 id)
{
    return changeOne(QStringLiteral("UPDATE members SET logged_in = 1, last_login_at = ? WHERE id = ?"), {now(), id});
}

int Store::deleteUnstoredReservations()
{
    QSqlQuery q = bound(QStringLiteral("DELETE FROM members WHERE stored = 0"), {});
    return run(q) ? q.numRowsAffected() : 0;
}

int Store::deleteUnverifiedBefore(const QDateTime& time)
{
    QSqlQuery q = bound(QStringLiteral("DELETE FROM members WHERE verified = 0 AND created_at < ?"),
                        {time.toUTC().toString(Qt::ISODateWithMs)});
    return run(q) ? q.numRowsAffected() : 0;
}

int Store::deleteUnpublishedBefore(const QDateTime& time)
{
    // Their photos go with them (the photos reference their listing, deleted in cascade).
    QSqlQuery q = bound(QStringLiteral("DELETE FROM listings WHERE published = 0 AND created_at < ?"),
                        {time.toUTC().toString(Qt::ISODateWithMs)});
    return run(q) ? q.numRowsAffected() : 0;
}

int Store::photoCountOf(qint64 memberId) const
{
    QSqlQuery q = bound(QStringLiteral("SELECT COUNT(*) FROM photos JOIN listings ON listings.id = photos.listing_id "
                                       "WHERE listings.member_id = ?"),
                        {memberId});
    return run(q) && q.next() ? q.value(0).toInt() : 0;
}

bool Store::hasStoredPasswords() const
{
    QSqlQuery q = bound(QStringLiteral("SELECT 1 FROM members WHERE password IS NOT NULL LIMIT 1"), {});
    return run(q) && q.next();
}

qint64 Store::createListing(qint64 memberId, const QString& category, const QString& subCategory,
                            const QString& country, const QString& provState, const QString& cityTown)
{
    QSqlQuery q = bound(QStringLiteral("INSERT INTO listings (member_id, category, sub_category, country, prov_state, "
                                       "city_town, price_method, created_at) VALUES (?, ?, ?, ?, ?, ?, 'Price', ?)"),
                        {memberId, category, subCategory, country, provState, cityTown, now()});
    return run(q) ? q.lastInsertId().toLongLong() : 0;
}

std::optional<Listing> Store::listing(qint64 id) const
{
    static const QString Sql =
        QStringLiteral("SELECT %1 FROM listings WHERE id = ?").arg(QLatin1String(ListingColumns));
    QSqlQuery& q = prepared(Sql);
    q.bindValue(0, id);
    std::optional<Listing> out;
    if (run(q) && q.next()) {
        out = readListing(q);
    }
    q.finish();
    return out;
}

std::optional<Listing> Store::listRow(qint64 id) const
{
    static const QString Sql = QStringLiteral("SELECT member_id, title, category, price_method, price, each_price, "
                                              "published, published_at FROM listings WHERE id = ?");
    QSqlQuery& q = prepared(Sql);
    q.bindValue(0, id);
    std::optional<Listing> out;
    if (run(q) && q.next()) {
        Listing l;
        l.id = id;
        l.memberId = q.value(0).toLongLong();
        l.title = q.value(1).toString();
        l.category = q.value(2).toString();
        l.priceMethod = q.value(3).toString();
        l.price = q.value(4).toString();
        l.each = q.value(5).toString();
        l.published = q.value(6).toBool();
        l.publishedAt = readTime(q.value(7));
        out = std::move(l);
    }
    q.finish();
    return out;
}

int Store::listingCount(qint64 memberId) const
{
    QSqlQuery q = bound(QStringLiteral("SELECT COUNT(*) FROM listings WHERE member_id = ?"), {memberId});
    return run(q) && q.next() ? q.value(0).toInt() : 0;
}

bool Store::updateDetails(const Listing& l)
{
    return changeOne(QStringLiteral("UPDATE listings SET title = ?, description = ?, price_method = ?, price = ?, "
                                    "each_price = ?, memo = ?, disp_name = ?, disp_phone = ?, allow_email = ?, "
                                    "updated_at = ? WHERE id = ?"),
                     {l.title, l.description, l.priceMethod, l.price, l.each, l.memo, int(l.dispName), int(l.dispPhone),
                      int(l.allowEmail), now(), l.id});
}

bool Store::updateSpecifics(qint64 id, const Specifics& s)
{
    QVariantList values;
    for (const QString& v : s) {
        values << v;
    }
    values << now() << id;
    return changeOne(QStringLiteral("UPDATE listings SET spec1 = ?, spec2 = ?, spec3 = ?, spec4 = ?, spec5 = ?, "
                                    "updated_at = ? WHERE id = ?"),
                     values);
}

bool Store::updateListing(const Listing& l)
{
    QVariantList values{l.category, l.subCategory, l.title, l.description, l.priceMethod, l.price, l.each, l.memo};
    for (const QString& v : l.specifics) {
        values << v;
    }
    values << int(l.dispName) << int(l.allowEmail) << int(l.dispPhone) << now() << l.id;
    return changeOne(QStringLiteral("UPDATE listings SET category = ?, sub_category = ?, title = ?, description = ?, "
                                    "price_method = ?, price = ?, each_price = ?, memo = ?, spec1 = ?, spec2 = ?, "
                                    "spec3 = ?, spec4 = ?, spec5 = ?, disp_name = ?, allow_email = ?, disp_phone = ?, "
                                    "updated_at = ? WHERE id = ?"),
                     values);
}

bool Store::publish(qint64 id)
{
    return changeOne(QStringLiteral("UPDATE listings SET published = 1, published_at = COALESCE(published_at, ?) "
                                    "WHERE id = ?"),
                     {now(), id});
}

bool Store::deleteListing(qint64 id)
{
    return changeOne(QStringLiteral("DELETE FROM listings WHERE id = ?"), {id});
}

QList<Listing> Store::listingsOf(qint64 memberId) const
{
    QSqlQuery q(database());
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT %1 FROM listings WHERE member_id = ? ORDER BY id DESC")
                  .arg(QLatin1String(ListingColumns)));
    q.addBindValue(memberId);
    QList<Listing> out;
    if (run(q)) {
        while (q.next()) {
            out << readListing(q);
        }
    }
    return out;
}

bool Store::setPhoto(qint64 listingId, int slot, const Photo& photo)
{
    QSqlQuery q = bound(QStringLiteral("INSERT OR REPLACE INTO photos (listing_id, slot, mime, image) VALUES (?, ?, ?, "
                                       "?)"),
                        {listingId, slot, QString::fromLatin1(photo.mimeType), photo.bytes});
    return run(q);
}

bool Store::clearPhoto(qint64 listingId, int slot)
{
    QSqlQuery q = bound(QStringLiteral("DELETE FROM photos WHERE listing_id = ? AND slot = ?"), {listingId, slot});
    return run(q);
}

std::optional<Photo> Store::photo(qint64 listingId, int slot) const
{
    QSqlQuery q =
        bound(QStringLiteral("SELECT mime, image FROM photos WHERE listing_id = ? AND slot = ?"), {listingId, slot});
    if (!run(q) || !q.next()) {
        return std::nullopt;
    }
    return Photo{q.value(1).toByteArray(), q.value(0).toString().toLatin1()};
}

QList<int> Store::photoSlots(qint64 listingId) const
{
    QSqlQuery q = bound(QStringLiteral("SELECT slot FROM photos WHERE listing_id = ? ORDER BY slot"), {listingId});
    QList<int> out;
    if (run(q)) {
        while (q.next()) {
            out << q.value(0).toInt();
        }
    }
    return out;
}

} // namespace hq::server

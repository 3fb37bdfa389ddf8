/*
 * Reads and writes rows of the members table through Database, turning each selected row into a
 * Member. Every lookup selects the same MemberColumns list and hands the row to readMember, which
 * reads it by position. Time stamps come from Database::nowText or Database::timeText. The writes
 * return whether a row changed or how many did, and trimUnverified runs a count and then a delete.
 */
#include "membertable.h"

#include "database.h"

namespace hq::server {

namespace {

const char* const MemberColumns =
    "id, username, password, first_name, last_name, country, prov_state, city_town, email, phone, located_in, "
    "stored, verified, logged_in, verify_code, suspended";

// Reads by position, so the indices here must follow the order of MemberColumns: adding or moving
// a column there shifts every index after it.
Member readMember(const Database::Statement& q)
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
    // suspended is read as an integer and counts as set for any non-zero value.
    m.suspended = q.value(15).toInt() != 0;
    return m;
}

} // namespace

// Yields nullopt when the statement fails as well as when no row matches, so callers cannot tell
// the two apart.
std::optional<Member> MemberTable::one(const QString& sql, const QVariant& key) const
{
    Database::Statement q = m_db.bound(sql, {key});
    if (!m_db.run(q) || !q.next()) {
        return std::nullopt;
    }
    return readMember(q);
}

std::optional<Member> MemberTable::byName(const QString& username) const
{
    // Built once, on the first call, by putting the shared column list into the query.
    static const QString Sql =
        QStringLiteral("SELECT %1 FROM members WHERE username = ?").arg(QLatin1String(MemberColumns));
    return one(Sql, username);
}

std::optional<Member> MemberTable::byId(qint64 id) const
{
    static const QString Sql = QStringLiteral("SELECT %1 FROM members WHERE id = ?").arg(QLatin1String(MemberColumns));
    return one(Sql, id);
}

qint64 MemberTable::reserveName(const QString& username)
{
    // A name already present makes the insert do nothing and return no row, so no id comes back
    // for it.
    return m_db.insertOne(QStringLiteral("INSERT INTO members (username, created_at) VALUES (?, ?) ON CONFLICT DO "
                                         "NOTHING RETURNING id"),
                          {username, Database::nowText()});
}

bool MemberTable::remove(qint64 id)
{
    return m_db.changeOne(QStringLiteral("DELETE FROM members WHERE id = ?"), {id});
}

bool MemberTable::storeProfile(qint64 id, const MemberProfile& p, const QByteArray& sealedPassword)
{
    return m_db.changeOne(QStringLiteral("UPDATE members SET password = ?, first_name = ?, last_name = ?, country = ?, "
                                         "prov_state = ?, city_town = ?, email = ?, phone = ?, located_in = ?, stored "
                                         "= 1 WHERE id = ?"),
                          {sealedPassword, p.firstName, p.lastName, p.country, p.provState, p.cityTown, p.email,
                           p.phone, p.locatedIn, id});
}

bool MemberTable::setVerifyCode(qint64 id, const QString& code)
{
    return m_db.changeOne(QStringLiteral("UPDATE members SET verify_code = ? WHERE id = ?"), {code, id});
}

bool MemberTable::markVerified(qint64 id)
{
    // Clears the stored code together with setting the flag.
    return m_db.changeOne(QStringLiteral("UPDATE members SET verified = 1, verify_code = '' WHERE id = ?"), {id});
}

bool MemberTable::markLoggedIn(qint64 id)
{
    return m_db.changeOne(QStringLiteral("UPDATE members SET logged_in = 1, last_login_at = ? WHERE id = ?"),
                          {Database::nowText(), id});
}

int MemberTable::deleteUnverifiedBefore(const QDateTime& time)
{
    return m_db.changeAll(QStringLiteral("DELETE FROM members WHERE verified = 0 AND created_at < ?"),
                          {Database::timeText(time)});
}

int MemberTable::trimUnverified(int keep)
{
    // An invalid count means the query failed; its toLongLong is then 0.
    const QVariant count = m_db.firstValue(QStringLiteral("SELECT COUNT(*) FROM members WHERE verified = 0"), {});
    // A negative keep counts as 0. For example, 12 unverified rows with keep 10 give over = 2, so
    // the two with the lowest ids are deleted.
    const qint64 over = count.toLongLong() - std::max(keep, 0);
    if (!count.isValid() || over <= 0) {
        return 0;
    }
    return m_db.changeAll(QStringLiteral("DELETE FROM members WHERE id IN (SELECT id FROM members WHERE verified = 0 "
                                         "ORDER BY id LIMIT ?)"),
                          {over});
}

bool MemberTable::hasStoredPasswords() const
{
    // Valid only when a row came back, meaning at least one member has a password set.
    return m_db.firstValue(QStringLiteral("SELECT 1 FROM members WHERE password IS NOT NULL LIMIT 1"), {}).isValid();
}

} // namespace hq::server

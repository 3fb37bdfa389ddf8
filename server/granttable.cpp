/*
 * Keeps upload and verification grants in the database through Database's statement helpers.
 * Expiry is judged against the now that the caller passes in, not against the database's clock.
 * Upload grants are bounded per member and in total, while a verification grant is one row per
 * member that counts wrong codes. sweep deletes the expired rows of both tables.
 */
#include "granttable.h"

#include "database.h"

namespace hq::server {

bool GrantTable::addUploadGrant(const UploadGrant& g, int perMember, int total, qint64 now)
{
    // A grant for the same listing and slot is replaced, and expired rows go first so that they do
    // not count against either bound.
    if (!m_db.execute(
            QStringLiteral("DELETE FROM upload_grants WHERE (listing_id = ? AND slot = ?) OR expires_at <= ?"),
            {g.listingId, g.slot, now})) {
        return false;
    }
    // The member's oldest go, so that this one is within its bound.
    const QVariant count =
        m_db.firstValue(QStringLiteral("SELECT COUNT(*) FROM upload_grants WHERE member_id = ?"), {g.memberId});
    if (!count.isValid()) {
        return false;
    }
    // A perMember below 1 counts as 1. For example, with perMember 3 and 3 grants held, over is 1,
    // so the oldest is deleted and the new grant makes 3 again.
    const qint64 over = count.toLongLong() - std::max(perMember, 1) + 1;
    if (over > 0 && !m_db.execute(QStringLiteral("DELETE FROM upload_grants WHERE id IN (SELECT id FROM upload_grants "
                                                 "WHERE member_id = ? ORDER BY created_at, id LIMIT ?)"),
                                  {g.memberId, over})) {
        return false;
    }
    // The total bound is checked inside the insert itself: when the table is full, nothing is
    // inserted and changeOne answers false. The casts give each bound value a type, which a bare
    // parameter in a select list lacks.
    return m_db.changeOne(
        QStringLiteral("INSERT INTO upload_grants (id, listing_id, member_id, slot, name, peer, "
                       "created_at, expires_at) SELECT CAST(? AS TEXT), CAST(? AS BIGINT), CAST(? "
                       "AS BIGINT), CAST(? AS INTEGER), CAST(? AS TEXT), CAST(? AS TEXT), CAST(? AS "
                       "BIGINT), CAST(? AS BIGINT) WHERE (SELECT COUNT(*) FROM upload_grants) < ?"),
        {g.id, g.listingId, g.memberId, g.slot, g.name, g.peer, now, g.expiresAt, std::max(total, 1)});
}

std::optional<UploadGrant> GrantTable::uploadGrant(const QString& id, qint64 now) const
{
    Database::Statement q = m_db.bound(QStringLiteral("SELECT name, listing_id, member_id, slot, peer, expires_at FROM "
                                                      "upload_grants WHERE id = ? AND expires_at > ?"),
                                       {id, now});
    // An expired grant that has not yet been swept is not found.
    if (!m_db.run(q) || !q.next()) {
        return std::nullopt;
    }
    return UploadGrant{id,
                       q.value(0).toString(),
                       q.value(1).toLongLong(),
                       q.value(2).toLongLong(),
                       q.value(3).toInt(),
                       q.value(4).toString(),
                       q.value(5).toLongLong()};
}

bool GrantTable::removeUploadGrant(const QString& id)
{
    return m_db.changeOne(QStringLiteral("DELETE FROM upload_grants WHERE id = ?"), {id});
}

int GrantTable::uploadGrantCount(qint64 now) const
{
    // A failed read yields an invalid value, which reads as 0.
    return m_db.firstValue(QStringLiteral("SELECT COUNT(*) FROM upload_grants WHERE expires_at > ?"), {now}).toInt();
}

bool GrantTable::setVerifyGrant(qint64 memberId, const QString& peer, qint64 until)
{
    // Setting a grant again replaces the peer and expiry and also resets the wrong-code count to
    // 0.
    return m_db.execute(QStringLiteral("INSERT INTO verify_grants (member_id, peer, wrong_codes, expires_at) VALUES "
                                       "(?, ?, 0, ?) ON CONFLICT (member_id) DO UPDATE SET peer = excluded.peer, "
                                       "wrong_codes = 0, expires_at = excluded.expires_at"),
                        {memberId, peer, until});
}

std::optional<VerifyGrant> GrantTable::verifyGrant(qint64 memberId, qint64 now) const
{
    Database::Statement q = m_db.bound(QStringLiteral("SELECT peer, wrong_codes FROM verify_grants WHERE member_id = ? "
                                                      "AND expires_at > ?"),
                                       {memberId, now});
    if (!m_db.run(q) || !q.next()) {
        return std::nullopt;
    }
    return VerifyGrant{q.value(0).toString(), q.value(1).toInt()};
}

int GrantTable::countWrongCode(qint64 memberId, qint64 now)
{
    Database::Statement q = m_db.bound(QStringLiteral("UPDATE verify_grants SET wrong_codes = wrong_codes + 1 WHERE "
                                                      "member_id = ? AND expires_at > ? RETURNING wrong_codes"),
                                       {memberId, now});
    // Answers the new count, which is always at least 1 after an increment. The 0 from an invalid
    // value therefore means that no unexpired grant was found or the statement failed.
    return m_db.returned(q).toInt();
}

bool GrantTable::dropVerifyGrant(qint64 memberId)
{
    // This is true even when the member had no grant.
    return m_db.execute(QStringLiteral("DELETE FROM verify_grants WHERE member_id = ?"), {memberId});
}

int GrantTable::sweep(qint64 now)
{
    // Answers the two tables' deletions added together; a delete that fails adds 0.
    return m_db.changeAll(QStringLiteral("DELETE FROM upload_grants WHERE expires_at <= ?"), {now}) +
           m_db.changeAll(QStringLiteral("DELETE FROM verify_grants WHERE expires_at <= ?"), {now});
}

} // namespace hq::server

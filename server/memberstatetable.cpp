/*
 * Keeps per-member rows in two tables, presence and name_reservations, each handled through a
 * Lease that records the holding instance, the peer, a held flag and an expiry. Holding upserts
 * the row for this instance, and leaving marks it unheld until a deadline. Taking up moves a row
 * to this instance when the peer matches and the row is either unheld and unexpired or held by an
 * instance the database does not report alive. Sweeps release rows of dead instances for a window,
 * delete expired unheld rows and remove dead instance records.
 */
#include "memberstatetable.h"

#include "database.h"

namespace hq::server {

// Both tables share one shape and differ only in the name of the held column, so each statement is
// built once with the table and column filled in.
Lease::Lease(Database& db, const QString& table, const QString& heldColumn)
    : m_db(db)
    , m_table(table)
    , m_heldColumn(heldColumn)
    , m_hold(QStringLiteral("INSERT INTO %1 (member_id, instance_id, peer, %2, expires_at) VALUES (?, ?, ?, 1, ?) ON "
                            "CONFLICT (member_id) DO UPDATE SET instance_id = excluded.instance_id, peer = "
                            "excluded.peer, %2 = 1, expires_at = excluded.expires_at")
                 .arg(table, heldColumn))
    , m_leave(QStringLiteral("UPDATE %1 SET %2 = 0, expires_at = ? WHERE member_id = ? AND instance_id = ? AND %2 = 1")
                  .arg(table, heldColumn))
    , m_drop(QStringLiteral("DELETE FROM %1 WHERE member_id = ?").arg(table))
    , m_dropHere(QStringLiteral("DELETE FROM %1 WHERE member_id = ? AND instance_id = ?").arg(table))
    , m_expire(QStringLiteral("DELETE FROM %1 WHERE %2 = 0 AND expires_at <= ?").arg(table, heldColumn))
{}

// The instance in the row is alive or not as the database's dialect tells it, known once it is open.
QString Lease::notAlive() const
{
    // Built on each call, because aliveSql depends on the database's dialect and that is known
    // only once it is open.
    return QStringLiteral("NOT %1").arg(m_db.aliveSql(QStringLiteral("instance_id")));
}

bool Lease::hold(qint64 memberId, const QString& peer, qint64 now)
{
    // The upsert takes over any existing row for the member, whichever instance held it.
    return m_db.execute(m_hold, {memberId, m_db.instanceId(), peer, now});
}

bool Lease::leave(qint64 memberId, qint64 until)
{
    // Matches only a row this instance still holds; a row held by another instance or already
    // released is left unchanged.
    return m_db.changeOne(m_leave, {until, memberId, m_db.instanceId()});
}

bool Lease::takeUp(qint64 memberId, const QString& peer, qint64 now)
{
    // For example, an unheld row expiring at 1000 with the same peer is taken at now = 900 but not
    // at now = 1000, because the comparison is strict. Once taken, expires_at is set to now.
    return m_db.changeOne(QStringLiteral("UPDATE %1 SET instance_id = ?, %2 = 1, expires_at = ? WHERE member_id = ? "
                                         "AND peer = ? AND ((%2 = 0 AND expires_at > ?) OR (%2 = 1 AND %3))")
                              .arg(m_table, m_heldColumn, notAlive()),
                          {m_db.instanceId(), now, memberId, peer, now, m_db.aliveParameter()});
}

bool Lease::drop(qint64 memberId)
{
    return m_db.execute(m_drop, {memberId});
}

// Unlike drop, this deletes the row only when this instance holds it.
bool Lease::dropHere(qint64 memberId)
{
    return m_db.changeOne(m_dropHere, {memberId, m_db.instanceId()});
}

int Lease::sweep(qint64 now, qint64 window)
{
    // Rows held by dead instances become unheld until now + window, so the same peer can take them
    // up. With now = 1000 and window = 300, such a row expires at 1300 and is deleted by the first
    // sweep at or after 1300. Only deletions are counted.
    m_db.execute(QStringLiteral("UPDATE %1 SET %2 = 0, expires_at = ? WHERE %2 = 1 AND %3")
                     .arg(m_table, m_heldColumn, notAlive()),
                 {now + window, m_db.aliveParameter()});
    return m_db.changeAll(m_expire, {now});
}

MemberStateTable::MemberStateTable(Database& db)
    : m_db(db)
    , m_presence(db, QStringLiteral("presence"), QStringLiteral("online"))
    , m_reservations(db, QStringLiteral("name_reservations"), QStringLiteral("held"))
{}

bool MemberStateTable::setOnline(qint64 memberId, const QString& peer, qint64 now)
{
    return m_presence.hold(memberId, peer, now);
}

bool MemberStateTable::setDeparted(qint64 memberId, qint64 until)
{
    return m_presence.leave(memberId, until);
}

bool MemberStateTable::clearOnline(qint64 memberId)
{
    return m_presence.dropHere(memberId);
}

std::optional<Presence> MemberStateTable::presence(qint64 memberId, qint64 now) const
{
    // The alive parameter is bound first because its placeholder in the CASE comes before the
    // WHERE placeholders. A row is returned while held, or while unheld and unexpired.
    Database::Statement q =
        m_db.bound(QStringLiteral("SELECT instance_id, peer, online, expires_at, CASE WHEN %1 THEN 1 ELSE 0 END "
                                  "FROM presence WHERE member_id = ? AND (online = 1 OR expires_at > ?)")
                       .arg(m_db.aliveSql(QStringLiteral("instance_id"))),
                   {m_db.aliveParameter(), memberId, now});
    if (!m_db.run(q) || !q.next()) {
        return std::nullopt;
    }
    return Presence{q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toBool(), q.value(4).toBool(),
                    q.value(3).toLongLong()};
}

bool MemberStateTable::takeUpSession(qint64 memberId, const QString& peer, qint64 now)
{
    return m_presence.takeUp(memberId, peer, now);
}

bool MemberStateTable::reclaimPresence(qint64 memberId, const QString& peer, qint64 now)
{
    // This first refreshes a row that is still this instance's. Otherwise a new row is inserted,
    // but only when the member has no row at all, so a row taken up by another instance is never
    // overwritten.
    if (m_db.changeOne(QStringLiteral("UPDATE presence SET online = 1, expires_at = ? WHERE member_id = ? AND "
                                      "instance_id = ? AND (online = 1 OR expires_at > ?)"),
                       {now, memberId, m_db.instanceId(), now})) {
        return true;
    }
    // Swept while this instance was away, and nobody took it up since.
    return m_db.changeOne(QStringLiteral("INSERT INTO presence (member_id, instance_id, peer, online, expires_at) "
                                         "VALUES (?, ?, ?, 1, ?) ON CONFLICT (member_id) DO NOTHING"),
                          {memberId, m_db.instanceId(), peer, now});
}

QList<qint64> MemberStateTable::onlineHere() const
{
    Database::Statement q = m_db.bound(QStringLiteral("SELECT member_id FROM presence WHERE instance_id = ? AND online "
                                                      "= 1"),
                                       {m_db.instanceId()});
    QList<qint64> out;
    // A failed query returns an empty list, the same as having no members online here.
    if (m_db.run(q)) {
        while (q.next()) {
            out << q.value(0).toLongLong();
        }
    }
    return out;
}

bool MemberStateTable::holdReservation(qint64 memberId, const QString& peer, qint64 now)
{
    return m_reservations.hold(memberId, peer, now);
}

bool MemberStateTable::leaveReservation(qint64 memberId, qint64 until)
{
    return m_reservations.leave(memberId, until);
}

bool MemberStateTable::takeUpReservation(qint64 memberId, const QString& peer, qint64 now)
{
    return m_reservations.takeUp(memberId, peer, now);
}

bool MemberStateTable::dropReservation(qint64 memberId)
{
    return m_reservations.drop(memberId);
}

int MemberStateTable::deleteUnheldReservations(const QDateTime& createdBefore)
{
    // Deletes unstored members created before the cutoff that have no reservation row at all, held
    // or released.
    return m_db.changeAll(QStringLiteral("DELETE FROM members WHERE stored = 0 AND created_at < ? AND NOT EXISTS "
                                         "(SELECT 1 FROM name_reservations r WHERE r.member_id = members.id)"),
                          {Database::timeText(createdBefore)});
}

int MemberStateTable::sweep(qint64 now, qint64 window)
{
    const int gone = m_presence.sweep(now, window) + m_reservations.sweep(now, window);
    // Dead instance records are deleted after both lease sweeps, and they are not counted in the
    // result.
    m_db.execute(QStringLiteral("DELETE FROM instances WHERE NOT %1").arg(m_db.aliveSql(QStringLiteral("id"))),
                 {m_db.aliveParameter()});
    return gone;
}

} // namespace hq::server

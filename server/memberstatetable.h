#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace hq::server {

class Database;

// A member's session as the database knows it: online on an instance, or lost and free to be taken up
// from its address until it expires.
struct Presence
{
    qint64 instanceId = 0;
    QString peer;
    bool online = false;
    bool instanceAlive = false;
    qint64 expiresAt = 0;
};

// A member's claim that the instances share (a session, a name being joined under): held by an instance
// for a connection, or left by a lost connection for its address to take up until a time. One row a
// member, in a table with the columns member_id, instance_id, peer, expires_at and the held flag.
class Lease
{
public:
    Lease(Database& db, const QString& table, const QString& heldColumn);

    // Held here for the connection from the address, whichever instance held it before.
    bool hold(qint64 memberId, const QString& peer, qint64 now);
    // This instance's connection was lost; the claim waits for its address until the time.
    bool leave(qint64 memberId, qint64 until);
    // Taken up here from the same address: one left within its time, or held by an instance that has
    // gone. Once only.
    bool takeUp(qint64 memberId, const QString& peer, qint64 now);
    // Ended, whichever instance holds it.
    bool drop(qint64 memberId);
    // Ended, when this instance holds it.
    bool dropHere(qint64 memberId);
    // What instances that have gone held is left for `window`, as after a lost connection; what was left
    // and not taken up in its time goes. How many rows went.
    int sweep(qint64 now, qint64 window);

private:
    QString notAlive() const;

    Database& m_db;
    QString m_table;
    QString m_heldColumn;
    QString m_hold, m_leave, m_drop, m_dropHere, m_expire;
};

// Member state shared by every instance on the database: sessions (presence) and the names that the
// join wizard holds. Times are milliseconds since the epoch on the caller's clock; a row past its
// expiry counts as gone, and sweep() removes it.
class MemberStateTable
{
public:
    explicit MemberStateTable(Database& db);

    // The member is online here, whichever instance had it before.
    bool setOnline(qint64 memberId, const QString& peer, qint64 now);
    // The member's session here was lost; it may be taken up from its address until the time.
    bool setDeparted(qint64 memberId, qint64 until);
    // The session here ended with a logout.
    bool clearOnline(qint64 memberId);
    std::optional<Presence> presence(qint64 memberId, qint64 now) const;
    // Takes up, for this instance, a session lost here or held by an instance that has gone, when the
    // client comes from the same address within its time. Once only.
    bool takeUpSession(qint64 memberId, const QString& peer, qint64 now);
    // After a lost connection: the member's session is still this instance's (online or left here
    // within its time, or gone from the table), and is marked online here again. False when another
    // instance has it now.
    bool reclaimPresence(qint64 memberId, const QString& peer, qint64 now);
    // Members the database has online on this instance.
    QList<qint64> onlineHere() const;

    // Names reserved by the join wizard: held here for a connection, or left by a lost one for its
    // address to take up until the time.
    bool holdReservation(qint64 memberId, const QString& peer, qint64 now);
    bool leaveReservation(qint64 memberId, qint64 until);
    bool takeUpReservation(qint64 memberId, const QString& peer, qint64 now);
    bool dropReservation(qint64 memberId);
    // Names reserved before the time and never stored that no instance holds or keeps for a lost
    // connection.
    int deleteUnheldReservations(const QDateTime& createdBefore);

    // Hands on what instances that have gone held (see Lease::sweep) and forgets those instances;
    // returns how many sessions and names went.
    int sweep(qint64 now, qint64 window);

private:
    Database& m_db;
    Lease m_presence;
    Lease m_reservations;
};

} // namespace hq::server

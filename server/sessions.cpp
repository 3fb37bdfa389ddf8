/*
 * Keeps session state in process memory: who is online on which connection, lost sessions awaiting
 * takeover, verification grants, and join-wizard names kept for a lost connection. Every time
 * comparison reads the injected clock. Aged entries are removed only when expire() runs, but
 * mayTakeUp, verificationGranted and reclaimReservation also compare times themselves, so an aged
 * entry is refused before it is swept. Nothing is shared with other instances; departures() and
 * restoreDepartures() are how lost sessions survive a restart.
 */
#include "sessions.h"

#include "uploads.h"

namespace hq::server {

namespace {

// A grant is withdrawn after this many wrong codes, so that the code cannot be guessed.
constexpr int MaxWrongCodes = 10;

} // namespace

MemorySessions::MemorySessions(const ServerConfig& config, std::function<QDateTime()> clock)
    : m_config(config)
    , m_clock(std::move(clock))
{}

std::optional<ConnectionId> MemorySessions::holder(qint64 memberId) const
{
    const auto it = m_online.constFind(memberId);
    return it == m_online.cend() ? std::nullopt : std::optional(it->connection);
}

void MemorySessions::begin(qint64 memberId, ConnectionId connection, const QHostAddress& peer)
{
    // insert replaces any earlier entry for the member, so a second login moves the session to the
    // new connection; the old departure is dropped so the lost session can no longer be taken up.
    m_online.insert(memberId, Online{connection, peer});
    m_departures.remove(memberId);
}

void MemorySessions::end(qint64 memberId, ConnectionId connection, const std::optional<QHostAddress>& lostFrom)
{
    const auto it = m_online.constFind(memberId);
    // A different connection means the session has already moved through begin(); ending the old
    // connection must not remove the new holder.
    if (it == m_online.cend() || it->connection != connection) {
        return;
    }
    m_online.erase(it);
    // Only a lost session records a departure; a logout (nullopt) leaves nothing to take up.
    if (lostFrom) {
        m_departures.insert(memberId, Departure{*lostFrom, m_clock()});
    }
}

bool MemorySessions::mayTakeUp(qint64 memberId, const QHostAddress& peer) const
{
    const auto it = m_departures.constFind(memberId);
    if (it == m_departures.cend() || m_online.contains(memberId)) {
        return false;
    }
    // Example: with a 60000 ms window and the clock at 12:00:00, a departure at 11:59:30 qualifies
    // and one at 11:58:59 does not; exactly 60 s ago still counts because the comparison is >=.
    return sameAddress(it->peer, peer) && it->when >= m_clock().addMSecs(-m_config.reconnectWindow.count());
}

QHash<qint64, Departure> MemorySessions::departures() const
{
    QHash<qint64, Departure> out = m_departures;
    const QDateTime now = m_clock();
    // Members still online are reported as departing now from their current address, so after a
    // restart they can reconnect within the window.
    for (auto it = m_online.cbegin(); it != m_online.cend(); ++it) {
        out.insert(it.key(), Departure{it->peer, now});
    }
    return out;
}

void MemorySessions::restoreDepartures(const QHash<qint64, Departure>& departures)
{
    // Entries for the same member overwrite those already here; others are kept.
    m_departures.insert(departures);
}

void MemorySessions::grantVerification(qint64 memberId, const QHostAddress& peer)
{
    // A new grant replaces the old one and resets its wrong-code count to 0.
    m_grants.insert(memberId, Grant{peer, m_clock().addMSecs(m_config.grantLifetime.count()), 0});
}

bool MemorySessions::verificationGranted(qint64 memberId, const QHostAddress& peer) const
{
    const auto it = m_grants.constFind(memberId);
    return it != m_grants.cend() && m_clock() < it->expiry && sameAddress(it->peer, peer);
}

void MemorySessions::wrongCode(qint64 memberId)
{
    if (!m_grants.contains(memberId)) {
        return;
    }
    // The tenth wrong code on one grant removes it; a fresh grant starts again at 0.
    if (++m_grants[memberId].wrongCodes >= MaxWrongCodes) {
        m_grants.remove(memberId);
    }
}

void MemorySessions::endVerification(qint64 memberId)
{
    m_grants.remove(memberId);
}

void MemorySessions::keepReservations(const QSet<qint64>& memberIds, const QHostAddress& peer)
{
    const QDateTime expiry = m_clock().addMSecs(m_config.reconnectWindow.count());
    for (const qint64 id : memberIds) {
        m_kept.insert(id, Kept{peer, expiry});
    }
}

bool MemorySessions::reclaimReservation(qint64 memberId, const QHostAddress& peer)
{
    const auto it = m_kept.constFind(memberId);
    // An expired or wrong-address attempt leaves the reservation in place, so the right address
    // can still take it while it lasts.
    if (it == m_kept.cend() || m_clock() >= it->expiry || !sameAddress(it->peer, peer)) {
        return false;
    }
    m_kept.erase(it);
    return true;
}

QList<qint64> MemorySessions::expire()
{
    const QDateTime now = m_clock();
    const QDateTime oldest = now.addMSecs(-m_config.reconnectWindow.count());
    // Departures are kept for the same window mayTakeUp checks, so the sweep never drops one that
    // could still be taken up.
    m_departures.removeIf([&](const auto& it) { return it.value().when < oldest; });
    m_grants.removeIf([&](const auto& it) { return now >= it.value().expiry; });
    QList<qint64> abandoned;
    // Expired kept reservations are removed and their member ids returned to the caller.
    m_kept.removeIf([&](const auto& it) {
        if (now < it.value().expiry) {
            return false;
        }
        abandoned << it.key();
        return true;
    });
    return abandoned;
}

} // namespace hq::server

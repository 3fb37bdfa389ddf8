/*
 * Implements the Sessions and RateLimits interfaces over the shared Store, so every instance on
 * one database sees the same presence, grants, reservations, login back-off and quotas.
 * SharedSessions holds only its own connections in m_online; everything else is read and written
 * through the store's member-state, grants and throttles parts, with times from the injected wall
 * clock. A login publishes "<member> <instance>" on a notification channel, and another instance
 * still holding that member drops it and reports it through onMovedAway. SharedRateLimits takes
 * quota decisions one instance at a time through inTurn, while its refusal tally stays local.
 */
#include "sharedstate.h"

#include "metrics.h"
#include "store.h"

#include <QDateTime>

#include <algorithm>

namespace hq::server {

namespace {

// One hour in milliseconds, the span of the mail and profile quotas.
constexpr qint64 Hour = 3600 * 1000;
constexpr qint64 MemberMailInterval = 60 * 1000;
// A grant is withdrawn after this many wrong codes, so that the code cannot be guessed.
constexpr int MaxWrongCodes = 10;
// The sweep reads every table of member state: not on every housekeeping pass.
constexpr qint64 SweepInterval = 10 * 1000;
// The channel on which logins are announced to the other instances.
const QString SessionsChannel = QStringLiteral("hq_sessions");

} // namespace

WallClock wallClock()
{
    // Read afresh on every call; another WallClock can be passed in its place.
    return [] { return QDateTime::currentMSecsSinceEpoch(); };
}

QString SharedSessions::peerKey(const QHostAddress& peer)
{
    bool v4 = false;
    // An IPv4-mapped IPv6 address is reduced to its IPv4 form, so a client reaching the server
    // over either address family gets one key.
    const quint32 address = peer.toIPv4Address(&v4);
    return v4 ? QHostAddress(address).toString() : peer.toString();
}

SharedSessions::SharedSessions(const ServerConfig& config, Store& store, WallClock clock)
    : m_config(config)
    , m_store(store)
    , m_clock(std::move(clock))
{
    // m_receiver is the context, so payloads stop arriving when this object goes; the store also
    // delivers this instance's own notices, which heard() discards by instance id.
    m_store.subscribe(SessionsChannel, &m_receiver, [this](const QString& payload) { heard(payload); });
}

void SharedSessions::setOnMovedAway(std::function<void(qint64, ConnectionId)> onMovedAway)
{
    m_onMovedAway = std::move(onMovedAway);
}

// "<member> <instance>": the member logged in on that instance.
void SharedSessions::heard(const QString& payload)
{
    const QStringList parts = payload.split(QLatin1Char(' '));
    bool memberOk = false;
    bool instanceOk = false;
    const qint64 memberId = parts.value(0).toLongLong(&memberOk);
    const qint64 instance = parts.value(1).toLongLong(&instanceOk);
    // Malformed payloads and those from this instance, including its own login echoed back, are
    // ignored.
    if (parts.size() != 2 || !memberOk || !instanceOk || instance == m_store.instanceId()) {
        return;
    }
    const auto it = m_online.constFind(memberId);
    if (it == m_online.cend()) {
        return;
    }
    // A login there that came before the one here is heard late: the database says who has it now.
    const auto p = m_store.memberState().presence(memberId, m_clock());
    if (p && p->online && p->instanceId == m_store.instanceId()) {
        return;
    }
    // The connection is read before erase invalidates the iterator.
    const ConnectionId connection = it->connection;
    m_online.erase(it);
    if (m_onMovedAway) {
        m_onMovedAway(memberId, connection);
    }
}

std::optional<ConnectionId> SharedSessions::holder(qint64 memberId) const
{
    const auto it = m_online.constFind(memberId);
    return it == m_online.cend() ? std::nullopt : std::optional(it->connection);
}

void SharedSessions::begin(qint64 memberId, ConnectionId connection, const QHostAddress& peer)
{
    // Memory first, then the database row, then the notice that makes another instance holding the
    // member let it go.
    m_online.insert(memberId, Held{connection, peerKey(peer)});
    m_store.memberState().setOnline(memberId, peerKey(peer), m_clock());
    m_store.notify(SessionsChannel, QStringLiteral("%1 %2").arg(memberId).arg(m_store.instanceId()));
}

void SharedSessions::end(qint64 memberId, ConnectionId connection, const std::optional<QHostAddress>& lostFrom)
{
    const auto it = m_online.constFind(memberId);
    if (it == m_online.cend() || it->connection != connection) {
        return;
    }
    m_online.erase(it);
    // Either only while this instance still holds it: a session that moved elsewhere is left alone.
    if (lostFrom) {
        // Lost: the row stays open to the same address until now plus the reconnect window; a
        // logout clears it instead.
        m_store.memberState().setDeparted(memberId, m_clock() + m_config.reconnectWindow.count());
    } else {
        m_store.memberState().clearOnline(memberId);
    }
}

bool SharedSessions::mayTakeUp(qint64 memberId, const QHostAddress& peer) const
{
    // A member held by a connection here is never taken up, whatever the database says.
    if (m_online.contains(memberId)) {
        return false;
    }
    const qint64 now = m_clock();
    const auto p = m_store.memberState().presence(memberId, now);
    // Lost, or held by an instance that has gone (killed, or this one's earlier run), or online here
    // with no connection here: one that closed while its departure could not be written.
    return p && p->peer == peerKey(peer) &&
           (p->online ? !p->instanceAlive || p->instanceId == m_store.instanceId() : p->expiresAt > now);
}

bool SharedSessions::recheck()
{
    // Store failures are sampled before and after the pass; any failure in between means the
    // answers cannot be trusted, so nobody is moved and false is returned.
    const quint64 failures = m_store.failures();
    const qint64 now = m_clock();
    QList<std::pair<qint64, ConnectionId>> moved;
    for (auto it = m_online.cbegin(); it != m_online.cend(); ++it) {
        // False here means another instance has the member now.
        if (!m_store.memberState().reclaimPresence(it.key(), it->peer, now)) {
            moved.append({it.key(), it->connection});
        }
    }
    // Rows still online here for members with no connection here are turned into departures for
    // the reconnect window.
    for (const qint64 id : m_store.memberState().onlineHere()) {
        if (!m_online.contains(id)) {
            m_store.memberState().setDeparted(id, now + m_config.reconnectWindow.count());
        }
    }
    if (m_store.failures() != failures) {
        return false;
    }
    // Removals and callbacks happen only after the database pass succeeded, so a failure leaves
    // m_online untouched.
    for (const auto& [memberId, connection] : std::as_const(moved)) {
        m_online.remove(memberId);
        if (m_onMovedAway) {
            m_onMovedAway(memberId, connection);
        }
    }
    return true;
}

void SharedSessions::grantVerification(qint64 memberId, const QHostAddress& peer)
{
    // The address is stored in peerKey form so verificationGranted compares like with like.
    m_store.grants().setVerifyGrant(memberId, peerKey(peer), m_clock() + m_config.grantLifetime.count());
}

bool SharedSessions::verificationGranted(qint64 memberId, const QHostAddress& peer) const
{
    // The store decides expiry from the given time; only the address is checked here.
    const auto grant = m_store.grants().verifyGrant(memberId, m_clock());
    return grant && grant->peer == peerKey(peer);
}

void SharedSessions::wrongCode(qint64 memberId)
{
    // The count lives in the database, so wrong codes given on any instance add up toward the
    // bound; without a grant countWrongCode answers 0, which never reaches it.
    if (m_store.grants().countWrongCode(memberId, m_clock()) >= MaxWrongCodes) {
        m_store.grants().dropVerifyGrant(memberId);
    }
}

void SharedSessions::endVerification(qint64 memberId)
{
    m_store.grants().dropVerifyGrant(memberId);
}

void SharedSessions::holdReservation(qint64 memberId, const QHostAddress& peer)
{
    m_store.memberState().holdReservation(memberId, peerKey(peer), m_clock());
}

void SharedSessions::dropReservation(qint64 memberId)
{
    m_store.memberState().dropReservation(memberId);
}

void SharedSessions::keepReservations(const QSet<qint64>& memberIds, const QHostAddress& peer)
{
    // Each name is first held for this address and then left with an expiry one reconnect window
    // ahead, for takeUpReservation to hand back.
    const qint64 now = m_clock();
    for (const qint64 id : memberIds) {
        m_store.memberState().holdReservation(id, peerKey(peer), now);
        m_store.memberState().leaveReservation(id, now + m_config.reconnectWindow.count());
    }
}

bool SharedSessions::reclaimReservation(qint64 memberId, const QHostAddress& peer)
{
    return m_store.memberState().takeUpReservation(memberId, peerKey(peer), m_clock());
}

QList<qint64> SharedSessions::expire()
{
    const qint64 now = m_clock();
    // At most one sweep per SweepInterval; m_lastSweep starts at 0, so the first call always
    // sweeps. Example: after a sweep at time t, a call at t+9999 does nothing and one at t+10000
    // sweeps.
    if (m_lastSweep != 0 && now - m_lastSweep < SweepInterval) {
        return {};
    }
    m_lastSweep = now;
    m_store.sweepMemberState(now, m_config.reconnectWindow.count());
    // A name is reserved a moment before it is held: only those older than a lost connection's time go.
    m_store.memberState().deleteUnheldReservations(
        QDateTime::fromMSecsSinceEpoch(now - m_config.reconnectWindow.count(), Qt::UTC));
    // Abandoned names are deleted in the database here, so none are returned for the caller to
    // give up.
    return {};
}

SharedRateLimits::SharedRateLimits(const ServerConfig& config, Store& store, WallClock clock)
    : m_config(config)
    , m_store(store)
    , m_clock(std::move(clock))
    , m_refused(config.refusalSummaryInterval, m_clock())
{}

std::chrono::milliseconds SharedRateLimits::loginWait(const QString& name, const QHostAddress& peer) const
{
    const qint64 now = m_clock();
    // The longer of the name's and the address's waits applies; names are lowercased so case
    // variants share one counter.
    const qint64 notBefore =
        std::max(m_store.throttles().loginNotBefore(QStringLiteral("name"), name.toLower(), now),
                 m_store.throttles().loginNotBefore(QStringLiteral("address"), SharedSessions::peerKey(peer), now));
    // Zero once the wait has passed.
    return std::chrono::milliseconds(std::max<qint64>(0, notBefore - now));
}

void SharedRateLimits::countFailure(const QString& kind, const QString& key, qint64 now)
{
    const int count = m_store.throttles().addLoginFailure(kind, key, now, now + m_config.loginFailureMemory.count());
    // The free failures come at once; every attempt after them waits.
    const int over = count - m_config.loginFreeFailures + 1;
    if (over > 0) {
        const qint64 base = m_config.loginDelay.count();
        m_store.throttles().setLoginNotBefore(
            kind, key, now + std::min<qint64>(base << std::min(over - 1, 20), m_config.loginDelayMax.count()));
    }
}

void SharedRateLimits::loginFailed(const QString& name, const QHostAddress& peer)
{
    const qint64 now = m_clock();
    countFailure(QStringLiteral("name"), name.toLower(), now);
    countFailure(QStringLiteral("address"), SharedSessions::peerKey(peer), now);
}

void SharedRateLimits::loginSucceeded(const QString& name)
{
    // Only the name's failures are cleared; the address keeps its count and back-off.
    m_store.throttles().clearLoginFailures(QStringLiteral("name"), name.toLower());
}

bool SharedRateLimits::allowMemberMail(qint64 memberId, MailKind kind)
{
    // One mail of a kind a minute per member keeps a scripted client from filling the outbox.
    const qint64 now = m_clock();
    return inTurn([&] {
        // The key joins member and kind; at most one event in the last minute, each expiring after
        // a minute.
        return m_store.throttles().takeQuota(QStringLiteral("member-mail"),
                                             QStringLiteral("%1:%2").arg(memberId).arg(int(kind)), 1,
                                             now - MemberMailInterval, now, now + MemberMailInterval);
    });
}

bool SharedRateLimits::inTurn(const std::function<bool()>& decide)
{
    const bool inTransaction = m_store.transaction();
    // Without the lock the request is refused and rolled back rather than decided alongside
    // another instance.
    if (inTransaction && !m_store.lockQuotas()) {
        m_store.rollback();
        return false;
    }
    const bool allowed = decide();
    if (inTransaction) {
        m_store.commit();
    }
    return allowed;
}

bool SharedRateLimits::allowMail(const QHostAddress& peer, ConnectionQuota& quota)
{
    return inTurn([&] { return decideMail(peer, quota); });
}

bool SharedRateLimits::decideMail(const QHostAddress& peer, ConnectionQuota& quota)
{
    const qint64 now = m_clock();
    const qint64 hourAgo = now - Hour;
    const QString address = SharedSessions::peerKey(peer);
    const int sent = m_store.throttles().quotaCount(QStringLiteral("mail"), QString(), hourAgo);
    const int fromAddress = m_store.throttles().quotaCount(QStringLiteral("mail-address"), address, hourAgo);
    // The last share of the hour's budget is kept for addresses that had no mail refused, one mail
    // each: a burst from a few addresses uses up the rest, and a newcomer still gets its code.
    const int reserve = m_config.maxMailsPerHour * m_config.mailReservePercent / 100;
    // All three bounds must hold: this connection's count, this address's hour, and the hour's
    // total across every instance.
    bool allowed = quota.mails < m_config.maxMailsPerConnection && fromAddress < m_config.maxMailsPerAddressHour &&
                   sent < m_config.maxMailsPerHour;
    bool fromReserve = false;
    if (allowed && sent >= m_config.maxMailsPerHour - reserve) {
        fromReserve = true;
        allowed = m_store.throttles().lastQuotaEvent(QStringLiteral("mail-refused"), address, hourAgo) == 0 &&
                  m_store.throttles().lastQuotaEvent(QStringLiteral("mail-reserve"), address, hourAgo) == 0;
    }
    if (!allowed) {
        // A refusal is recorded per address, which also keeps that address out of the reserve for
        // the hour.
        m_store.throttles().addQuotaEvent(QStringLiteral("mail-refused"), address, now, now + Hour);
        ++m_refused.counts.mails;
        countRefusal(Limit::MailQuota);
        return false;
    }
    if (fromReserve) {
        m_store.throttles().addQuotaEvent(QStringLiteral("mail-reserve"), address, now, now + Hour);
    }
    // Counts grow only when the mail is allowed.
    ++quota.mails;
    m_store.throttles().addQuotaEvent(QStringLiteral("mail-address"), address, now, now + Hour);
    m_store.throttles().addQuotaEvent(QStringLiteral("mail"), QString(), now, now + Hour);
    return true;
}

bool SharedRateLimits::allowNewProfile(const QHostAddress& peer, ConnectionQuota& quota)
{
    const qint64 now = m_clock();
    const QString address = SharedSessions::peerKey(peer);
    // The per-connection bound is checked first and short-circuits, so a connection already at its
    // limit takes no database turn.
    if (quota.profiles >= m_config.maxProfilesPerConnection || !inTurn([&] {
            return m_store.throttles().takeQuota(QStringLiteral("profile-address"), address,
                                                 m_config.maxProfilesPerAddressHour, now - Hour, now, now + Hour);
        })) {
        ++m_refused.counts.profiles;
        countRefusal(Limit::ProfileQuota);
        return false;
    }
    ++quota.profiles;
    return true;
}

void SharedRateLimits::refusedUpload()
{
    ++m_refused.counts.uploads;
    countRefusal(Limit::UploadQuota);
}

void SharedRateLimits::gaveUpNames(int count)
{
    m_refused.counts.namesGivenUp += count;
    // Counted by the number of names given up, not once per call.
    countRefusal(Limit::UnverifiedNames, quint64(count));
}

std::optional<RefusalCounts> SharedRateLimits::takeSummary()
{
    // The summary comes from this instance's tally alone, not the database.
    return m_refused.take(m_clock());
}

} // namespace hq::server

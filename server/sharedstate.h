#pragma once

#include "config.h"
#include "ratelimits.h"
#include "sessions.h"

#include <QObject>

#include <functional>

namespace hq::server {

class Store;

// Wall-clock milliseconds since the epoch: what every instance on one database agrees on.
using WallClock = std::function<qint64()>;
WallClock wallClock();

// The sessions kept in the database that every instance shares, so that an instance can take up a
// client that another one lost; only this instance's own connections are held in memory. A login
// here is told to the other instances, which log their older connection of the member out.
class SharedSessions final : public Sessions
{
public:
    SharedSessions(const ServerConfig& config, Store& store, WallClock clock);

    // Called when the member's session has moved to another instance, with the connection here that
    // held it.
    void setOnMovedAway(std::function<void(qint64 memberId, ConnectionId connection)> onMovedAway);

    std::optional<ConnectionId> holder(qint64 memberId) const override;
    qsizetype onlineCount() const override { return m_online.size(); }
    void begin(qint64 memberId, ConnectionId connection, const QHostAddress& peer) override;
    void end(qint64 memberId, ConnectionId connection, const std::optional<QHostAddress>& lostFrom) override;
    bool mayTakeUp(qint64 memberId, const QHostAddress& peer) const override;
    // The database holds them across a restart.
    QHash<qint64, Departure> departures() const override { return {}; }
    void restoreDepartures(const QHash<qint64, Departure>&) override {}
    void grantVerification(qint64 memberId, const QHostAddress& peer) override;
    bool verificationGranted(qint64 memberId, const QHostAddress& peer) const override;
    void wrongCode(qint64 memberId) override;
    void endVerification(qint64 memberId) override;
    void holdReservation(qint64 memberId, const QHostAddress& peer) override;
    void dropReservation(qint64 memberId) override;
    void keepReservations(const QSet<qint64>& memberIds, const QHostAddress& peer) override;
    bool reclaimReservation(qint64 memberId, const QHostAddress& peer) override;
    // Sweeps the expired state of every instance, and gives up the names nobody holds; answers none.
    QList<qint64> expire() override;

    // The form of an address that rows compare.
    static QString peerKey(const QHostAddress& peer);

    // After the database or the notifications were lost: each member held here that is still this
    // instance's is marked so again, and those another instance has taken meanwhile are handed to
    // onMovedAway; sessions whose connection closed meanwhile are left to be taken up. False, with
    // nobody moved, when the database failed on the way.
    bool recheck();

private:
    struct Held
    {
        ConnectionId connection = 0;
        QString peer;
    };

    void heard(const QString& payload);

    const ServerConfig& m_config;
    Store& m_store;
    WallClock m_clock;
    QObject m_receiver; // the notifications end with this object
    std::function<void(qint64, ConnectionId)> m_onMovedAway;
    QHash<qint64, Held> m_online;
    qint64 m_lastSweep = 0;
};

// The login back-off and the mail and profile quotas, counted in the shared database so that a client
// cannot spread its attempts over the instances. The refusal summary stays per instance.
class SharedRateLimits final : public RateLimits
{
public:
    SharedRateLimits(const ServerConfig& config, Store& store, WallClock clock);

    std::chrono::milliseconds loginWait(const QString& name, const QHostAddress& peer) const override;
    void loginFailed(const QString& name, const QHostAddress& peer) override;
    void loginSucceeded(const QString& name) override;
    bool allowMemberMail(qint64 memberId, MailKind kind) override;
    bool allowMail(const QHostAddress& peer, ConnectionQuota& quota) override;
    bool allowNewProfile(const QHostAddress& peer, ConnectionQuota& quota) override;
    void refusedUpload() override;
    void gaveUpNames(int count) override;
    std::optional<RefusalCounts> takeSummary() override;
    // The shared sessions' sweep takes the expired counts too.
    void expire() override {}

private:
    void countFailure(const QString& kind, const QString& key, qint64 now);
    // Runs a quota's count and record while instances take turns: otherwise two could both count
    // under the bound and both record.
    bool inTurn(const std::function<bool()>& decide);
    bool decideMail(const QHostAddress& peer, ConnectionQuota& quota);

    const ServerConfig& m_config;
    Store& m_store;
    WallClock m_clock;
    RefusalTally m_refused;
};

} // namespace hq::server

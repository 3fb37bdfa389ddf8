#pragma once

#include "config.h"

#include <QHash>
#include <QHostAddress>
#include <QString>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>

namespace hq::server {

// Time that only goes forward, in milliseconds from any start. The service's runs on the steady
// clock; tests turn their own.
using MonotonicClock = std::function<std::chrono::milliseconds()>;
MonotonicClock steadyClock();

enum class MailKind
{
    Verification,
    PasswordReset,
};

// What one connection has used of its own share; it lives and dies with the connection.
struct ConnectionQuota
{
    int mails = 0;
    int profiles = 0;
};

// Refusals over the limits since the last summary line.
struct RefusalCounts
{
    int mails = 0;
    int profiles = 0;
    int uploads = 0;
    int namesGivenUp = 0;
};

// The refusals an instance counts for its summary line, told at most once an interval and only when
// there were any. Each instance keeps its own, whichever kind of limits it runs.
class RefusalTally
{
public:
    RefusalTally(std::chrono::milliseconds interval, qint64 now);

    std::optional<RefusalCounts> take(qint64 now);

    RefusalCounts counts;

private:
    std::chrono::milliseconds m_interval;
    qint64 m_lastTaken;
};

// The throttles of the main port: the login back-off and the mail and new-profile quotas. It knows
// names and addresses, never connections, so that a form kept in a shared database can take its place.
class RateLimits
{
public:
    RateLimits() = default;
    virtual ~RateLimits() = default;
    Q_DISABLE_COPY_MOVE(RateLimits)

    // How long a login attempt for this name from this address must still wait.
    virtual std::chrono::milliseconds loginWait(const QString& name, const QHostAddress& peer) const = 0;
    virtual void loginFailed(const QString& name, const QHostAddress& peer) = 0;
    // A right password clears the name's count, not the address's.
    virtual void loginSucceeded(const QString& name) = 0;

    // One mail of a kind a minute per member.
    virtual bool allowMemberMail(qint64 memberId, MailKind kind) = 0;
    // Verification and reset mail within the limits per connection, per address and hour, and per
    // hour in all; counts the mail when it allows it.
    virtual bool allowMail(const QHostAddress& peer, ConnectionQuota& quota) = 0;
    // A new member's first profile within the limits per connection and per address and hour.
    virtual bool allowNewProfile(const QHostAddress& peer, ConnectionQuota& quota) = 0;

    virtual void refusedUpload() = 0;
    virtual void gaveUpNames(int count) = 0;
    // The refusals since the last summary, at most once per summary interval, and only when there were any.
    virtual std::optional<RefusalCounts> takeSummary() = 0;

    // Forgets what has aged out.
    virtual void expire() = 0;
};

// The throttles of one instance, kept in memory.
class MemoryRateLimits final : public RateLimits
{
public:
    MemoryRateLimits(const ServerConfig& config, MonotonicClock clock);

    std::chrono::milliseconds loginWait(const QString& name, const QHostAddress& peer) const override;
    void loginFailed(const QString& name, const QHostAddress& peer) override;
    void loginSucceeded(const QString& name) override;
    bool allowMemberMail(qint64 memberId, MailKind kind) override;
    bool allowMail(const QHostAddress& peer, ConnectionQuota& quota) override;
    bool allowNewProfile(const QHostAddress& peer, ConnectionQuota& quota) override;
    void refusedUpload() override;
    void gaveUpNames(int count) override;
    std::optional<RefusalCounts> takeSummary() override;
    void expire() override;

private:
    struct Failures
    {
        int count = 0;
        qint64 notBefore = 0;
        qint64 forget = 0;
    };

    qint64 now() const;
    void countFailure(Failures& f);
    // The times in the last hour only.
    void trim(std::deque<qint64>& times) const;

    const ServerConfig& m_config;
    MonotonicClock m_clock;
    QHash<QString, Failures> m_nameFailures;
    QHash<QHostAddress, Failures> m_addressFailures;
    QHash<std::pair<qint64, int>, qint64> m_memberMailUntil;
    QHash<QHostAddress, std::deque<qint64>> m_mailsByAddress;
    std::deque<qint64> m_mails;
    // Addresses that had mail refused, or took one from the share kept for newcomers: time of it.
    QHash<QHostAddress, qint64> m_mailRefusedTo;
    QHash<QHostAddress, qint64> m_mailReserveTakenBy;
    QHash<QHostAddress, std::deque<qint64>> m_profilesByAddress;
    RefusalTally m_refused;
};

} // namespace hq::server

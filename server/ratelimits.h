#pragma once

#include "config.h"

#include <QHostAddress>
#include <QString>

#include <chrono>
#include <optional>

namespace hq::server {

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

} // namespace hq::server

#include "ratelimits.h"

#include <QElapsedTimer>

#include <algorithm>

namespace hq::server {

namespace {

constexpr qint64 Hour = 3600 * 1000;
constexpr qint64 MemberMailInterval = 60 * 1000;

} // namespace

MonotonicClock steadyClock()
{
    return [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    };
}

RefusalTally::RefusalTally(std::chrono::milliseconds interval, qint64 now)
    : m_interval(interval)
    , m_lastTaken(now)
{}

std::optional<RefusalCounts> RefusalTally::take(qint64 now)
{
    if (now - m_lastTaken < m_interval.count()) {
        return std::nullopt;
    }
    m_lastTaken = now;
    const RefusalCounts taken = std::exchange(counts, RefusalCounts{});
    if (taken.mails + taken.profiles + taken.uploads + taken.namesGivenUp == 0) {
        return std::nullopt;
    }
    return taken;
}

MemoryRateLimits::MemoryRateLimits(const ServerConfig& config, MonotonicClock clock)
    : m_config(config)
    , m_clock(std::move(clock))
    , m_refused(config.refusalSummaryInterval, now())
{}

qint64 MemoryRateLimits::now() const
{
    return m_clock().count();
}

std::chrono::milliseconds MemoryRateLimits::loginWait(const QString& name, const QHostAddress& peer) const
{
    const qint64 at = now();
    qint64 wait = 0;
    const auto consider = [&](const Failures& f) {
        if (at < f.forget) {
            wait = std::max(wait, f.notBefore - at);
        }
    };
    if (const auto byName = m_nameFailures.constFind(name.toLower()); byName != m_nameFailures.cend()) {
        consider(*byName);
    }
    if (const auto byAddress = m_addressFailures.constFind(peer); byAddress != m_addressFailures.cend()) {
        consider(*byAddress);
    }
    return std::chrono::milliseconds(wait);
}

void MemoryRateLimits::countFailure(Failures& f)
{
    const qint64 at = now();
    if (at >= f.forget) {
        f = Failures{};
    }
    ++f.count;
    f.forget = at + m_config.loginFailureMemory.count();
    // The free failures come at once; every attempt after them waits.
    const int over = f.count - m_config.loginFreeFailures + 1;
    if (over > 0) {
        const qint64 base = m_config.loginDelay.count();
        f.notBefore = at + std::min<qint64>(base << std::min(over - 1, 20), m_config.loginDelayMax.count());
    }
}

void MemoryRateLimits::loginFailed(const QString& name, const QHostAddress& peer)
{
    countFailure(m_nameFailures[name.toLower()]);
    countFailure(m_addressFailures[peer]);
}

void MemoryRateLimits::loginSucceeded(const QString& name)
{
    m_nameFailures.remove(name.toLower());
}

bool MemoryRateLimits::allowMemberMail(qint64 memberId, MailKind kind)
{
    // One mail of a kind a minute per member keeps a scripted client from filling the outbox.
    const std::pair<qint64, int> key{memberId, int(kind)};
    const qint64 at = now();
    if (const auto it = m_memberMailUntil.constFind(key); it != m_memberMailUntil.cend() && at < *it) {
        return false;
    }
    m_memberMailUntil.insert(key, at + MemberMailInterval);
    return true;
}

void MemoryRateLimits::trim(std::deque<qint64>& times) const
{
    const qint64 hourAgo = now() - Hour;
    while (!times.empty() && times.front() < hourAgo) {
        times.pop_front();
    }
}

bool MemoryRateLimits::allowMail(const QHostAddress& peer, ConnectionQuota& quota)
{
    const qint64 at = now();
    const qint64 hourAgo = at - Hour;
    std::deque<qint64>& fromAddress = m_mailsByAddress[peer];
    trim(fromAddress);
    trim(m_mails);
    const auto recent = [hourAgo, &peer](const QHash<QHostAddress, qint64>& times) {
        const auto it = times.constFind(peer);
        return it != times.cend() && *it >= hourAgo;
    };
    // The last share of the hour's budget is kept for addresses that had no mail refused, one mail
    // each: a burst from a few addresses uses up the rest, and a newcomer still gets its code.
    const qsizetype reserve = qsizetype(m_config.maxMailsPerHour) * m_config.mailReservePercent / 100;
    const auto sent = qsizetype(m_mails.size());
    bool allowed = quota.mails < m_config.maxMailsPerConnection &&
                   qsizetype(fromAddress.size()) < m_config.maxMailsPerAddressHour && sent < m_config.maxMailsPerHour;
    bool fromReserve = false;
    if (allowed && sent >= m_config.maxMailsPerHour - reserve) {
        fromReserve = true;
        allowed = !recent(m_mailRefusedTo) && !recent(m_mailReserveTakenBy);
    }
    if (!allowed) {
        if (fromAddress.empty()) {
            m_mailsByAddress.remove(peer);
        }
        m_mailRefusedTo.insert(peer, at);
        ++m_refused.counts.mails;
        return false;
    }
    if (fromReserve) {
        m_mailReserveTakenBy.insert(peer, at);
    }
    ++quota.mails;
    fromAddress.push_back(at);
    m_mails.push_back(at);
    return true;
}

bool MemoryRateLimits::allowNewProfile(const QHostAddress& peer, ConnectionQuota& quota)
{
    std::deque<qint64>& fromAddress = m_profilesByAddress[peer];
    trim(fromAddress);
    if (quota.profiles >= m_config.maxProfilesPerConnection ||
        qsizetype(fromAddress.size()) >= m_config.maxProfilesPerAddressHour) {
        if (fromAddress.empty()) {
            m_profilesByAddress.remove(peer);
        }
        ++m_refused.counts.profiles;
        return false;
    }
    ++quota.profiles;
    fromAddress.push_back(now());
    return true;
}

void MemoryRateLimits::refusedUpload()
{
    ++m_refused.counts.uploads;
}

void MemoryRateLimits::gaveUpNames(int count)
{
    m_refused.counts.namesGivenUp += count;
}

std::optional<RefusalCounts> MemoryRateLimits::takeSummary()
{
    return m_refused.take(now());
}

void MemoryRateLimits::expire()
{
    const qint64 at = now();
    const qint64 hourAgo = at - Hour;
    m_nameFailures.removeIf([at](const auto& it) { return at >= it.value().forget; });
    m_addressFailures.removeIf([at](const auto& it) { return at >= it.value().forget; });
    m_memberMailUntil.removeIf([at](const auto& it) { return at >= it.value(); });
    const auto trimAll = [this](QHash<QHostAddress, std::deque<qint64>>& byAddress) {
        byAddress.removeIf([this](const auto& it) {
            trim(it.value());
            return it.value().empty();
        });
    };
    trimAll(m_mailsByAddress);
    trimAll(m_profilesByAddress);
    trim(m_mails);
    m_mailRefusedTo.removeIf([hourAgo](const auto& it) { return it.value() < hourAgo; });
    m_mailReserveTakenBy.removeIf([hourAgo](const auto& it) { return it.value() < hourAgo; });
}

} // namespace hq::server

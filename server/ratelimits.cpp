#include "ratelimits.h"

#include <utility>

namespace hq::server {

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

} // namespace hq::server

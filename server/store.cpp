/*
 * Builds the store's table parts around itself and sums the rows each part removes in one sweep.
 */
#include "store.h"

namespace hq::server {

Store::Store()
    : m_reference(*this)
    , m_members(*this)
    , m_listings(*this)
    , m_memberState(*this)
    , m_grants(*this)
    , m_throttles(*this)
{}

int Store::sweepMemberState(qint64 now, qint64 window)
{
    return m_memberState.sweep(now, window) + m_grants.sweep(now) + m_throttles.sweep(now);
}

} // namespace hq::server

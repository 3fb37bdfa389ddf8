#pragma once

#include "database.h"
#include "granttable.h"
#include "listingtable.h"
#include "memberstatetable.h"
#include "membertable.h"
#include "referencetable.h"
#include "throttletable.h"

namespace hq::server {

// All state of the service: the database, and its tables one concern each.
class Store : public Database
{
public:
    Store();

    ReferenceTable& reference() { return m_reference; }
    MemberTable& members() { return m_members; }
    const MemberTable& members() const { return m_members; }
    ListingTable& listings() { return m_listings; }
    const ListingTable& listings() const { return m_listings; }
    MemberStateTable& memberState() { return m_memberState; }
    const MemberStateTable& memberState() const { return m_memberState; }
    GrantTable& grants() { return m_grants; }
    const GrantTable& grants() const { return m_grants; }
    ThrottleTable& throttles() { return m_throttles; }
    const ThrottleTable& throttles() const { return m_throttles; }

    // Removes what has expired of the state the instances share, and gives what instances that have
    // gone held the time a lost connection has (`window`); returns how many rows went.
    int sweepMemberState(qint64 now, qint64 window);

private:
    ReferenceTable m_reference;
    MemberTable m_members;
    ListingTable m_listings;
    MemberStateTable m_memberState;
    GrantTable m_grants;
    ThrottleTable m_throttles;
};

} // namespace hq::server

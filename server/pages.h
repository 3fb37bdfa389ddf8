#pragma once

#include "catalog.h"
#include "store.h"

#include <QList>
#include <QString>

namespace hq::server {

// The web pages. Every stored text is escaped; nothing from a member becomes markup.
QString listingPage(const Listing& listing, const MemberProfile& seller, const Catalog& catalog,
                    const QList<int>& photoSlots, bool printable);
QString upgradePage(const QString& version);
QString notFoundPage();

} // namespace hq::server

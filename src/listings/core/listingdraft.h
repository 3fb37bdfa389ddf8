#pragma once

#include "listings/core/listingfields.h"

#include <QJsonObject>
#include <QStringList>

namespace hq::listings {

// A listing as a draft holds it: the fields, the chosen price method option (-1 when none) and,
// in the wizard, the photo paths of slots 1 to 4 and each photo's turn (quarters clockwise, 0 to 3).
struct ListingDraft
{
    ListingRecord listing;
    int option = 0;
    QStringList photos;
    QList<int> photoTurns;
};

QJsonObject listingToJson(const ListingDraft& draft);
// Missing or mistyped values read as empty (a turn outside 0 to 3 as none); photo paths beyond four are
// dropped.
ListingDraft listingFromJson(const QJsonObject& fields);

} // namespace hq::listings

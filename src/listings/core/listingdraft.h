#pragma once

#include "listings/core/listingfields.h"

#include <QJsonObject>
#include <QStringList>

namespace hq::listings {

// A listing as a draft holds it: the fields, the chosen price method option (-1 when none) and,
// in the wizard, the photo paths of slots 1 to 4.
struct ListingDraft
{
    ListingRecord listing;
    int option = 0;
    QStringList photos;
};

QJsonObject listingToJson(const ListingDraft& draft);
// Missing or mistyped values read as empty; photo paths beyond four are dropped.
ListingDraft listingFromJson(const QJsonObject& fields);

} // namespace hq::listings

/*
 * Converts a listing draft to and from a JSON object whose keys follow the ListingRecord fields,
 * plus the price method option and the photo paths. Both directions cut the photos to four slots.
 * Reading also cuts the specifics to SpecificCount, leaves missing values empty or false, and
 * turns an out-of-range option into -1.
 */
#include "listingdraft.h"

#include <QJsonArray>

namespace hq::listings {

namespace {

// Both directions cap the photo list at this many paths, so a draft written with six paths reads
// back with only the first four.
constexpr int PhotoSlots = 4;

// A key that is missing or holds no string reads as an empty QString, as QJsonValue::toString
// gives.
QString text(const QJsonObject& fields, const char* name)
{
    return fields.value(QLatin1String(name)).toString();
}

} // namespace

QJsonObject listingToJson(const ListingDraft& draft)
{
    const ListingRecord& l = draft.listing;
    QJsonArray specifics;
    // The array always has SpecificCount entries, empty ones included, because specifics is a
    // fixed-size array.
    for (const QString& specific : l.specifics) {
        specifics.append(specific);
    }
    QJsonArray photos;
    for (const QString& path : draft.photos.mid(0, PhotoSlots)) {
        photos.append(path);
    }
    // The id is not written, so a draft read back has an empty id.
    return QJsonObject{
        {QStringLiteral("category"), l.category},
        {QStringLiteral("subCategory"), l.subCategory},
        {QStringLiteral("title"), l.title},
        {QStringLiteral("description"), l.description},
        {QStringLiteral("priceMethod"), l.priceMethod},
        {QStringLiteral("option"), draft.option},
        {QStringLiteral("price"), l.price},
        {QStringLiteral("each"), l.each},
        {QStringLiteral("memo"), l.memo},
        {QStringLiteral("specifics"), specifics},
        {QStringLiteral("displayName"), l.displayName},
        {QStringLiteral("allowEmail"), l.allowEmail},
        {QStringLiteral("displayPhone"), l.displayPhone},
        {QStringLiteral("photos"), photos},
    };
}

ListingDraft listingFromJson(const QJsonObject& fields)
{
    ListingDraft draft;
    ListingRecord& l = draft.listing;
    l.category = text(fields, "category");
    l.subCategory = text(fields, "subCategory");
    l.title = text(fields, "title");
    l.description = text(fields, "description");
    l.priceMethod = text(fields, "priceMethod");
    l.price = text(fields, "price");
    l.each = text(fields, "each");
    l.memo = text(fields, "memo");
    const QJsonArray specifics = fields.value(QStringLiteral("specifics")).toArray();
    // Extra array entries are ignored; a missing entry leaves its specific empty, and a non-string
    // entry reads as empty.
    for (int i = 0; i < SpecificCount && i < specifics.size(); ++i) {
        l.specifics[size_t(i)] = specifics.at(i).toString();
    }
    l.displayName = fields.value(QStringLiteral("displayName")).toBool();
    l.allowEmail = fields.value(QStringLiteral("allowEmail")).toBool();
    l.displayPhone = fields.value(QStringLiteral("displayPhone")).toBool();
    // A missing or non-numeric option reads as -1 through toInt's default. Any value outside -1 to
    // PriceMethodCount - 1 also becomes -1; with four methods, 7 gives -1.
    const int option = fields.value(QStringLiteral("option")).toInt(-1);
    draft.option = option >= -1 && option < PriceMethodCount ? option : -1;
    const QJsonArray photos = fields.value(QStringLiteral("photos")).toArray();
    for (int i = 0; i < PhotoSlots && i < photos.size(); ++i) {
        draft.photos.append(photos.at(i).toString());
    }
    return draft;
}

} // namespace hq::listings

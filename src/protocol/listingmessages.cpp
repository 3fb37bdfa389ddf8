// The listing families' messages (NL_, EL_): categories, specifics, making, storing and publishing.
#include "messagefields.h"
#include "protocol.h"

namespace hq::protocol {

using namespace fields;

QString LoadCategory::code(ListingFamily family)
{
    // Each listing-family code is the family's prefix joined to one shared code, so one constant
    // serves every family; the decoders undo this with familyOf over ListingFamilies.
    return join(prefix(family), code::LoadCategory);
}

QString LoadSubCategory::code(ListingFamily family)
{
    return join(prefix(family), code::LoadSubCategory);
}

QString LoadSpecifics::code(ListingFamily family)
{
    return join(prefix(family), code::LoadSpecifics);
}

QString CategoryData::code(ListingFamily family, bool subCategories)
{
    // Top-level and sub-category lists share this message type, and the subCategories flag alone
    // picks which code goes out; CategoryData::decode tries both codes and sets the flag back.
    return join(prefix(family), subCategories ? code::SubCategoryData : code::CategoryData);
}

QString SpecificsData::code(ListingFamily family)
{
    return join(prefix(family), code::SpecificsData);
}

QString LoadListing::code(int chunk)
{
    // The chunk number follows the edit-listing prefix and the load code, and LoadListing::decode
    // recovers it with numberAfter bounded by ListingChunkCount.
    return numbered(code::EditListingPrefix, code::LoadListing, chunk);
}

QString ListingData::code(int chunk)
{
    return numbered(code::EditListingPrefix, code::ListingData, chunk);
}

QString PublishListing::code(PublishFamily family)
{
    return join(prefix(family), code::PublishListing);
}

QString LoadCategory::encode() const
{
    return request(LoadCategory::code(family));
}

QString LoadSubCategory::encode() const
{
    return request(LoadSubCategory::code(family), {category});
}

QString LoadSpecifics::encode() const
{
    const QString code = LoadSpecifics::code(family);
    // The NewListing family sends an empty third field after category and sub-category, while
    // other families send just the two; decode reads only fields 1 and 2, so the empty field is
    // dropped on the way back.
    if (family == ListingFamily::NewListing) {
        return request(code, {category, subCategory, QString()});
    }
    return request(code, {category, subCategory});
}

QString CategoryData::encode() const
{
    // The entries go out through countedReply and come back through countedListEntries in decode.
    return countedReply(CategoryData::code(family, subCategories), entries);
}

QString SpecificsData::encode() const
{
    return reply(SpecificsData::code(family), specificsFields(names));
}

QString AddListing::encode() const
{
    return request(code::AddListing, {username, country, provState, cityTown, category, subCategory});
}

QString ListingAdded::encode() const
{
    return reply(code::ListingAdded, {listingId});
}

QString StoreDetails::encode() const
{
    const ListingDetails& d = details;
    // The listing id goes in field 1, the details from field 2, then three wizardFlag values in
    // the order display name, display phone, allow e-mail; decode reads those flags from fields 8
    // to 10, so the details take fields 2 to 7. The edit messages use editFlag and put allow
    // e-mail before display phone, so the two orders must not be mixed.
    return requestFrom(code::StoreDetails, QStringList{listingId} + detailsFields(d) +
                                               QStringList{wizardFlag(d.displayName), wizardFlag(d.displayPhone),
                                                           wizardFlag(d.allowEmail)});
}

QString DetailsStored::encode() const
{
    return reply(code::DetailsStored);
}

QString StoreSpecifics::encode() const
{
    return requestFrom(code::StoreSpecifics, QStringList{listingId} + specificsFields(specifics));
}

QString SpecificsStored::encode() const
{
    return reply(code::SpecificsStored);
}

QString DeleteNewListing::encode() const
{
    return request(code::DeleteNewListing, {listingId});
}

QString LoadListing::encode() const
{
    return request(LoadListing::code(chunk), {listingId});
}

QString ListingData::encode() const
{
    const QString code = ListingData::code(chunk);
    // Chunk 1 carries only the category and chunk 2 only the sub-category; any other chunk number
    // carries the details, the specifics and three editFlag values.
    switch (chunk) {
    case 1:
        return reply(code, {category});
    case 2:
        return reply(code, {subCategory});
    default: {
        const ListingDetails& d = details;
        return reply(code, detailsFields(d) + specificsFields(specifics) +
                               QStringList{editFlag(d.displayName), editFlag(d.allowEmail), editFlag(d.displayPhone)});
    }
    }
}

QString EditListing::encode() const
{
    const ListingDetails& d = details;
    return requestFrom(code::EditListing,
                       QStringList{listingId, category, subCategory} + detailsFields(d) + specificsFields(specifics) +
                           QStringList{editFlag(d.displayName), editFlag(d.allowEmail), editFlag(d.displayPhone)});
}

QString ListingUpdated::encode() const
{
    return reply(code::ListingUpdated);
}

QString PublishListing::encode() const
{
    return request(PublishListing::code(family), {listingId});
}

std::optional<LoadCategory> LoadCategory::decode(const WireMessage& m)
{
    const auto family = familyOf(m.code(), code::LoadCategory, ListingFamilies);
    return family ? std::optional<LoadCategory>(LoadCategory{*family}) : std::nullopt;
}

std::optional<LoadSubCategory> LoadSubCategory::decode(const WireMessage& m)
{
    const auto family = familyOf(m.code(), code::LoadSubCategory, ListingFamilies);
    return family ? std::optional<LoadSubCategory>(LoadSubCategory{*family, m.field(1)}) : std::nullopt;
}

std::optional<LoadSpecifics> LoadSpecifics::decode(const WireMessage& m)
{
    const auto family = familyOf(m.code(), code::LoadSpecifics, ListingFamilies);
    return family ? std::optional<LoadSpecifics>(LoadSpecifics{*family, m.field(1), m.field(2)}) : std::nullopt;
}

std::optional<CategoryData> CategoryData::decode(const WireMessage& m)
{
    // The plain category code is tried first, then the sub-category one; the first that matches a
    // listing family wins and records which it was, so encoding the result again picks the same
    // code.
    for (const bool sub : {false, true}) {
        if (const auto family = familyOf(m.code(), sub ? code::SubCategoryData : code::CategoryData, ListingFamilies)) {
            return CategoryData{*family, sub, countedListEntries(m)};
        }
    }
    return std::nullopt;
}

std::optional<SpecificsData> SpecificsData::decode(const WireMessage& m)
{
    const auto family = familyOf(m.code(), code::SpecificsData, ListingFamilies);
    if (!family) {
        return std::nullopt;
    }
    SpecificsData data{*family, {}};
    // The names start empty and readSpecifics fills them from field 1 on.
    readSpecifics(m, 1, data.names);
    return data;
}

std::optional<AddListing> AddListing::decode(const WireMessage& m)
{
    if (!is(m, code::AddListing)) {
        return std::nullopt;
    }
    return AddListing{m.field(1), m.field(2), m.field(3), m.field(4), m.field(5), m.field(6)};
}

std::optional<ListingAdded> ListingAdded::decode(const WireMessage& m)
{
    return is(m, code::ListingAdded) ? std::optional<ListingAdded>(ListingAdded{m.field(1)}) : std::nullopt;
}

std::optional<StoreDetails> StoreDetails::decode(const WireMessage& m)
{
    if (!is(m, code::StoreDetails)) {
        return std::nullopt;
    }
    StoreDetails store{m.field(1), {}};
    // The details start at field 2, right after the listing id in field 1.
    readDetails(m, 2, store.details);
    store.details.displayName = readFlag(m.field(8));
    store.details.displayPhone = readFlag(m.field(9));
    store.details.allowEmail = readFlag(m.field(10));
    return store;
}

std::optional<DetailsStored> DetailsStored::decode(const WireMessage& m)
{
    return is(m, code::DetailsStored) ? std::optional<DetailsStored>(DetailsStored{}) : std::nullopt;
}

std::optional<StoreSpecifics> StoreSpecifics::decode(const WireMessage& m)
{
    if (!is(m, code::StoreSpecifics)) {
        return std::nullopt;
    }
    StoreSpecifics store{m.field(1), {}};
    readSpecifics(m, 2, store.specifics);
    return store;
}

std::optional<SpecificsStored> SpecificsStored::decode(const WireMessage& m)
{
    return is(m, code::SpecificsStored) ? std::optional<SpecificsStored>(SpecificsStored{}) : std::nullopt;
}

std::optional<DeleteNewListing> DeleteNewListing::decode(const WireMessage& m)
{
    return is(m, code::DeleteNewListing) ? std::optional<DeleteNewListing>(DeleteNewListing{m.field(1)}) : std::nullopt;
}

std::optional<LoadListing> LoadListing::decode(const WireMessage& m)
{
    // The code must be the edit-listing prefix and data code followed by a chunk number that
    // numberAfter accepts for ListingChunkCount; anything else yields nullopt.
    const auto chunk = numberAfter(m.code(), join(code::EditListingPrefix, code::LoadListing), ListingChunkCount);
    return chunk ? std::optional<LoadListing>(LoadListing{*chunk, m.field(1)}) : std::nullopt;
}

std::optional<ListingData> ListingData::decode(const WireMessage& m)
{
    const auto chunk = numberAfter(m.code(), join(code::EditListingPrefix, code::ListingData), ListingChunkCount);
    if (!chunk) {
        return std::nullopt;
    }
    // Only the members of the received chunk are filled and the rest keep their defaults, so a
    // caller must read each chunk's data by its number.
    ListingData data;
    data.chunk = *chunk;
    if (data.chunk == 1) {
        data.category = m.field(1);
    } else if (data.chunk == 2) {
        data.subCategory = m.field(1);
    } else {
        // For the full chunk the details start at field 1, the specifics at field 7 and the flags
        // sit at 12 to 14, which makes the details six fields and the specifics five, in the order
        // encode sends them.
        readDetails(m, 1, data.details);
        readSpecifics(m, 7, data.specifics);
        data.details.displayName = readFlag(m.field(12));
        data.details.allowEmail = readFlag(m.field(13));
        data.details.displayPhone = readFlag(m.field(14));
    }
    return data;
}

std::optional<EditListing> EditListing::decode(const WireMessage& m)
{
    if (!is(m, code::EditListing)) {
        return std::nullopt;
    }
    // EditListing puts the listing id, category and sub-category in fields 1 to 3, so each offset
    // of ListingData's full chunk moves up by three: details from 4, specifics from 10, flags at
    // 15 to 17.
    EditListing edit{m.field(1), m.field(2), m.field(3), {}, {}};
    readDetails(m, 4, edit.details);
    readSpecifics(m, 10, edit.specifics);
    edit.details.displayName = readFlag(m.field(15));
    edit.details.allowEmail = readFlag(m.field(16));
    edit.details.displayPhone = readFlag(m.field(17));
    return edit;
}

std::optional<ListingUpdated> ListingUpdated::decode(const WireMessage& m)
{
    return is(m, code::ListingUpdated) ? std::optional<ListingUpdated>(ListingUpdated{}) : std::nullopt;
}

std::optional<PublishListing> PublishListing::decode(const WireMessage& m)
{
    // Only the three publish families named here are accepted; any other family prefix on the
    // publish code yields nullopt.
    const auto family = familyOf(m.code(), code::PublishListing,
                                 {PublishFamily::NewListing, PublishFamily::EditListing, PublishFamily::ChangePhotos});
    return family ? std::optional<PublishListing>(PublishListing{*family, m.field(1)}) : std::nullopt;
}

QList<TypedText> StoreDetails::typedTexts() const
{
    return detailTexts(details);
}

QList<TypedText> StoreSpecifics::typedTexts() const
{
    return specificTexts(specifics);
}

QList<TypedText> EditListing::typedTexts() const
{
    // The details' typed texts come before the specifics' texts, the same order in which encode
    // sends their fields.
    return detailTexts(details) + specificTexts(specifics);
}

} // namespace hq::protocol

/*
 * Answers the listing messages from a connection: creating a listing, storing its details and
 * specifics, editing, publishing, deleting, loading it back, and starting or clearing its photos.
 * Apart from the catalogue lookups, these handlers work only on a listing that `ctx.ownedListing`
 * finds for the connection; when it finds none they do nothing, except `LoadListing`, which
 * answers with an empty listing. Incoming text goes through `readDetails` and `specificsFrom`,
 * which check every length and `endsInHalfMarker` before anything is written, so a refused message
 * changes nothing and gets no answer.
 */
#include "fields.h"
#include "handlers.h"
#include "logging.h"
#include "uploads.h"

namespace hq::server {

namespace {

// Limits in `QString` units: a 226-unit title or description refuses the whole message.
constexpr qsizetype MaxLine = 225;
// Covers both the price and the each fields.
constexpr qsizetype MaxAmount = 25;
constexpr qsizetype MaxMemo = 100000;
// Applies to each of the specifics separately.
constexpr qsizetype MaxSpecific = 50;

// The five specifics a store message carries, or nothing when one does not fit.
std::optional<Specifics> specificsFrom(const std::array<QString, protocol::SpecificCount>& values)
{
    // Every value is checked before the result is returned, so one bad value refuses all of them.
    Specifics s;
    for (size_t i = 0; i < values.size(); ++i) {
        if (values[i].size() > MaxSpecific || endsInHalfMarker(values[i])) {
            return std::nullopt;
        }
        s[i] = wireSafe(values[i]);
    }
    return s;
}

// Fills the fields that both store messages carry; false when a value is unusable.
bool readDetails(Listing& l, const protocol::ListingDetails& d)
{
    // All checks happen before the first assignment, so on false the listing passed in keeps its
    // old values.
    if (d.title.size() > MaxLine || d.description.size() > MaxLine || !isPriceMethod(d.priceMethod) ||
        d.price.size() > MaxAmount || d.each.size() > MaxAmount || d.memo.size() > MaxMemo) {
        return false;
    }
    for (const QString* field : {&d.title, &d.description, &d.price, &d.each, &d.memo}) {
        if (endsInHalfMarker(*field)) {
            return false;
        }
    }
    l.title = wireSafe(d.title);
    l.description = wireSafe(d.description);
    l.priceMethod = d.priceMethod;
    l.price = wireSafe(d.price);
    l.each = wireSafe(d.each);
    l.memo = wireSafe(d.memo);
    // The display and e-mail flags are copied as they come, with no check.
    l.dispName = d.displayName;
    l.allowEmail = d.allowEmail;
    l.dispPhone = d.displayPhone;
    return true;
}

} // namespace

void handle(ServiceContext& ctx, ClientConnection& c, const protocol::DeleteListing& m)
{
    // A connection whose member id is 0 gets no answer at all.
    if (c.memberId() == 0) {
        return;
    }
    // The reply below is sent whether or not a listing was found and removed.
    if (const auto l = ctx.ownedListing(c, m.listingId)) {
        ctx.store.listings().remove(l->id);
    }
    // The answer only asks the client to list again, which shows what is really stored.
    c.reply(protocol::ListingRemoved{});
}

void handle(ServiceContext& ctx, ClientConnection& c, const protocol::LoadCategory& m)
{
    // The `false` and `true` flags tell the client whether the list holds categories or
    // subcategories; `family` is echoed back.
    c.reply(protocol::CategoryData{m.family, false, ctx.catalog.categories()});
}

void handle(ServiceContext& ctx, ClientConnection& c, const protocol::LoadSubCategory& m)
{
    c.reply(protocol::CategoryData{m.family, true, ctx.catalog.subCategories(m.category)});
}

void handle(ServiceContext& ctx, ClientConnection& c, const protocol::LoadSpecifics& m)
{
    const Specifics s = ctx.catalog.specifics(m.category, m.subCategory);
    protocol::SpecificsData data{m.family, {}};
    // Copies the catalogue's names into the reply's fixed array of specifics.
    std::copy(s.begin(), s.end(), data.names.begin());
    c.reply(data);
}

void handle(ServiceContext& ctx, ClientConnection& c, const protocol::AddListing& m)
{
    if (c.memberId() == 0) {
        return;
    }
    const auto member = ctx.store.members().byId(c.memberId());
    if (!member || !ctx.catalog.isCategory(m.category, m.subCategory)) {
        return;
    }
    // At the limit, the request is only logged; the client gets no answer.
    if (ctx.store.listings().countOf(c.memberId()) >= ctx.config.maxListingsPerMember) {
        qCInfo(lcListings) << "new listing: refused, the member has reached the limit of"
                           << ctx.config.maxListingsPerMember;
        return;
    }
    // The listing takes the member's stored location, whatever the message says.
    const MemberProfile& p = member->profile;
    const qint64 id =
        ctx.store.listings().create(c.memberId(), m.category, m.subCategory, p.country, p.provState, p.cityTown);
    // An id of 0 means the store created nothing, so no answer is sent.
    if (id != 0) {
        c.reply(protocol::ListingAdded{QString::number(id)});
    }
}

void handle(ServiceContext& ctx, ClientConnection& c, const protocol::StoreDetails& m)
{
    auto l = ctx.ownedListing(c, m.listingId);
    if (!l) {
        return;
    }
    // `l` is a copy here; only a successful `updateDetails` stores it, and only then is the client
    // told.
    if (!readDetails(*l, m.details)) {
        qCInfo(lcListings) << "new listing: refused details that do not fit";
        return;
    }
    if (ctx.store.listings().updateDetails(*l)) {
        c.reply(protocol::DetailsStored{});
    }
}

void handle(ServiceContext& ctx, ClientConnection& c, const protocol::StoreSpecifics& m)
{
    const auto l = ctx.ownedListing(c, m.listingId);
    if (!l) {
        return;
    }
    const auto s = specificsFrom(m.specifics);
    if (!s) {
        qCInfo(lcListings) << "new listing: refused specifics that do not fit";
        return;
    }
    // The specifics are written by listing id alone; the rest of the listing is not touched.
    if (ctx.store.listings().updateSpecifics(l->id, *s)) {
        c.reply(protocol::SpecificsStored{});
    }
}

void handle(ServiceContext& ctx, ClientConnection& c, const protocol::PublishListing& m)
{
    if (const auto l = ctx.ownedListing(c, m.listingId)) {
        // Publishing sends no answer.
        ctx.store.listings().publish(l->id);
    }
}

void handle(ServiceContext& ctx, ClientConnection& c, const protocol::DeleteNewListing& m)
{
    if (const auto l = ctx.ownedListing(c, m.listingId)) {
        ctx.store.listings().remove(l->id);
    }
}

void handle(ServiceContext& ctx, ClientConnection& c, const protocol::LoadListing& m)
{
    const auto l = ctx.ownedListing(c, m.listingId);
    // A listing that is missing or not owned is answered with default values, so the client always
    // receives a reply.
    const Listing shown = l ? *l : Listing{};
    // `chunk` is echoed so the client can match the reply to its request.
    protocol::ListingData data{m.chunk, shown.category, shown.subCategory, {}, {}};
    data.details =
        protocol::ListingDetails{shown.title, shown.description, shown.priceMethod, shown.price,    shown.each,
                                 shown.memo,  shown.dispName,    shown.allowEmail,  shown.dispPhone};
    std::copy(shown.specifics.begin(), shown.specifics.end(), data.specifics.begin());
    c.reply(data);
}

void handle(ServiceContext& ctx, ClientConnection& c, const protocol::EditListing& m)
{
    auto l = ctx.ownedListing(c, m.listingId);
    if (!l) {
        return;
    }
    const auto s = specificsFrom(m.specifics);
    // Both checks run before anything is changed; because `readDetails` fails before it assigns, a
    // refusal leaves `l` untouched.
    if (!s || !readDetails(*l, m.details)) {
        qCInfo(lcListings) << "edit listing: refused values that do not fit";
        return;
    }
    // A half-made choice ("<Select>" after a change of category) keeps the stored pair; the
    // window reloads after the answer and shows what was kept.
    if (ctx.catalog.isCategory(m.category, m.subCategory)) {
        l->category = m.category;
        l->subCategory = m.subCategory;
    }
    l->specifics = *s;
    // Details, specifics and any category change are stored together in one update.
    if (ctx.store.listings().update(*l)) {
        c.reply(protocol::ListingUpdated{});
    }
}

void handle(ServiceContext& ctx, ClientConnection& c, const protocol::UploadPhoto& m)
{
    const auto l = ctx.ownedListing(c, m.listingId);
    if (!l) {
        return;
    }
    const QString name = UploadBook::cleanName(m.fileName);
    // The upload is bound to the listing, the member, the slot, the peer and the configured
    // lifetime; an empty id means it was refused.
    const QString id = ctx.uploads.start(l->id, c.memberId(), m.slot, name, c.peer(), ctx.config.uploadLifetime);
    if (id.isEmpty()) {
        // The refusal is counted, and the client gets no answer.
        ctx.limits.refusedUpload();
        return;
    }
    c.reply(protocol::StartUpload{m.family, m.slot, id, name});
}

void handle(ServiceContext& ctx, ClientConnection& c, const protocol::NoPhoto& m)
{
    // The slot holds no photo any more: the photo windows replace the whole set.
    if (const auto l = ctx.ownedListing(c, m.listingId)) {
        // Clearing a slot sends no answer.
        ctx.store.listings().clearPhoto(l->id, m.slot);
    }
}

// The photo is attached when its bytes have all arrived on the photo port, which may be before or
// after this report; it needs no answer.
void handle(ServiceContext&, ClientConnection&, const protocol::UploadDone&)
{}

} // namespace hq::server

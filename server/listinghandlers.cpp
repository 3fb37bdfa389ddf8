#include "fields.h"
#include "handlers.h"
#include "logging.h"
#include "uploads.h"

namespace hq::server {

using connection::WireMessage;

namespace {

constexpr qsizetype MaxLine = 225;
constexpr qsizetype MaxAmount = 25;
constexpr qsizetype MaxMemo = 100000;
constexpr qsizetype MaxSpecific = 50;

// The five specifics a store message carries from field `first` on, or nothing when one does not fit.
std::optional<Specifics> specificsFrom(const WireMessage& m, int first)
{
    Specifics s;
    for (int i = 0; i < 5; ++i) {
        const QString value = m.field(first + i);
        if (value.size() > MaxSpecific || endsInHalfMarker(value)) {
            return std::nullopt;
        }
        s[size_t(i)] = wireSafe(value);
    }
    return s;
}

// Fills the fields that both store messages carry; false when a value is unusable.
bool readDetails(Listing& l, const QString& title, const QString& description, const QString& method,
                 const QString& price, const QString& each, const QString& memo)
{
    if (title.size() > MaxLine || description.size() > MaxLine || !isPriceMethod(method) || price.size() > MaxAmount ||
        each.size() > MaxAmount || memo.size() > MaxMemo) {
        return false;
    }
    for (const QString* field : {&title, &description, &price, &each, &memo}) {
        if (endsInHalfMarker(*field)) {
            return false;
        }
    }
    l.title = wireSafe(title);
    l.description = wireSafe(description);
    l.priceMethod = method;
    l.price = wireSafe(price);
    l.each = wireSafe(each);
    l.memo = wireSafe(memo);
    return true;
}

void onMainDelete(ServiceContext& ctx, ClientConnection& c, const WireMessage& m)
{
    if (c.memberId() == 0) {
        return;
    }
    if (const auto l = ctx.ownedListing(c, m.field(1))) {
        ctx.store.deleteListing(l->id);
    }
    // The answer only asks the client to list again, which shows what is really stored.
    c.send(QStringLiteral("MAIN_LISTINGREMOVED"));
}

void sendCategories(ServiceContext& ctx, ClientConnection& c, const QString& prefix)
{
    c.send(prefix + QStringLiteral("CATEGORYDATA"), countedList(ctx.catalog.categories()));
}

void sendSubCategories(ServiceContext& ctx, ClientConnection& c, const QString& prefix, const WireMessage& m)
{
    c.send(prefix + QStringLiteral("SUBCATEGORYDATA"), countedList(ctx.catalog.subCategories(m.field(1))));
}

void sendSpecifics(ServiceContext& ctx, ClientConnection& c, const QString& prefix, const WireMessage& m)
{
    const Specifics s = ctx.catalog.specifics(m.field(1), m.field(2));
    c.send(prefix + QStringLiteral("SPECIFICSDATA"), QStringList(s.begin(), s.end()));
}

void onAddListing(ServiceContext& ctx, ClientConnection& c, const WireMessage& m)
{
    if (c.memberId() == 0) {
        return;
    }
    const QString category = m.field(5);
    const QString subCategory = m.field(6);
    const auto member = ctx.store.memberById(c.memberId());
    if (!member || !ctx.catalog.isCategory(category, subCategory)) {
        return;
    }
    if (ctx.store.listingCount(c.memberId()) >= ctx.config.maxListingsPerMember) {
        qCInfo(lcListings) << "new listing: refused, the member has reached the limit of"
                           << ctx.config.maxListingsPerMember;
        return;
    }
    // The listing takes the member's stored location, whatever the message says.
    const MemberProfile& p = member->profile;
    const qint64 id = ctx.store.createListing(c.memberId(), category, subCategory, p.country, p.provState, p.cityTown);
    if (id != 0) {
        c.send(QStringLiteral("NL_LISTINGADDED"), {QString::number(id)});
    }
}

void onStoreDetails(ServiceContext& ctx, ClientConnection& c, const WireMessage& m)
{
    auto l = ctx.ownedListing(c, m.field(1));
    if (!l) {
        return;
    }
    const auto name = parseFlag(m.field(8));
    const auto phone = parseFlag(m.field(9));
    const auto email = parseFlag(m.field(10));
    if (!name || !phone || !email ||
        !readDetails(*l, m.field(2), m.field(3), m.field(4), m.field(5), m.field(6), m.field(7))) {
        qCInfo(lcListings) << "new listing: refused details that do not fit";
        return;
    }
    l->dispName = *name;
    l->dispPhone = *phone;
    l->allowEmail = *email;
    if (ctx.store.updateDetails(*l)) {
        c.send(QStringLiteral("NL_USERDATAUPDATED-1"));
    }
}

void onStoreSpecifics(ServiceContext& ctx, ClientConnection& c, const WireMessage& m)
{
    const auto l = ctx.ownedListing(c, m.field(1));
    if (!l) {
        return;
    }
    const auto s = specificsFrom(m, 2);
    if (!s) {
        qCInfo(lcListings) << "new listing: refused specifics that do not fit";
        return;
    }
    if (ctx.store.updateSpecifics(l->id, *s)) {
        c.send(QStringLiteral("NL_USERDATAUPDATED-2"));
    }
}

void onPublish(ServiceContext& ctx, ClientConnection& c, const WireMessage& m)
{
    if (const auto l = ctx.ownedListing(c, m.field(1))) {
        ctx.store.publish(l->id);
    }
}

void onWizardDelete(ServiceContext& ctx, ClientConnection& c, const WireMessage& m)
{
    if (const auto l = ctx.ownedListing(c, m.field(1))) {
        ctx.store.deleteListing(l->id);
    }
}

void onLoadListing(ServiceContext& ctx, ClientConnection& c, const WireMessage& m, int chunk)
{
    const auto l = ctx.ownedListing(c, m.field(1));
    const Listing shown = l ? *l : Listing{};
    switch (chunk) {
    case 1:
        c.send(QStringLiteral("EL_LISTINGDATA-1"), {shown.category});
        break;
    case 2:
        c.send(QStringLiteral("EL_LISTINGDATA-2"), {shown.subCategory});
        break;
    default: {
        QStringList fields{shown.title, shown.description, shown.priceMethod, shown.price, shown.each, shown.memo};
        fields += QStringList(shown.specifics.begin(), shown.specifics.end());
        fields << flagText(shown.dispName) << flagText(shown.allowEmail) << flagText(shown.dispPhone);
        c.send(QStringLiteral("EL_LISTINGDATA-3"), fields);
        break;
    }
    }
}

void onEditListing(ServiceContext& ctx, ClientConnection& c, const WireMessage& m)
{
    auto l = ctx.ownedListing(c, m.field(1));
    if (!l) {
        return;
    }
    const auto name = parseFlag(m.field(15));
    const auto email = parseFlag(m.field(16));
    const auto phone = parseFlag(m.field(17));
    const auto s = specificsFrom(m, 10);
    if (!name || !email || !phone || !s ||
        !readDetails(*l, m.field(4), m.field(5), m.field(6), m.field(7), m.field(8), m.field(9))) {
        qCInfo(lcListings) << "edit listing: refused values that do not fit";
        return;
    }
    // A half-made choice ("<Select>" after a change of category) keeps the stored pair; the
    // window reloads after the answer and shows what was kept.
    if (ctx.catalog.isCategory(m.field(2), m.field(3))) {
        l->category = m.field(2);
        l->subCategory = m.field(3);
    }
    l->specifics = *s;
    l->dispName = *name;
    l->allowEmail = *email;
    l->dispPhone = *phone;
    if (ctx.store.updateListing(*l)) {
        c.send(QStringLiteral("EL_LISTINGUPDATED"));
    }
}

void onUploadPhoto(ServiceContext& ctx, ClientConnection& c, const WireMessage& m, const QString& family, int slot)
{
    const auto l = ctx.ownedListing(c, m.field(1));
    if (!l) {
        return;
    }
    const QString name = UploadBook::cleanName(m.field(2));
    const QString id = ctx.uploads.start(l->id, c.memberId(), slot, name, c.peer(), ctx.config.uploadLifetime);
    if (id.isEmpty()) {
        ctx.limits.refusedUpload();
        return;
    }
    c.send(family + QStringLiteral("STARTUPLOAD-%1").arg(slot), {id, name});
}

void onNoPhoto(ServiceContext& ctx, ClientConnection& c, const WireMessage& m, int slot)
{
    // The slot holds no photo any more: the photo windows replace the whole set.
    if (const auto l = ctx.ownedListing(c, m.field(1))) {
        ctx.store.clearPhoto(l->id, slot);
    }
}

} // namespace

void addListingHandlers(HandlerTable& table)
{
    table.insert(QStringLiteral("MAIN_DELETELISTING"), onMainDelete);
    for (const QString& family : {QStringLiteral("NL_"), QStringLiteral("EL_")}) {
        table.insert(
            family + QStringLiteral("LOADCATEGORY"),
            [family](ServiceContext& ctx, ClientConnection& c, const WireMessage&) { sendCategories(ctx, c, family); });
        table.insert(family + QStringLiteral("LOADSUBCATEGORY"),
                     [family](ServiceContext& ctx, ClientConnection& c, const WireMessage& m) {
                         sendSubCategories(ctx, c, family, m);
                     });
        table.insert(family + QStringLiteral("LOADSPECIFICS"),
                     [family](ServiceContext& ctx, ClientConnection& c, const WireMessage& m) {
                         sendSpecifics(ctx, c, family, m);
                     });
    }
    table.insert(QStringLiteral("NL_ADDLISTING"), onAddListing);
    table.insert(QStringLiteral("NL_EDITLISTING-1"), onStoreDetails);
    table.insert(QStringLiteral("NL_EDITLISTING-2"), onStoreSpecifics);
    table.insert(QStringLiteral("NL_PUBLISHLISTING"), onPublish);
    table.insert(QStringLiteral("NL_DELETELISTING"), onWizardDelete);
    for (int chunk = 1; chunk <= 3; ++chunk) {
        table.insert(QStringLiteral("EL_LOADLISTING-%1").arg(chunk),
                     [chunk](ServiceContext& ctx, ClientConnection& c, const WireMessage& m) {
                         onLoadListing(ctx, c, m, chunk);
                     });
    }
    table.insert(QStringLiteral("EL_EDITLISTING"), onEditListing);
    table.insert(QStringLiteral("EL_PUBLISHLISTING"), onPublish);
    table.insert(QStringLiteral("CP_PUBLISHLISTING"), onPublish);
    for (const QString& family : {QStringLiteral("NL_"), QStringLiteral("CP_")}) {
        for (int slot = 1; slot <= 4; ++slot) {
            table.insert(family + QStringLiteral("UPLOADPHOTO-%1").arg(slot),
                         [family, slot](ServiceContext& ctx, ClientConnection& c, const WireMessage& m) {
                             onUploadPhoto(ctx, c, m, family, slot);
                         });
            table.insert(
                family + QStringLiteral("NOPHOTO-%1").arg(slot),
                [slot](ServiceContext& ctx, ClientConnection& c, const WireMessage& m) { onNoPhoto(ctx, c, m, slot); });
            // The photo is attached when its bytes have all arrived on the photo port, which may be
            // before or after this report; it needs no answer.
            table.insert(family + QStringLiteral("UPLOADPHOTO-%1-DONE").arg(slot),
                         [](ServiceContext&, ClientConnection&, const WireMessage&) {});
        }
    }
}

} // namespace hq::server

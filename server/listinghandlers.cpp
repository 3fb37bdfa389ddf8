#include "fields.h"
#include "mainservice.h"

#include <QDebug>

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

} // namespace

void MainService::onMainDelete(ClientConnection& c, const WireMessage& m)
{
    if (c.memberId == 0) {
        return;
    }
    if (const auto l = ownedListing(c, m.field(1))) {
        m_store.deleteListing(l->id);
    }
    // The answer only asks the client to list again, which shows what is really stored.
    c.send(QStringLiteral("MAIN_LISTINGREMOVED"));
}

void MainService::sendCategories(ClientConnection& c, const QString& prefix)
{
    c.send(prefix + QStringLiteral("CATEGORYDATA"), countedList(m_catalog.categories()));
}

void MainService::sendSubCategories(ClientConnection& c, const QString& prefix, const WireMessage& m)
{
    c.send(prefix + QStringLiteral("SUBCATEGORYDATA"), countedList(m_catalog.subCategories(m.field(1))));
}

void MainService::sendSpecifics(ClientConnection& c, const QString& prefix, const WireMessage& m)
{
    const Specifics s = m_catalog.specifics(m.field(1), m.field(2));
    c.send(prefix + QStringLiteral("SPECIFICSDATA"), QStringList(s.begin(), s.end()));
}

void MainService::onAddListing(ClientConnection& c, const WireMessage& m)
{
    if (c.memberId == 0) {
        return;
    }
    const QString category = m.field(5);
    const QString subCategory = m.field(6);
    const auto member = m_store.memberById(c.memberId);
    if (!member || !m_catalog.isCategory(category, subCategory)) {
        return;
    }
    if (m_store.listingCount(c.memberId) >= m_config.maxListingsPerMember) {
        qInfo() << "new listing: refused, the member has reached the limit of" << m_config.maxListingsPerMember;
        return;
    }
    // The listing takes the member's stored location, whatever the message says.
    const MemberProfile& p = member->profile;
    const qint64 id = m_store.createListing(c.memberId, category, subCategory, p.country, p.provState, p.cityTown);
    if (id != 0) {
        c.send(QStringLiteral("NL_LISTINGADDED"), {QString::number(id)});
    }
}

void MainService::onStoreDetails(ClientConnection& c, const WireMessage& m)
{
    auto l = ownedListing(c, m.field(1));
    if (!l) {
        return;
    }
    const auto name = parseFlag(m.field(8));
    const auto phone = parseFlag(m.field(9));
    const auto email = parseFlag(m.field(10));
    if (!name || !phone || !email ||
        !readDetails(*l, m.field(2), m.field(3), m.field(4), m.field(5), m.field(6), m.field(7))) {
        qInfo() << "new listing: refused details that do not fit";
        return;
    }
    l->dispName = *name;
    l->dispPhone = *phone;
    l->allowEmail = *email;
    if (m_store.updateDetails(*l)) {
        c.send(QStringLiteral("NL_USERDATAUPDATED-1"));
    }
}

void MainService::onStoreSpecifics(ClientConnection& c, const WireMessage& m)
{
    const auto l = ownedListing(c, m.field(1));
    if (!l) {
        return;
    }
    const auto s = specificsFrom(m, 2);
    if (!s) {
        qInfo() << "new listing: refused specifics that do not fit";
        return;
    }
    if (m_store.updateSpecifics(l->id, *s)) {
        c.send(QStringLiteral("NL_USERDATAUPDATED-2"));
    }
}

void MainService::onPublish(ClientConnection& c, const WireMessage& m)
{
    if (const auto l = ownedListing(c, m.field(1))) {
        m_store.publish(l->id);
    }
}

void MainService::onWizardDelete(ClientConnection& c, const WireMessage& m)
{
    if (const auto l = ownedListing(c, m.field(1))) {
        m_store.deleteListing(l->id);
    }
}

void MainService::onLoadListing(ClientConnection& c, const WireMessage& m, int chunk)
{
    const auto l = ownedListing(c, m.field(1));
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

void MainService::onEditListing(ClientConnection& c, const WireMessage& m)
{
    auto l = ownedListing(c, m.field(1));
    if (!l) {
        return;
    }
    const auto name = parseFlag(m.field(15));
    const auto email = parseFlag(m.field(16));
    const auto phone = parseFlag(m.field(17));
    const auto s = specificsFrom(m, 10);
    if (!name || !email || !phone || !s ||
        !readDetails(*l, m.field(4), m.field(5), m.field(6), m.field(7), m.field(8), m.field(9))) {
        qInfo() << "edit listing: refused values that do not fit";
        return;
    }
    // A half-made choice ("<Select>" after a change of category) keeps the stored pair; the
    // window reloads after the answer and shows what was kept.
    if (m_catalog.isCategory(m.field(2), m.field(3))) {
        l->category = m.field(2);
        l->subCategory = m.field(3);
    }
    l->specifics = *s;
    l->dispName = *name;
    l->allowEmail = *email;
    l->dispPhone = *phone;
    if (m_store.updateListing(*l)) {
        c.send(QStringLiteral("EL_LISTINGUPDATED"));
    }
}

void MainService::onUploadPhoto(ClientConnection& c, const WireMessage& m, const QString& family, int slot)
{
    const auto l = ownedListing(c, m.field(1));
    if (!l) {
        return;
    }
    const QString name = UploadBook::cleanName(m.field(2));
    const QString id = m_uploads.start(l->id, c.memberId, slot, name, c.peer(), m_config.uploadLifetime);
    if (id.isEmpty()) {
        ++m_refusedUploads;
        return;
    }
    c.send(family + QStringLiteral("STARTUPLOAD-%1").arg(slot), {id, name});
}

void MainService::onNoPhoto(ClientConnection& c, const WireMessage& m, int slot)
{
    // The slot holds no photo any more: the photo windows replace the whole set.
    if (const auto l = ownedListing(c, m.field(1))) {
        m_store.clearPhoto(l->id, slot);
    }
}

} // namespace hq::server

#include "fields.h"
#include "handlers.h"
#include "logging.h"
#include "protocol/countedlist.h"
#include "protocol/textcodec.h"
#include "secretbox.h"

namespace hq::server {

using protocol::ProfileFamily;
using protocol::SelectEntry;

namespace {

QString placeOrSelect(const QString& value)
{
    return value.isEmpty() ? SelectEntry : value;
}

bool isUsername(const QString& name)
{
    if (name.isEmpty() || name.size() > 50) {
        return false;
    }
    for (const QChar c : name) {
        if (c.isSpace() || !c.isPrint() || !protocol::isEncodable(c) || c == protocol::FieldSeparator) {
            return false;
        }
    }
    return true;
}

bool fits(const QString& text, qsizetype max, bool required = true)
{
    return text.size() <= max && (!required || !text.isEmpty());
}

// The reasons are for the service's log; they never hold the values themselves.
const char* profileProblem(const MemberProfile& p, const Catalog& catalog)
{
    if (!fits(p.password, 20) || p.password.contains(QLatin1Char(' '))) {
        return "password missing or too long";
    }
    if (!fits(p.firstName, 100) || !fits(p.lastName, 100)) {
        return "name missing or too long";
    }
    if (!catalog.isPlace(p.country, p.provState, p.cityTown)) {
        return "not a known country, province/state and city/town";
    }
    if (!fits(p.email, 225) || p.email.count(QLatin1Char('@')) != 1) {
        return "e-mail address missing or malformed";
    }
    if (!fits(p.phone, 10) || !fits(p.locatedIn, 225)) {
        return "phone or location missing or too long";
    }
    for (const QString* field : {&p.password, &p.firstName, &p.lastName, &p.email, &p.phone, &p.locatedIn}) {
        if (endsInHalfMarker(*field)) {
            return "a field ends in half a frame marker";
        }
    }
    return nullptr;
}

// Whose profile a load names: for the wizard, a name its connection reserved (the first chunk names
// it, the others follow it); for the profile window, the member logged in.
std::optional<Member> profileToLoad(ServiceContext& ctx, ClientConnection& c, const protocol::LoadUserData& m)
{
    if (m.family == ProfileFamily::EditProfile) {
        return ctx.isSessionMember(c, m.username) ? ctx.store.memberById(c.memberId()) : std::nullopt;
    }
    if (m.chunk != 1) {
        return c.currentReservation() != 0 ? ctx.store.memberById(c.currentReservation()) : std::nullopt;
    }
    auto member = m.username.isEmpty() ? std::nullopt : ctx.store.memberByName(m.username);
    if (!member || member->everLoggedIn || !ctx.ownsReservation(c, member->id)) {
        return std::nullopt;
    }
    c.setCurrentReservation(member->id);
    return member;
}

} // namespace

void handle(ServiceContext& ctx, ClientConnection& c, const protocol::LoadUserData& m)
{
    const std::optional<Member> member = profileToLoad(ctx, c, m);
    // Someone else's name gets an empty record: the window's chain goes on and learns nothing.
    const MemberProfile p = member ? member->profile : MemberProfile{};
    // Only the chunk's fields travel.
    protocol::UserData data{m.family, m.chunk, {}};
    data.profile.username = p.username;
    data.profile.password = member ? ctx.passwordOf(*member) : QString();
    data.profile.firstName = p.firstName;
    data.profile.lastName = p.lastName;
    data.profile.country = placeOrSelect(p.country);
    data.profile.provState = placeOrSelect(p.provState);
    data.profile.cityTown = placeOrSelect(p.cityTown);
    data.profile.email = p.email;
    data.profile.phone = p.phone;
    data.profile.locatedIn = p.locatedIn;
    c.reply(data);
}

// The wizard stores the profile of a name its connection reserved, within the limits for new members,
// and mails a code for a new address; the profile window stores the logged-in member's.
void handle(ServiceContext& ctx, ClientConnection& c, const protocol::EditUser& m)
{
    MemberProfile p = m.profile;
    const bool wizard = m.family == ProfileFamily::NewMember;
    std::optional<Member> member;
    if (wizard) {
        member = p.username.isEmpty() ? std::nullopt : ctx.store.memberByName(p.username);
        if (!member || member->everLoggedIn || !ctx.ownsReservation(c, member->id)) {
            return;
        }
    } else if (!ctx.isSessionMember(c, p.username)) {
        return;
    }
    if (const char* problem = profileProblem(p, ctx.catalog)) {
        qCInfo(lcAccounts) << (wizard ? "new member:" : "edit profile:") << "refused a profile:" << problem;
        return;
    }
    if (wizard && !member->stored && !ctx.limits.allowNewProfile(c.peer(), c.quota())) {
        return;
    }
    const qint64 id = wizard ? member->id : c.memberId();
    p.username = wizard ? member->profile.username : c.username();
    const bool newAddress = wizard && (!member->stored || member->profile.email != p.email);
    if (!ctx.store.transaction()) {
        return;
    }
    if (!ctx.store.storeProfile(id, p, ctx.box.seal(p.password)) || !ctx.store.commit()) {
        ctx.store.rollback();
        return;
    }
    if (wizard) {
        c.setCurrentReservation(id);
        if (newAddress) {
            if (const auto stored = ctx.store.memberById(id)) {
                ctx.issueVerifyCode(c, *stored);
            }
        }
    }
    c.reply(protocol::UserDataUpdated{m.family});
}

void handle(ServiceContext& ctx, ClientConnection& c, const protocol::LoadCountry& m)
{
    c.reply(protocol::LocationData{m.family, protocol::LocationLevel::Country, ctx.catalog.countries()});
}

void handle(ServiceContext& ctx, ClientConnection& c, const protocol::LoadProvState& m)
{
    c.reply(protocol::LocationData{m.family, protocol::LocationLevel::ProvState, ctx.catalog.provinces(m.country)});
}

void handle(ServiceContext& ctx, ClientConnection& c, const protocol::LoadCityTown& m)
{
    c.reply(protocol::LocationData{m.family, protocol::LocationLevel::CityTown,
                                   ctx.catalog.cities(m.country, m.provState)});
}

void handle(ServiceContext& ctx, ClientConnection& c, const protocol::CallTermsOfUse&)
{
    ctx.releaseWizard(c);
    // The text comes from a file: a separator in it stays within its one field.
    c.reply(protocol::TermsOfUse{wireSafe(ctx.catalog.termsOfUse())});
}

void handle(ServiceContext& ctx, ClientConnection& c, const protocol::CheckUsername& m)
{
    const QString& name = m.username;
    if (!isUsername(name) || name == SelectEntry) {
        c.reply(protocol::UsernameTaken{});
        return;
    }
    if (const auto existing = ctx.store.memberByName(name)) {
        if (!existing->everLoggedIn && ctx.ownsReservation(c, existing->id)) {
            c.setCurrentReservation(existing->id);
            c.reply(protocol::UsernameFree{});
        } else {
            c.reply(protocol::UsernameTaken{});
        }
        return;
    }
    // A name reserved a moment ago and left unstored is given up for the new one.
    if (c.currentReservation() != 0) {
        const auto previous = ctx.store.memberById(c.currentReservation());
        if (previous && !previous->stored) {
            ctx.store.deleteMember(previous->id);
            c.dropReservation(previous->id);
        }
        c.setCurrentReservation(0);
    }
    const qint64 id = ctx.store.reserveName(name);
    if (id == 0) {
        c.reply(protocol::UsernameTaken{});
        return;
    }
    // The rows of names never verified are bounded: the oldest make room.
    ctx.limits.gaveUpNames(ctx.store.trimUnverified(ctx.config.maxUnverifiedNames));
    c.addReservation(id);
    ctx.sessions.holdReservation(id, c.peer());
    c.setCurrentReservation(id);
    c.reply(protocol::UsernameFree{});
}

void handle(ServiceContext& ctx, ClientConnection& c, const protocol::DeleteUser& m)
{
    const auto member = m.username.isEmpty() ? std::nullopt : ctx.store.memberByName(m.username);
    if (!member || member->everLoggedIn || !ctx.ownsReservation(c, member->id)) {
        return;
    }
    ctx.store.deleteMember(member->id);
    ctx.sessions.endVerification(member->id);
    c.dropReservation(member->id);
}

} // namespace hq::server

#include "connection/countedlist.h"
#include "connection/textcodec.h"
#include "fields.h"
#include "handlers.h"
#include "logging.h"
#include "secretbox.h"

namespace hq::server {

using connection::SelectEntry;
using connection::WireMessage;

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
        if (c.isSpace() || !c.isPrint() || !connection::isEncodable(c) || c == connection::FieldSeparator) {
            return false;
        }
    }
    return true;
}

bool fits(const QString& text, qsizetype max, bool required = true)
{
    return text.size() <= max && (!required || !text.isEmpty());
}

// The profile a store message carries, in its wire order.
MemberProfile profileFrom(const WireMessage& m)
{
    MemberProfile p;
    p.username = m.field(1);
    p.password = m.field(2);
    p.firstName = m.field(3);
    p.lastName = m.field(4);
    p.country = m.field(5);
    p.provState = m.field(6);
    p.cityTown = m.field(7);
    p.email = m.field(8);
    p.phone = m.field(9);
    p.locatedIn = m.field(10);
    return p;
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

QString prefixOf(ProfileFamily family)
{
    return family == ProfileFamily::NewMember ? QStringLiteral("NM_") : QStringLiteral("EP_");
}

// Whose profile a load names: for the wizard, a name its connection reserved (the first chunk names
// it, the others follow it); for the profile window, the member logged in.
std::optional<Member> profileToLoad(ProfileFamily family, ServiceContext& ctx, ClientConnection& c,
                                    const WireMessage& m, int chunk)
{
    if (family == ProfileFamily::EditProfile) {
        return ctx.isSessionMember(c, m.field(1)) ? ctx.store.memberById(c.memberId()) : std::nullopt;
    }
    if (chunk != 1) {
        return c.currentReservation() != 0 ? ctx.store.memberById(c.currentReservation()) : std::nullopt;
    }
    const QString name = m.field(1);
    auto member = name.isEmpty() ? std::nullopt : ctx.store.memberByName(name);
    if (!member || member->everLoggedIn || !ctx.ownsReservation(c, member->id)) {
        return std::nullopt;
    }
    c.setCurrentReservation(member->id);
    return member;
}

void onLoadUserData(ProfileFamily family, ServiceContext& ctx, ClientConnection& c, const WireMessage& m, int chunk)
{
    const std::optional<Member> member = profileToLoad(family, ctx, c, m, chunk);
    // Someone else's name gets an empty record: the window's chain goes on and learns nothing.
    const MemberProfile p = member ? member->profile : MemberProfile{};
    const QString code = prefixOf(family) + QStringLiteral("USERDATA-%1").arg(chunk);
    switch (chunk) {
    case 1: {
        // The profile window shows the user name too; the wizard has it already.
        QStringList fields{member ? ctx.passwordOf(*member) : QString(), p.firstName, p.lastName};
        if (family == ProfileFamily::EditProfile) {
            fields.prepend(p.username);
        }
        c.send(code, fields);
        break;
    }
    case 2:
        c.send(code, {placeOrSelect(p.country)});
        break;
    case 3:
        c.send(code, {placeOrSelect(p.provState)});
        break;
    default:
        c.send(code, {placeOrSelect(p.cityTown), p.email, p.phone, p.locatedIn});
        break;
    }
}

// The wizard stores the profile of a name its connection reserved, within the limits for new members,
// and mails a code for a new address; the profile window stores the logged-in member's.
void onStoreProfile(ProfileFamily family, ServiceContext& ctx, ClientConnection& c, const WireMessage& m)
{
    MemberProfile p = profileFrom(m);
    const bool wizard = family == ProfileFamily::NewMember;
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
    c.send(prefixOf(family) + QStringLiteral("USERDATAUPDATED"));
}

void onTermsOfUse(ServiceContext& ctx, ClientConnection& c, const WireMessage&)
{
    ctx.releaseWizard(c);
    c.send(QStringLiteral("NM_TERMSOFUSE"), {ctx.catalog.termsOfUse()});
}

void onCheckUsername(ServiceContext& ctx, ClientConnection& c, const WireMessage& m)
{
    const QString name = m.field(1);
    if (!isUsername(name) || name == SelectEntry) {
        c.send(QStringLiteral("NM_USEREXSIST-Y"));
        return;
    }
    if (const auto existing = ctx.store.memberByName(name)) {
        if (!existing->everLoggedIn && ctx.ownsReservation(c, existing->id)) {
            c.setCurrentReservation(existing->id);
            c.send(QStringLiteral("NM_USEREXSIST-N"));
        } else {
            c.send(QStringLiteral("NM_USEREXSIST-Y"));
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
        c.send(QStringLiteral("NM_USEREXSIST-Y"));
        return;
    }
    // The rows of names never verified are bounded: the oldest make room.
    ctx.limits.gaveUpNames(ctx.store.trimUnverified(ctx.config.maxUnverifiedNames));
    c.addReservation(id);
    ctx.sessions.holdReservation(id, c.peer());
    c.setCurrentReservation(id);
    c.send(QStringLiteral("NM_USEREXSIST-N"));
}

void onDeleteUser(ServiceContext& ctx, ClientConnection& c, const WireMessage& m)
{
    const QString name = m.field(1);
    const auto member = name.isEmpty() ? std::nullopt : ctx.store.memberByName(name);
    if (!member || member->everLoggedIn || !ctx.ownsReservation(c, member->id)) {
        return;
    }
    ctx.store.deleteMember(member->id);
    ctx.sessions.endVerification(member->id);
    c.dropReservation(member->id);
}

} // namespace

void addProfileHandlers(HandlerTable& table, ProfileFamily family)
{
    const QString prefix = prefixOf(family);
    table.insert(prefix + QStringLiteral("LOADCOUNTRY"),
                 [prefix](ServiceContext& ctx, ClientConnection& c, const WireMessage&) {
                     c.send(prefix + QStringLiteral("COUNTRYDATA"), countedList(ctx.catalog.countries()));
                 });
    table.insert(prefix + QStringLiteral("LOADPROVSTATE"),
                 [prefix](ServiceContext& ctx, ClientConnection& c, const WireMessage& m) {
                     c.send(prefix + QStringLiteral("PROVSTATEDATA"), countedList(ctx.catalog.provinces(m.field(1))));
                 });
    table.insert(prefix + QStringLiteral("LOADCITYTOWN"), [prefix](ServiceContext& ctx, ClientConnection& c,
                                                                   const WireMessage& m) {
        c.send(prefix + QStringLiteral("CITYTOWNDATA"), countedList(ctx.catalog.cities(m.field(1), m.field(2))));
    });
    for (int chunk = 1; chunk <= 4; ++chunk) {
        table.insert(prefix + QStringLiteral("LOADUSERDATA-%1").arg(chunk),
                     [family, chunk](ServiceContext& ctx, ClientConnection& c, const WireMessage& m) {
                         onLoadUserData(family, ctx, c, m, chunk);
                     });
    }
    table.insert(prefix + QStringLiteral("EDITUSER"),
                 [family](ServiceContext& ctx, ClientConnection& c, const WireMessage& m) {
                     onStoreProfile(family, ctx, c, m);
                 });
    if (family == ProfileFamily::NewMember) {
        table.insert(prefix + QStringLiteral("CALLTERMSOFUSE"), onTermsOfUse);
        table.insert(prefix + QStringLiteral("CHECKUSERNAME"), onCheckUsername);
        table.insert(prefix + QStringLiteral("DELETEUSER"), onDeleteUser);
    }
}

} // namespace hq::server

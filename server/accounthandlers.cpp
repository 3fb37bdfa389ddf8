#include "connection/countedlist.h"
#include "connection/textcodec.h"
#include "fields.h"
#include "mainservice.h"
#include "outbox.h"
#include "secretbox.h"

#include <QDebug>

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

} // namespace

// The reasons are for the service's log; they never hold the values themselves.
static const char* profileProblem(const MemberProfile& p, const Catalog& catalog)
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

void MainService::onReconnect(ClientConnection& c, const WireMessage& m)
{
    const QString name = m.field(1);
    if (isSessionMember(c, name)) {
        return;
    }
    const auto member = name.isEmpty() ? std::nullopt : m_store.memberByName(name);
    if (member && m_departures.contains(member->id) && !m_online.contains(member->id)) {
        const Departure d = m_departures.value(member->id);
        const QDateTime oldest = QDateTime::currentDateTimeUtc().addMSecs(-m_config.reconnectWindow.count());
        if (sameAddress(d.peer, c.peer()) && d.when >= oldest) {
            logIn(c, *member, false);
            return;
        }
    }
    // Only the member's own lost connection may be taken up again; everyone else logs in anew,
    // on a new connection: the client ends on LOGOUT.
    endSession(c, true);
    c.send(QStringLiteral("LOGOUT"));
    c.close();
}

void MainService::onLogin(ClientConnection& c, const WireMessage& m)
{
    // Longer than any user name, so that a long one stays unknown; what is kept stays small.
    const QString name = m.field(1).left(64);
    const auto member = name.isEmpty() ? std::nullopt : m_store.memberByName(name);
    const QString stored = member && member->stored ? passwordOf(*member) : QString();
    const bool right = !stored.isEmpty() && SecretBox::equalSecrets(stored, m.field(2));
    // After failed attempts for this name or from this address, the attempt waits unanswered, and
    // everything this connection sent after it waits too; other connections go on. Only the name and
    // the outcome wait with it.
    const auto wait = loginWait(name, c.peer());
    if (wait.count() > 0) {
        c.heldUntil.setRemainingTime(wait);
        c.heldLogin = ClientConnection::HeldLogin{name, right};
        c.syncRequestBytes();
        return;
    }
    finishLogin(c, name, right);
}

void MainService::finishLogin(ClientConnection& c, const QString& name, bool passwordRight)
{
    endSession(c, true);
    releaseWizard(c);
    const auto member = passwordRight ? m_store.memberByName(name) : std::nullopt;
    if (!member) {
        loginFailed(name, c.peer());
        c.send(QStringLiteral("LOGINBAD"));
        return;
    }
    m_nameFailures.remove(name.toLower());
    if (!member->verified) {
        m_verifyGrants.insert(member->id, Grant{c.peer(), QDeadlineTimer(m_config.grantLifetime), 0});
        if (member->verifyCode.isEmpty()) {
            issueVerifyCode(c, *member);
        }
        c.send(QStringLiteral("EVERIFY"));
        return;
    }
    logIn(c, *member, true);
}

void MainService::onLogout(ClientConnection& c, const WireMessage&)
{
    endSession(c, true);
}

void MainService::onRequestPass(ClientConnection& c, const WireMessage& m)
{
    const QString name = m.field(1);
    const auto member = name.isEmpty() ? std::nullopt : m_store.memberByName(name);
    if (!member || !member->stored || !allowMail(member->id, Mail::PasswordReset) || !allowOutgoingMail(c)) {
        return;
    }
    if (!m_outbox.passwordReset(member->profile.username, member->profile.email)) {
        qWarning().noquote() << "outbox: cannot write to" << m_outbox.path();
        return;
    }
    qInfo().noquote() << "outbox: a password reset for" << logSafe(member->profile.username) << "is waiting";
}

void MainService::onVerifyCheck(ClientConnection& c, const WireMessage& m)
{
    constexpr int MaxWrongCodes = 10;
    const QString name = m.field(1);
    const auto member = name.isEmpty() ? std::nullopt : m_store.memberByName(name);
    auto grant = member ? m_verifyGrants.find(member->id) : m_verifyGrants.end();
    // The code alone is no proof: this client must have given the right password just before.
    if (!member || grant == m_verifyGrants.end() || grant->expiry.hasExpired() || !sameAddress(grant->peer, c.peer())) {
        c.send(QStringLiteral("EVERIFYBAD"));
        return;
    }
    const QString code = m.field(2).trimmed().toUpper();
    const bool right =
        member->verified || (!member->verifyCode.isEmpty() && SecretBox::equalSecrets(code, member->verifyCode));
    if (!right) {
        if (++grant->wrongCodes >= MaxWrongCodes) {
            m_verifyGrants.erase(grant);
        }
        c.send(QStringLiteral("EVERIFYBAD"));
        return;
    }
    m_verifyGrants.erase(grant);
    if (!member->verified && !m_store.markVerified(member->id)) {
        c.send(QStringLiteral("EVERIFYBAD"));
        return;
    }
    logIn(c, *member, true);
}

void MainService::onRequestVerify(ClientConnection& c, const WireMessage& m)
{
    const QString name = m.field(1);
    const auto member = name.isEmpty() ? std::nullopt : m_store.memberByName(name);
    if (!member || member->verified) {
        return;
    }
    const auto grant = m_verifyGrants.constFind(member->id);
    if (grant == m_verifyGrants.cend() || grant->expiry.hasExpired() || !sameAddress(grant->peer, c.peer()) ||
        !allowMail(member->id, Mail::Verification)) {
        return;
    }
    issueVerifyCode(c, *member);
}

void MainService::onTermsOfUse(ClientConnection& c, const WireMessage&)
{
    releaseWizard(c);
    c.send(QStringLiteral("NM_TERMSOFUSE"), {m_catalog.termsOfUse()});
}

void MainService::onCheckUsername(ClientConnection& c, const WireMessage& m)
{
    const QString name = m.field(1);
    if (!isUsername(name) || name == SelectEntry) {
        c.send(QStringLiteral("NM_USEREXSIST-Y"));
        return;
    }
    if (const auto existing = m_store.memberByName(name)) {
        if (!existing->everLoggedIn && ownsReservation(c, existing->id)) {
            c.currentReservation = existing->id;
            c.send(QStringLiteral("NM_USEREXSIST-N"));
        } else {
            c.send(QStringLiteral("NM_USEREXSIST-Y"));
        }
        return;
    }
    // A name reserved a moment ago and left unstored is given up for the new one.
    if (c.currentReservation != 0) {
        const auto previous = m_store.memberById(c.currentReservation);
        if (previous && !previous->stored) {
            m_store.deleteMember(previous->id);
            c.reservations.remove(previous->id);
        }
        c.currentReservation = 0;
    }
    const qint64 id = m_store.reserveName(name);
    if (id == 0) {
        c.send(QStringLiteral("NM_USEREXSIST-Y"));
        return;
    }
    // The rows of names never verified are bounded: the oldest make room.
    m_namesGivenUp += m_store.trimUnverified(m_config.maxUnverifiedNames);
    c.reservations.insert(id);
    c.currentReservation = id;
    c.send(QStringLiteral("NM_USEREXSIST-N"));
}

void MainService::onNewMemberLoad(ClientConnection& c, const WireMessage& m, int chunk)
{
    std::optional<Member> member;
    if (chunk == 1) {
        const QString name = m.field(1);
        member = name.isEmpty() ? std::nullopt : m_store.memberByName(name);
        if (member && !member->everLoggedIn && ownsReservation(c, member->id)) {
            c.currentReservation = member->id;
        } else {
            member.reset();
        }
    } else if (c.currentReservation != 0) {
        member = m_store.memberById(c.currentReservation);
    }
    // Someone else's name gets an empty record: the wizard's chain goes on and learns nothing.
    const MemberProfile p = member ? member->profile : MemberProfile{};
    switch (chunk) {
    case 1:
        c.send(QStringLiteral("NM_USERDATA-1"), {member ? passwordOf(*member) : QString(), p.firstName, p.lastName});
        break;
    case 2:
        c.send(QStringLiteral("NM_USERDATA-2"), {placeOrSelect(p.country)});
        break;
    case 3:
        c.send(QStringLiteral("NM_USERDATA-3"), {placeOrSelect(p.provState)});
        break;
    default:
        c.send(QStringLiteral("NM_USERDATA-4"), {placeOrSelect(p.cityTown), p.email, p.phone, p.locatedIn});
        break;
    }
}

void MainService::onNewMemberStore(ClientConnection& c, const WireMessage& m)
{
    MemberProfile p = profileFrom(m);
    const auto member = p.username.isEmpty() ? std::nullopt : m_store.memberByName(p.username);
    if (!member || member->everLoggedIn || !ownsReservation(c, member->id)) {
        return;
    }
    if (const char* problem = profileProblem(p, m_catalog)) {
        qInfo() << "new member: refused a profile:" << problem;
        return;
    }
    if (!member->stored && !allowNewProfile(c)) {
        return;
    }
    p.username = member->profile.username;
    const bool newAddress = !member->stored || member->profile.email != p.email;
    if (!m_store.transaction()) {
        return;
    }
    if (!m_store.storeProfile(member->id, p, m_box.seal(p.password)) || !m_store.commit()) {
        m_store.rollback();
        return;
    }
    c.currentReservation = member->id;
    if (newAddress) {
        auto stored = m_store.memberById(member->id);
        if (stored) {
            issueVerifyCode(c, *stored);
        }
    }
    c.send(QStringLiteral("NM_USERDATAUPDATED"));
}

void MainService::onDeleteUser(ClientConnection& c, const WireMessage& m)
{
    const QString name = m.field(1);
    const auto member = name.isEmpty() ? std::nullopt : m_store.memberByName(name);
    if (!member || member->everLoggedIn || !ownsReservation(c, member->id)) {
        return;
    }
    m_store.deleteMember(member->id);
    m_verifyGrants.remove(member->id);
    c.reservations.remove(member->id);
    if (c.currentReservation == member->id) {
        c.currentReservation = 0;
    }
}

void MainService::onEditProfileLoad(ClientConnection& c, const WireMessage& m, int chunk)
{
    std::optional<Member> member;
    if (isSessionMember(c, m.field(1))) {
        member = m_store.memberById(c.memberId);
    }
    const MemberProfile p = member ? member->profile : MemberProfile{};
    switch (chunk) {
    case 1:
        c.send(QStringLiteral("EP_USERDATA-1"),
               {p.username, member ? passwordOf(*member) : QString(), p.firstName, p.lastName});
        break;
    case 2:
        c.send(QStringLiteral("EP_USERDATA-2"), {placeOrSelect(p.country)});
        break;
    case 3:
        c.send(QStringLiteral("EP_USERDATA-3"), {placeOrSelect(p.provState)});
        break;
    default:
        c.send(QStringLiteral("EP_USERDATA-4"), {placeOrSelect(p.cityTown), p.email, p.phone, p.locatedIn});
        break;
    }
}

void MainService::onEditProfileStore(ClientConnection& c, const WireMessage& m)
{
    MemberProfile p = profileFrom(m);
    if (!isSessionMember(c, p.username)) {
        return;
    }
    if (const char* problem = profileProblem(p, m_catalog)) {
        qInfo() << "edit profile: refused a profile:" << problem;
        return;
    }
    p.username = c.username;
    if (!m_store.transaction()) {
        return;
    }
    if (!m_store.storeProfile(c.memberId, p, m_box.seal(p.password)) || !m_store.commit()) {
        m_store.rollback();
        return;
    }
    c.send(QStringLiteral("EP_USERDATAUPDATED"));
}

void MainService::sendCountries(ClientConnection& c, const QString& prefix)
{
    c.send(prefix + QStringLiteral("COUNTRYDATA"), countedList(m_catalog.countries()));
}

void MainService::sendProvinces(ClientConnection& c, const QString& prefix, const WireMessage& m)
{
    c.send(prefix + QStringLiteral("PROVSTATEDATA"), countedList(m_catalog.provinces(m.field(1))));
}

void MainService::sendCities(ClientConnection& c, const QString& prefix, const WireMessage& m)
{
    c.send(prefix + QStringLiteral("CITYTOWNDATA"), countedList(m_catalog.cities(m.field(1), m.field(2))));
}

} // namespace hq::server

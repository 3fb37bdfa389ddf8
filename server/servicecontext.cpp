/*
 * Gives the request handlers shared steps over references to the server's stores, sessions and
 * limits, so every referenced object must outlive the context. logIn and endSession keep the
 * connection and the Sessions table in step. releaseWizard and ownsReservation manage the names
 * held during signup. The other steps check ownership, send verification codes and unseal stored
 * passwords. Other connections are found through the callback given at construction.
 */
#include "servicecontext.h"

#include "fields.h"
#include "logging.h"
#include "outbox.h"
#include "secretbox.h"

namespace hq::server {

ServiceContext::ServiceContext(const ServerConfig& config, Store& store, const Catalog& catalog, const SecretBox& box,
                               Outbox& outbox, UploadBook& uploads, Sessions& sessions, RateLimits& limits,
                               std::function<ClientConnection*(ConnectionId)> connectionById)
    : config(config)
    , store(store)
    , catalog(catalog)
    , box(box)
    , outbox(outbox)
    , uploads(uploads)
    , sessions(sessions)
    , limits(limits)
    , m_connectionById(std::move(connectionById))
{}

// When the connection holds another member's session, that session ends first. Any other
// connection holding this member gets Logout and is closed. Only then is the session started here
// and recorded. Logging in again as the same member on the same connection skips both evictions.
void ServiceContext::logIn(ClientConnection& conn, const Member& member, bool announce)
{
    if (conn.memberId() != 0 && conn.memberId() != member.id) {
        endSession(conn, true);
    }
    if (const auto holder = sessions.holder(member.id); holder && *holder != conn.id()) {
        // The callback may find no connection for the holder id. Then no Logout is sent, and
        // sessions.begin below takes the session over.
        if (ClientConnection* older = m_connectionById(*holder)) {
            older->reply(protocol::Logout{});
            endSession(*older, true);
            older->close();
        }
    }
    conn.startSession(member.id, member.profile.username);
    sessions.begin(member.id, conn.id(), conn.peer());
    store.members().markLoggedIn(member.id);
    if (announce) {
        const MemberProfile& p = member.profile;
        conn.reply(protocol::LoginGood{p.username, p.firstName, p.lastName, p.cityTown, p.provState, p.country, p.phone,
                                       p.email});
    }
}

void ServiceContext::endSession(ClientConnection& conn, bool withLogout)
{
    if (conn.memberId() == 0) {
        return;
    }
    // A peer address is passed only when the session ends without logout; a logout passes nullopt.
    sessions.end(conn.memberId(), conn.id(), withLogout ? std::nullopt : std::optional(conn.peer()));
    conn.endSession();
}

void ServiceContext::releaseWizard(ClientConnection& conn)
{
    const auto reservations = conn.takeReservations();
    // Each reserved name is released from Sessions. A member that was never stored is deleted,
    // while stored members remain.
    for (const qint64 id : reservations) {
        sessions.dropReservation(id);
        const auto member = store.members().byId(id);
        if (member && !member->stored) {
            store.members().remove(id);
        }
    }
}

bool ServiceContext::ownsReservation(ClientConnection& conn, qint64 memberId)
{
    if (conn.holdsReservation(memberId)) {
        return true;
    }
    // Not held by this connection, so the reservation is reclaimed by peer address. On success it
    // joins this connection's list, and the next check passes directly.
    if (sessions.reclaimReservation(memberId, conn.peer())) {
        conn.addReservation(memberId);
        return true;
    }
    return false;
}

bool ServiceContext::isSessionMember(const ClientConnection& conn, const QString& username) const
{
    // Comparison ignores case, so "Demo" matches a session for "demo". Without a session it is
    // always false.
    return conn.memberId() != 0 && username.compare(conn.username(), Qt::CaseInsensitive) == 0;
}

// Gives nullopt alike for no session, an unparsable id, an unknown listing, or another member's
// listing.
std::optional<Listing> ServiceContext::ownedListing(const ClientConnection& conn, const QString& idText) const
{
    if (conn.memberId() == 0) {
        return std::nullopt;
    }
    const auto id = parseId(idText);
    if (!id) {
        return std::nullopt;
    }
    auto listing = store.listings().byId(*id);
    if (!listing || listing->memberId != conn.memberId()) {
        return std::nullopt;
    }
    return listing;
}

bool ServiceContext::issueVerifyCode(ClientConnection& conn, const Member& member)
{
    // The mail limit is checked before a code is made, so a refused request leaves the stored code
    // as it was.
    if (!limits.allowMail(conn.peer(), conn.quota())) {
        return false;
    }
    const QString code = SecretBox::randomCode(8);
    if (!store.members().setVerifyCode(member.id, code)) {
        return false;
    }
    if (!outbox.verificationCode(member.profile.username, member.profile.email, code)) {
        qCWarning(lcOutbox).noquote() << "outbox: cannot write to" << outbox.path();
        // A code that was never written out must not be asked for as if it had been mailed.
        conn.failRequest();
        return false;
    }
    qCInfo(lcOutbox).noquote() << "outbox: a verification code for" << logSafe(member.profile.username)
                               << "is waiting to be mailed";
    return true;
}

QString ServiceContext::passwordOf(const Member& member) const
{
    // An empty sealed value and a failed unseal both give an empty string. Only the failure is
    // logged.
    if (member.sealedPassword.isEmpty()) {
        return QString();
    }
    const auto password = box.unseal(member.sealedPassword);
    if (!password) {
        qCWarning(lcAccounts).noquote()
            << "a stored password cannot be decrypted: is the key file the one the database was made with?";
        return QString();
    }
    return *password;
}

} // namespace hq::server

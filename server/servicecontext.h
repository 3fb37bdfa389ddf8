#pragma once

#include "catalog.h"
#include "clientconnection.h"
#include "config.h"
#include "ratelimits.h"
#include "sessions.h"
#include "store.h"

#include <functional>
#include <optional>

namespace hq::server {

class Outbox;
class SecretBox;
class UploadBook;

// What the handlers of every family reach: the stores, the sessions and the limits, and the session
// steps they share.
class ServiceContext
{
public:
    ServiceContext(const ServerConfig& config, Store& store, const Catalog& catalog, const SecretBox& box,
                   Outbox& outbox, UploadBook& uploads, Sessions& sessions, RateLimits& limits,
                   std::function<ClientConnection*(ConnectionId)> connectionById);

    const ServerConfig& config;
    Store& store;
    const Catalog& catalog;
    const SecretBox& box;
    Outbox& outbox;
    UploadBook& uploads;
    Sessions& sessions;
    RateLimits& limits;

    // The member's session moves to this connection; another connection that held it gets LOGOUT and
    // is closed.
    void logIn(ClientConnection& conn, const Member& member, bool announce);
    void endSession(ClientConnection& conn, bool withLogout);
    // The wizard that used the connection's names is over: stored ones are members now, the rest are
    // given up.
    void releaseWizard(ClientConnection& conn);
    // The name is the connection's wizard's, or one that its lost connection had reserved.
    bool ownsReservation(ClientConnection& conn, qint64 memberId);
    bool isSessionMember(const ClientConnection& conn, const QString& username) const;
    // The listing, when the member logged in on the connection owns it.
    std::optional<Listing> ownedListing(const ClientConnection& conn, const QString& idText) const;
    bool issueVerifyCode(ClientConnection& conn, const Member& member);
    QString passwordOf(const Member& member) const;

private:
    std::function<ClientConnection*(ConnectionId)> m_connectionById;
};

} // namespace hq::server

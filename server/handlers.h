#pragma once

#include "servicecontext.h"

#include <QHash>

#include <functional>

namespace hq::server {

// A request's handler. Handlers are grouped by family, each family in its own file.
using Handler = std::function<void(ServiceContext&, ClientConnection&, const connection::WireMessage&)>;
using HandlerTable = QHash<QString, Handler>;

// Every request that the main port answers on the service's own thread, by code.
const HandlerTable& requestHandlers();

// The families.
void addAccountHandlers(HandlerTable& table);
// The new member's wizard and the profile window ask the same questions with their own prefix.
enum class ProfileFamily
{
    NewMember,
    EditProfile,
};
void addProfileHandlers(HandlerTable& table, ProfileFamily family);
void addListingHandlers(HandlerTable& table);

// Answers a login whose delay is over, or that had none.
void finishLogin(ServiceContext& ctx, ClientConnection& c, const HeldLogin& login);

} // namespace hq::server

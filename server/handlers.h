/*
 * Declares the entry points that answer client requests: `handleRequest` receives a decoded
 * request and picks, by its message type, one of the `handle` overloads declared below. Every
 * overload takes the shared `ServiceContext`, the connection that sent the message, and the
 * message, and answers through that connection when it answers at all. The overloads are grouped
 * by the source file that defines them. `finishLogin` answers a login held back by a delay once
 * that delay ends.
 */
#pragma once

#include "requests.h"
#include "servicecontext.h"

namespace hq::server {

// Answers a request on the service's own thread. The list requests are the list reader's.
void handleRequest(ServiceContext& ctx, ClientConnection& c, const Request& request);

// Answers a login whose delay is over, or that had none.
void finishLogin(ServiceContext& ctx, ClientConnection& c, const HeldLogin& login);

// Connection and account (accounthandlers.cpp).
void handle(ServiceContext& ctx, ClientConnection& c, const protocol::Ping& m);
void handle(ServiceContext& ctx, ClientConnection& c, const protocol::Reconnect& m);
void handle(ServiceContext& ctx, ClientConnection& c, const protocol::Login& m);
void handle(ServiceContext& ctx, ClientConnection& c, const protocol::Logout& m);
void handle(ServiceContext& ctx, ClientConnection& c, const protocol::RequestPass& m);
void handle(ServiceContext& ctx, ClientConnection& c, const protocol::EverifyCheck& m);
void handle(ServiceContext& ctx, ClientConnection& c, const protocol::RequestEverify& m);

// Profiles, in the new member's wizard and the edit profile window alike, each message with its
// family (profilehandlers.cpp).
void handle(ServiceContext& ctx, ClientConnection& c, const protocol::CallTermsOfUse& m);
void handle(ServiceContext& ctx, ClientConnection& c, const protocol::CheckUsername& m);
void handle(ServiceContext& ctx, ClientConnection& c, const protocol::DeleteUser& m);
void handle(ServiceContext& ctx, ClientConnection& c, const protocol::LoadCountry& m);
void handle(ServiceContext& ctx, ClientConnection& c, const protocol::LoadProvState& m);
void handle(ServiceContext& ctx, ClientConnection& c, const protocol::LoadCityTown& m);
void handle(ServiceContext& ctx, ClientConnection& c, const protocol::LoadUserData& m);
void handle(ServiceContext& ctx, ClientConnection& c, const protocol::EditUser& m);

// Listings and their photos (listinghandlers.cpp).
void handle(ServiceContext& ctx, ClientConnection& c, const protocol::DeleteListing& m);
void handle(ServiceContext& ctx, ClientConnection& c, const protocol::LoadCategory& m);
void handle(ServiceContext& ctx, ClientConnection& c, const protocol::LoadSubCategory& m);
void handle(ServiceContext& ctx, ClientConnection& c, const protocol::LoadSpecifics& m);
// Creates the listing only for a stored member, a known category pair and a member under the
// configured listing limit; a refused request gets no answer.
void handle(ServiceContext& ctx, ClientConnection& c, const protocol::AddListing& m);
void handle(ServiceContext& ctx, ClientConnection& c, const protocol::StoreDetails& m);
void handle(ServiceContext& ctx, ClientConnection& c, const protocol::StoreSpecifics& m);
// Removes the listing as `DeleteListing` does, but sends no answer.
void handle(ServiceContext& ctx, ClientConnection& c, const protocol::DeleteNewListing& m);
// Always answers, with an empty listing when the connection does not own the one asked for.
void handle(ServiceContext& ctx, ClientConnection& c, const protocol::LoadListing& m);
void handle(ServiceContext& ctx, ClientConnection& c, const protocol::EditListing& m);
void handle(ServiceContext& ctx, ClientConnection& c, const protocol::PublishListing& m);
// Answers with the id of a new upload, which the client then uses on the photo port; sends nothing
// when no upload can be started.
void handle(ServiceContext& ctx, ClientConnection& c, const protocol::UploadPhoto& m);
void handle(ServiceContext& ctx, ClientConnection& c, const protocol::NoPhoto& m);
// Does nothing: the photo is attached once its bytes arrive on the photo port.
void handle(ServiceContext& ctx, ClientConnection& c, const protocol::UploadDone& m);

} // namespace hq::server

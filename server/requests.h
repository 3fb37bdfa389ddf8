#pragma once

#include "protocol/protocol.h"

#include <QByteArrayView>

#include <optional>
#include <variant>

namespace hq::server {

// Every request that a client may send on the main port, decoded.
// Decoding tries them in this order; the service's handlers are a visit over it, so that one left
// out does not build.
using Request = std::variant<
    // The list of the main window, answered on the reader thread; first, since a refresh sends one per row.
    protocol::GetListItem, protocol::RefreshList, protocol::GetListDone,
    // Connection and account.
    protocol::Ping, protocol::Reconnect, protocol::Login, protocol::Logout, protocol::RequestPass,
    protocol::EverifyCheck, protocol::RequestEverify,
    // Profiles and the new member's wizard.
    protocol::CallTermsOfUse, protocol::CheckUsername, protocol::DeleteUser, protocol::LoadCountry,
    protocol::LoadProvState, protocol::LoadCityTown, protocol::LoadUserData, protocol::EditUser,
    // Listings and their photos.
    protocol::DeleteListing, protocol::LoadCategory, protocol::LoadSubCategory, protocol::LoadSpecifics,
    protocol::AddListing, protocol::StoreDetails, protocol::StoreSpecifics, protocol::DeleteNewListing,
    protocol::LoadListing, protocol::EditListing, protocol::PublishListing, protocol::UploadPhoto, protocol::NoPhoto,
    protocol::UploadDone>;

// The bounds a request must keep before it is split into fields.
struct RequestBounds
{
    qsizetype maxBytes = 0;
    int maxFields = 0;
};

// Why a frame body is no request: too large or too many fields to be one that a client sends (the
// connection is closed), or a code the service does not answer (ignored).
enum class Refusal
{
    TooLarge,
    TooManyFields,
    Unknown,
};

// A frame body within its bounds, split into fields; nothing is decoded yet.
std::variant<protocol::WireMessage, Refusal> splitRequest(QByteArrayView body, const RequestBounds& bounds);
// The request that a message is, or Refusal::Unknown.
std::variant<Request, Refusal> decodeRequest(const protocol::WireMessage& message);
// Both steps: the bytes of a frame body to a request or a refusal.
std::variant<Request, Refusal> decodeRequest(QByteArrayView body, const RequestBounds& bounds);

// The message as a client would send it; decoding it gives the same request.
QString encodeRequest(const Request& request);

// The list requests only read, and are answered on a thread of their own.
bool isListRequest(const Request& request);
bool isListRequest(const protocol::WireMessage& message);

} // namespace hq::server

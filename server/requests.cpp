#include "requests.h"

#include <algorithm>

namespace hq::server {

using connection::WireMessage;

namespace {

// Tries each decoder in turn; the list requests come first, since a refresh sends one per row.
template <typename... Decoders> std::optional<Request> firstOf(const WireMessage& m, Decoders... decoders)
{
    std::optional<Request> out;
    ((out = out ? out : [&]() -> std::optional<Request> {
         if (auto decoded = decoders(m)) {
             return Request(std::move(*decoded));
         }
         return std::nullopt;
     }()),
     ...);
    return out;
}

} // namespace

std::variant<WireMessage, Refusal> splitRequest(QByteArrayView body, const RequestBounds& bounds)
{
    if (body.size() > bounds.maxBytes) {
        return Refusal::TooLarge;
    }
    if (std::count(body.begin(), body.end(), '\xA6') >= bounds.maxFields) {
        return Refusal::TooManyFields;
    }
    return WireMessage::fromBody(body);
}

std::variant<Request, Refusal> decodeRequest(const WireMessage& m)
{
    using namespace protocol;
    auto request = firstOf(
        m, decodeGetListItem, decodeRefreshList, decodeGetListDone, decodePing, decodeReconnect, decodeLogin,
        decodeLogout, decodeRequestPass, decodeEverifyCheck, decodeRequestEverify, decodeCallTermsOfUse,
        decodeCheckUsername, decodeDeleteUser, decodeLoadCountry, decodeLoadProvState, decodeLoadCityTown,
        decodeLoadUserData, decodeEditUser, decodeDeleteListing, decodeLoadCategory, decodeLoadSubCategory,
        decodeLoadSpecifics, decodeAddListing, decodeStoreDetails, decodeStoreSpecifics, decodeDeleteNewListing,
        decodeLoadListing, decodeEditListing, decodePublishListing, decodeUploadPhoto, decodeNoPhoto, decodeUploadDone);
    if (!request) {
        return Refusal::Unknown;
    }
    return std::move(*request);
}

std::variant<Request, Refusal> decodeRequest(QByteArrayView body, const RequestBounds& bounds)
{
    auto split = splitRequest(body, bounds);
    if (const auto* refusal = std::get_if<Refusal>(&split)) {
        return *refusal;
    }
    return decodeRequest(std::get<WireMessage>(split));
}

QString encodeRequest(const Request& request)
{
    return std::visit([](const auto& r) { return protocol::encode(r); }, request);
}

bool isListRequest(const Request& request)
{
    return std::holds_alternative<protocol::GetListItem>(request) ||
           std::holds_alternative<protocol::RefreshList>(request) ||
           std::holds_alternative<protocol::GetListDone>(request);
}

bool isListRequest(const WireMessage& message)
{
    const QString code = message.code();
    return code == protocol::code::GetListItem || code == protocol::code::RefreshList ||
           code == protocol::code::GetListDone;
}

} // namespace hq::server

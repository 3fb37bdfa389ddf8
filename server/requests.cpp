#include "requests.h"

#include <algorithm>
#include <utility>

namespace hq::server {

using protocol::WireMessage;

namespace {

// Tries each kind of request in the variant's order, so that a request added to it is decoded with
// no other change; the list requests come first, since a refresh sends one per row.
template <std::size_t... Index> std::optional<Request> firstOf(const WireMessage& m, std::index_sequence<Index...>)
{
    std::optional<Request> out;
    const auto take = [&](auto decoded) {
        if (decoded) {
            out.emplace(std::move(*decoded));
        }
    };
    (..., (out ? void() : take(std::variant_alternative_t<Index, Request>::decode(m))));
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
    auto request = firstOf(m, std::make_index_sequence<std::variant_size_v<Request>>());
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

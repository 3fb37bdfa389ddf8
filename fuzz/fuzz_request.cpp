// The service's decoding of a request on outside bytes. Whatever arrives, a body past its bounds is
// refused before it is split, and a decoded request is one the protocol gives back unchanged: encoded
// as a client would send it, it carries the same code and decodes to the same request.

#include <requests.h>

#include "protocol/textcodec.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace hq::server;
    if (size < 2) {
        return 0;
    }
    // The first two bytes pick the bounds, so that both sides of each are reached.
    const RequestBounds bounds{qsizetype(data[0]) * 64, data[1] % 72};
    const QByteArrayView body(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));
    const auto decoded = decodeRequest(body, bounds);

    const qsizetype separators = std::count(body.begin(), body.end(), '\xA6');
    if (body.size() > bounds.maxBytes) {
        check(std::get_if<Refusal>(&decoded) && *std::get_if<Refusal>(&decoded) == Refusal::TooLarge);
        return 0;
    }
    if (separators >= bounds.maxFields) {
        check(std::get_if<Refusal>(&decoded) && *std::get_if<Refusal>(&decoded) == Refusal::TooManyFields);
        return 0;
    }
    const auto message = hq::protocol::WireMessage::fromBody(body);
    const auto* request = std::get_if<Request>(&decoded);
    if (!request) {
        check(*std::get_if<Refusal>(&decoded) == Refusal::Unknown);
        check(!isListRequest(message));
        return 0;
    }
    check(isListRequest(*request) == isListRequest(message));

    const QString encoded = encodeRequest(*request);
    const QByteArray bytes = hq::protocol::encodeText(encoded);
    check(hq::protocol::WireMessage::fromBody(bytes).code() == message.code());
    const RequestBounds roomy{qsizetype(bytes.size()), int(bytes.count('\xA6')) + 1};
    const auto again = decodeRequest(bytes, roomy);
    const auto* same = std::get_if<Request>(&again);
    check(same && same->index() == request->index() && encodeRequest(*same) == encoded);
    return 0;
}

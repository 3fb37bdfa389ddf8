// The web host's request reading on outside bytes. Whatever arrives, the outcome is one of the
// host's answers and keeps its bounds: a complete request lies within the buffer and the size
// bound, starts with a path, and is read the same without the bytes that follow it; a buffer past
// the bound is never left waiting for more.

#include <webhostrequest.h>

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
    if (size == 0) {
        return 0;
    }
    using hq::server::WebRequest;
    // The first byte picks the bound, so that both sides of it are reached.
    const qsizetype maxBytes = 64 + qsizetype(data[0]) * 16;
    const QByteArrayView buffer(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const WebRequest request = hq::server::parseWebRequest(buffer, maxBytes);

    switch (request.outcome) {
    case WebRequest::Outcome::Incomplete:
        check(buffer.size() <= maxBytes);
        break;
    case WebRequest::Outcome::Refused:
        check(request.status == 400 || request.status == 413 || request.status == 431 || request.status == 501);
        break;
    case WebRequest::Outcome::Complete: {
        check(request.size > 0 && request.size <= buffer.size() && request.size <= maxBytes);
        check(request.target.startsWith('/') && !request.method.isEmpty());
        const qsizetype headEnd = buffer.indexOf(QByteArrayView("\r\n\r\n"));
        const QByteArrayView head = buffer.first(headEnd + 4);
        check(!head.contains('\0') && head.indexOf(QByteArrayView("\r\n ")) < 0 &&
              head.indexOf(QByteArrayView("\r\n\t")) < 0);
        const WebRequest alone = hq::server::parseWebRequest(buffer.first(request.size), maxBytes);
        check(alone.outcome == WebRequest::Outcome::Complete && alone.size == request.size &&
              alone.method == request.method && alone.target == request.target && alone.keepAlive == request.keepAlive);
        break;
    }
    }
    return 0;
}

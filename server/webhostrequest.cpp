/*
 * Reads a request from the front of a connection's buffer in stages. It first finds where the head
 * ends and refuses folded lines. Boost.Beast's parser then checks the head alone, and the version,
 * target, Transfer-Encoding, length and Host rules follow. Only after all that does it measure
 * whether the whole body has arrived. A refusal carries the status to answer, an unfinished
 * request comes back as Incomplete, and a finished one carries its method, target, keep-alive and
 * size.
 */
#include "webhostrequest.h"

#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>

#include <limits>

namespace hq::server {

namespace {

// Builds the answer for a request that is refused and then closed; only the outcome and the status
// are set.
WebRequest refused(int status)
{
    WebRequest request;
    request.outcome = WebRequest::Outcome::Refused;
    request.status = status;
    return request;
}

} // namespace

WebRequest parseWebRequest(QByteArrayView buffer, qsizetype maxBytes)
{
    const qsizetype headEnd = buffer.indexOf(QByteArrayView("\r\n\r\n"));
    // Without a blank line the result depends on size alone: past maxBytes it is 431, otherwise
    // more bytes are awaited. With maxBytes 8192, a head whose blank line starts at 8190 is 8194
    // bytes long and is refused even before the body.
    if (headEnd < 0 || headEnd + 4 > maxBytes) {
        return buffer.size() > maxBytes || headEnd + 4 > maxBytes ? refused(431) : WebRequest{};
    }
    const qsizetype headSize = headEnd + 4;
    const QByteArrayView head = buffer.first(headSize);
    // The parser would join a folded line into its field; a proxy might not.
    if (head.indexOf(QByteArrayView("\r\n ")) >= 0 || head.indexOf(QByteArrayView("\r\n\t")) >= 0) {
        return refused(400);
    }

    namespace http = boost::beast::http;
    http::request_parser<http::empty_body> parser;
    // Stopping after the header means only the head's bytes are fed in, and the header limit is
    // exactly the head's own size.
    parser.eager(false);
    parser.header_limit(std::uint32_t(headSize));
    // The bound on head and body together is checked below.
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    boost::beast::error_code error;
    const std::size_t used = parser.put(boost::asio::const_buffer(head.data(), std::size_t(headSize)), error);
    // A head that the parser did not take whole, byte for byte, is refused rather than read
    // partly.
    if (error || !parser.is_header_done() || used != std::size_t(headSize)) {
        return refused(400);
    }
    const auto& message = parser.get();
    if (message.version() != 10 && message.version() != 11) {
        return refused(400);
    }
    const auto target = message.target();
    if (target.empty() || target.front() != '/') {
        return refused(400);
    }
    if (message.find(http::field::transfer_encoding) != message.end()) {
        return refused(501);
    }
    const std::uint64_t bodySize = parser.content_length().value_or(0);
    // The subtraction cannot go negative because headSize ≤ maxBytes was checked above. With
    // maxBytes 1000 and a 200-byte head, a Content-Length of 801 is refused.
    if (bodySize > std::uint64_t(maxBytes - headSize)) {
        return refused(413);
    }

    // RFC 9112 section 3.2: exactly one Host in HTTP/1.1, never two in any version.
    const auto hosts = message.count(http::field::host);
    if (hosts > 1 || (hosts == 0 && message.version() == 11)) {
        return refused(400);
    }

    WebRequest request;
    request.size = headSize + qsizetype(bodySize);
    // Still Incomplete, but the size is already known, so the caller can tell how many bytes the
    // whole request needs.
    if (buffer.size() < request.size) {
        return request;
    }
    request.outcome = WebRequest::Outcome::Complete;
    const auto method = message.method_string();
    request.method = QByteArray(method.data(), qsizetype(method.size()));
    request.target = QByteArray(target.data(), qsizetype(target.size()));
    request.keepAlive = message.keep_alive();
    return request;
}

} // namespace hq::server

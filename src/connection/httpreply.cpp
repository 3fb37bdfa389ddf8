/*
 * Wraps a Boost.Beast response parser in a three-state reader. feed appends bytes to m_pending,
 * and parse hands them to the parser in a loop. While doing so it bounds the head itself, checks
 * the status and encoding once the head is complete, and starts a fresh parser after an interim
 * 1xx reply. finish handles the end of the connection and completes a body delimited only by the
 * close. Every failure goes through fail, which drops buffered bytes and the body and freezes the
 * state, so later feed and finish calls just return it.
 */
#include "httpreply.h"

#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

namespace hq::connection {

namespace http = boost::beast::http;

// Defined here so the header does not need Beast; because the unique_ptr's destructor must see
// this complete type, the reader's destructor is defaulted in this file.
struct HttpReplyReader::Parser
{
    http::response_parser<http::string_body> parser;
};

namespace {

// Header values go into messages as they came: only printable ASCII, and not much of it.
QString printable(boost::beast::string_view text)
{
    // A 250-character value shows its first 200 characters plus "..."; tabs and any byte outside
    // 0x20..0x7e show as '?'.
    constexpr std::size_t MaxShown = 200;
    QString shown;
    for (const char c : text.substr(0, MaxShown)) {
        shown += c >= 0x20 && c < 0x7f ? QChar::fromLatin1(c) : QChar(u'?');
    }
    if (text.size() > MaxShown) {
        shown += QStringLiteral("...");
    }
    return shown;
}

} // namespace

HttpReplyReader::HttpReplyReader(qsizetype maxHeadBytes, qsizetype maxBodyBytes)
    : m_maxHeadBytes(maxHeadBytes)
    , m_maxBodyBytes(maxBodyBytes)
{
    newParser();
}

HttpReplyReader::~HttpReplyReader() = default;

void HttpReplyReader::newParser()
{
    m_parser = std::make_unique<Parser>();
    // Beast takes the head bound as 32 bits and the body bound as 64 bits.
    m_parser->parser.header_limit(std::uint32_t(m_maxHeadBytes));
    m_parser->parser.body_limit(std::uint64_t(m_maxBodyBytes));
    m_headChecked = false;
    // The parser that follows a 1xx reply counts its head from zero, while m_pending keeps the
    // bytes after the interim reply.
    m_headRead = 0;
}

HttpReplyReader::State HttpReplyReader::fail(const QString& error)
{
    m_state = State::Failed;
    m_error = error;
    m_pending.clear();
    m_body.clear();
    return m_state;
}

HttpReplyReader::State HttpReplyReader::feed(QByteArrayView bytes)
{
    if (m_state != State::Reading) {
        return m_state;
    }
    m_pending.append(bytes);
    return parse();
}

HttpReplyReader::State HttpReplyReader::parse()
{
    auto& parser = m_parser->parser;
    while (m_state == State::Reading && !m_pending.isEmpty()) {
        const bool inHead = !parser.is_header_done();
        if (inHead) {
            // The parser's own bound on the head holds only while it has not seen the head's end, and
            // it takes the head line by line as it comes: the bound is kept here, on the whole head.
            const qsizetype end = m_pending.indexOf("\r\n\r\n");
            // Example: with a bound of 16384, 16000 head bytes already taken and "\r\n\r\n" at
            // index 400, 16000 + 404 exceeds the bound and fails; with no terminator yet, the
            // whole pending buffer counts.
            if (m_headRead + (end < 0 ? m_pending.size() : end + 4) > m_maxHeadBytes) {
                return fail(QStringLiteral("the reply's head is larger than %1 bytes").arg(m_maxHeadBytes));
            }
        }
        boost::beast::error_code error;
        const std::size_t used =
            parser.put(boost::asio::const_buffer(m_pending.constData(), std::size_t(m_pending.size())), error);
        // put may take fewer bytes than it was given; the rest stays pending for the next round of
        // the loop or the next feed.
        m_pending.remove(0, qsizetype(used));
        if (inHead) {
            m_headRead += qsizetype(used);
        }
        if (error == http::error::need_more) {
            // A head arrives whole or not at all; the parser takes it again with what follows.
            if (used == 0) {
                return m_state;
            }
            continue;
        }
        if (error == http::error::header_limit) {
            return fail(QStringLiteral("the reply's head is larger than %1 bytes").arg(m_maxHeadBytes));
        }
        if (error == http::error::body_limit) {
            return fail(QStringLiteral("the document is larger than %1 bytes").arg(m_maxBodyBytes));
        }
        if (error) {
            return fail(
                QStringLiteral("the reply is not well-formed HTTP (%1)").arg(QString::fromStdString(error.message())));
        }
        // m_headChecked makes this run once per parser, so a bad status or encoding fails the
        // reply as soon as its head is in, before any body is waited for.
        if (parser.is_header_done() && checkHead() != State::Reading) {
            return m_state;
        }
        if (parser.is_done()) {
            // An interim reply ("100 Continue") comes before the real one.
            const unsigned status = parser.get().result_int();
            if (status >= 100 && status < 200) {
                newParser();
                // The fresh parser continues with the bytes left after the interim reply.
                return parse();
            }
            const std::string& body = parser.get().body();
            m_body = QByteArray(body.data(), qsizetype(body.size()));
            m_state = State::Done;
            // Bytes after a complete reply are dropped.
            m_pending.clear();
        }
    }
    return m_state;
}

HttpReplyReader::State HttpReplyReader::checkHead()
{
    if (m_headChecked) {
        return m_state;
    }
    m_headChecked = true;
    const auto& message = m_parser->parser.get();
    if (message.version() != 10 && message.version() != 11) {
        return fail(QStringLiteral("the reply is not HTTP/1.0 or HTTP/1.1"));
    }
    const unsigned status = message.result_int();
    const QString statusLine = QString::number(status) + u' ' + printable(message.reason());
    // Interim replies pass here and are discarded by parse once complete; 101 falls through to the
    // status != 200 failure.
    if (status >= 100 && status < 200 && status != 101) {
        return m_state;
    }
    if (status >= 300 && status < 400) {
        const auto location = message.find(http::field::location);
        return fail(QStringLiteral("the web host answered %1 and sends the client to %2; redirects are not "
                                   "followed, so set the web host to the one that serves the document")
                        .arg(statusLine,
                             location == message.end() ? QStringLiteral("no address") : printable(location->value())));
    }
    if (status != 200) {
        return fail(QStringLiteral("the web host answered %1").arg(statusLine));
    }
    const auto encoding = message.find(http::field::content_encoding);
    // The comparison ignores case, so "Identity" is accepted too.
    if (encoding != message.end() && !boost::beast::iequals(encoding->value(), "identity")) {
        return fail(QStringLiteral("the web host sent the document encoded (%1), which was not asked for")
                        .arg(printable(encoding->value())));
    }
    return m_state;
}

HttpReplyReader::State HttpReplyReader::finish()
{
    if (m_state != State::Reading) {
        return m_state;
    }
    auto& parser = m_parser->parser;
    // No byte ever arrived: neither the parser nor the buffer has any.
    if (!parser.got_some() && m_pending.isEmpty()) {
        return fail(QStringLiteral("the web host closed the connection without answering"));
    }
    boost::beast::error_code error;
    // Only when every byte was taken and the head is complete can the close end the body; put_eof
    // reports an error if a length or chunked body is still short.
    if (m_pending.isEmpty() && parser.is_header_done()) {
        // A body without a length or chunks ends with the connection.
        parser.put_eof(error);
        if (!error && parser.is_done()) {
            const std::string& body = parser.get().body();
            m_body = QByteArray(body.data(), qsizetype(body.size()));
            m_state = State::Done;
            return m_state;
        }
    }
    return fail(QStringLiteral("the web host closed the connection before the document was complete"));
}

} // namespace hq::connection

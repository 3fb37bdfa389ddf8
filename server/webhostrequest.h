#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace hq::server {

// The head of one HTTP/1.1 request at the front of a connection's buffer, read strictly: what a
// proxy in front could read differently (two lengths, a space before a colon, a folded line, a
// control byte in a value, a bare line feed, a missing or doubled Host) is refused, as RFC 9112 asks.
struct WebRequest
{
    enum class Outcome
    {
        Incomplete, // more bytes are needed
        Complete,
        Refused, // answer `status` and close
    };
    Outcome outcome = Outcome::Incomplete;
    int status = 0;
    QByteArray method;
    QByteArray target;
    bool keepAlive = false;
    // The bytes of the whole request, head and body, once complete.
    qsizetype size = 0;
};

// Reads the request at the start of `buffer`, which holds at most maxBytes + 1 bytes: a request
// whose head and body together pass maxBytes is refused (431 for the head, 413 for the body) as
// soon as its head says so.
WebRequest parseWebRequest(QByteArrayView buffer, qsizetype maxBytes);

} // namespace hq::server

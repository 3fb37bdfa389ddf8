/*
 * Serves a small HTTP/1.1 site on the web port: a version text, a health check, an upgrade page,
 * and published listing pages with their photos. The listener hands sockets to accept, which keeps
 * one Client per socket with its buffer, answer count and waiting timer. readyRead and finished
 * writes call serve, which reads up to the request bound and lets answerOne parse, route and reply
 * to one request at a time. A timer drives sweep, which ends connections waiting past the request
 * timeout; reap drops disconnected clients; makeRoom aborts an unfinished request from the busiest
 * address group when the port is full.
 */
#include "webhost.h"

#include "fields.h"
#include "logging.h"
#include "pages.h"
#include "webhostrequest.h"

#include <QRegularExpression>
#include <QTcpSocket>

namespace hq::server {

namespace {

WebResponse page(const QString& html, int status = 200)
{
    // The security policy allows same-origin images and inline styles only, with no scripts, base
    // or form targets.
    WebResponse response{status, QByteArrayLiteral("text/html; charset=utf-8"), html.toUtf8(), {}};
    response.headers = {
        {QByteArrayLiteral("Content-Security-Policy"),
         QByteArrayLiteral("default-src 'none'; img-src 'self'; style-src 'unsafe-inline'; base-uri 'none'; "
                           "form-action 'none'")},
        {QByteArrayLiteral("X-Content-Type-Options"), QByteArrayLiteral("nosniff")},
        {QByteArrayLiteral("Referrer-Policy"), QByteArrayLiteral("no-referrer")},
        {QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-cache")},
    };
    return response;
}

WebResponse notFound()
{
    return page(notFoundPage(), 404);
}

// A refusal that ends the connection: its body says nothing more than its status.
WebResponse refusal(int status)
{
    // The body is empty, so the reply carries Content-Length 0.
    return WebResponse{status, QByteArrayLiteral("text/plain; charset=utf-8"), {}, {}};
}

QByteArray reason(int status)
{
    // Any status not listed gets the text "Error" in the status line.
    switch (status) {
    case 200:
        return QByteArrayLiteral("OK");
    case 400:
        return QByteArrayLiteral("Bad Request");
    case 404:
        return QByteArrayLiteral("Not Found");
    case 405:
        return QByteArrayLiteral("Method Not Allowed");
    case 408:
        return QByteArrayLiteral("Request Timeout");
    case 413:
        return QByteArrayLiteral("Content Too Large");
    case 431:
        return QByteArrayLiteral("Request Header Fields Too Large");
    case 501:
        return QByteArrayLiteral("Not Implemented");
    case 503:
        return QByteArrayLiteral("Service Unavailable");
    default:
        return QByteArrayLiteral("Error");
    }
}

} // namespace

WebHost::WebHost(const ServerConfig& config, const Store& store, const Catalog& catalog, QObject* parent)
    : QObject(parent)
    , m_config(config)
    , m_store(store)
    , m_catalog(catalog)
    , m_listener(QStringLiteral("web host"), config.maxWebConnections, config.maxWebConnectionsPerAddress,
                 config.reservedDescriptors)
{
    connect(&m_listener, &Listener::accepted, this, &WebHost::accept);
    m_listener.setMakeRoom([this](const QHostAddress&, int held) { return makeRoom(held); });
    // The sweep period is a quarter of the request timeout, held between 10 ms and 1 s: a 2 s
    // timeout sweeps every 500 ms, a 20 ms one every 10 ms.
    m_sweep.setInterval(std::clamp<std::chrono::milliseconds>(m_config.webRequestTimeout / 4, 10ms, 1s));
    connect(&m_sweep, &QTimer::timeout, this, &WebHost::sweep);
}

WebHost::~WebHost()
{
    close();
}

bool WebHost::listen(QString* error)
{
    if (!m_listener.listen(m_config.listenAddress, m_config.webPort, error)) {
        return false;
    }
    // Sweeping starts only after the port is bound.
    m_sweep.start();
    return true;
}

void WebHost::close()
{
    m_sweep.stop();
    m_listener.close();
    // Sockets are deleted directly here, not deferred, and their entries dropped.
    for (Client& c : m_clients) {
        delete c.socket;
    }
    m_clients.clear();
}

void WebHost::accept(QTcpSocket* socket)
{
    socket->setParent(this);
    // Qt's own buffer stops taking bytes from the system at the request bound.
    socket->setReadBufferSize(m_config.maxWebRequestBytes + 1);
    m_clients.push_back(Client{socket, addressGroup(socket->peerAddress()), {}, {}});
    m_clients.back().waiting.start();
    // Looks the Client up by socket on each signal instead of holding a pointer, and yields null
    // once reap has removed the entry.
    const auto find = [this, socket]() -> Client* {
        for (Client& c : m_clients) {
            if (c.socket == socket) {
                return &c;
            }
        }
        return nullptr;
    };
    connect(socket, &QTcpSocket::readyRead, this, [this, find] {
        if (Client* c = find()) {
            serve(*c);
        }
    });
    // Only when every written byte has been taken is the timer restarted and the next buffered
    // request served, matching serve's own bytesToWrite condition.
    connect(socket, &QTcpSocket::bytesWritten, this, [this, find, socket] {
        if (Client* c = find(); c && socket->bytesToWrite() == 0) {
            // The exchange ends when its answer has been taken.
            c->waiting.restart();
            serve(*c);
        }
    });
    // The socket's deletion is deferred and the Client's removal is queued, so neither happens
    // inside the signal.
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        socket->deleteLater();
        QMetaObject::invokeMethod(this, &WebHost::reap, Qt::QueuedConnection);
    });
    // Bytes already buffered at accept are served at once rather than waiting for another
    // readyRead.
    if (socket->bytesAvailable() > 0) {
        serve(m_clients.back());
    }
}

// Counts open connections per address group, then takes a client whose group holds strictly more
// than held + 1, preferring the largest group. Example: with held 2 a group needs at least 4 open
// connections to lose one. Returns false when no group qualifies.
bool WebHost::makeRoom(int held)
{
    const auto open = [](const Client& c) { return c.socket && c.socket->state() == QAbstractSocket::ConnectedState; };
    QHash<QHostAddress, int> perGroup;
    for (const Client& c : m_clients) {
        if (open(c)) {
            ++perGroup[c.group];
        }
    }
    // An answer being written is let finish; only a head still awaited is given up.
    Client* victim = nullptr;
    int most = held + 1;
    for (Client& c : m_clients) {
        if (open(c) && c.socket->bytesToWrite() == 0 && perGroup.value(c.group) > most) {
            victim = &c;
            most = perGroup.value(c.group);
        }
    }
    if (!victim) {
        return false;
    }
    // One line a minute at most, however hard the port is pressed.
    if (!m_lastDisplacedReport.isValid() || m_lastDisplacedReport.elapsed() >= 60 * 1000) {
        qCWarning(lcListener).noquote()
            << QStringLiteral("web host: the port is full (%1 connections); closing unfinished requests of the "
                              "addresses holding the most, now from %2, to serve newcomers")
                   .arg(m_config.maxWebConnections)
                   .arg(victim->group.toString());
        m_lastDisplacedReport.start();
    }
    // abort closes at once, and true reports that a connection was closed.
    victim->socket->abort();
    return true;
}

void WebHost::serve(Client& c)
{
    QTcpSocket* socket = c.socket;
    // The next request waits until the previous answer has been handed on.
    while (socket && socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() == 0) {
        // Reads at most one byte past maxWebRequestBytes in total, so an oversized request shows
        // as too long without buffering more: with a bound of 8192 and 8000 bytes held, up to 193
        // are read.
        const qsizetype room = m_config.maxWebRequestBytes + 1 - c.buffer.size();
        if (room > 0 && socket->bytesAvailable() > 0) {
            c.buffer += socket->read(room);
        }
        // The loop stops when answerOne returns false: the request is incomplete, refused, or
        // closes the connection.
        if (!answerOne(c)) {
            return;
        }
    }
}

bool WebHost::answerOne(Client& c)
{
    // Blank CRLF pairs before a request are skipped.
    while (c.buffer.startsWith("\r\n")) {
        c.buffer.remove(0, 2);
    }
    const WebRequest request = parseWebRequest(c.buffer, m_config.maxWebRequestBytes);
    if (request.outcome == WebRequest::Outcome::Refused) {
        reply(c, refusal(request.status), false, false);
        return false;
    }
    if (request.outcome == WebRequest::Outcome::Incomplete) {
        return false;
    }
    // Only this request's bytes are removed, leaving any pipelined next request in the buffer.
    c.buffer.remove(0, request.size);
    // A connection serves a bounded number of requests, so that one never read cannot be fed
    // answers for ever while the system's buffers take them.
    const bool keepOpen = request.keepAlive && ++c.answered < m_config.maxWebRequestsPerConnection;
    const bool head = request.method == "HEAD";
    // Other methods get 405 with Allow, and the connection stays open as keepOpen says.
    if (request.method != "GET" && !head) {
        WebResponse refused = refusal(405);
        refused.headers.append({QByteArrayLiteral("Allow"), QByteArrayLiteral("GET, HEAD")});
        reply(c, refused, false, keepOpen);
        return keepOpen;
    }
    QByteArray target = request.target;
    // The query is cut before percent-decoding, so an encoded %3F stays in the path.
    const qsizetype query = target.indexOf('?');
    if (query >= 0) {
        target.truncate(query);
    }
    // A page read while the database failed is not a page that does not exist.
    const quint64 failures = m_store.failures();
    // The store's failure count is compared before and after routing; any rise turns the answer
    // into 503 unless it already is one.
    WebResponse response = route(QString::fromUtf8(QByteArray::fromPercentEncoding(target)));
    if (m_store.failures() != failures && response.status != 503) {
        response = refusal(503);
    }
    reply(c, response, head, keepOpen);
    return keepOpen;
}

void WebHost::reply(Client& c, const WebResponse& response, bool head, bool keepOpen)
{
    // Content-Length is the body's size even for HEAD, whose body is then left out.
    QByteArray out = QByteArrayLiteral("HTTP/1.1 ") + QByteArray::number(response.status) + ' ' +
                     reason(response.status) + QByteArrayLiteral("\r\nContent-Type: ") + response.contentType +
                     QByteArrayLiteral("\r\nContent-Length: ") + QByteArray::number(response.body.size()) +
                     QByteArrayLiteral("\r\n");
    for (const auto& [name, value] : response.headers) {
        out += name + QByteArrayLiteral(": ") + value + QByteArrayLiteral("\r\n");
    }
    if (!keepOpen) {
        out += QByteArrayLiteral("Connection: close\r\n");
    }
    out += QByteArrayLiteral("\r\n");
    if (!head) {
        out += response.body;
    }
    c.socket->write(out);
    // When closing, the buffer is cleared so no further request is parsed, and disconnectFromHost
    // lets the written answer go before closing.
    if (!keepOpen) {
        // The last answer gets the whole time to be taken.
        c.waiting.restart();
        c.buffer.clear();
        c.socket->disconnectFromHost();
    }
}

void WebHost::sweep()
{
    const qint64 limit = m_config.webRequestTimeout.count();
    for (Client& c : m_clients) {
        // Skips clients already gone, unconnected, or not yet past the timeout.
        if (!c.socket || c.socket->state() == QAbstractSocket::UnconnectedState || c.waiting.elapsed() <= limit) {
            continue;
        }
        // Pending output or a socket already closing is aborted, an idle connection with nothing
        // buffered is closed quietly, and a partial request gets 408 and is closed.
        if (c.socket->bytesToWrite() > 0 || c.socket->state() != QAbstractSocket::ConnectedState) {
            // An answer that is not taken within the time is not waited for.
            c.socket->abort();
        } else if (c.buffer.isEmpty()) {
            c.socket->disconnectFromHost();
        } else {
            reply(c, refusal(408), false, false);
        }
    }
}

void WebHost::reap()
{
    // Drops entries whose socket is null or unconnected.
    m_clients.remove_if(
        [](const Client& c) { return !c.socket || c.socket->state() == QAbstractSocket::UnconnectedState; });
}

WebResponse WebHost::route(const QString& path) const
{
    // The body is the advertised value, "!#!", then the required version, encoded as Latin-1.
    if (path == QLatin1String("/IntPro.txt")) {
        // No line break after the version: the client compares it exactly.
        WebResponse response{200,
                             QByteArrayLiteral("text/plain; charset=windows-1252"),
                             (m_config.advertised() + QStringLiteral("!#!") + m_config.requiredVersion).toLatin1(),
                             {{QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-store")}}};
        return response;
    }
    // The balancer's question: an instance whose database is away sends its clients elsewhere.
    if (path == QLatin1String("/health")) {
        // The store check alone picks 200 or 503.
        const bool healthy = m_store.check();
        return WebResponse{healthy ? 200 : 503,
                           QByteArrayLiteral("text/plain; charset=utf-8"),
                           healthy ? QByteArrayLiteral("serving\n") : QByteArrayLiteral("database unavailable\n"),
                           {{QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-store")}}};
    }
    if (path == QLatin1String("/postalisting.htm")) {
        return page(upgradePage(m_config.requiredVersion));
    }
    // Each prefix maps to a member function; a remainder holding '/' gives 404, and since the path
    // is already decoded, an encoded %2F counts too.
    for (const auto& [prefix, serve] : {std::pair{QLatin1String("/listings/"), &WebHost::listing},
                                        std::pair{QLatin1String("/photos/"), &WebHost::photo}}) {
        if (path.startsWith(prefix)) {
            const QString name = path.mid(prefix.size());
            return name.contains(QLatin1Char('/')) ? notFound() : (this->*serve)(name);
        }
    }
    return notFound();
}

std::optional<Listing> WebHost::publishedListing(const QRegularExpressionMatch& match) const
{
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    // A failed match, an unparsable or unknown id, or an unpublished listing all give nullopt,
    // which callers answer with 404.
    const auto id = parseId(match.captured(1));
    auto l = id ? m_store.listings().byId(*id) : std::nullopt;
    if (!l || !l->published) {
        return std::nullopt;
    }
    return l;
}

WebResponse WebHost::listing(const QString& name) const
{
    // \z, not $: a path may end in a decoded line feed, before which $ would match too.
    static const QRegularExpression Pattern(QStringLiteral("\\A([0-9]{1,18})(-printable)?\\.htm\\z"));
    // One to 18 digits, an optional "-printable", then ".htm": "42-printable.htm" is listing 42
    // with the printable flag from hasCaptured(2).
    const auto match = Pattern.match(name);
    const auto l = publishedListing(match);
    if (!l) {
        return notFound();
    }
    const auto seller = m_store.members().byId(l->memberId);
    // A listing whose member cannot be found is also 404.
    if (!seller) {
        return notFound();
    }
    return page(
        listingPage(*l, seller->profile, m_catalog, m_store.listings().photoSlots(l->id), match.hasCaptured(2)));
}

WebResponse WebHost::photo(const QString& name) const
{
    // Digits, a dash, slot 1 to 4, then ".jpg": "42-3.jpg" is listing 42, slot 3.
    static const QRegularExpression Pattern(QStringLiteral("\\A([0-9]{1,18})-([1-4])\\.jpg\\z"));
    const auto match = Pattern.match(name);
    const auto l = publishedListing(match);
    if (!l) {
        return notFound();
    }
    const auto image = m_store.listings().photo(l->id, match.captured(2).toInt());
    if (!image) {
        return notFound();
    }
    // Sends the image's stored MIME type with nosniff and no-cache, without the page policy
    // headers.
    return WebResponse{200,
                       image->mimeType,
                       image->bytes,
                       {{QByteArrayLiteral("X-Content-Type-Options"), QByteArrayLiteral("nosniff")},
                        {QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-cache")}}};
}

} // namespace hq::server

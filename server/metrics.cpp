/*
 * Holds the process-wide counters and latency histograms and writes them in the Prometheus text
 * format, and serves them over a small HTTP endpoint. The hooks in the header add to the atomics
 * in the single Metrics object. Metrics::text renders it with writeHeader, writeSample and
 * LatencyHistogram::write. On the endpoint, Listener hands each accepted socket to accept, and
 * read gathers bytes until parseWebRequest has a whole request. answer then writes the reply and
 * closes the connection.
 */
#include "metrics.h"

#include "listen.h"
#include "webhostrequest.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace hq::server {

namespace {

// read never lets a connection's buffer grow past one byte beyond this.
constexpr qsizetype MaxRequestBytes = 8 * 1024;
constexpr int AnswerWithinMs = 10000;
constexpr int MaxConnections = 16;
constexpr int MaxConnectionsPerAddress = 4;

// Indexed by enum value, so each list must follow its enum's order; the static_asserts check only
// the counts, not the order.
const char* const LoginOutcomeNames[] = {"good", "bad", "verify", "suspended", "taken_up"};
const char* const FamilyNames[] = {"account",      "keepalive",     "new_member", "edit_profile", "new_listing",
                                   "edit_listing", "change_photos", "main",       "lists",        "other"};
const char* const LimitNames[] = {"connection_slots", "login_back_off", "mail_quota",
                                  "profile_quota",    "upload_quota",   "unverified_names"};
static_assert(std::size(LoginOutcomeNames) == size_t(LoginOutcome::Count_));
static_assert(std::size(FamilyNames) == size_t(RequestFamily::Count_));
static_assert(std::size(LimitNames) == size_t(Limit::Count_));

// Up to 15 significant digits in the shortest form, e.g. 0.0005 gives "0.0005" and 1 gives "1".
QByteArray number(double value)
{
    return QByteArray::number(value, 'g', 15);
}

// label("outcome", "good") gives outcome="good"; the value is not escaped, and here it is only
// ever a fixed literal.
QByteArray label(const char* name, const char* value)
{
    return QByteArray(name) + "=\"" + value + '"';
}

} // namespace

Metrics& metrics()
{
    // A function-local static, built on the first call and shared by every caller.
    static Metrics s_metrics;
    return s_metrics;
}

RequestFamily requestFamily(const QString& code)
{
    // Prefixes are tried in array order before the exact names. No code maps to Lists here.
    static const std::pair<QLatin1String, RequestFamily> prefixes[] = {
        {QLatin1String("NM_"), RequestFamily::NewMember},    {QLatin1String("EP_"), RequestFamily::EditProfile},
        {QLatin1String("NL_"), RequestFamily::NewListing},   {QLatin1String("EL_"), RequestFamily::EditListing},
        {QLatin1String("CP_"), RequestFamily::ChangePhotos}, {QLatin1String("MAIN_"), RequestFamily::MainWindow},
    };
    for (const auto& [prefix, family] : prefixes) {
        if (code.startsWith(prefix)) {
            return family;
        }
    }
    if (code == QLatin1String("PING")) {
        return RequestFamily::KeepAlive;
    }
    static const QLatin1String account[] = {QLatin1String("LOGIN"),        QLatin1String("LOGOUT"),
                                            QLatin1String("RECONNECT"),    QLatin1String("REQUESTPASS"),
                                            QLatin1String("EVERIFYCHECK"), QLatin1String("REQUESTEVERIFY")};
    for (const QLatin1String& a : account) {
        if (code == a) {
            return RequestFamily::Account;
        }
    }
    return RequestFamily::Other;
}

// Uses the first bound that is not below the time. For 3 ms, 0.003 is above 0.0025 and not above
// 0.005, so i = 3. Anything over 2.5 s runs past every bound to i = 12, the last slot.
void LatencyHistogram::observe(std::chrono::nanoseconds elapsed, quint64 times)
{
    const double seconds = std::chrono::duration<double>(elapsed).count();
    size_t i = 0;
    while (i < Bounds.size() && seconds > Bounds[i]) {
        ++i;
    }
    m_buckets[i].fetch_add(times, std::memory_order_relaxed);
    // A negative elapsed adds nothing to the sum, though it still counts in the first bucket.
    m_sumNanoseconds.fetch_add(times * quint64(std::max<qint64>(0, elapsed.count())), std::memory_order_relaxed);
}

// Buckets are written cumulatively, ending with le="+Inf". The count equals that last total, so
// _count always matches the +Inf bucket.
void LatencyHistogram::write(QByteArray& out, const QByteArray& name, const QByteArray& labels) const
{
    const QByteArray prefix = labels.isEmpty() ? QByteArray() : labels + ',';
    quint64 cumulative = 0;
    for (size_t i = 0; i <= Bounds.size(); ++i) {
        cumulative += m_buckets[i].load(std::memory_order_relaxed);
        const QByteArray bound = i < Bounds.size() ? number(Bounds[i]) : QByteArray("+Inf");
        out += name + "_bucket{" + prefix + "le=\"" + bound + "\"} " + QByteArray::number(cumulative) + '\n';
    }
    const QByteArray braces = labels.isEmpty() ? QByteArray() : '{' + labels + '}';
    // The sum is kept in nanoseconds and written in seconds.
    out += name + "_sum" + braces + ' ' + number(double(m_sumNanoseconds.load(std::memory_order_relaxed)) / 1e9) + '\n';
    out += name + "_count" + braces + ' ' + QByteArray::number(cumulative) + '\n';
}

void countPhoto(bool stored, qint64 storedBytes)
{
    Metrics& m = metrics();
    (stored ? m.photosStored : m.photosRefused).fetch_add(1, std::memory_order_relaxed);
    // storedBytes is added whatever the outcome.
    m.photoBytesStored.fetch_add(quint64(storedBytes), std::memory_order_relaxed);
}

void writeHeader(QByteArray& out, const char* name, const char* type, const char* help)
{
    out += QByteArray("# HELP ") + name + ' ' + help + "\n# TYPE " + name + ' ' + type + '\n';
}

void writeSample(QByteArray& out, const char* name, const QByteArray& labels, double value)
{
    out += name;
    if (!labels.isEmpty()) {
        out += '{' + labels + '}';
    }
    out += ' ' + number(value) + '\n';
}

// Works on the UTF-8 bytes; bytes of multi-byte characters never equal these ASCII characters, so
// they pass through unchanged.
QByteArray labelValue(const QString& value)
{
    QByteArray out;
    const QByteArray utf8 = value.toUtf8();
    for (const char c : utf8) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

// Each metric gets its HELP and TYPE lines once, followed by all its samples or histogram lines.
QByteArray Metrics::text() const
{
    QByteArray out;
    const auto load = [](const std::atomic<quint64>& v) { return double(v.load(std::memory_order_relaxed)); };

    writeHeader(out, "hollowquay_logins_total", "counter", "Login attempts on the main port, by outcome.");
    for (size_t i = 0; i < logins.size(); ++i) {
        writeSample(out, "hollowquay_logins_total", label("outcome", LoginOutcomeNames[i]), load(logins[i]));
    }
    writeHeader(out, "hollowquay_request_duration_seconds", "histogram",
                "Time to answer a request on the main port, by message family.");
    for (size_t i = 0; i < requests.size(); ++i) {
        requests[i].write(out, "hollowquay_request_duration_seconds", label("family", FamilyNames[i]));
    }
    writeHeader(out, "hollowquay_refusals_total", "counter",
                "Connections and requests refused over a limit, and never-verified user names given up.");
    for (size_t i = 0; i < refusals.size(); ++i) {
        writeSample(out, "hollowquay_refusals_total", label("limit", LimitNames[i]), load(refusals[i]));
    }
    writeHeader(out, "hollowquay_photo_uploads_total", "counter", "Photos received on the photo port, by outcome.");
    writeSample(out, "hollowquay_photo_uploads_total", label("outcome", "stored"), load(photosStored));
    writeSample(out, "hollowquay_photo_uploads_total", label("outcome", "refused"), load(photosRefused));
    writeHeader(out, "hollowquay_photo_received_bytes_total", "counter", "Bitmap bytes of whole photos received.");
    writeSample(out, "hollowquay_photo_received_bytes_total", {}, load(photoBytesReceived));
    writeHeader(out, "hollowquay_photo_stored_bytes_total", "counter", "JPEG bytes of the photos stored.");
    writeSample(out, "hollowquay_photo_stored_bytes_total", {}, load(photoBytesStored));
    writeHeader(out, "hollowquay_database_errors_total", "counter", "Database statements that failed.");
    writeSample(out, "hollowquay_database_errors_total", {}, load(databaseErrors));
    writeHeader(out, "hollowquay_database_reconnects_total", "counter", "Connections to the database made again.");
    writeSample(out, "hollowquay_database_reconnects_total", {}, load(databaseReconnects));
    writeHeader(out, "hollowquay_database_statement_duration_seconds", "histogram",
                "Time to run one database statement.");
    statements.write(out, "hollowquay_database_statement_duration_seconds", {});
    writeHeader(out, "hollowquay_moderation_logouts_total", "counter",
                "Sessions ended here because their member was suspended.");
    writeSample(out, "hollowquay_moderation_logouts_total", {}, load(membersLoggedOutByModeration));
    return out;
}

bool parseMetricsAddress(const QString& text, QHostAddress* address, quint16* port)
{
    // Splits at the last colon, so "[::1]:9100" gives host "[::1]" and port 9100. Input with no
    // colon, or one at the start, is rejected.
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0) {
        return false;
    }
    QString host = text.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'))) {
        host = host.mid(1, host.size() - 2);
    } else if (host.contains(QLatin1Char(':'))) {
        return false; // an IPv6 address needs its brackets
    }
    bool ok = false;
    // An empty or non-numeric port fails toUInt, and values above 65535 are refused.
    const uint p = QStringView(text).mid(colon + 1).toUInt(&ok);
    if (!ok || p > 65535 || !address->setAddress(host)) {
        return false;
    }
    *port = quint16(p);
    return true;
}

MetricsEndpoint::MetricsEndpoint(std::function<QByteArray()> gauges, int reservedDescriptors, QObject* parent)
    : QObject(parent)
    , m_gauges(std::move(gauges))
    , m_listener(std::make_unique<Listener>(QStringLiteral("metrics listener"), MaxConnections,
                                            MaxConnectionsPerAddress, reservedDescriptors))
{
    // Only sockets that the Listener accepts within its connection limits reach accept.
    connect(m_listener.get(), &Listener::accepted, this, &MetricsEndpoint::accept);
}

MetricsEndpoint::~MetricsEndpoint() = default;

bool MetricsEndpoint::listen(const QHostAddress& address, quint16 port, QString* error)
{
    return m_listener->listen(address, port, error);
}

quint16 MetricsEndpoint::port() const
{
    return m_listener->port();
}

void MetricsEndpoint::accept(QTcpSocket* socket)
{
    // Owned by the endpoint from here on, so any socket still open goes when the endpoint does.
    socket->setParent(this);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // A scrape that does not finish its request in time gives its slot back.
    QTimer::singleShot(AnswerWithinMs, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    // Bytes that arrived before readyRead was connected raise no signal, so they are read here.
    if (socket->bytesAvailable() > 0) {
        read(socket);
    }
}

void MetricsEndpoint::read(QTcpSocket* socket)
{
    // The partial request lives in a property on the socket between readyRead calls, so no
    // per-connection state is kept on the endpoint.
    QByteArray buffer = socket->property("hq_request").toByteArray();
    buffer += socket->read(MaxRequestBytes + 1 - buffer.size());
    socket->setProperty("hq_request", buffer);
    const WebRequest request = parseWebRequest(buffer, MaxRequestBytes);
    switch (request.outcome) {
    case WebRequest::Outcome::Incomplete:
        return;
    case WebRequest::Outcome::Refused:
        answer(socket, request.status, {}, false);
        return;
    case WebRequest::Outcome::Complete:
        break;
    }
    // HEAD gets the same status and Content-Length as GET, without the body.
    const bool head = request.method == "HEAD";
    if (request.method != "GET" && !head) {
        answer(socket, 405, {}, false);
        return;
    }
    const qsizetype query = request.target.indexOf('?');
    // Any query string is ignored, so "/metrics?x=1" is served like "/metrics".
    const QByteArray path = query < 0 ? request.target : request.target.left(query);
    if (path != "/metrics") {
        answer(socket, 404, "Only /metrics is here.\n", head);
        return;
    }
    // The gauges come before the counters in the body.
    answer(socket, 200, m_gauges() + metrics().text(), head);
}

void MetricsEndpoint::answer(QTcpSocket* socket, int status, const QByteArray& body, bool head)
{
    // Any status other than 200, 404 or 405 is given the reason "Bad Request".
    const char* reason = status == 200   ? "OK"
                         : status == 404 ? "Not Found"
                         : status == 405 ? "Method Not Allowed"
                                         : "Bad Request";
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    out += status == 200 ? "Content-Type: text/plain; version=0.0.4; charset=utf-8\r\n"
                         : "Content-Type: text/plain; charset=utf-8\r\n";
    if (status == 405) {
        out += "Allow: GET, HEAD\r\n";
    }
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
    if (!head) {
        out += body;
    }
    // Stops reading, so further bytes from the client cannot trigger a second answer.
    // disconnectFromHost closes after the write is sent, and the disconnected signal then deletes
    // the socket.
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    socket->write(out);
    socket->disconnectFromHost();
}

} // namespace hq::server

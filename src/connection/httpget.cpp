#include "httpget.h"

#include <QCoroSignal>
#include <QPointer>
#include <QTcpSocket>

namespace hq::connection {

namespace {

constexpr quint16 HttpPort = 80;

// "host[:port]", IPv6 addresses in brackets, as the Host field wants it.
QByteArray hostField(const QUrl& url)
{
    const QString host = url.host(QUrl::FullyEncoded);
    // A host containing a colon is an IPv6 literal: host "::1" with port 8080 gives "[::1]:8080";
    // "example.org" with no port gives "example.org".
    QByteArray field = host.contains(u':') ? '[' + host.toLatin1() + ']' : host.toLatin1();
    if (url.port() != -1) {
        field += ':' + QByteArray::number(url.port());
    }
    return field;
}

} // namespace

HttpGet::HttpGet(const QUrl& url, HttpLimits limits, QObject* parent)
    : QObject(parent)
    , m_url(url)
    , m_socket(new QTcpSocket(this))
    , m_reader(limits.maxHeadBytes, limits.maxBodyBytes)
{
    m_deadline.setSingleShot(true);
    // Once the fetch has ended, a late timeout does nothing, because end ignores every call after
    // the first.
    connect(&m_deadline, &QTimer::timeout, this, [this, limits] {
        fail(QStringLiteral("the web host gave no whole answer within %1 ms").arg(limits.timeout.count()));
    });
    if (!url.isValid() || url.scheme() != QLatin1String("http") || url.host().isEmpty()) {
        // Reported from the event loop like every other outcome.
        QMetaObject::invokeMethod(
            this, [this, url] { fail(QStringLiteral("%1 is not an http:// address").arg(url.toDisplayString())); },
            Qt::QueuedConnection);
        return;
    }
    connect(m_socket, &QTcpSocket::connected, this, &HttpGet::sendRequest);
    connect(m_socket, &QTcpSocket::readyRead, this, &HttpGet::readReply);
    connect(m_socket, &QTcpSocket::disconnected, this, &HttpGet::closed);
    // A remote close is routed like disconnected, so a reply that ends by closing is still handed
    // to the reader instead of being reported as an error.
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::RemoteHostClosedError) {
            closed();
        } else {
            fail(QStringLiteral("cannot reach the web host %1 (%2)")
                     .arg(QString::fromLatin1(hostField(m_url)), m_socket->errorString()));
        }
    });
    m_deadline.start(limits.timeout);
    m_socket->connectToHost(url.host(), quint16(url.port(HttpPort)));
}

HttpGet::~HttpGet() = default;

void HttpGet::sendRequest()
{
    QByteArray target = m_url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty()) {
        target = "/";
    }
    if (m_url.hasQuery()) {
        target += '?' + m_url.query(QUrl::FullyEncoded).toLatin1();
    }
    // No Accept-Encoding: the document comes as it is stored.
    m_socket->write("GET " + target + " HTTP/1.1\r\nHost: " + hostField(m_url) +
                    "\r\nAccept: text/plain, */*\r\nConnection: close\r\n\r\n");
}

void HttpGet::readReply()
{
    if (!m_finished) {
        done(m_reader.feed(m_socket->readAll()));
    }
}

void HttpGet::closed()
{
    if (m_finished) {
        return;
    }
    // Bytes still buffered are fed before finish, so the reader sees the tail of the body before
    // judging whether it is complete.
    m_reader.feed(m_socket->readAll());
    done(m_reader.finish());
}

// Reading leaves the fetch open for more bytes or for the close.
void HttpGet::done(HttpReplyReader::State state)
{
    if (state == HttpReplyReader::State::Done) {
        end({m_reader.body(), {}});
    } else if (state == HttpReplyReader::State::Failed) {
        fail(m_reader.error());
    }
}

void HttpGet::fail(const QString& error)
{
    end({{}, error});
}

void HttpGet::end(HttpResult result)
{
    if (m_finished) {
        return;
    }
    m_finished = true;
    m_result = std::move(result);
    m_deadline.stop();
    // Detaching first keeps the signals that abort itself may raise from reaching closed or fail.
    m_socket->disconnect(this);
    m_socket->abort();
    // Whoever waits may delete this object; not from inside the socket's own signal.
    QMetaObject::invokeMethod(this, &HttpGet::finished, Qt::QueuedConnection);
}

QCoro::Task<HttpResult> httpGet(QUrl url, HttpLimits limits)
{
    // The QPointer becomes null if the object is deleted elsewhere while this waits; the
    // cancellation result is returned then.
    QPointer<HttpGet> get = new HttpGet(url, limits);
    // Runs on every exit of the coroutine, including destruction of the task while it is still
    // suspended.
    const auto cleanUp = qScopeGuard([get] {
        if (get) {
            get->deleteLater();
        }
    });
    co_await qCoro(get.data(), &HttpGet::finished);
    co_return get ? get->result() : HttpResult{{}, QStringLiteral("the fetch was cancelled")};
}

} // namespace hq::connection

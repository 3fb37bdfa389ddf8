#include "session.h"

#include <QTcpSocket>

namespace hq::connection {

ClientSession::ClientSession(Endpoints endpoints, QObject* parent)
    : QObject(parent)
    , m_endpoints(std::move(endpoints))
    , m_main(new QTcpSocket(this))
    , m_photo(new QTcpSocket(this))
{
    connect(m_main, &QTcpSocket::readyRead, this, [this] {
        // Data that came in while a handler ran the event loop (a modal box) raises no readyRead of
        // its own: read until nothing is left.
        do {
            receive(m_main->readAll());
        } while (m_main->bytesAvailable() > 0);
    });
}

ClientSession::~ClientSession() = default;

void ClientSession::setCurrentMember(const MemberProfile& member)
{
    if (member == m_currentMember) {
        return;
    }
    m_currentMember = member;
    Q_EMIT currentMemberChanged();
}

void ClientSession::setServerAddress(const QString& address)
{
    if (address == m_serverAddress) {
        return;
    }
    m_serverAddress = address;
    Q_EMIT serverAddressChanged();
}

bool ClientSession::isConnected() const
{
    return m_main->state() == QAbstractSocket::ConnectedState;
}

bool ClientSession::sendCommand(QStringView body)
{
    if (!protocol::halfMarkerEnding(body).isEmpty()) {
        return false;
    }
    if (!m_ended && isConnected()) {
        m_main->write(protocol::frameBody(body));
    }
    return true;
}

bool ClientSession::sendCommand(QStringView codeWithSeparator, const QStringList& fields)
{
    return sendCommand(protocol::makeBody(codeWithSeparator, fields));
}

QUrl ClientSession::webUrl(const QString& path) const
{
    return QUrl(QStringLiteral("http://") + m_endpoints.webHost + path, QUrl::StrictMode);
}

bool ClientSession::isServiceUrl(const QUrl& url) const
{
    return url.isValid() && url.scheme() == QLatin1String("http") && url.userInfo().isEmpty() &&
           url.authority() == QUrl(QStringLiteral("http://") + m_endpoints.webHost).authority();
}

QUrl ClientSession::listingUrl(const QString& listingId, bool printable) const
{
    // Every byte but the unreserved ones is escaped, "/" and "." included, so that the id cannot
    // leave the listings folder or change the host.
    QByteArray encoded = QUrl::toPercentEncoding(listingId, QByteArray(), QByteArrayLiteral("."));
    encoded += printable ? QByteArrayLiteral("-printable.htm") : QByteArrayLiteral(".htm");
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setAuthority(m_endpoints.webHost);
    url.setPath(QStringLiteral("/listings/") + QString::fromLatin1(encoded), QUrl::StrictMode);
    return url;
}

void ClientSession::endProgram()
{
    if (m_ended) {
        return;
    }
    m_ended = true;
    // The rest of the arrival that ended the program, and anything after it, is never handled.
    m_dispatcher.stop();
    m_main->abort();
    m_photo->abort();
    if (m_endProgram) {
        m_endProgram();
    }
}

void ClientSession::receive(QByteArrayView data)
{
    if (data.isEmpty() || m_ended) {
        return;
    }
    m_reassembler.feed(data, [this](QByteArrayView body) { m_dispatcher.deliver(body); });
}

} // namespace hq::connection
